#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QStringList>

#include <exception>

class QLabel;
class QVBoxLayout;

namespace tallyra::settingsui {

// A window-modal dialog of a title, a text and buttons, opened without a nested event loop
// so the page keeps running. Its result is the pressed button's index plus one; 0 when it
// was dismissed (Escape or the window's close button).
class MessageDialog : public QDialog {
    Q_OBJECT
public:
    MessageDialog(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons);

    // For extra content between the text and the buttons.
    QVBoxLayout* body() const { return m_body; }
    // Refuses Escape and the close button.
    void setDismissible(bool dismissible) { m_dismissible = dismissible; }

protected:
    void reject() override;

private:
    QVBoxLayout* m_body;
    bool m_dismissible = true;
};

// Opens the dialog and gives its result when it closes. The dialog deletes itself.
QCoro::Task<int> showAndWait(MessageDialog* dialog);
// Runs a task nobody awaits; what escapes it goes to the global error handling.
void runDetached(QCoro::Task<void> task);

// The text form of a failure (an Error's documented text, otherwise what()).
QString errorText(std::exception_ptr error);

// A bold title label in a larger font.
QLabel* titleLabel(const QString& text, qreal scale = 1.15);
// A label in the muted text colour.
QLabel* mutedLabel(const QString& text);

} // namespace tallyra::settingsui
