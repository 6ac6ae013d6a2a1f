#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tallyra {

// What a form dialog is drawn in: its margins, the title in the large title style
// ("dialogTitle") and under it a vertically scrolling area `formWidth` wide whose content widget
// takes the fields. A short window scrolls the form instead of squeezing it.
struct FormDialogFrame {
    QVBoxLayout* outer = nullptr;
    QWidget* content = nullptr;
};
FormDialogFrame addFormDialogFrame(QDialog* dialog, const QString& title, int formWidth);

// "Cancelar" (a text button that rejects the dialog, as Escape does) and a filled confirming
// button (the default one, which Enter presses), at the right of a row added to `column`. The
// confirming button is left to the caller to connect.
struct FormDialogActions {
    QPushButton* cancel = nullptr;
    QPushButton* confirm = nullptr;
};
FormDialogActions addFormDialogActions(QDialog* dialog, QBoxLayout* column,
                                       const QString& confirmText = QStringLiteral("Guardar"),
                                       const QString& cancelName = QStringLiteral("cancelButton"),
                                       const QString& confirmName = QStringLiteral("saveButton"));

// Enter in `dialog` presses its default button (its primary action, which checks what was typed
// and says what is wrong) or, when it has none, does nothing; it never presses "Cancelar" or any
// other button. Qt makes every push button of a dialog an auto-default one: the first of them
// takes Enter when no default is set, and a focused one takes it while it has the focus. From
// now and each time the dialog shows, every push button in it that is not its default stops
// being one (Space still presses the focused button). Calling it again does nothing more.
void keepEnterForDefaultButton(QDialog* dialog);

// The caption over a field, in the large label style; long captions wrap.
QLabel* fieldCaption(const QString& text, QWidget* parent);

} // namespace tallyra
