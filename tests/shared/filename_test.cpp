/*
 * Checks how free text becomes a file name, through tables of input and expected result. Forbidden
 * and control characters turn into underscores, points and blanks are stripped from both ends,
 * reserved device names get a leading underscore, and a name with nothing left becomes "_". The
 * result holds at most 50 UTF-16 units.
 */
#include "shared/domain/filename.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

QString s(const char* text)
{
    // Reading stops at the first zero byte, which is why the U+0000 case appends its character as
    // a QChar.
    return QString::fromUtf8(text);
}

TEST(SanitizeForFilenameTest, Rules)
{
    // The order of the steps shows in some rows. The tab in "\t.Estudio" is replaced before the
    // ends are stripped, so it shields the point; " nul " is stripped before the reserved names
    // are compared. That comparison takes the whole name, so "CON.txt" stays. Inside a name, a run
    // of points becomes as many underscores.
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {s("Pérez: Juan / SRL"), s("Pérez_ Juan _ SRL")},
        {s("<a>:\"b\"/c\\d|e?f*"), s("_a___b__c_d_e_f_")},
        {s("tab\there") + QChar(0x1F) + QChar(0x00), s("tab_here__")},
        {s("...Estudio..."), s("Estudio")},
        {s(" . Estudio . "), s("Estudio")},
        {s("a..b"), s("a__b")},
        {s("a...b"), s("a___b")},
        {s("a.b"), s("a.b")},
        {s("a.b..c.d"), s("a.b__c.d")},
        {s("con"), s("_con")},
        {s("CON"), s("_CON")},
        {s("Lpt9"), s("_Lpt9")},
        {s("com1"), s("_com1")},
        {s(" nul "), s("_nul")},
        {s("CON.txt"), s("CON.txt")},
        {s("CONSULTA"), s("CONSULTA")},
        {s("COM10"), s("COM10")},
        {s("LPT0"), s("LPT0")},
        {s(""), s("_")},
        {s("...."), s("_")},
        {s("    "), s("_")},
        // Points and blanks go from both ends until none is left there.
        {s(". . ."), s("_")},
        {s("a . ."), s("a")},
        {s(". .a. ."), s("a")},
        {s("\u00A0.\u00A0Estudio\u00A0. "), s("Estudio")},
        {s("\t.Estudio"), s("_.Estudio")},
        {s("Ñandú 😀"), s("Ñandú 😀")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitizeForFilename(c.input), c.expected) << c.input.toStdString();
}

TEST(SanitizeForFilenameTest, CutAtFifty)
{
    const QString sixty = QString(60, QLatin1Char('x'));
    EXPECT_EQ(sanitizeForFilename(sixty), sixty.left(50));
    const QString fifty = QString(50, QLatin1Char('y'));
    EXPECT_EQ(sanitizeForFilename(fifty), fifty);

    // An emoji straddling the cut is dropped whole, never halved.
    const QString straddling = QString(49, QLatin1Char('a')) + s("😀") + s("bbb");
    // 49 letters and an emoji of two units make 51, so a plain cut at 50 would keep half a
    // surrogate pair. With 48 letters the emoji just fits.
    const QString cut = sanitizeForFilename(straddling);
    EXPECT_EQ(cut, QString(49, QLatin1Char('a')));
    EXPECT_FALSE(cut.back().isSurrogate());
    const QString fitting = QString(48, QLatin1Char('a')) + s("😀") + s("bbb");
    EXPECT_EQ(sanitizeForFilename(fitting), QString(48, QLatin1Char('a')) + s("😀"));

    // Points and blanks that the cut leaves at the end go too.
    EXPECT_EQ(sanitizeForFilename(QString(48, QLatin1Char('a')) + s(" .b") + QString(10, QLatin1Char('c'))),
              QString(48, QLatin1Char('a')));
    EXPECT_EQ(sanitizeForFilename(QString(49, QLatin1Char('a')) + s(".b")), QString(49, QLatin1Char('a')));
    // 45 letters and five blanks fill the 50 units; stripping after the cut leaves the 45 letters.
    EXPECT_EQ(sanitizeForFilename(QString(45, QLatin1Char('a')) + s("     xyz")), QString(45, QLatin1Char('a')));

    // A huge name is cut like any other.
    const QString huge = QString(1'000'000, QChar(0x00E9));
    EXPECT_EQ(sanitizeForFilename(huge), huge.left(50));
    QString emojis;
    for (int i = 0; i < 100'000; ++i)
        emojis += s("😀");
    const QString emojiName = sanitizeForFilename(emojis);
    // 50 units are 25 whole emojis, so the last unit is the second half of a pair.
    EXPECT_EQ(emojiName.size(), 50);
    EXPECT_TRUE(emojiName.back().isLowSurrogate());
}

} // namespace
} // namespace tallyra
