#pragma once

#include "design_system/components/form_dialog_parts.h"
#include "vault/domain/secret_text.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QToolButton>

#include <exception>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tallyra {

// The eye button beside a secret field: "Mostrar" while the fields are hidden, "Ocultar" while
// shown; it shows or hides every field it was given together.
class RevealButton final : public QToolButton {
    Q_OBJECT
public:
    RevealButton(QList<QLineEdit*> fields, QWidget* parent);
    bool revealed() const { return m_revealed; }
    void setRevealed(bool revealed);

private:
    void refresh();

    QList<QLineEdit*> m_fields;
    bool m_revealed = false;
};

// A check box whose text wraps; a click on the text flips it too.
// Children: the box, named `name`, and its label "<name>Text".
QWidget* wrappedCheckBox(const QString& name, const QString& text, QWidget* parent);

// The characters a secret field holds without its text moving in memory.
inline constexpr int kSecretRoom = 256;
// A hidden-text field named `name`, with room reserved (reserveSecretRoom); the caller places it.
QLineEdit* secretField(const QString& name, QWidget* parent);
// Gives an empty field room for kSecretRoom characters.
void reserveSecretRoom(QLineEdit* field);
// What the field holds, as a secret (one UTF-8 copy); the field keeps its own text until wiped.
SecretText secretText(const QLineEdit* field);
// Overwrites what the field holds, its text and the copy it shows, and empties it (emptying it by
// setText also drops its undo steps). Called when a secret field closes.
void wipeField(QLineEdit* field);
// Overwrites the text the label shows and puts `replacement` in its place.
void wipeLabel(QLabel* label, const QString& replacement = {});
// The field and its eye button in one row. Without a button the row keeps the button's room, so
// the fields of a form stand equally wide whichever of them can be shown.
QWidget* fieldRow(QWidget* field, RevealButton* reveal, QWidget* parent);
// A dialog or card title.
QLabel* headingLabel(const QString& text, QWidget* parent);
// A word-wrapped line in the error colour, hidden while empty.
QLabel* errorLine(const QString& name, QWidget* parent);
void showErrorLine(QLabel* line, const QString& text);
// A tinted box in the error-container colours with a warning icon and the text.
QWidget* warningBox(const QString& text, QWidget* parent);
// What an awaited operation threw; none when it succeeded.
struct Attempt {
    std::exception_ptr failure;
};
// Awaits the task and gives what it threw, so a screen can log it and still reach its own state
// afterwards.
QCoro::Task<Attempt> captureFailure(QCoro::Task<void> task);

// Opens the dialog, waits until it closes, lets it go and tells whether it was accepted.
QCoro::Task<bool> acceptedBy(QDialog* dialog);

// While busy the button shows a small progress bar in place of its label (its owner disables it).
void setButtonBusy(QPushButton* button, bool busy);

} // namespace tallyra
