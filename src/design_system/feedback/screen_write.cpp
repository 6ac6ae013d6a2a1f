/*
 * Wraps a screen's asynchronous write or read so that a failure is caught and logged, and a
 * write's failure is also shown. A write creates a ScreenWriteRun, which disables the buttons and
 * signals the busy state, then awaits the task and passes any exception to finishRun(). That waits
 * for the error dialog, if one is wanted, before finish() restores the screen and picks the other
 * displays. A read only logs its failure and returns it. The run holds the screen, label and
 * buttons through QPointers, since they may be destroyed during a wait.
 */
#include "design_system/feedback/screen_write.h"

#include "design_system/feedback/feedback_dialog.h"
#include "design_system/feedback/snack_bars.h"
#include "shared/domain/own_user_text.h"
#include "core/error.h"
#include "shared/logging/console.h"
#include "shared/logging/logger.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

namespace tallyra {

void logScreenFailure(const QString& context, const std::exception_ptr& failure, LogLevel level)
{
    try {
        const QString type = exceptionTypeName(failure);
        const QString text = exceptionText(failure);
        // An Error's text already begins with its type; a std::exception's what() does not.
        const QString cause = text.startsWith(type) ? text : type + QStringLiteral(": ") + text;
        Logger::get(QStringLiteral("tallyra.screen_write")).log(level, context + QStringLiteral(" failed: ") + cause, failure);
    } catch (const std::exception& e) {
        // The log itself failed: the standard error stream is all that is left.
        printToStandardError(QStringLiteral("[screen_write] could not log a failure of ") + context + QStringLiteral(": ")
                             + QString::fromUtf8(e.what()));
    }
}

namespace detail {

// The label is read from m_options because `options` has been moved from by then; this relies on
// m_options being declared before m_label.
ScreenWriteRun::ScreenWriteRun(QWidget* screen, ScreenWrite options)
    : m_screen(screen), m_options(std::move(options)), m_label(m_options.errorLabel)
{
    // Only buttons found enabled are remembered, so one the screen had already disabled stays
    // disabled afterwards. A button listed twice is recorded once, as it is disabled by the second
    // visit.
    for (QAbstractButton* button : std::as_const(m_options.buttons)) {
        if (button && button->isEnabled()) {
            button->setEnabled(false);
            m_disabled.append(button);
        }
    }
    if (m_options.display == WriteErrorDisplay::errorLabel && m_label)
        m_label->hide();
    if (m_options.onBusy)
        m_options.onBusy(true);
}

ScreenWriteRun::~ScreenWriteRun()
{
    // A run abandoned without finish() (its coroutine destroyed) still gives the buttons back.
    if (!m_finished && m_screen) {
        for (const auto& button : std::as_const(m_disabled))
            if (button)
                button->setEnabled(true);
    }
}

void ScreenWriteRun::logFailure(const std::exception_ptr& failure)
{
    // With an error dialog, finishRun() logs first and finish() calls this again; the flag keeps
    // it to one record.
    if (!failure || m_logged)
        return;
    m_logged = true;
    logScreenFailure(m_options.context, failure);
}

QString ScreenWriteRun::textFor(const std::exception_ptr& failure) const
{
    QString text;
    if (m_options.errorTextFor)
        text = m_options.errorTextFor(failure);
    if (text.isEmpty())
        text = m_options.errorText;
    // What failed is the screen's to say; why and what to do, when the error knows (a full disk),
    // follows on every screen.
    const QString own = ownUserText(failure);
    // The error's own text is left out when it is empty or the screen's text already contains it.
    if (own.isEmpty() || text.contains(own))
        return text;
    if (text.isEmpty())
        return own;
    // The text is not empty here, so back() is valid. "Not saved" and "Disk full" join as "Not
    // saved. Disk full"; a text already ending in a full stop or colon gets only the space.
    const QChar last = text.back();
    return text + (last == QLatin1Char('.') || last == QLatin1Char(':') ? QStringLiteral(" ") : QStringLiteral(". "))
        + own;
}

bool ScreenWriteRun::finish(std::exception_ptr failure)
{
    m_finished = true;
    logFailure(failure);
    // Comes after the logging, so the failure is recorded even when the screen is gone. A write
    // that succeeded also gives false here, which keeps the caller away from the dead screen.
    if (!m_screen)
        return false;
    for (const auto& button : std::as_const(m_disabled))
        if (button)
            button->setEnabled(true);
    if (m_options.onBusy)
        m_options.onBusy(false);
    if (!failure)
        return true;

    const QString text = textFor(failure);
    switch (m_options.display) {
    case WriteErrorDisplay::snackBar:
        showErrorSnackBar(m_screen, text);
        break;
    case WriteErrorDisplay::errorLabel:
        // A label destroyed during the write, or never given, must not swallow the error, so the
        // snack bar takes over.
        if (m_label) {
            m_label->setText(text);
            m_label->show();
        } else {
            showErrorSnackBar(m_screen, text);
        }
        break;
    case WriteErrorDisplay::callback:
        if (m_options.onError)
            m_options.onError(text);
        else
            showErrorSnackBar(m_screen, text);
        break;
    case WriteErrorDisplay::errorDialog:
        break; // already shown and closed
    }
    return false;
}

QCoro::Task<bool> finishRun(ScreenWriteRun& run, std::exception_ptr failure)
{
    if (failure && run.showsDialog()) {
        // The cause is logged before the dialog waits for the user.
        run.logFailure(failure);
        // The buttons stay disabled while the dialog is open. The screen may be destroyed during
        // that wait, so finish() tests it again instead of relying on this check.
        if (QWidget* screen = run.screen()) {
            QCoro::Task<void> shown = showErrorDialog(screen, run.textFor(failure), run.dialogTitle());
            co_await std::move(shown);
        }
    }
    const bool succeeded = run.finish(failure);
    co_return succeeded;
}

} // namespace detail

QCoro::Task<bool> runScreenWrite(QWidget* screen, ScreenWrite options, QCoro::Task<void> task)
{
    // Lives in the coroutine's frame: if the coroutine is destroyed while waiting, the run's
    // destructor gives the buttons back.
    detail::ScreenWriteRun run(screen, std::move(options));
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        // C++ forbids co_await inside a catch block, so the exception is carried out of it to the
        // awaits below.
        failure = std::current_exception();
    }
    QCoro::Task<bool> finishing = detail::finishRun(run, failure);
    const bool succeeded = co_await std::move(finishing);
    co_return succeeded;
}

QCoro::Task<ScreenRead<std::monostate>> runScreenRead(QString context, QCoro::Task<void> task, LogLevel level)
{
    ScreenRead<std::monostate> read;
    try {
        co_await std::move(task);
        // A void task yields nothing to store, so an engaged monostate is what marks success.
        read.value.emplace();
    } catch (...) {
        read.failure = std::current_exception();
    }
    if (read.failure)
        logScreenFailure(context, read.failure, level);
    co_return read;
}

} // namespace tallyra
