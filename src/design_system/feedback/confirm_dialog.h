#pragma once

#include "design_system/theme/styling.h"

#include <QCoro/QCoroTask>
#include <QString>

class QDialog;
class QWidget;

namespace tallyra {

// A question with "Cancelar" (no) and one confirming button (yes); Escape and closing the window
// answer no. Children: "confirmTitle", "confirmText", "confirmCancel", "confirmAccept".
struct Confirmation {
    QString objectName;
    QString title;
    QString text;
    QString confirmLabel;
    // filled, or danger for an irreversible deletion.
    ButtonVariant confirmVariant = ButtonVariant::filled;
};

QDialog* makeConfirmDialog(QWidget* parent, const Confirmation& confirmation);

// Opens the question window-modally over `parent` and answers true only for the confirming button.
// The dialog is deleted once answered.
QCoro::Task<bool> askConfirmation(QWidget* parent, Confirmation confirmation);

} // namespace tallyra
