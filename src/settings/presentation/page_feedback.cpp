/*
 * Provides the message dialog, the coroutine helpers and the label styles that the settings pages
 * share. showAndWait() opens a MessageDialog and suspends on DialogFinished, which resumes the
 * caller from the dialog's finished signal. runDetached() wraps a task in guarded(), so an
 * exception ends in the global error handler.
 */
#include "settings/presentation/page_feedback.h"

#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/user_error_text.h"

#include "design_system/theme/styling.h"
#include "shared/logging/error_handlers.h"

#include <coroutine>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra::settingsui {

MessageDialog::MessageDialog(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons)
    : QDialog(parent)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(titleLabel(title));
    if (!text.isEmpty()) {
        auto* label = new QLabel(text);
        label->setObjectName(QStringLiteral("dialogText"));
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    m_body = new QVBoxLayout;
    layout->addLayout(m_body);
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (int i = 0; i < buttons.size(); ++i) {
        auto* button = new QPushButton(buttons.at(i));
        // The shift by one keeps 0 free for a dismissal: with two buttons the results are 1 and 2.
        connect(button, &QPushButton::clicked, this, [this, i] { done(i + 1); });
        row->addWidget(button);
        // A lone button is the answer; between several, Enter picks none of them.
        button->setDefault(buttons.size() == 1);
    }
    layout->addLayout(row);
    keepEnterForDefaultButton(this);
}

// Escape and the window's close button both arrive here, while the buttons call done() directly
// and so still work when dismissal is refused.
void MessageDialog::reject()
{
    if (m_dismissible)
        QDialog::reject();
}

namespace {

// Resumes the awaiting coroutine with the dialog's result when it finishes.
struct DialogFinished {
    QPointer<QDialog> dialog;
    int result = 0;

    // Without a dialog there is no signal to wait for, so the coroutine goes on at once with
    // result 0.
    bool await_ready() const noexcept { return !dialog; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The awaiter lives in the suspended coroutine's frame, which keeps the captured this
        // valid until the resume. A handle may be resumed once per suspension, hence the
        // single-shot connection.
        QObject::connect(
            dialog.data(), &QDialog::finished, dialog.data(),
            [this, handle](int code) {
                result = code;
                handle.resume();
            },
            Qt::SingleShotConnection);
    }
    int await_resume() const noexcept { return result; }
};

} // namespace

QCoro::Task<int> showAndWait(MessageDialog* dialog)
{
    DialogFinished finished{dialog};
    dialog->open();
    const int result = co_await finished;
    co_return result;
}

namespace {
// Takes the task by value, so its own frame keeps it while waiting. The task's exception is
// rethrown at the co_await, inside the try.
QCoro::Task<void> guarded(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        handleUncaughtError(std::current_exception(), QString());
    }
}
} // namespace

void runDetached(QCoro::Task<void> task)
{
    guarded(std::move(task));
}

QString errorText(std::exception_ptr error)
{
    return userErrorText(error);
}

QLabel* titleLabel(const QString& text, qreal scale)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    // The role follows the scale: the default 1.15 gives titleMedium, 1.0 gives titleSmall, and
    // 1.3 or more gives titleLarge.
    setTextRole(label, scale >= 1.3 ? TextRole::titleLarge : scale > 1.0 ? TextRole::titleMedium : TextRole::titleSmall);
    return label;
}

QLabel* mutedLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    setTextRole(label, TextRole::bodySmall);
    setTextTone(label, TextTone::variant);
    return label;
}

} // namespace tallyra::settingsui
