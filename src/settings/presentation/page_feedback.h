#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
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
QCoro::Task<void> showSuccessDialog(QWidget* parent, QString title, QString message, QString details = {});
QCoro::Task<void> showErrorDialog(QWidget* parent, QString title, QString message);
// "Title: text" label placed at the bottom of the window for a few seconds.
void showSnackBar(QWidget* parent, const QString& message, bool error = false);

// Runs a task nobody awaits; what escapes it goes to the global error handling.
void runDetached(QCoro::Task<void> task);

// The text form of a failure (an Error's documented text, otherwise what()).
QString errorText(std::exception_ptr error);

// Covers the window with a modal progress card while alive; always gone before a following
// dialog opens.
class LoadingOverlay {
public:
    LoadingOverlay(QWidget* host, const QString& message);
    ~LoadingOverlay();
    LoadingOverlay(const LoadingOverlay&) = delete;
    LoadingOverlay& operator=(const LoadingOverlay&) = delete;

private:
    QPointer<QWidget> m_overlay;
};

template <typename T>
QCoro::Task<T> withLoadingOverlay(QWidget* host, QString message, QCoro::Task<T> task)
{
    LoadingOverlay overlay(host, message);
    co_return co_await std::move(task);
}

inline QCoro::Task<void> withLoadingOverlay(QWidget* host, QString message, QCoro::Task<void> task)
{
    LoadingOverlay overlay(host, message);
    co_await std::move(task);
}

// A bold title label in a larger font.
QLabel* titleLabel(const QString& text, qreal scale = 1.15);
// A label in the muted text colour.
QLabel* mutedLabel(const QString& text);

} // namespace tallyra::settingsui
