#pragma once

#include "shared/logging/log_record.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <variant>

class QAbstractButton;
class QLabel;
class QWidget;

namespace tallyra {

// Where a failed write tells the user.
enum class WriteErrorDisplay {
    snackBar,  // an error snack bar on the screen's window
    errorLabel, // the given label, shown with the text (hidden again when the next write starts)
    callback,  // onError, for screens that show errors their own way
    errorDialog, // the error dialog titled errorTitle; buttons and busy state come back once it is closed
};

// How one screen write runs. `context` names the write in the log ("ServicesTab.assign").
struct ScreenWrite {
    QString context;
    // The text the user sees when the write fails.
    QString errorText;
    // Optional: a text for a particular failure (a validation message the user can act on);
    // an empty answer falls back to errorText.
    std::function<QString(const std::exception_ptr&)> errorTextFor;
    WriteErrorDisplay display = WriteErrorDisplay::snackBar;
    QLabel* errorLabel = nullptr;
    std::function<void(const QString&)> onError;
    // The title of the error dialog.
    QString errorTitle;
    // Disabled while the write runs; those that were enabled are enabled again after.
    QList<QAbstractButton*> buttons;
    // Called with true before and false after (a "Guardando…" label, a busy flag), only while
    // the screen lives.
    std::function<void(bool)> onBusy;
};

namespace detail {

// The part of a screen write around the await.
class ScreenWriteRun {
public:
    ScreenWriteRun(QWidget* screen, ScreenWrite options);
    ScreenWriteRun(const ScreenWriteRun&) = delete;
    ScreenWriteRun& operator=(const ScreenWriteRun&) = delete;
    ~ScreenWriteRun();

    // Logs a failure (always), then, only while the screen lives, restores the buttons, ends
    // the busy state and shows the error (an error dialog is shown by finishRun before).
    // True when the write succeeded and the screen lives.
    bool finish(std::exception_ptr failure);

    bool showsDialog() const { return m_options.display == WriteErrorDisplay::errorDialog; }
    QWidget* screen() const { return m_screen; }
    const QString& dialogTitle() const { return m_options.errorTitle; }
    QString textFor(const std::exception_ptr& failure) const;
    void logFailure(const std::exception_ptr& failure);

private:
    QPointer<QWidget> m_screen;
    ScreenWrite m_options;
    QPointer<QLabel> m_label;
    QList<QPointer<QAbstractButton>> m_disabled;
    bool m_finished = false;
    bool m_logged = false;
};

// Ends a run: an error dialog first shown and waited for, then finish().
QCoro::Task<bool> finishRun(ScreenWriteRun& run, std::exception_ptr failure);

} // namespace detail

// Logs the cause of a failed write, or of a screen's read that shows nothing for its failure:
// the context, the exception's type and text, on "tallyra.screen_write" (WARNING unless told;
// FINE where the screen itself shows the failure). Never throws.
void logScreenFailure(const QString& context, const std::exception_ptr& failure, LogLevel level = LogLevel::warning);

// Runs a screen's write: buttons off and the busy state on while `task` runs, on failure the
// error text shown and the cause logged. Nothing of the screen is touched once it is gone.
// True when the write succeeded and the screen still lives: only then may the caller go on
// using it.
QCoro::Task<bool> runScreenWrite(QWidget* screen, ScreenWrite options, QCoro::Task<void> task);

// The same for a write with a result: the result when it succeeded and the screen lives.
template <typename T>
QCoro::Task<std::optional<T>> runScreenWriteFor(QWidget* screen, ScreenWrite options, QCoro::Task<T> task)
{
    detail::ScreenWriteRun run(screen, std::move(options));
    std::optional<T> result;
    std::exception_ptr failure;
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<bool> finishing = detail::finishRun(run, failure);
    const bool succeeded = co_await std::move(finishing);
    if (!succeeded)
        result.reset();
    co_return result;
}

// What a screen's read gave: the value, or the failure, whose cause is already logged.
template <typename T>
struct ScreenRead {
    std::optional<T> value;
    std::exception_ptr failure;
};

// Runs a screen's read whose failure the screen shows its own way (an error state with a retry, a
// fallback) or not at all: the cause is logged under `context` at `level` (logScreenFailure). The
// screen is never touched here, so the caller checks that it still lives.
template <typename T>
QCoro::Task<ScreenRead<T>> runScreenRead(QString context, QCoro::Task<T> task, LogLevel level = LogLevel::warning)
{
    ScreenRead<T> read;
    try {
        read.value.emplace(co_await std::move(task));
    } catch (...) {
        read.failure = std::current_exception();
    }
    if (read.failure)
        logScreenFailure(context, read.failure, level);
    co_return read;
}

// The same for a task without a result (a refresh, or a write whose failure needs nothing more than
// the log: a switch its notifier puts back); `value` holds a monostate when it succeeded.
QCoro::Task<ScreenRead<std::monostate>> runScreenRead(QString context, QCoro::Task<void> task,
                                              LogLevel level = LogLevel::warning);

} // namespace tallyra
