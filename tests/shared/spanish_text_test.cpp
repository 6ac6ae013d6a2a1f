#include "shared/domain/spanish_text.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <unicode/ucol.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <thread>
#include <vector>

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

// The database's collation gives the same order as compareSpanish, the first time and again.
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

// First rows read, a full sort and a sort over a mix of names met before and new ones all give
// compareSpanish's order. Each on a thread of its own, which sets up its own collator.
TEST(SpanishTextTest, FirstRowsAndFullSortsAgreeWhateverTheNamesMetBefore)
{
    const char* stems[] = {"Álvarez", "alvarez", "Ñandú", "Nuñez", "nuevo", "Óptica", "oscar", "Écija", "Estudio",
                           "Zapata", "Cliente", "ana", "Ana"};
    std::vector<QByteArray> names;
    for (int i = 0; i < 300; ++i)
        names.push_back(QByteArray(stems[(i * 7) % 13]) + ' ' + QByteArray::number((i * 37) % 101));
    std::vector<QByteArray> expected = names;
    std::stable_sort(expected.begin(), expected.end(), [](const QByteArray& a, const QByteArray& b) {
        return compareSpanish(QString::fromUtf8(a), QString::fromUtf8(b)) < 0;
    });
    const auto less = [](const QByteArray& a, const QByteArray& b) {
        return compareSpanishUtf8(a.constData(), int(a.size()), b.constData(), int(b.size())) < 0;
    };
    const auto onFreshThread = [](auto work) { std::thread(work).join(); };

    std::vector<QByteArray> first = names;
    onFreshThread([&] { std::partial_sort(first.begin(), first.begin() + 20, first.end(), less); });
    first.resize(20);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), expected.begin()));

    std::vector<QByteArray> sorted = names;
    onFreshThread([&] {
        // A first-rows read, then the whole list: half the names known, half met for the first time.
        std::vector<QByteArray> head(names.begin(), names.begin() + 150);
        std::partial_sort(head.begin(), head.begin() + 10, head.end(), less);
        std::stable_sort(sorted.begin(), sorted.end(), less);
    });
    EXPECT_EQ(sorted, expected);
}

// Stored keys compare byte by byte as their texts compare: accents and case decide only between
// otherwise equal names, ñ after n, numbers by value, long shared beginnings, identical names,
// texts that are the start of others, characters outside the basic plane and ones the rules ignore.
TEST(SpanishTextTest, SortKeysOrderBytewiseAsCompareSpanish)
{
    const QString prefix = QStringLiteral("Cooperativa de Provisión de Obras y Servicios Públicos de Villa María ");
    const QStringList names = {
        QStringLiteral("Zapata"), QStringLiteral("Óptica Sur"), QStringLiteral("álvarez"), QStringLiteral("Alvarez"),
        QStringLiteral("ALVAREZ"), QStringLiteral("Álvarez"), QStringLiteral("Ñandú SRL"), QStringLiteral("Nandu SRL"),
        QStringLiteral("nuevo"), QStringLiteral("Nuñez"), QStringLiteral("nuñez"), QStringLiteral("Núñez"),
        QStringLiteral("Cliente 2"), QStringLiteral("Cliente 10"), QStringLiteral("Cliente 02"), QStringLiteral("ana"),
        QStringLiteral("Ana"), QStringLiteral("Ana "), QStringLiteral("Ana-María"), QStringLiteral("Ana María"),
        QStringLiteral(""), QStringLiteral(" "), QStringLiteral("Écija"), QStringLiteral("Ânima"),
        QStringLiteral("O'Higgins"), QStringLiteral("Ohiggins"), prefix + QStringLiteral("sucursal 2"),
        prefix + QStringLiteral("Sucursal 10"), prefix + QStringLiteral("sucursal 10"),
        prefix.toUpper() + QStringLiteral("sucursal 1"), prefix + QStringLiteral("sucursal 1 bis"),
        QStringLiteral("Estudio \U0001F600"), QStringLiteral("Estudio \uFFFD"), QStringLiteral("Estudio \u200B"),
        QStringLiteral("Estudio"), QStringLiteral("estudio"), QStringLiteral("Zoë"), QStringLiteral("Zoe")};
    auto sign = [](int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); };
    std::vector<QByteArray> keys;
    for (const QString& name : names)
        keys.push_back(spanishSortKey(name));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_TRUE(keys[i].startsWith(spanishSortKeyPrefix()));
        for (std::size_t j = 0; j < keys.size(); ++j) {
            // QByteArray's order is that of memcmp, a key that is the start of another first.
            const int bytes = keys[i] < keys[j] ? -1 : (keys[j] < keys[i] ? 1 : 0);
            EXPECT_EQ(bytes, sign(compareSpanish(names[int(i)], names[int(j)])))
                << names[int(i)].toStdString() << " / " << names[int(j)].toStdString();
        }
    }
    EXPECT_EQ(spanishSortKey(QStringLiteral("Peña")), spanishSortKey(QStringLiteral("Peña")));
}

// A key stored under another ICU would order otherwise: the version of the Spanish rules follows the
// key's layout byte, so the opening can tell such keys and make them again.
TEST(SpanishTextTest, SortKeysCarryTheVersionOfTheRulesThatMadeThem)
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator* rules = ucol_open("es_AR", &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    UVersionInfo version{};
    ucol_getVersion(rules, version);
    ucol_close(rules);
    const QByteArray expected =
        QByteArray(1, '\x01') + QByteArray(reinterpret_cast<const char*>(version), sizeof version);
    EXPECT_EQ(spanishSortKeyPrefix().toHex(), expected.toHex());
    EXPECT_TRUE(spanishSortKey(QStringLiteral("Ñandú SRL")).startsWith(expected));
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
