#include "design_system/feedback/dialog_await.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>

#include <coroutine>

namespace tallyra {

namespace {

struct DialogFinished {
    QPointer<QDialog> dialog;
    int result = 0;

    bool await_ready() const noexcept { return !dialog; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Also resumes when the dialog is destroyed without finishing, so no awaiter hangs; then only
        // once the destruction is over: a dialog goes with its parent, and a guard the awaiter
        // holds on that parent still reads as alive while the parent deletes its children.
        auto resumed = std::make_shared<bool>(false);
        QObject::connect(dialog.data(), &QDialog::finished, dialog.data(), [this, handle, resumed](int code) {
            if (*resumed)
                return;
            *resumed = true;
            result = code;
            handle.resume();
        });
        QObject::connect(dialog.data(), &QObject::destroyed, [handle, resumed] {
            if (*resumed)
                return;
            *resumed = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        });
    }
    int await_resume() const noexcept { return result; }
};

} // namespace

QCoro::Task<int> openAndWait(QDialog* dialog)
{
    DialogFinished finished{dialog};
    if (dialog)
        dialog->open();
    const int result = co_await finished;
    co_return result;
}

} // namespace tallyra
