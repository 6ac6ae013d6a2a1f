/*
 * Draws SVG glyphs from the Qt resources in one colour, as pixmaps or as icons. Both ways end in
 * the same rendering function, which works in device pixels and keeps its results in the
 * application-wide QPixmapCache, so it belongs on the GUI thread. An icon stores just the glyph's
 * name and colour and renders when Qt asks for a size, mode and pixel ratio.
 */
#include "design_system/components/design_icon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QLoggingCategory>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

namespace tallyra {

namespace {

Q_LOGGING_CATEGORY(lcIcons, "tallyra.icons")

QString glyphPath(const QString& glyph)
{
    return QStringLiteral(":/tallyra/icons/%1.svg").arg(glyph);
}

// The glyph in `color` filling `pixels` device pixels (the SVG's shape as a mask filled with the
// colour), marked with the ratio it is drawn at.
QPixmap renderDevicePixels(const QString& glyph, const QSize& pixels, const QColor& color, qreal ratio)
{
    if (pixels.isEmpty())
        return {};
    // The key holds everything the result depends on, alpha and ratio included: an opaque red
    // "inbox" of 48 pixels at ratio 2 is "tallyra-icon:inbox:ffff0000:48x48@2". A new drawing
    // parameter has to be added here, or stale pixmaps come back.
    const QString key = QStringLiteral("tallyra-icon:%1:%2:%3x%4@%5")
                            .arg(glyph)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(ratio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    if (!hasDesignGlyph(glyph)) {
        qCCritical(lcIcons) << "unknown icon glyph" << glyph;
        Q_ASSERT_X(false, "designPixmap", "unknown icon glyph");
        return {};
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would otherwise become part of the mask.
    image.fill(Qt::transparent);
    {
        // The painter's scope ends before the image is moved into the pixmap, as an image must not
        // be given away while it is painted on.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer renderer(glyphPath(glyph));
        // The glyphs are square; a non-square request centres the glyph.
        const int side = std::min(pixels.width(), pixels.height());
        // A request of 40x24 gives a side of 24, drawn at x = 8 and y = 0.
        renderer.render(&painter, QRectF((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0, side, side));
        // SourceIn keeps the alpha already drawn and replaces the colour, so the SVG's own colours
        // do not matter.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // Set after painting, which counts in device pixels: 48 pixels at ratio 2 then show as 24
    // logical ones.
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

class DesignIconEngine final : public QIconEngine {
public:
    DesignIconEngine(QString glyph, QColor color) : m_glyph(std::move(glyph)), m_color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // `rect` is in logical pixels: 16x16 on a device of ratio 1.5 is rendered at 24x24 and
        // still covers 16x16.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect.topLeft(), scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QPixmap pixmap = renderDevicePixels(m_glyph, size, m_color, scale);
        // Normal and Active look the same, and the on/off state has no influence. The other modes
        // go through the style.
        if (mode == QIcon::Normal || mode == QIcon::Active || pixmap.isNull())
            return pixmap;
        // The style and palette belong to QApplication. Without one, the plain coloured glyph
        // stands in for every mode.
        auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!application)
            return pixmap;
        QStyleOption option;
        option.palette = QApplication::palette();
        QPixmap styled = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
        // The style may hand back a newly made pixmap that lacks the ratio, which would be drawn
        // too large.
        styled.setDevicePixelRatio(scale);
        return styled;
    }

    // A vector glyph can be rendered at whatever size is asked for.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new DesignIconEngine(m_glyph, m_color); }
    QString key() const override { return QStringLiteral("tallyra-design-icon"); }
    QString iconName() override { return m_glyph; }
    bool isNull() override { return !hasDesignGlyph(m_glyph); }

private:
    QString m_glyph;
    QColor m_color;
};

} // namespace

QPixmap designPixmap(const QString& glyph, int size, const QColor& color, qreal devicePixelRatio)
{
    return renderDevicePixels(glyph, QSize(size, size) * devicePixelRatio, color, devicePixelRatio);
}

QIcon designIcon(const QString& glyph, const QColor& color)
{
    // Unlike the pixmap path this goes on after reporting: where asserts are off, the caller gets
    // an icon whose engine says it is null.
    if (!hasDesignGlyph(glyph)) {
        qCCritical(lcIcons) << "unknown icon glyph" << glyph;
        Q_ASSERT_X(false, "designIcon", "unknown icon glyph");
    }
    // QIcon takes ownership of the engine.
    return QIcon(new DesignIconEngine(glyph, color));
}

bool hasDesignGlyph(const QString& glyph)
{
    return !glyph.isEmpty() && QFile::exists(glyphPath(glyph));
}

QStringList designGlyphNames()
{
    QStringList names = QDir(QStringLiteral(":/tallyra/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files);
    // Takes off ".svg", so "inbox.svg" becomes "inbox".
    for (QString& name : names)
        name.chop(4);
    // Sorted once the suffix is gone: with it, "check-fill.svg" comes before "check.svg", because
    // '-' sorts below '.'.
    names.sort();
    return names;
}

} // namespace tallyra
