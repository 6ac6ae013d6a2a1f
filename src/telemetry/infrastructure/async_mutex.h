#pragma once

#include <coroutine>
#include <deque>

namespace tallyra {

// A lock for coroutines on one event loop: `auto guard = co_await mutex.lock();` waits,
// without blocking the loop, until every earlier holder has let go. Waiters go in order;
// each is resumed from the event loop, never from inside the releasing call.
class AsyncMutex {
public:
    class Guard {
    public:
        explicit Guard(AsyncMutex* mutex) : m_mutex(mutex) {}
        Guard(Guard&& other) noexcept : m_mutex(other.m_mutex) { other.m_mutex = nullptr; }
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard();

    private:
        AsyncMutex* m_mutex;
    };

    class LockOperation {
    public:
        explicit LockOperation(AsyncMutex& mutex) : m_mutex(mutex) {}
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        Guard await_resume() noexcept { return Guard(&m_mutex); }

    private:
        AsyncMutex& m_mutex;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    LockOperation lock() { return LockOperation(*this); }
    bool isLocked() const { return m_locked; }

private:
    void unlock();

    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace tallyra
