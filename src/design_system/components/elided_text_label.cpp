/*
 * A one-line label that cuts its text twice: first to a fixed number of characters, once per text,
 * then to the available width whenever the size, font or style changes. Measuring and eliding work
 * on the capped copy, so their cost stays bounded however long the text is. The full text is kept
 * for comparison and for callers.
 */
#include "design_system/components/elided_text_label.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace tallyra {

QString shownLineText(const QString& text)
{
    if (text.size() <= kLongestShownText)
        return text;
    // A character outside the BMP is not split in two.
    const qsizetype cut = text.at(kLongestShownText - 1).isHighSurrogate() ? kLongestShownText - 1 : kLongestShownText;
    // Lengths are UTF-16 units: 1000 pass unchanged and 1001 become 1000 plus "…", or 999 plus "…"
    // when the 1000th unit opens a surrogate pair.
    return text.left(cut) + QStringLiteral("…");
}

ElidedTextLabel::ElidedTextLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
    , m_fullText(text)
    , m_measured(shownLineText(text))
{
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    updateShownText();
}

void ElidedTextLabel::setFullText(const QString& text)
{
    m_fullText = text;
    // Has to follow the new text before the two calls below, since both the size hint and the
    // displayed text are taken from it.
    m_measured = shownLineText(text);
    updateGeometry();
    updateShownText();
}

QSize ElidedTextLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return QSize(metrics.horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right(),
                 metrics.height() + margins.top() + margins.bottom());
}

QSize ElidedTextLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return QSize(metrics.horizontalAdvance(m_measured) + margins.left() + margins.right(),
                 metrics.height() + margins.top() + margins.bottom());
}

void ElidedTextLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateShownText();
}

void ElidedTextLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A style sheet's text role changes the font after construction.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateShownText();
}

void ElidedTextLabel::updateShownText()
{
    const int available = contentsRect().width();
    // Not laid out yet: nothing to cut to.
    if (available <= 0 && !testAttribute(Qt::WA_Resized)) {
        // The capped text stands in until the first resize brings a real width.
        setText(m_measured);
        setToolTip(QString());
        return;
    }
    const QString shown = QFontMetrics(font()).elidedText(m_measured, Qt::ElideRight, std::max(available, 0));
    if (shown != text())
        setText(shown);
    // Compared with the full text, so a capped text has a tooltip even where the label is wide
    // enough for the capped copy. The tooltip is capped as well: 1500 characters give one of 1000
    // and "…".
    setToolTip(shown == m_fullText ? QString() : m_measured);
}

} // namespace tallyra
