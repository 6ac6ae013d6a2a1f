/*
 * Draws small status labels in two forms that share PillColors: a widget that measures and paints
 * itself, and a free function for delegates that paint their own rows. In the widget, sizeHint()
 * and paintEvent() rely on the same font, paddings and icon measures, so a change in one has to be
 * matched in the other. Colours are resolved at each paint, from the fixed pair if there is one
 * and otherwise from the current theme, so a theme change needs only a new layout and a repaint.
 */
#include "design_system/components/pill.h"

#include "design_system/components/glyphs.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tallyra {

namespace {
constexpr int kPaddingX = 8;
constexpr int kPaddingY = 2;
constexpr int kIconSize = 12;
constexpr int kIconGap = 4;
constexpr qreal kRadius = 4;
constexpr qreal kFadeWidth = 16;
} // namespace

PillColors pillColors(PillVariant variant, const Theme& theme)
{
    const ColorScheme& s = theme.scheme();
    const BrivantTokens t = theme.tokens();
    switch (variant) {
    case PillVariant::neutral:
        return {t.surfaceSunken, orElse(s.onSurfaceVariant, s.onSurface)};
    case PillVariant::accent:
        return {t.infoContainer, t.info};
    case PillVariant::success:
        return {t.successContainer, t.success};
    case PillVariant::danger:
        return {t.dangerContainer, s.error};
    case PillVariant::warning:
        return {t.warningContainer, t.warning};
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return {t.surfaceSunken, s.onSurface};
}

Pill::Pill(QString label, PillVariant variant, bool outlined, QIcon icon, QWidget* parent)
    : QWidget(parent)
    , m_label(std::move(label))
    , m_variant(variant)
    , m_outlined(outlined)
    , m_icon(std::move(icon))
{
    setObjectName(QStringLiteral("pill"));
    setAccessibleName(m_label);
    // The width may shrink from sizeHint() towards minimumSizeHint() but not grow past the hint;
    // the height does neither.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] {
        // A new theme can bring another label font, so the layout has to ask for the size again
        // before the repaint.
        updateGeometry();
        update();
    });
}

Pill::Pill(QString label, PillColors fixedColors, TextRole role, QWidget* parent)
    : Pill(std::move(label), PillVariant::neutral, false, QIcon(), parent)
{
    // These win over the variant in colors(), and setContent() leaves them in place, so a later
    // variant does not change the colours.
    m_fixedColors = fixedColors;
    m_role = role;
}

void Pill::setContent(QString label, PillVariant variant, QIcon icon)
{
    m_label = std::move(label);
    m_variant = variant;
    m_icon = std::move(icon);
    setAccessibleName(m_label);
    updateGeometry();
    update();
}

PillColors Pill::colors() const
{
    return m_fixedColors ? *m_fixedColors : pillColors(m_variant, Theme::current());
}

QFont Pill::labelFont() const
{
    QFont font = Theme::current().font(m_role);
    font.setWeight(QFont::Medium);
    return font;
}

QSize Pill::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    // A label 40.3 pixels wide with an icon needs 16 + 40.3 + 16 = 72.3, rounded up below to 73 so
    // that the text is not short of a fraction.
    qreal width = 2 * kPaddingX + metrics.horizontalAdvance(m_label);
    if (!m_icon.isNull())
        width += kIconSize + kIconGap;
    const qreal height = 2 * kPaddingY + std::max<qreal>(metrics.height(), kIconSize);
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

QSize Pill::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // Room for the padding and the icon but for no text: 16 pixels wide without an icon, 28 with
    // one.
    return QSize(std::min(hint.width(), 2 * kPaddingX + (m_icon.isNull() ? 0 : kIconSize)), hint.height());
}

void Pill::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

void paintPillShape(QPainter& painter, const QRect& rect, const QString& label, const PillColors& colors,
                    const QFont& font)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half the height as radius makes the ends semicircles, unlike the widget's small fixed
    // corners.
    path.addRoundedRect(QRectF(rect), rect.height() / 2.0, rect.height() / 2.0);
    painter.fillPath(path, colors.background);
    painter.setFont(font);
    painter.setPen(colors.foreground);
    // The 8 pixels held back leave at least 4 free on each side of the centred text.
    painter.drawText(rect, Qt::AlignCenter, QFontMetrics(font).elidedText(label, Qt::ElideRight, rect.width() - 8));
    painter.restore();
}

void Pill::paintEvent(QPaintEvent*)
{
    const PillColors colors = this->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 0.5 border is centred on this box, so an inset of half its width keeps the whole stroke
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    if (m_outlined) {
        painter.setPen(QPen(colors.foreground, 0.5));
        painter.setBrush(Qt::NoBrush);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.background);
    }
    painter.drawRoundedRect(box, kRadius, kRadius);

    QRectF content = QRectF(rect()).adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    if (!m_icon.isNull()) {
        const QPixmap glyph = tintedPixmap(m_icon, kIconSize, colors.foreground, devicePixelRatioF());
        const qreal top = content.center().y() - kIconSize / 2.0;
        painter.drawPixmap(QPointF(content.left(), top), glyph);
        content.setLeft(content.left() + kIconSize + kIconGap);
    }
    // At the minimum width no room is left for text: with an icon, 28 - 16 - 16 gives -4.
    if (content.width() <= 0)
        return;

    const QFont font = labelFont();
    painter.setFont(font);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(m_label);
    QPen pen(colors.foreground);
    // The half pixel of tolerance keeps a rounding difference from fading a label that fits. With
    // content from 8 to 60 the fade runs from 44 to 60; content narrower than 16 fades over its
    // whole width.
    if (textWidth > content.width() + 0.5) {
        // Too long: the text fades to transparent over the last pixels instead of wrapping.
        QLinearGradient fade(content.right() - std::min(kFadeWidth, content.width()), 0, content.right(), 0);
        fade.setColorAt(0, colors.foreground);
        QColor clear = colors.foreground;
        // Only the alpha differs between the two stops, so the text keeps its hue while it fades.
        clear.setAlpha(0);
        fade.setColorAt(1, clear);
        pen = QPen(QBrush(fade), 1);
    }
    painter.setPen(pen);
    painter.setClipRect(content);
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_label);
}

} // namespace tallyra
