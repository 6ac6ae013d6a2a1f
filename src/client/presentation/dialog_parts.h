#pragma once

#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tallyra {

// The pieces every entry dialog ends with: a hidden error line and a Cancel / confirm row.
struct DialogButtons {
    QPushButton* cancel = nullptr;
    QPushButton* confirm = nullptr;
};

// Adds a word-wrapped, error-toned label, hidden until there is something to say.
QLabel* addDialogError(QDialog* dialog, QVBoxLayout* column, const QString& objectName);

// Adds a right-aligned "Cancelar" (rejects the dialog) and a filled confirm button.
DialogButtons addDialogButtons(QDialog* dialog, QVBoxLayout* column, const QString& confirmText,
                               const QString& confirmObjectName, const QString& cancelObjectName = {});

// While busy both buttons are off and the confirm button shows an ellipsis.
void setDialogButtonsBusy(const DialogButtons& buttons, bool busy, const QString& confirmText);

} // namespace tallyra
