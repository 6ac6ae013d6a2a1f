/*
 * Pins down the type scale and the font it is drawn with: sizes, weights, spacing and line heights
 * for each interface size, their conversion to QFont, and the registration of the embedded
 * typeface. The style tests compare numbers. The font tests ask Qt which face it really resolved,
 * and first look for the typeface in the resources, because a build without it must fall back to
 * the platform font.
 */
#include "design_system/theme/brivant_fonts.h"
#include "design_system/theme/text_theme.h"
#include "design_system/theme/theme.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <thread>

namespace tallyra {
namespace {

// The expected size is the medium size times the scale: bodyMedium at large is 13 * 1.18 = 15.34,
// labelSmall at small is 10 * 0.92 = 9.2. Letter spacing is in fixed units, so headlineLarge keeps
// -0.39 at large although its size grows from 26 to 30.68.
TEST(TextTheme, SizesScaleWithTheInterfaceSizeAndLetterSpacingDoesNot)
{
    struct Case {
        InterfaceSize size;
        TextRole role;
        double expectedSize;
        int weight;
        double letterSpacing;
    };
    const Case cases[] = {
        {InterfaceSize::large, TextRole::bodyMedium, 15.34, 400, 0},
        {InterfaceSize::large, TextRole::headlineLarge, 30.68, 500, -0.39},
        {InterfaceSize::small, TextRole::labelSmall, 9.2, 500, 0.4},
        {InterfaceSize::small, TextRole::headlineMedium, 22 * 0.92, 500, -0.22},
        {InterfaceSize::medium, TextRole::titleLarge, 18, 500, -0.09},
        {InterfaceSize::medium, TextRole::labelMedium, 12, 400, 0},
        {InterfaceSize::large, TextRole::titleSmall, 14 * 1.18, 500, 0},
        {InterfaceSize::medium, TextRole::bodyLarge, 15, 400, 0},
    };
    const auto sizeName = [](InterfaceSize size) {
        return size == InterfaceSize::small ? "small" : size == InterfaceSize::medium ? "medium" : "large";
    };
    for (const Case& c : cases) {
        const TextStyle style = buildBrivantTextTheme(Brightness::light, c.size).style(c.role);
        const std::string label =
            QString(QLatin1String(sizeName(c.size)) + QLatin1Char(' ') + textRoleName(c.role)).toStdString();
        // The scaled size is a floating-point product, which may differ from the literal in its
        // last bits.
        EXPECT_NEAR(style.size, c.expectedSize, 1e-9) << label;
        EXPECT_EQ(style.weight, c.weight) << label;
        EXPECT_DOUBLE_EQ(style.letterSpacing, c.letterSpacing) << label;
        EXPECT_TRUE(style.tabularFigures) << label;
        EXPECT_EQ(style.family, brivantFontFamily()) << label;
    }
}

TEST(TextTheme, BodyStylesCarryTheirLineHeightAndDisplayStylesStayUnscaled)
{
    const TextTheme large = buildBrivantTextTheme(Brightness::dark, InterfaceSize::large);
    EXPECT_EQ(large.style(TextRole::bodySmall).height, 1.4);
    // Height is optional; a style without one leaves it unset instead of holding a default number.
    EXPECT_FALSE(large.style(TextRole::labelLarge).height.has_value());
    // Display styles ignore the scale: with it, 57 would become 57 * 1.18 = 67.26 at large.
    EXPECT_DOUBLE_EQ(large.style(TextRole::displayLarge).size, 57);
    EXPECT_DOUBLE_EQ(large.style(TextRole::displaySmall).size, 36);
    // Both brightnesses share one type scale: colours come from the palette.
    EXPECT_EQ(large, buildBrivantTextTheme(Brightness::light, InterfaceSize::large));
}

TEST(TextTheme, FontsCarryTheStyleInPointsWeightAndSpacing)
{
    const QFont font = buildBrivantTextTheme(Brightness::light, InterfaceSize::large).font(TextRole::headlineLarge);
    // The scale is in pixels and QFont takes points, at 0.75 point per pixel: 30.68 * 0.75 =
    // 23.01.
    EXPECT_NEAR(font.pointSizeF(), 30.68 * 0.75, 1e-6);
    EXPECT_EQ(font.weight(), QFont::Medium);
    EXPECT_EQ(font.letterSpacingType(), QFont::AbsoluteSpacing);
    // QFont keeps spacing in 1/64 px.
    EXPECT_NEAR(font.letterSpacing(), -0.39, 1.0 / 64);
}

TEST(TextTheme, DensityAndScaleOfEachSize)
{
    EXPECT_DOUBLE_EQ(textScaleOf(InterfaceSize::small), 0.92);
    EXPECT_DOUBLE_EQ(textScaleOf(InterfaceSize::medium), 1.0);
    EXPECT_DOUBLE_EQ(textScaleOf(InterfaceSize::large), 1.18);
    // Density does not follow the text scale in even steps: -2, -1, then 3. The two tables have to
    // be changed separately.
    EXPECT_EQ(densityOf(InterfaceSize::small), (VisualDensity{-2, -2}));
    EXPECT_EQ(densityOf(InterfaceSize::medium), (VisualDensity{-1, -1}));
    EXPECT_EQ(densityOf(InterfaceSize::large), (VisualDensity{3, 3}));
}

TEST(BrivantFonts, TheFamilyIsPlexWhenEmbeddedAndThePlatformFontOtherwise)
{
    // Decides which half of the test applies, and the return value of the registration must agree
    // with it.
    const bool embedded = QFile::exists(QStringLiteral(":/tallyra/fonts/IBMPlexSans-Regular.ttf"));
    EXPECT_EQ(registerBrivantFonts(), embedded);
    if (!embedded) {
        EXPECT_EQ(brivantFontFamily(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        // What follows needs the embedded faces; the platform font promises neither these style
        // names nor equal digits.
        return;
    }
    EXPECT_EQ(brivantFontFamily(), QStringLiteral("IBM Plex Sans"));
    // The weights the type scale uses resolve to real faces, not synthesised ones.
    for (const auto& [weight, styleName] : {std::pair{QFont::Normal, "Regular"}, std::pair{QFont::Medium, "Medium"}}) {
        QFont font(brivantFontFamily());
        font.setWeight(weight);
        // QFontInfo describes the font Qt matched, whereas QFont only repeats what was asked for
        // and would hide a substitution.
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("IBM Plex Sans"));
        EXPECT_EQ(QFontInfo(font).styleName(), QString::fromLatin1(styleName));
    }
    // Amounts line up: every digit has the same advance.
    const QFontMetricsF metrics(buildBrivantTextTheme(Brightness::light, InterfaceSize::medium).font(TextRole::bodyMedium));
    // The width of ten zeros is the reference. Ten digits in a row make a small difference in
    // advance add up tenfold.
    const qreal zero = metrics.horizontalAdvance(QStringLiteral("0000000000"));
    for (const QString& digits : {QStringLiteral("1111111111"), QStringLiteral("7777777777"), QStringLiteral("4444444444")})
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(digits), zero) << digits.toStdString();
}

// The start registers the faces on a thread of its own while the window's thread sets up the
// rest: the window's thread must then find them, draw with them and get the right faces.
TEST(BrivantFonts, FacesRegisteredOnAnotherThreadServeTheWindowsThread)
{
    // A plain bool is enough: join() finishes before it is read, and orders the thread's write
    // before that read.
    bool registered = false;
    std::thread([&registered] { registered = registerBrivantFonts(); }).join();
    // Checked after the registration has run, so even a build without the typeface exercises the
    // call on another thread.
    if (!QFile::exists(QStringLiteral(":/tallyra/fonts/IBMPlexSans-Regular.ttf")))
        GTEST_SKIP() << "the typeface is not embedded in this build";
    ASSERT_TRUE(registered);
    ASSERT_EQ(brivantFontFamily(), QStringLiteral("IBM Plex Sans"));
    for (const auto& [weight, styleName] : {std::pair{QFont::Normal, "Regular"}, std::pair{QFont::Medium, "Medium"},
                                            std::pair{QFont::DemiBold, "SemiBold"}, std::pair{QFont::Bold, "Bold"}}) {
        QFont font(brivantFontFamily());
        font.setWeight(weight);
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("IBM Plex Sans")) << styleName;
        EXPECT_EQ(QFontInfo(font).styleName(), QString::fromLatin1(styleName));
        QImage image(120, 40, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it must be filled before its pixels can be
        // compared.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Año 2026"));
        // Finishes painting on the image before it is compared below.
        painter.end();
        QImage blank(image.size(), image.format());
        blank.fill(Qt::white);
        // Images compare by content. Equal ones would mean that no glyph was drawn, which the
        // family and style names alone would not reveal.
        EXPECT_NE(image, blank) << styleName;
    }
}

} // namespace
} // namespace tallyra
