#pragma once

#include "design_system/components/form_dialog_parts.h"

#include <QString>

#include <optional>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tallyra {

// The pieces every entry dialog ends with: a hidden error line and a Cancel / confirm row.
struct DialogButtons {
    QPushButton* cancel = nullptr;
    QPushButton* confirm = nullptr;
};

// The small error line under a form field, hidden until showFieldMessage gives it a text.
QLabel* fieldErrorLabel(const QString& objectName, QWidget* parent);
// Shows the message under the field and marks the field (none: clears both).
void showFieldMessage(QLabel* label, QWidget* field, const std::optional<QString>& message);

// Adds a word-wrapped, error-toned label, hidden until there is something to say.
QLabel* addDialogError(QDialog* dialog, QVBoxLayout* column, const QString& objectName);

// Adds a right-aligned "Cancelar" (rejects the dialog) and a filled confirm button, the default
// one: Enter presses it, never "Cancelar".
DialogButtons addDialogButtons(QDialog* dialog, QVBoxLayout* column, const QString& confirmText,
                               const QString& confirmObjectName, const QString& cancelObjectName = {});

// While busy both buttons are off and the confirm button shows an ellipsis.
void setDialogButtonsBusy(const DialogButtons& buttons, bool busy, const QString& confirmText);

// The amount typed in `field` when it is above zero; otherwise the field is marked and `error`
// says why: the reader's message for text that reads as no amount, `notPositive` for an empty
// field, zero or less (a pasted CBU is refused here, never stored as a wrapped-around amount).
std::optional<qint64> positiveTypedAmount(QLineEdit* field, const QString& notPositive, QString* error);

} // namespace tallyra
