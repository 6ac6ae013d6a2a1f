/*
 * Checks the glyph icons against a list file: the names must match, and each glyph must render in
 * the colour, size and pixel ratio asked for. Pictures are judged by counting inked pixels or by
 * comparing whole images, so no stored reference pictures are needed. The last test swaps in its
 * own Qt message handler to see how an unknown name is reported.
 */
#include "design_system/components/design_icon.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTextStream>

namespace tallyra {
namespace {

// Returns one name for each line, trimmed, leaving out blank lines and those that start with '#'.
// A file that cannot be opened records a failure and yields an empty list, at which the calling
// test stops.
QStringList listedGlyphs()
{
    // The build has to define this macro as a string literal holding the path of the list.
    QFile list(QStringLiteral(TALLYRA_GLYPH_LIST));
    EXPECT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text)) << "the glyph list is not readable";
    QStringList glyphs;
    QTextStream lines(&list);
    while (!lines.atEnd()) {
        const QString line = lines.readLine().trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            glyphs << line;
    }
    return glyphs;
}

// Counts the opaque pixels, and checks that each of them is drawn in `color`.
int inkedPixels(const QPixmap& pixmap, const QColor& color, bool* allInColor)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    *allInColor = true;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            ++inked;
            // Partly transparent edge pixels count as ink but are left out of the colour check,
            // because converting them from premultiplied form can round their channels.
            if (pixel.alpha() == 255 && pixel.rgb() != color.rgb())
                *allInColor = false;
        }
    }
    return inked;
}

TEST(DesignIcon, EveryListedGlyphIsInTheResourceAndDrawsInItsColourAtOneAndTwoTimes)
{
    const QStringList glyphs = listedGlyphs();
    ASSERT_FALSE(glyphs.isEmpty());
    QStringList sorted = glyphs;
    sorted.sort();
    // Compared with a sorted copy, so designGlyphNames has to return its names in that order. A
    // missing, extra or repeated name on either side fails.
    EXPECT_EQ(designGlyphNames(), sorted) << "the resource holds exactly the listed glyphs";
    const QColor tint(0x1F, 0x6F, 0xEB);
    for (const QString& glyph : glyphs) {
        SCOPED_TRACE(glyph.toStdString());
        EXPECT_TRUE(hasDesignGlyph(glyph));
        for (const qreal ratio : {1.0, 2.0}) {
            const QPixmap pixmap = designPixmap(glyph, 24, tint, ratio);
            // The size is in device pixels: 24 by 24 at ratio 1 and 48 by 48 at ratio 2.
            EXPECT_EQ(pixmap.size(), QSize(24, 24) * ratio);
            EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
            bool allInColor = false;
            const int inked = inkedPixels(pixmap, tint, &allInColor);
            // The limit grows with the area, from 10 pixels at ratio 1 to 40 at ratio 2.
            EXPECT_GT(inked, 10 * ratio * ratio) << "nothing drawn at " << ratio << "×";
            EXPECT_LT(inked, pixmap.width() * pixmap.height()) << "the glyph fills its whole square";
            EXPECT_TRUE(allInColor);
        }
    }
}

TEST(DesignIcon, TheIconDrawsAtTheSizeAndRatioAskedAndKeepsTheStylesDisabledForm)
{
    const QIcon icon = designIcon(QStringLiteral("lock"), Qt::black);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.name(), QStringLiteral("lock"));
    const QPixmap sharp = icon.pixmap(QSize(20, 20), 2.0);
    EXPECT_EQ(sharp.size(), QSize(40, 40));
    EXPECT_EQ(sharp.toImage(), designPixmap(QStringLiteral("lock"), 20, Qt::black, 2.0).toImage());
    // An unusual size has to come back exactly as asked, not as the nearest ready-made one.
    EXPECT_EQ(icon.pixmap(QSize(37, 37)).size(), QSize(37, 37));

    // Painted into a 2× device it is drawn from 2× pixels, not a blown-up 1× picture.
    QImage canvas(QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2.0);
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter painter(&canvas);
        icon.paint(&painter, QRect(0, 0, 20, 20));
    }
    EXPECT_EQ(canvas.convertToFormat(QImage::Format_ARGB32),
              sharp.toImage().convertToFormat(QImage::Format_ARGB32));

    const QImage disabled = icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage();
    EXPECT_NE(disabled, icon.pixmap(QSize(24, 24)).toImage()) << "the disabled form is the style's, not the same";
}

TEST(DesignIcon, TheTintIsTheColourAskedAndEachColourIsItsOwnPicture)
{
    const QPixmap red = designPixmap(QStringLiteral("inbox"), 32, QColor(0xD0, 0x20, 0x20));
    const QPixmap translucent = designPixmap(QStringLiteral("inbox"), 32, QColor(0xD0, 0x20, 0x20, 0x80));
    bool allInColor = false;
    EXPECT_GT(inkedPixels(red, QColor(0xD0, 0x20, 0x20), &allInColor), 0);
    EXPECT_TRUE(allInColor);
    const QImage half = translucent.toImage().convertToFormat(QImage::Format_ARGB32);
    int maxAlpha = 0;
    for (int y = 0; y < half.height(); ++y)
        for (int x = 0; x < half.width(); ++x)
            maxAlpha = std::max(maxAlpha, half.pixelColor(x, y).alpha());
    // Fully covered pixels carry the tint's own alpha, 0x80 or 128, and edge pixels less, so the
    // maximum shows the tint's transparency. A result of 255 would mean that it was dropped.
    EXPECT_EQ(maxAlpha, 0x80);
}

// These are globals because a Qt message handler is a plain function pointer, so the lambda below
// cannot capture anything.
QtMsgType g_lastType = QtDebugMsg;
QString g_lastMessage;

TEST(DesignIcon, AnUnknownGlyphIsLoggedAsCriticalAndDrawsNothing)
{
    g_lastMessage.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        g_lastType = type;
        g_lastMessage = text;
    });
    const bool known = hasDesignGlyph(QStringLiteral("no_such_glyph"));
    const QPixmap pixmap = designPixmap(QStringLiteral("no_such_glyph"), 24, Qt::black);
    // The earlier handler is put back before the first expectation, so only messages from the two
    // calls above can be recorded.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(known);
    EXPECT_TRUE(pixmap.isNull());
    EXPECT_EQ(g_lastType, QtCriticalMsg);
    EXPECT_TRUE(g_lastMessage.contains(QStringLiteral("no_such_glyph"))) << g_lastMessage.toStdString();
}

} // namespace
} // namespace tallyra
