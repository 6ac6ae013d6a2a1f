/*
 * Checks money held as a signed count of cents: arithmetic, comparison, hashing and the two text
 * forms, plus the grouping of plain counts. The formatting tests are tables run through one loop,
 * and each failure prints the input number. The tables include the extremes of qint64, where any
 * detour through floating point or plain negation would show.
 */
#include "shared/domain/money.h"
#include "shared/domain/number_text.h"

#include <gtest/gtest.h>

#include <QHash>

#include <concepts>
#include <limits>
#include <unordered_set>

namespace tallyra {
namespace {

const QChar nbsp(0x00A0);

// Builds the expected peso text: the number, a non-breaking space, then the sign. An ordinary
// space would look identical in a failure message but compare unequal.
QString pesos(const char* number)
{
    return QString::fromUtf8(number) + nbsp + QLatin1Char('$');
}

TEST(MoneyTest, ArithmeticIsOnCents)
{
    EXPECT_EQ(Money(100) + Money(-250), Money(-150));
    EXPECT_EQ(Money(7) - Money(7), Money(0));
    EXPECT_EQ(-Money(0), Money(0));
    EXPECT_EQ(-Money(-42), Money(42));
    EXPECT_EQ((Money(123) + Money(1)).cents(), 124);
}

TEST(MoneyTest, EqualityOrderingAndHash)
{
    EXPECT_EQ(Money(5), Money(5));
    EXPECT_NE(Money(5), Money(-5));
    EXPECT_LT(Money(-1), Money(0));
    EXPECT_GT(Money(100000), Money(99999));
    EXPECT_EQ(qHash(Money(1234)), qHash(Money(1234)));

    // Equal amounts are one key, so the second insert replaces the value 1 with 2 and the size
    // stays 1.
    QHash<Money, int> byAmount;
    byAmount.insert(Money(10), 1);
    byAmount.insert(Money(10), 2);
    EXPECT_EQ(byAmount.size(), 1);
    const std::unordered_set<Money> set = {Money(1), Money(1), Money(2)};
    EXPECT_EQ(set.size(), 2u);

    // Never equal to a plain integer, nor built from one implicitly.
    static_assert(!std::equality_comparable_with<Money, qint64>);
    static_assert(!std::is_convertible_v<qint64, Money>);
}

TEST(MoneyTest, FormatPesos)
{
    // The last two digits are the cents and the rest is grouped by threes: 123456 becomes
    // 1.234,56, while 1 is padded to 0,01. The minimum has no positive counterpart in qint64, so
    // its digits cannot come from simply negating it.
    const struct {
        qint64 cents;
        QString expected;
    } cases[] = {
        {123456, pesos("1.234,56")},
        {0, pesos("0,00")},
        {-5000, pesos("-50,00")},
        {100000000, pesos("1.000.000,00")},
        {1, pesos("0,01")},
        {-1, pesos("-0,01")},
        {99999, pesos("999,99")},
        {100000, pesos("1.000,00")},
        {-123456789, pesos("-1.234.567,89")},
        {10000000, pesos("100.000,00")},
        // Exact for values a double cannot hold.
        {std::numeric_limits<qint64>::max(), pesos("92.233.720.368.547.758,07")},
        {std::numeric_limits<qint64>::min(), pesos("-92.233.720.368.547.758,08")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatPesos(Money(c.cents)), c.expected) << c.cents;
}

TEST(MoneyTest, FormatCountGroupsThousandsWithADot)
{
    // Grouping starts at four digits, and the minus sign does not count as one: -999 stays whole
    // while -1000 becomes -1.000.
    const struct {
        qint64 count;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {12, "12"},
        {999, "999"},
        {1000, "1.000"},
        {5002, "5.002"},
        {10000, "10.000"},
        {123456789, "123.456.789"},
        {-1000, "-1.000"},
        {-999, "-999"},
        {std::numeric_limits<qint64>::min(), "-9.223.372.036.854.775.808"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatCount(c.count), QString::fromUtf8(c.expected)) << c.count;
}

TEST(MoneyTest, TextForm)
{
    // This form has a decimal point and no grouping, and the minus goes before the currency code:
    // -5 cents gives -ARS 0.05.
    const struct {
        qint64 cents;
        const char* expected;
    } cases[] = {
        {123456, "ARS 1234.56"},
        {-5, "-ARS 0.05"},
        {0, "ARS 0.00"},
        {1000, "ARS 10.00"},
        {-123456789, "-ARS 1234567.89"},
        {std::numeric_limits<qint64>::min(), "-ARS 92233720368547758.08"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Money(c.cents).toString(), QString::fromUtf8(c.expected)) << c.cents;
}

} // namespace
} // namespace tallyra
