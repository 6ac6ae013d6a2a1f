#pragma once

#include "design_system/components/glyphs.h"
#include "design_system/feedback/modal_overlay.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace tallyra {

// The outcome dialog of a weighty action: a large icon, the title, the message, optional
// selectable details (a path to copy) and "Aceptar". Closed by its button, Escape or a click
// outside the card.
// Children: "feedbackDialogIcon", "feedbackDialogTitle", "feedbackDialogMessage",
// "feedbackDialogDetails" (with details), "feedbackDialogAction" (with an action), "feedbackDialogAccept".
class FeedbackDialog final : public ModalOverlay {
    Q_OBJECT
public:
    // The result the dialog closes with when its action is pressed.
    static constexpr int kActionResult = 2;

    FeedbackDialog(QWidget* context, Glyph icon, const QColor& iconColor, const QString& message,
                   const QString& title, const std::optional<QString>& details, const QString& actionLabel = {});

    Glyph icon() const { return m_icon; }
    QColor iconColor() const { return m_iconColor; }

private:
    Glyph m_icon;
    QColor m_iconColor;
};

// Each opens a feedback dialog over the window of `context` and completes when it is closed.

// The error outline in the error colour; the message is the error's text form.
QCoro::Task<void> showErrorDialog(QWidget* context, std::exception_ptr error, QString title);
QCoro::Task<void> showErrorDialog(QWidget* context, QString errorText, QString title);
// The filled check circle in the success colour.
QCoro::Task<void> showSuccessDialog(QWidget* context, QString message, QString title,
                                    std::optional<QString> details = std::nullopt);
// The same with a second button, `actionLabel`, beside "Aceptar": true when it closed the dialog.
QCoro::Task<bool> showSuccessDialogWithAction(QWidget* context, QString message, QString title, QString actionLabel);

} // namespace tallyra
