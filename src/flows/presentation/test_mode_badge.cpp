/*
 * Draws a small pill with a flask icon and one line of text. sizeHint() and paintEvent() share the
 * same padding constants and labelFont(), so a badge at its hinted width shows the whole label,
 * and a narrower one shortens it with an ellipsis. A theme change triggers both a new layout and a
 * repaint.
 */
#include "flows/presentation/test_mode_badge.h"

#include "design_system/components/glyphs.h"
#include "design_system/theme/theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace tallyra {

namespace {
constexpr int kIconSize = 16;
constexpr int kPaddingX = 12;
constexpr int kPaddingY = 6;
constexpr int kGap = 6;
constexpr qreal kRadius = 16;
} // namespace

TestModeBadge::TestModeBadge(QString label, QWidget* parent)
    : QWidget(parent), m_label(std::move(label))
{
    setObjectName(QStringLiteral("testModeBadge"));
    setAccessibleName(m_label);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // A new theme can change the font as well as the colours, so the size hint is invalidated
    // before the repaint.
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QFont TestModeBadge::labelFont() const
{
    return Theme::current().font(TextRole::labelMedium);
}

QSize TestModeBadge::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    // The fixed parts come to 12 * 2 + 16 + 6 + 2 = 48 px. paintEvent() takes 46 px off the width,
    // which leaves the text 2 px more than its measured advance, so rounding does not elide it.
    return {kPaddingX * 2 + kIconSize + kGap + metrics.horizontalAdvance(m_label) + 2,
            kPaddingY * 2 + std::max(kIconSize, metrics.height())};
}

void TestModeBadge::paintEvent(QPaintEvent*)
{
    const ColorScheme& scheme = Theme::current().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px outline, which is centred on the path, inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(scheme.tertiary, 1));
    painter.setBrush(scheme.tertiaryContainer);
    // Capping the radius at half the height keeps the ends round: a box 27 px high gets 13.5, not
    // 16.
    painter.drawRoundedRect(box, std::min(kRadius, box.height() / 2), std::min(kRadius, box.height() / 2));
    const QColor ink = scheme.onTertiaryContainer;
    const int iconTop = (height() - kIconSize) / 2;
    painter.drawPixmap(kPaddingX, iconTop, glyphPixmap(Glyph::science, kIconSize, ink, devicePixelRatioF()));
    painter.setFont(labelFont());
    painter.setPen(ink);
    const QRect text(kPaddingX + kIconSize + kGap, 0, width() - kPaddingX * 2 - kIconSize - kGap, height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(labelFont()).elidedText(m_label, Qt::ElideRight, text.width()));
}

} // namespace tallyra
