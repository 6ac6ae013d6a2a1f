/*
 * Builds the modal layer: a dialog that paints a translucent barrier over its window and centres a
 * card, which callers fill with a layout of their own. Requests to close pass through reject() or
 * closeEvent(), which let them through only if the overlay is dismissible or finish() has set its
 * flag. A closed overlay deletes itself, so a pointer kept past that moment must be a guarded one.
 */
#include "design_system/feedback/modal_overlay.h"

#include "design_system/feedback/in_window_modal.h"
#include "design_system/theme/theme.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>

namespace tallyra {

OverlayCard::OverlayCard(qreal radius, bool raised, QWidget* parent)
    : QFrame(parent)
    , m_radius(radius)
    , m_raised(raised)
{
    setObjectName(QStringLiteral("overlayCard"));
}

void OverlayCard::paintEvent(QPaintEvent*)
{
    const Theme& theme = Theme::current();
    const ColorScheme& s = theme.scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.tokens().hairline, 1));
    painter.setBrush(m_raised ? orElse(s.surfaceContainer, s.surface) : s.surface);
    // The half-pixel inset puts the 1-pixel outline on pixel centres and keeps it inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

ModalOverlay::ModalOverlay(QWidget* context, bool dismissible, int insetHorizontal, int insetVertical,
                           qreal cardRadius, bool raisedCard)
    : QDialog(context->window())
    , m_window(context->window())
    , m_dismissible(dismissible)
    , m_card(new OverlayCard(cardRadius, raisedCard, this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(insetHorizontal, insetVertical, insetHorizontal, insetVertical);
    grid->addWidget(m_card, 0, 0, Qt::AlignCenter);
    // The barrier is drawn inside the window, over its content.
    InWindowModal::embed(this, m_window);
}

QColor ModalOverlay::barrierColor() const
{
    return QColor(0, 0, 0, 138); // black at 54 %
}

void ModalOverlay::finish(int result)
{
    // Set before done(), so that a reject or close event arriving during the closing is not
    // refused.
    m_finishing = true;
    done(result);
}

void ModalOverlay::reject()
{
    if (m_dismissible || m_finishing)
        QDialog::reject();
}

void ModalOverlay::closeEvent(QCloseEvent* event)
{
    if (m_dismissible || m_finishing)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void ModalOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), barrierColor());
}

void ModalOverlay::mousePressEvent(QMouseEvent* event)
{
    // A press the card leaves unhandled travels up to here in this widget's coordinates, so the
    // card's area has to be excluded.
    if (m_dismissible && !m_card->geometry().contains(event->position().toPoint())) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}


} // namespace tallyra
