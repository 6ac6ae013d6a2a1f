/*
 * A one-line label that keeps its full text and displays as much of it as the current width
 * allows. A new text, a resize or a font or style change leads to the same recomputation, which
 * also decides whether a tooltip is needed. The size hints come from the font and the stored text,
 * not from what is displayed.
 */
#include "design_system/components/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace tallyra {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
    , m_fullText(text)
{
    setWordWrap(false);
    // Ignored lets the layout choose the width freely, so a long text does not push its
    // neighbours.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    updateShownText();
}

void ElidedLabel::setFullText(const QString& text)
{
    m_fullText = text;
    // The hint depends on the full text, so the layout has to be told even when the displayed part
    // stays the same.
    updateGeometry();
    updateShownText();
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return QSize(metrics.horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right(),
                 metrics.height() + margins.top() + margins.bottom());
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // Measuring the cut text instead would make the hint shrink along with the label.
    return QSize(metrics.horizontalAdvance(m_fullText) + margins.left() + margins.right(),
                 metrics.height() + margins.top() + margins.bottom());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateShownText();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A style sheet's text role changes the font after construction.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateShownText();
}

void ElidedLabel::updateShownText()
{
    const int available = contentsRect().width();
    // Not laid out yet: nothing to cut to.
    if (available <= 0 && !testAttribute(Qt::WA_Resized)) {
        setText(m_fullText);
        setToolTip(QString());
        return;
    }
    const QString shown = QFontMetrics(font()).elidedText(m_fullText, Qt::ElideRight, std::max(available, 0));
    // setText can ask for a new layout, so an unchanged text is not set again on each resize.
    if (shown != text())
        setText(shown);
    setToolTip(shown == m_fullText ? QString() : m_fullText);
}

} // namespace tallyra
