/*
 * Answers a ticket request from the store when it can, and otherwise lets callers with the same
 * key wait on one SharedLogin. tokenFor() starts runLogin() detached; runLogin() signs a request,
 * trades it for a ticket, stores that and settles the shared result, which queues the waiters on
 * the Qt event loop. The map of running logins has no lock, so calls belong on one thread.
 */
#include "arca/application/wsaa_token_cache.h"

#include "arca/domain/tra_builder.h"
#include "platform/clock.h"
#include "shared/logging/fire_and_forget.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <vector>

namespace tallyra {

// The result of one login, awaited by every caller that joined it.
struct WsaaTokenCache::SharedLogin {
    bool done = false;
    std::optional<AuthToken> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        SharedLogin* self;
        bool await_ready() const noexcept { return self->done; }
        void await_suspend(std::coroutine_handle<> handle) { self->waiters.push_back(handle); }
        AuthToken await_resume() const
        {
            if (self->error)
                std::rethrow_exception(self->error);
            return *self->value;
        }
    };
    Awaiter wait() { return Awaiter{this}; }

    void settle()
    {
        // Set before the waiters are taken, so a caller that awaits from now on gets the result
        // without suspending and is not left in a list nobody wakes again.
        done = true;
        std::vector<std::coroutine_handle<>> woken;
        woken.swap(waiters);
        // Resumed on a later turn, so a waiter never runs inside the login's own frame.
        for (std::coroutine_handle<> handle : woken)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
};

WsaaTokenCache::WsaaTokenCache(Deps deps)
    : m_deps(std::move(deps))
{
}

WsaaTokenCache::~WsaaTokenCache()
{
    *m_alive = false;
}

QCoro::Task<AuthToken> WsaaTokenCache::tokenFor(QString service, Cuit cuit, std::optional<QString> currentUser)
{
    const QDateTime now = m_deps.clock->nowUtc();
    QCoro::Task<std::optional<AuthToken>> reading =
        m_deps.store->getValid(service, m_deps.cuit, m_deps.environment, now, currentUser);
    const std::optional<AuthToken> stored = co_await std::move(reading);
    if (stored)
        co_return *stored;

    const QString key =
        m_deps.cuit.digits() + QLatin1Char('|') + arcaEnvironmentText(m_deps.environment) + QLatin1Char('|') + service;
    std::shared_ptr<SharedLogin> shared = m_inFlight.value(key);
    if (!shared) {
        shared = std::make_shared<SharedLogin>();
        // Inserted before the login starts, because the coroutine runs at once up to its first
        // real wait. If it finished there, its own removal would come too early and leave a
        // settled entry behind.
        m_inFlight.insert(key, shared);
        // Started without waiting for it here: its result reaches every caller through `shared`.
        fireAndForget(runLogin(key, service, currentUser, shared));
    }
    AuthToken token = co_await shared->wait();
    co_return token;
}

QCoro::Task<void> WsaaTokenCache::runLogin(QString key, QString service, std::optional<QString> currentUser,
                                           std::shared_ptr<SharedLogin> shared)
{
    // Copies: the cache may be rebuilt (and this object gone) while the login runs.
    const Deps deps = m_deps;
    const std::shared_ptr<bool> alive = m_alive;
    try {
        const QDateTime now = deps.clock->nowUtc();
        const QString request = TraBuilder::build(service, now);
        QCoro::Task<QString> signing = deps.sign(request);
        const QString cms = co_await std::move(signing);
        QCoro::Task<LoginTicket> loggingIn = deps.login(cms, deps.environment);
        const LoginTicket ticket = co_await std::move(loggingIn);
        // Kept for 12 hours, but never past the expiry the agency stated.
        QDateTime expiresAt = now.addSecs(kTicketLifetimeSeconds);
        // A login at 10:00 UTC gives 22:00; a stated expiry of 20:00 replaces it, while 23:00 or
        // an invalid time leaves 22:00.
        if (ticket.expirationTime.isValid() && ticket.expirationTime < expiresAt)
            expiresAt = ticket.expirationTime.toUTC();
        WsaaToken description{0, service, deps.cuit, expiresAt, deps.environment, currentUser};
        QCoro::Task<void> storing = deps.store->upsert(description, ticket.credentials);
        co_await std::move(storing);
        // Reached only once the ticket is stored, so a failed write fails the login for its
        // waiters too.
        shared->value = ticket.credentials;
    } catch (...) {
        shared->error = std::current_exception();
    }
    // Removed before settling, so a failed login is not handed to later callers: the next one
    // starts afresh.
    if (*alive)
        m_inFlight.remove(key);
    shared->settle();
}

} // namespace tallyra
