#pragma once

#include "design_system/feedback/modal_overlay.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

class QTimer;

namespace tallyra {

// An indeterminate circular progress indicator.
class Spinner final : public QWidget {
    Q_OBJECT
public:
    Spinner(int diameter, qreal strokeWidth, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    qreal m_strokeWidth;
    int m_angle = 0;
    QTimer* m_timer;
};

// A Spinner centred in a widget of its own, filling the place of content that is loading.
QWidget* centredSpinner(const QString& objectName, QWidget* parent = nullptr);

// The non-dismissible progress card of a long task: a spinner and the message on one line.
// Children: "loadingOverlaySpinner", "loadingOverlayMessage".
class LoadingOverlay final : public ModalOverlay {
    Q_OBJECT
public:
    LoadingOverlay(QWidget* context, const QString& message);
};

namespace detail {
QPointer<LoadingOverlay> openLoadingOverlay(QWidget* context, const QString& message);
void closeLoadingOverlay(const QPointer<LoadingOverlay>& overlay);

template <typename>
struct TaskValue;
template <typename T>
struct TaskValue<QCoro::Task<T>> {
    using type = T;
};
} // namespace detail

// Runs `task` (a callable giving a QCoro::Task) under the progress card over the window of
// `context`: the card opens, the task starts at once, and when it ends the card closes before the
// task's value is returned or its error is raised again unchanged. The card closed is this call's
// own, never another dialog opened meanwhile.
template <typename F>
auto withLoadingOverlay(QWidget* context, F task, QString message) -> decltype(task())
{
    using T = typename detail::TaskValue<decltype(task())>::type;
    const QPointer<LoadingOverlay> overlay = detail::openLoadingOverlay(context, message);
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        try {
            auto running = task();
            co_await std::move(running);
        } catch (...) {
            error = std::current_exception();
        }
        detail::closeLoadingOverlay(overlay);
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        try {
            auto running = task();
            value.emplace(co_await std::move(running));
        } catch (...) {
            error = std::current_exception();
        }
        detail::closeLoadingOverlay(overlay);
        if (error)
            std::rethrow_exception(error);
        co_return std::move(*value);
    }
}

} // namespace tallyra
