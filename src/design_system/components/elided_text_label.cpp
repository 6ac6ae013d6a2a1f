#include "design_system/components/elided_text_label.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace tallyra {

namespace {
// No line on a screen shows more: measuring or laying out a longer text (old or imported data)
// would only cost time on the UI thread.
constexpr qsizetype kLongestShown = 1000;

QString measurable(const QString& text)
{
    return text.size() <= kLongestShown ? text : text.left(kLongestShown) + QStringLiteral("…");
}
} // namespace

ElidedTextLabel::ElidedTextLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
    , m_fullText(text)
    , m_measured(measurable(text))
{
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    updateShownText();
}

void ElidedTextLabel::setFullText(const QString& text)
{
    m_fullText = text;
    m_measured = measurable(text);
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
        setText(m_measured);
        setToolTip(QString());
        return;
    }
    const QString shown = QFontMetrics(font()).elidedText(m_measured, Qt::ElideRight, std::max(available, 0));
    if (shown != text())
        setText(shown);
    setToolTip(shown == m_fullText ? QString() : m_measured);
}

} // namespace tallyra
