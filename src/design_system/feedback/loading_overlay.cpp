/*
 * Draws the waiting state of a long task: a turning arc, a card that sets it beside a message over
 * the window, and a bare centred spinner for content still loading. The arc's timer starts on the
 * show event and stops on the hide event, so a hidden spinner asks for no repaints. The card is
 * handed out as a QPointer, which turns null if the window destroys it before the task ends.
 */
#include "design_system/feedback/loading_overlay.h"

#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace tallyra {

Spinner::Spinner(int diameter, qreal strokeWidth, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_strokeWidth(strokeWidth)
    , m_timer(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    m_timer->setInterval(16);
    // One turn takes 360 / 8 = 45 ticks, about 0.72 s at 16 ms each. The modulo keeps the angle
    // between 0 and 352.
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

QSize Spinner::sizeHint() const
{
    return QSize(m_diameter, m_diameter);
}

void Spinner::showEvent(QShowEvent* event)
{
    m_timer->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen paints half its width on either side of the path, so the box shrinks by that half, 1.5
    // for a stroke of 3, or the widget's edge would cut the arc.
    const qreal inset = m_strokeWidth / 2;
    const QRectF arcBox = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(Theme::current().scheme().primary, m_strokeWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in 1/16 degree, counter-clockwise; turning the start makes it spin clockwise.
    painter.drawArc(arcBox, -m_angle * 16, 270 * 16);
}

LoadingOverlay::LoadingOverlay(QWidget* context, const QString& message)
    : ModalOverlay(context, false, 48, 48, 8, true)
{
    setObjectName(QStringLiteral("loadingOverlay"));
    setAccessibleName(message);
    auto* row = new QHBoxLayout(card());
    row->setContentsMargins(24, 20, 24, 20);
    row->setSpacing(18);
    auto* spinner = new Spinner(28, 3, card());
    spinner->setObjectName(QStringLiteral("loadingOverlaySpinner"));
    row->addWidget(spinner);
    auto* label = new QLabel(message, card());
    label->setObjectName(QStringLiteral("loadingOverlayMessage"));
    label->setWordWrap(false);
    setTextRole(label, TextRole::bodyLarge);
    row->addWidget(label);
}

namespace detail {

QPointer<LoadingOverlay> openLoadingOverlay(QWidget* context, const QString& message)
{
    auto* overlay = new LoadingOverlay(context, message);
    overlay->open();
    return overlay;
}

// Uses finish() because this overlay ignores an ordinary close; a null pointer means it is already
// gone.
void closeLoadingOverlay(const QPointer<LoadingOverlay>& overlay)
{
    if (overlay)
        overlay->finish();
}

} // namespace detail

QWidget* centredSpinner(const QString& objectName, QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setObjectName(objectName);
    auto* layout = new QVBoxLayout(view);
    layout->addStretch(1);
    layout->addWidget(new Spinner(36, 3.0, view), 0, Qt::AlignCenter);
    layout->addStretch(1);
    return view;
}

} // namespace tallyra
