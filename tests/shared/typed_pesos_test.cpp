/*
 * Checks how typed peso amounts become whole cents, which texts are refused and with what message,
 * and how cents are written back. A table drives the parser through accepted and refused shapes,
 * and a round trip ties it to both formatters. The last test covers the range limit, which the
 * parser's largest accepted amounts also meet from either side of zero.
 */
#include "shared/domain/typed_pesos.h"

#include "shared/domain/money.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

struct ReadCase {
    const char* typed;
    // Empty means the text must be refused, which differs from an accepted zero: "0" expects 0
    // cents.
    std::optional<qint64> cents;
};

TEST(TypedPesosTest, ReadsTheArgentineFormAndTheDecimalPoint)
{
    // Position decides what a dot means: "1.500" is 150000 cents because three digits follow it,
    // while "1500.5" is 150050. Leading zeros pass in plain digits ("007" gives 700) but not in a
    // grouped number ("01.500").
    const ReadCase cases[] = {
        {"1500", 150000},
        {"1.500", 150000},            // "." groups thousands, as the program shows amounts
        {"1.500,5", 150050},
        {"1500,50", 150050},
        {"15000,50", 1500050},
        {"1.234.567,89", 123456789},
        {"1500.5", 150050},           // a single "." with one or two digits is the decimal point
        {"1500.50", 150050},
        {"0.05", 5},
        {",5", 50},
        {"  1.500,00 $ ", 150000},
        {"$ 2.000", 200000},
        {"1.500,00\u00a0$", 150000},
        {"-3.05", -305},
        {"-1.500,25", -150025},
        {"0", 0},
        {"007", 700},
        {"999.999.999.999,99", 99'999'999'999'999},
        {"-999999999999.99", -99'999'999'999'999},
        // Junk and shapes that read neither way.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {"1,5,0", std::nullopt},
        {"1.50.0", std::nullopt},
        {"15.00.000", std::nullopt},
        {"1500.", std::nullopt},
        {"1.5000", std::nullopt},
        {"0.004", std::nullopt},
        {"0.005", std::nullopt},
        {"01.500", std::nullopt},
        {",", std::nullopt},
        {"-", std::nullopt},
        {"1,005", std::nullopt},       // a third decimal cannot be kept in cents
        {"1e309", std::nullopt},
        {"Infinity", std::nullopt},
        {"NaN", std::nullopt},
        {"0x10", std::nullopt},
        // Out of range, never converted with overflow.
        {"1.000.000.000.000", std::nullopt},
        {"100000000000000000", std::nullopt},
        {"2850000000000000000000", std::nullopt}, // a pasted 22-digit CBU
        {"99999999999999999999999999999999,99", std::nullopt},
    };
    for (const ReadCase& c : cases) {
        const TypedPesos read = parseTypedPesos(QString::fromUtf8(c.typed));
        EXPECT_EQ(read.cents, c.cents) << c.typed;
        // Exactly one of the two results is filled: cents without an error, or an error without
        // cents.
        EXPECT_EQ(read.error.isEmpty(), c.cents.has_value()) << c.typed;
    }
}

TEST(TypedPesosTest, ErrorsSayWhatIsWrong)
{
    EXPECT_EQ(parseTypedPesos(QString()).error, QStringLiteral("Ingresá un monto."));
    EXPECT_EQ(parseTypedPesos(QStringLiteral("abc")).error,
              QStringLiteral("Monto inválido: escribilo como 1.500,50."));
    EXPECT_EQ(parseTypedPesos(QStringLiteral("1,005")).error,
              QStringLiteral("El monto admite hasta dos decimales."));
    // One cent above the largest amount, typed without separators, so the range message wins over
    // the one for malformed text.
    EXPECT_EQ(parseTypedPesos(QStringLiteral("1000000000000")).error,
              QStringLiteral("El monto no puede superar 999.999.999.999,99 $."));
}

TEST(TypedPesosTest, WhatAFieldShowsAndWhatIsFormattedReadsBack)
{
    // Covers zero, cents that need a padding zero, both signs and both ends of the range.
    const qint64 samples[] = {0, 5, 305, -305, 150050, 99'999'999'999'999, -99'999'999'999'999};
    for (qint64 cents : samples) {
        EXPECT_EQ(parseTypedPesos(centsToTypedPesos(cents)).cents, cents) << cents;
        EXPECT_EQ(parseTypedPesos(formatPesos(Money(cents))).cents, cents) << cents;
    }
    EXPECT_EQ(centsToTypedPesos(150050), QStringLiteral("1500,50"));
    // The whole part of -5 cents is 0, which carries no sign, so the minus has to be written
    // separately.
    EXPECT_EQ(centsToTypedPesos(-5), QStringLiteral("-0,05"));
}

TEST(TypedPesosTest, TheBoundKeepsEveryStudioSumInsideSixtyFourBits)
{
    EXPECT_TRUE(isAmountInRange(kMaxAmountCents));
    EXPECT_TRUE(isAmountInRange(-kMaxAmountCents));
    EXPECT_FALSE(isAmountInRange(kMaxAmountCents + 1));
    // The lowest 64-bit value has no positive counterpart, so a range check that negated it first
    // would overflow.
    EXPECT_FALSE(isAmountInRange(std::numeric_limits<qint64>::min()));
    // Ninety thousand entries at the bound still sum without overflow.
    EXPECT_LT(kMaxAmountCents, std::numeric_limits<qint64>::max() / 90'000);
}

} // namespace
} // namespace tallyra
