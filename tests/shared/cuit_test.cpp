/*
 * Pins down how text becomes a Cuit and how bad text is refused. Parsing keeps only the ASCII
 * digits, needs exactly 11 of them, then compares the last with a check digit worked out from the
 * first ten. parse refuses by throwing, with one exception type for a wrong digit count and
 * another for a wrong check digit, while tryParse gives an empty optional, so some tests run both
 * on the same input.
 */
#include "shared/domain/cuit.h"

#include <gtest/gtest.h>

#include <QHash>

namespace tallyra {
namespace {

TEST(CuitTest, AcceptsAnyPunctuationAndShowsDashedForm)
{
    // Six spellings of one number. The "A" in "20-1234A5678-6" is dropped just like a dash: a
    // stray letter is no error as long as 11 digits remain.
    const char* inputs[] = {
        "20-12345678-6", "20123456786", "  20 12345678 6  ", "20 - 12345678 - 6", "20-1234A5678-6", "20.123.456.78/6",
    };
    for (const char* input : inputs) {
        const Cuit cuit = Cuit::parse(QString::fromUtf8(input));
        EXPECT_EQ(cuit.digits(), QStringLiteral("20123456786")) << input;
        EXPECT_EQ(cuit.toString(), QStringLiteral("20-12345678-6")) << input;
    }
    // Equal values must also hash alike, or a QHash keyed by Cuit would miss a number that was
    // typed with dashes.
    EXPECT_EQ(Cuit::parse(QStringLiteral("20-12345678-6")), Cuit::parse(QStringLiteral("20123456786")));
    EXPECT_EQ(qHash(Cuit::parse(QStringLiteral("20-12345678-6"))), qHash(Cuit::parse(QStringLiteral("20123456786"))));
}

TEST(CuitTest, CheckDigit)
{
    // The first ten digits are weighted 5 4 3 2 7 6 5 4 3 2; the check digit is 11 minus the sum
    // modulo 11, with 11 written as 0. For 2700000000 the sum is 10 + 28 = 38, remainder 5, so 6
    // passes and 5 fails.
    const struct {
        const char* input;
        bool valid;
    } cases[] = {
        {"20123456786", true},
        {"20123456780", false},
        {"30000000000", false}, // sum 15, check digit 7
        {"30000000007", true},
        {"20000000060", true}, // sum 22: check digit 0
        {"23000000000", true},
        {"20000000061", false},
        {"27000000006", true},
        {"27000000005", false},
    };
    for (const auto& c : cases) {
        const QString input = QString::fromUtf8(c.input);
        // The stored numbers a list reads go through tryParse: the same verdict without a throw.
        const std::optional<Cuit> tried = Cuit::tryParse(input);
        EXPECT_EQ(tried ? tried->digits() : QString(), c.valid ? input : QString()) << c.input;
        if (c.valid) {
            EXPECT_EQ(Cuit::parse(input).digits(), input);
        } else {
            // Only the checksum error is caught. A digit-count error would escape and fail the
            // test, which keeps the two causes apart.
            try {
                Cuit::parse(input);
                ADD_FAILURE() << c.input << " accepted";
            } catch (const InvalidCuitChecksum& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Dígito verificador inválido: ") + input);
            }
        }
    }
}

TEST(CuitTest, RemainderOneIsNeverValid)
{
    // 2000000001 weighs 12: the check digit would be 10.
    for (int last = 0; last <= 9; ++last) {
        const QString input = QStringLiteral("2000000001") + QString::number(last);
        EXPECT_THROW(Cuit::parse(input), InvalidCuitChecksum) << input.toStdString();
        EXPECT_FALSE(Cuit::tryParse(input));
    }
}

TEST(CuitTest, WrongDigitCountQuotesTheInput)
{
    // Digits counted: 6, 10, 12, 10, 0, 0 and 0. The last text holds eleven full-width digits,
    // which do not count.
    const char* inputs[] = {"20-1234", "2012345678", "201234567860", "20-1234A567-6", "abc", " ", "１２３４５６７８９０１"};
    for (const char* input : inputs) {
        const QString text = QString::fromUtf8(input);
        try {
            Cuit::parse(text);
            ADD_FAILURE() << input << " accepted";
        } catch (const InvalidCuitFormat& e) {
            EXPECT_EQ(e.message(), QStringLiteral("CUIT debe tener 11 dígitos: ") + text);
            // The text form starts with the general kind, FormatException, while typeName gives
            // the exact class.
            EXPECT_EQ(e.toString(), QStringLiteral("FormatException: CUIT debe tener 11 dígitos: ") + text);
            EXPECT_EQ(e.typeName(), QStringLiteral("InvalidCuitFormat"));
        }
    }
}

TEST(CuitTest, TryParse)
{
    EXPECT_FALSE(Cuit::tryParse(std::nullopt));
    EXPECT_FALSE(Cuit::tryParse(QString()));
    EXPECT_FALSE(Cuit::tryParse(QStringLiteral("")));
    EXPECT_FALSE(Cuit::tryParse(QStringLiteral("   ")));
    EXPECT_FALSE(Cuit::tryParse(QStringLiteral("sin número")));
    EXPECT_FALSE(Cuit::tryParse(QStringLiteral("20123456780")));
    // The emoji are skipped but the trailing 1 counts, which makes 12 digits.
    EXPECT_FALSE(Cuit::tryParse(QStringLiteral("😀20123456786😀1")));
    const auto cuit = Cuit::tryParse(QStringLiteral("😀20-12345678-6😀"));
    ASSERT_TRUE(cuit);
    EXPECT_EQ(cuit->digits(), QStringLiteral("20123456786"));
}

TEST(CuitTest, HugeInputIsAFormatError)
{
    const QString huge(1'000'000, QLatin1Char('7'));
    EXPECT_THROW(Cuit::parse(huge), InvalidCuitFormat);
    EXPECT_FALSE(Cuit::tryParse(huge));
}

TEST(CuitTest, FormatErrorsShareOneBase)
{
    EXPECT_THROW(Cuit::parse(QStringLiteral("1")), FormatException);
    EXPECT_THROW(Cuit::parse(QStringLiteral("20123456780")), FormatException);
    EXPECT_THROW(Cuit::parse(QStringLiteral("20123456780")), Error);
}

} // namespace
} // namespace tallyra
