#include "shared/domain/spanish_text.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

namespace tallyra {
namespace {

TEST(SpanishTextTest, NamesSortTheSpanishWay)
{
    QStringList names = {QStringLiteral("Zapata"),  QStringLiteral("Óptica Sur"), QStringLiteral("álvarez"),
                         QStringLiteral("Nuñez"),   QStringLiteral("Ñandú SRL"),  QStringLiteral("nuevo"),
                         QStringLiteral("Estudio"), QStringLiteral("Écija"),      QStringLiteral("Alvarez"),
                         QStringLiteral("oscar")};
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return compareSpanish(a, b) < 0; });
    const QStringList expected = {QStringLiteral("Alvarez"), QStringLiteral("álvarez"), QStringLiteral("Écija"),
                                  QStringLiteral("Estudio"), QStringLiteral("nuevo"),   QStringLiteral("Nuñez"),
                                  QStringLiteral("Ñandú SRL"), QStringLiteral("Óptica Sur"), QStringLiteral("oscar"),
                                  QStringLiteral("Zapata")};
    EXPECT_EQ(names, expected);
}

// The database's collation gives the same order as compareSpanish, also after its keys are cached.
TEST(SpanishTextTest, TheUtf8FormOrdersLikeCompareSpanish)
{
    const char* names[] = {"Zapata", "Óptica Sur", "álvarez", "Alvarez", "Ñandú", "nuevo", "Nuñez", "Cliente 2",
                           "Cliente 10", "ana", "Ana", "Écija", "", "Ânima"};
    auto sign = [](int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); };
    for (int round = 0; round < 2; ++round) {
        for (const char* left : names) {
            for (const char* right : names) {
                const QByteArray a(left);
                const QByteArray b(right);
                EXPECT_EQ(sign(compareSpanishUtf8(a.constData(), int(a.size()), b.constData(), int(b.size()))),
                          sign(compareSpanish(QString::fromUtf8(a), QString::fromUtf8(b))))
                    << left << " / " << right;
            }
        }
    }
}

TEST(SpanishTextTest, SearchIgnoresCaseAccentsAndCuitDashes)
{
    struct Case {
        const char* haystack;
        const char* needle;
        bool found;
    };
    const Case cases[] = {
        {"González Hnos.", "gonzalez", true},
        {"GONZÁLEZ", "Gonzá", true},
        {"Peña", "pena", true},
        {"Peña", "PEÑA", true},
        {"Óptica Sur", "optica", true},
        {"20-12345678-9", "20123456789", true},
        {"20-12345678-9", "20-1234", true},
        {"20123456789", "20-12345678-9", true},
        {"Martínez", "gonzalez", false},
        {"20-12345678-9", "20123456780", false},
        {"Cualquiera", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesSearch(QString::fromUtf8(c.haystack), QString::fromUtf8(c.needle)), c.found)
            << c.haystack << " / " << c.needle;
}

TEST(SpanishTextTest, PreparedSearchMatchesLikeTheOneShotFormAndCanKeepBlanks)
{
    struct Case {
        const char* haystack;
        const char* needle;
        bool keepBlanks;
        bool found;
    };
    const Case cases[] = {
        {"Juan Pérez", "juan ", true, true},
        {"Juana Díaz", "juan ", true, false},
        {"Juana Díaz", "juan ", false, true},
        {"Juana Díaz", "   ", true, true},
        {"Núñez y Cía.", "NUNEZ Y CIA", true, true},
        {"20-12345678-9", " 20123456789 ", true, true},
        {"sin CUIT", "20123456789", false, false},
    };
    for (const Case& c : cases) {
        const SearchNeedle needle(QString::fromUtf8(c.needle), c.keepBlanks);
        const QString haystack = QString::fromUtf8(c.haystack);
        EXPECT_EQ(needle.matches(prepareSearchText(haystack)), c.found) << c.haystack << " / " << c.needle;
        if (!c.keepBlanks) {
            EXPECT_EQ(matchesSearch(haystack, QString::fromUtf8(c.needle)), c.found) << c.haystack;
        }
    }
}

} // namespace
} // namespace tallyra
