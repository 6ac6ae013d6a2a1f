/*
 * Checks that glyph names match the bundled files and that glyphs are drawn in the size, tint and
 * pixel ratio asked for, including through icons and labels. The helpers list the glyphs and bring
 * pictures to ARGB32 pixels. glyphPixmap() is checked directly first and then serves as the
 * reference for what icons and labels paint. Using ratios 1 and 2 tells a picture drawn from real
 * pixels from one that was scaled up.
 */
#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTextStream>

namespace tallyra {
namespace {

// Reads one glyph name per line from the file that TALLYRA_GLYPH_LIST names, skipping blank lines
// and those starting with '#'. An unreadable file records a failure but still yields an empty
// list, which the caller stops on.
QStringList listedGlyphs()
{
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
            // Colour is compared at full opacity only, as the soft edge pixels can lose exact
            // colour to rounding in premultiplied storage. With a translucent tint no pixel may
            // reach 255, and the flag then stays true without having compared anything.
            if (pixel.alpha() == 255 && pixel.rgb() != color.rgb())
                *allInColor = false;
        }
    }
    return inked;
}

// Every named glyph: the enumeration runs from 0 to the last value without gaps.
QList<Glyph> everyGlyph()
{
    QList<Glyph> glyphs;
    // Stops at the first value without a file name. A gap in the enumeration would therefore
    // shorten the list, which shows up as missing names in the comparison with the glyph list.
    for (int value = 0; !glyphFileName(Glyph(value)).isEmpty(); ++value)
        glyphs << Glyph(value);
    return glyphs;
}

TEST(Glyphs, EveryNamedGlyphIsBundledOnceAndEveryBundledOneIsNamed)
{
    const QStringList listed = listedGlyphs();
    ASSERT_FALSE(listed.isEmpty());
    QStringList sorted = listed;
    sorted.sort();
    // bundledGlyphFiles() is compared as returned, so it has to deliver its names in sorted order.
    EXPECT_EQ(bundledGlyphFiles(), sorted) << "the resource holds exactly the listed glyphs";
    QStringList named;
    for (const Glyph glyph : everyGlyph())
        named << glyphFileName(glyph);
    // The names arrive in enumeration order and need sorting before the comparison. Duplicates are
    // kept, so two glyphs sharing one file make the lists differ.
    named.sort();
    EXPECT_EQ(named, sorted) << "each listed symbol has exactly one name";
}

// The parameter is the device pixel ratio the glyphs are drawn for.
class EveryGlyph : public ::testing::TestWithParam<qreal> {};

TEST_P(EveryGlyph, DrawsInItsColourAtTheRatioAsked)
{
    const qreal ratio = GetParam();
    const QColor tint(0x1F, 0x6F, 0xEB);
    for (const Glyph glyph : everyGlyph()) {
        SCOPED_TRACE(glyphFileName(glyph).toStdString());
        for (const int size : {18, 24}) {
            const QPixmap pixmap = glyphPixmap(glyph, size, tint, ratio);
            // The size is in logical pixels: 24 at ratio 2 must give a pixmap of 48x48.
            EXPECT_EQ(pixmap.size(), QSize(size, size) * ratio);
            EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
            bool allInColor = false;
            const int inked = inkedPixels(pixmap, tint, &allInColor);
            // The bound grows with the area: more than 10 inked pixels at ratio 1, more than 40 at
            // ratio 2.
            EXPECT_GT(inked, 10 * ratio * ratio) << "nothing drawn";
            EXPECT_LT(inked, pixmap.width() * pixmap.height()) << "the glyph fills its whole square";
            EXPECT_TRUE(allInColor);
        }
        const QPixmap fromIcon = glyphIcon(glyph, tint).pixmap(QSize(24, 24), ratio);
        EXPECT_EQ(fromIcon.size(), QSize(24, 24) * ratio);
        EXPECT_EQ(fromIcon.toImage(), glyphPixmap(glyph, 24, tint, ratio).toImage()) << "the icon draws the same";
    }
}

INSTANTIATE_TEST_SUITE_P(OneAndTwoTimes, EveryGlyph, ::testing::Values(1.0, 2.0));

TEST(Glyphs, TheIconDrawsAtTheSizeAndRatioAskedAndKeepsTheStylesDisabledForm)
{
    const QIcon icon = glyphIcon(Glyph::lock, Qt::black);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.name(), QStringLiteral("lock"));
    const QPixmap sharp = icon.pixmap(QSize(20, 20), 2.0);
    EXPECT_EQ(sharp.size(), QSize(40, 40));
    EXPECT_EQ(sharp.toImage(), glyphPixmap(Glyph::lock, 20, Qt::black, 2.0).toImage());
    // An icon built from fixed pictures may answer with a smaller one than asked; an exact 37x37
    // shows that this one is drawn on demand.
    EXPECT_EQ(icon.pixmap(QSize(37, 37)).size(), QSize(37, 37));

    // Painted into a 2× device it is drawn from 2× pixels, not a blown-up 1× picture.
    QImage canvas(QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2.0);
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the canvas is read below.
        QPainter painter(&canvas);
        icon.paint(&painter, QRect(0, 0, 20, 20));
    }
    // Images of different formats compare as unequal, so both sides are converted to ARGB32 first.
    EXPECT_EQ(canvas.convertToFormat(QImage::Format_ARGB32), sharp.toImage().convertToFormat(QImage::Format_ARGB32));

    const QImage disabled = icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage();
    EXPECT_NE(disabled, icon.pixmap(QSize(24, 24)).toImage()) << "the disabled form is the style's, not the same";
}

TEST(Glyphs, TheTintIsTheColourAskedAndEachColourIsItsOwnPicture)
{
    const QPixmap red = glyphPixmap(Glyph::inbox, 32, QColor(0xD0, 0x20, 0x20), 1.0);
    const QPixmap translucent = glyphPixmap(Glyph::inbox, 32, QColor(0xD0, 0x20, 0x20, 0x80), 1.0);
    bool allInColor = false;
    EXPECT_GT(inkedPixels(red, QColor(0xD0, 0x20, 0x20), &allInColor), 0);
    EXPECT_TRUE(allInColor);
    const QImage half = translucent.toImage().convertToFormat(QImage::Format_ARGB32);
    int maxAlpha = 0;
    for (int y = 0; y < half.height(); ++y)
        for (int x = 0; x < half.width(); ++x)
            maxAlpha = std::max(maxAlpha, half.pixelColor(x, y).alpha());
    // Pixels the glyph covers completely carry the alpha of the tint itself, 0x80, and soft edges
    // come out lower, so the highest alpha found must be exactly that value.
    EXPECT_EQ(maxAlpha, 0x80);
}

TEST(Glyphs, AValueBeyondTheNamedOnesHasNoFileAndDrawsNothing)
{
    // The named values run from 0 without gaps, so their count is the first value past the last
    // name.
    const Glyph beyond = Glyph(everyGlyph().size());
    EXPECT_TRUE(glyphFileName(beyond).isEmpty());
    EXPECT_TRUE(glyphPixmap(beyond, 24, Qt::black, 1.0).isNull());
}

// A glyph label on a screen of another density than the one it was made on: what a window
// moving to that screen shows. The ratio is the widget's own, as on a real screen.
class GlyphLabelOnScreen final : public GlyphLabel {
public:
    using GlyphLabel::GlyphLabel;
    // Changed by the test to stand for a move to another screen; metric() reads it whenever the
    // widget is asked for its ratio.
    int ratio = 1;

protected:
    // Qt asks for the ratio both as a whole number and as a scaled integer that it divides again
    // to get devicePixelRatioF(), so both answers must agree. Other metrics go to the base class,
    // which leaves the logical size untouched.
    int metric(PaintDeviceMetric metric) const override
    {
        if (metric == PdmDevicePixelRatio)
            return ratio;
        if (metric == PdmDevicePixelRatioScaled)
            return int(ratio * devicePixelRatioFScale());
        return GlyphLabel::metric(metric);
    }
};

// What the widget paints, on a transparent picture of the widget's ratio.
QImage shown(QWidget& widget)
{
    const qreal ratio = widget.devicePixelRatioF();
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    // Passing DrawChildren without DrawWindowBackground leaves the background out, so places the
    // glyph does not cover stay transparent.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    image.setDevicePixelRatio(1.0);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Brings a pixmap to the same form that shown() returns, ARGB32 at ratio 1, so that the two can be
// compared pixel by pixel.
QImage pixelsOf(const QPixmap& pixmap)
{
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    image.setDevicePixelRatio(1.0);
    return image;
}

TEST(Glyphs, AGlyphLabelIsDrawnForTheRatioOfTheScreenItIsOnNotTheOneItWasMadeOn)
{
    const QColor tint(0x1F, 0x6F, 0xEB);
    GlyphLabelOnScreen label(Glyph::lock, 20, tint);
    label.resize(label.sizeHint());
    EXPECT_EQ(label.sizeHint(), QSize(20, 20));
    EXPECT_EQ(shown(label), pixelsOf(glyphPixmap(Glyph::lock, 20, tint, 1.0)));

    // No event or setter tells the label about this change, so it has to look at its ratio when it
    // paints: 20x20 logical pixels now need 40x40 real ones.
    label.ratio = 2;
    const QImage dense = shown(label);
    EXPECT_EQ(dense.size(), QSize(40, 40));
    EXPECT_EQ(dense, pixelsOf(glyphPixmap(Glyph::lock, 20, tint, 2.0)))
        << "drawn from pixels of the new ratio, not a blown-up picture of the old one";

    // Only the glyph and tint are replaced; the size of 20 given at construction stays.
    label.setGlyph(Glyph::mail, Qt::red);
    EXPECT_EQ(shown(label), pixelsOf(glyphPixmap(Glyph::mail, 20, Qt::red, 2.0)));

    // Wider than the glyph, it is placed as a label places a picture: by its alignment.
    label.ratio = 1;
    label.resize(60, 20);
    label.setAlignment(Qt::AlignCenter);
    const QImage centred = shown(label);
    // Centring 20 pixels in 60 leaves (60 - 20) / 2 = 20 on each side, so the glyph fills columns
    // 20 to 39 and the pixel at x = 5 stays clear.
    EXPECT_EQ(centred.copy(20, 0, 20, 20), pixelsOf(glyphPixmap(Glyph::mail, 20, Qt::red, 1.0)));
    EXPECT_EQ(centred.pixelColor(5, 10).alpha(), 0);
}

} // namespace
} // namespace tallyra
