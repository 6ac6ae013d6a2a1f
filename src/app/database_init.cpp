/*
 * Checks that the database opens by running a trial statement, and publishes the outcome as a
 * state and signals. start, retry and opened all lead to run, which launches a coroutine that
 * awaits the probe, stores the result and then emits. The state is set before the signals, so
 * listeners and the loop in opened read the final value.
 */
#include "app/database_init.h"

#include "schema/tallyra_database.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "shared/logging/stack_trace.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace tallyra {

namespace {
// Yields nothing on success, the failure otherwise; never throws.
QCoro::Task<void> runSelectOne(TallyraDatabase* database)
{
    auto select = database->select(QStringLiteral("SELECT 1"));
    co_await std::move(select);
}

// The error is first captured and then rethrown to sort it by type: a DatabaseOpenFailure passes
// through unchanged, anything else is wrapped with a stack trace taken here.
QCoro::Task<std::optional<DatabaseOpenFailure>> probe(DatabaseInit::Probe run)
{
    std::exception_ptr error;
    try {
        auto statement = run();
        co_await std::move(statement);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseOpenFailure& failure) {
        co_return failure;
    } catch (...) {
        // Any other error is wrapped below, with its own text and type.
    }
    co_return DatabaseOpenFailure::from(error, currentStackTrace());
}
} // namespace

DatabaseInit::DatabaseInit(TallyraDatabase& database, QObject* parent) : DatabaseInit(selectOne(database), parent) {}

DatabaseInit::DatabaseInit(Probe probe, QObject* parent) : QObject(parent), m_probe(std::move(probe)) {}

DatabaseInit::Probe DatabaseInit::selectOne(TallyraDatabase& database)
{
    // Only the address is kept, so the database must outlive every run of the probe, retries
    // included.
    return [database = &database] { return runSelectOne(database); };
}

void DatabaseInit::start()
{
    // Acts only in the idle state, so repeated calls start a single probe.
    if (m_state == State::idle)
        run();
}

void DatabaseInit::retry()
{
    // Refused only while a probe is running, so two never overlap; it also runs again after a
    // success.
    if (m_state != State::running)
        run();
}

QCoro::Task<bool> DatabaseInit::opened()
{
    // Nothing else may have asked yet (a shell built on its own): the probe starts now.
    start();
    QPointer<DatabaseInit> self(this);
    // It loops because a retry may have set the state back to running before this coroutine
    // resumes. The object may also be deleted during the wait, hence the guarded pointer; the
    // answer is then false.
    while (self && self->m_state != State::succeeded && self->m_state != State::failed)
        co_await qCoro(self.data(), &DatabaseInit::settled);
    co_return self && self->m_state == State::succeeded;
}

void DatabaseInit::run()
{
    // Set before the launch, because a probe that finishes without suspending settles inside this
    // very call.
    m_state = State::running;
    QPointer<DatabaseInit> self(this);
    // The lambda captures nothing: it is gone when run returns, while parameters live on in the
    // coroutine's frame.
    auto task = [](QPointer<DatabaseInit> self, Probe run) -> QCoro::Task<void> {
        auto pending = probe(std::move(run));
        std::optional<DatabaseOpenFailure> failure = co_await std::move(pending);
        if (!self)
            co_return;
        const Logger& log = Logger::get(QStringLiteral("tallyra.app.database_init"));
        if (failure) {
            log.severe(QStringLiteral("Database open failed: ") + failure->exceptionMessage());
            self->m_failure = *failure;
            self->m_state = State::failed;
            Q_EMIT self->failed(*failure);
        } else {
            log.info(QStringLiteral("Database ready"));
            self->m_failure.reset();
            self->m_state = State::succeeded;
            Q_EMIT self->succeeded();
        }
        // A slot connected to failed or succeeded may have deleted the object, so the pointer is
        // checked again.
        if (self)
            Q_EMIT self->settled();
    };
    fireAndForget(task(self, m_probe));
}

} // namespace tallyra
