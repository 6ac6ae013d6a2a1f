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

} // namespace
} // namespace tallyra
