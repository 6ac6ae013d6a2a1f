#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace tallyra {

// The untyped part of CachedFuture: its state, its change signal and the readers waiting
// for a load in progress.
class CachedFutureBase : public QObject {
    Q_OBJECT
public:
    enum class State { empty, loading, data, error };

    explicit CachedFutureBase(QObject* parent = nullptr);
    ~CachedFutureBase() override;

    State state() const { return m_state; }
    // The failure held in the error state.
    std::exception_ptr error() const { return m_error; }

    // Drops the held value or failure (and the result of a load in progress); the next
    // read loads again.
    void invalidate();

Q_SIGNALS:
    // The held value or failure changed, or was dropped by invalidate(): read it again.
    void changed();

protected:
    struct SettledAwaiter {
        CachedFutureBase* self;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { self->m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    // Suspends until the current load ends (or is dropped).
    SettledAwaiter waitSettled() { return SettledAwaiter{this}; }
    // Resumes every waiting reader on a later turn of the event loop.
    void wakeWaiters();
    // The typed part of invalidate(): forgets the held value.
    virtual void dropValue() = 0;

    State m_state = State::empty;
    quint64 m_generation = 0;
    std::exception_ptr m_error;

private:
    std::vector<std::coroutine_handle<>> m_waiters;
};

// A value computed at its first read and held, with its failure, until invalidated: the
// shared lists that screens read. Readers that come while a load runs share that load.
template <typename T>
class CachedFuture final : public CachedFutureBase {
public:
    using Loader = std::function<QCoro::Task<T>()>;

    explicit CachedFuture(Loader loader, QObject* parent = nullptr)
        : CachedFutureBase(parent), m_loader(std::move(loader))
    {
    }

    // The held value; loads it first when there is none. A held failure is rethrown.
    QCoro::Task<T> get();

    // What is held right now, without waiting (nothing while loading or failed).
    std::optional<T> peek() const { return m_state == State::data ? m_value : std::nullopt; }

private:
    void dropValue() override { m_value.reset(); }

    Loader m_loader;
    std::optional<T> m_value;
};

template <typename T>
QCoro::Task<T> CachedFuture<T>::get()
{
    for (;;) {
        if (m_state == State::data) {
            // A named copy: co_return of the member itself would move out of it.
            T copy = *m_value;
            co_return copy;
        }
        if (m_state == State::error)
            std::rethrow_exception(m_error);
        if (m_state == State::loading) {
            co_await waitSettled();
            continue;
        }
        m_state = State::loading;
        const quint64 generation = ++m_generation;
        const QPointer<CachedFutureBase> alive(this);
        std::optional<T> value;
        std::exception_ptr failure;
        try {
            QCoro::Task<T> load = m_loader();
            value.emplace(co_await std::move(load));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive) {
            // Dropped while loading (its screen went away): nothing is left to hold the result,
            // but the reader still gets what it asked for.
            if (failure)
                std::rethrow_exception(failure);
            co_return std::move(*value);
        }
        if (generation != m_generation)
            continue; // invalidated meanwhile: this result is stale
        if (failure) {
            m_state = State::error;
            m_error = failure;
        } else {
            m_state = State::data;
            m_value = std::move(value);
        }
        wakeWaiters();
        Q_EMIT changed();
    }
}

} // namespace tallyra
