#include "design_system/feedback/dialog_await.h"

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
        // Also resumes when the dialog is destroyed without finishing, so no awaiter hangs.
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
            handle.resume();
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
