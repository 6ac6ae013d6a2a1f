#include "db/sqlite/executor.h"

#include "db/sqlite/storage_failure.h"
#include "shared/logging/logger.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace tallyra::db {

namespace {

Logger dbLogger()
{
    return Logger::get(QStringLiteral("tallyra.db"));
}

// A call that needs the worker itself (owner, handles and change frames), not only the connection.
template <typename R>
class WorkerCall {
public:
    using Fn = std::function<R(DatabaseWorker&)>;
    WorkerCall(std::shared_ptr<DatabaseWorker> worker, quint64 owner, quint64 handle, QString what, Fn fn)
        : m_worker(std::move(worker)), m_owner(owner), m_handle(handle), m_what(std::move(what)), m_fn(std::move(fn))
    {
    }
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        DatabaseWorker::Job job;
        job.owner = m_owner;
        job.handle = m_handle;
        job.what = m_what;
        job.waiter = handle;
        job.run = [this](DatabaseWorker& worker) {
            try {
                m_value = m_fn(worker);
            } catch (...) {
                m_error = std::current_exception();
            }
        };
        job.fail = [this](std::exception_ptr error) { m_error = std::move(error); };
        return m_worker->submit(std::move(job));
    }
    R await_resume()
    {
        if (m_error)
            std::rethrow_exception(m_error);
        return m_value;
    }

private:
    std::shared_ptr<DatabaseWorker> m_worker;
    quint64 m_owner;
    quint64 m_handle;
    QString m_what;
    Fn m_fn;
    R m_value{};
    std::exception_ptr m_error;
};

// Waits until no other sub-transaction of the same executor is open, then holds the turn.
class ChildTurnAwaiter {
public:
    explicit ChildTurnAwaiter(std::shared_ptr<ChildTurns> turns) : m_turns(std::move(turns)) {}
    bool await_ready()
    {
        if (m_turns->busy)
            return false;
        m_turns->busy = true;
        return true;
    }
    // The turn is handed over by the child that ends (handOnTurn), still marked busy.
    void await_suspend(std::coroutine_handle<> handle) { m_turns->waiting.push_back(handle); }
    void await_resume() {}

private:
    std::shared_ptr<ChildTurns> m_turns;
};

void handOn(const std::shared_ptr<ChildTurns>& turns, DatabaseWorker& worker)
{
    if (turns->waiting.empty()) {
        turns->busy = false;
        return;
    }
    const std::coroutine_handle<> next = turns->waiting.front();
    turns->waiting.pop_front();
    // Resumed from the event loop, not from inside the ending child's own frame.
    worker.post([next] { next.resume(); });
}

QString failureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

QCoro::Task<QueryResult> Executor::select(QString sql, SqlParams params)
{
    QString what = sql;
    auto call = run([sql = std::move(sql), params = std::move(params)](SqliteConnection& c) {
        return c.query(sql, params);
    }, std::move(what));
    co_return co_await call;
}

QCoro::Task<ExecResult> Executor::execute(QString sql, SqlParams params)
{
    QString what = sql;
    auto call = run([sql = std::move(sql), params = std::move(params)](SqliteConnection& c) {
        return c.execute(sql, params);
    }, std::move(what));
    co_return co_await call;
}

QCoro::Task<std::unique_ptr<TransactionHandle>> Executor::begin()
{
    const int depth = m_depth + 1;
    const quint64 id = m_worker->nextId();
    const quint64 owner = m_depth == 0 ? id : m_owner;
    // Unique per sub-transaction: two children of one handle never share a name.
    const QString savepoint = depth == 1 ? QString() : QStringLiteral("tallyra_sp_%1").arg(id);
    std::shared_ptr<ChildTurns> turns;
    if (m_depth > 0) {
        turns = m_childTurns;
        ChildTurnAwaiter turn(turns);
        co_await turn;
    }
    const QString statement = depth == 1 ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("SAVEPOINT ") + savepoint;
    WorkerCall<bool> call(m_worker, m_owner, m_handle, statement, [statement, depth, owner, id](DatabaseWorker& w) {
        w.connection().execute(statement);
        if (depth == 1)
            w.setOwner(owner);
        w.openHandle(id);
        return true;
    });
    std::exception_ptr failure;
    try {
        co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (turns)
            handOn(turns, *m_worker);
        std::rethrow_exception(failure);
    }
    co_return std::make_unique<TransactionHandle>(m_database, m_worker, owner, id, depth, savepoint, turns);
}

void TransactionHandle::handOnTurn()
{
    if (!m_parentTurns)
        return;
    const std::shared_ptr<ChildTurns> turns = std::move(m_parentTurns);
    m_parentTurns.reset();
    handOn(turns, *m_worker);
}

QCoro::Task<void> TransactionHandle::commit()
{
    const QString savepoint = m_savepoint;
    const quint64 handle = m_handle;
    const QString statement = savepoint.isEmpty() ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE ") + savepoint;
    const auto finish = [](DatabaseWorker& w, const QString& name, quint64 id, bool committed) {
        if (name.isEmpty()) {
            w.finishFrames(committed);
            w.setOwner(0);
        } else {
            w.endHandle(id, committed);
        }
    };
    WorkerCall<bool> call(m_worker, m_owner, m_handle, statement, [statement, savepoint, handle, finish](DatabaseWorker& w) {
        // The end of a transaction runs its own statements whatever happened to it.
        current_job::setInTransaction(false);
        if (const std::exception_ptr lost = current_job::lostTransaction()) {
            // SQLite ended the transaction: there is nothing to commit, and the commit says why.
            finish(w, savepoint, handle, false);
            std::rethrow_exception(lost);
        }
        try {
            w.connection().execute(statement);
        } catch (...) {
            // A failed commit leaves nothing half-done: roll back and free the worker.
            const std::exception_ptr cause = std::current_exception();
            try {
                if (!savepoint.isEmpty()) {
                    w.connection().execute(QStringLiteral("ROLLBACK TO ") + savepoint);
                    w.connection().execute(QStringLiteral("RELEASE ") + savepoint);
                } else if (w.connection().inTransaction()) {
                    w.connection().execute(QStringLiteral("ROLLBACK"));
                }
            } catch (...) {
                w.warn(QStringLiteral("rolling back after a failed %1 failed too (%2); the commit's error was: %3")
                           .arg(statement, failureText(std::current_exception()), failureText(cause)));
            }
            finish(w, savepoint, handle, false);
            std::rethrow_exception(cause);
        }
        finish(w, savepoint, handle, true);
        return true;
    });
    std::exception_ptr failure;
    try {
        co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever happened, this handle is over: the next sub-transaction of the parent may start.
    handOnTurn();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> TransactionHandle::rollback()
{
    const QString savepoint = m_savepoint;
    const quint64 handle = m_handle;
    const QString statement =
        savepoint.isEmpty() ? QStringLiteral("ROLLBACK") : QStringLiteral("ROLLBACK TO ") + savepoint;
    WorkerCall<bool> call(m_worker, m_owner, m_handle, statement, [savepoint, handle](DatabaseWorker& w) {
        current_job::setInTransaction(false);
        try {
            if (current_job::lostTransaction()) {
                // SQLite already rolled everything back: only the bookkeeping is left.
            } else if (!savepoint.isEmpty()) {
                w.connection().execute(QStringLiteral("ROLLBACK TO ") + savepoint);
                w.connection().execute(QStringLiteral("RELEASE ") + savepoint);
            } else if (w.connection().inTransaction()) {
                w.connection().execute(QStringLiteral("ROLLBACK"));
            }
        } catch (...) {
            w.warn(QStringLiteral("rollback failed: ") + failureText(std::current_exception()));
        }
        if (savepoint.isEmpty()) {
            w.finishFrames(false);
            w.setOwner(0);
        } else {
            w.endHandle(handle, false);
        }
        return true;
    });
    try {
        co_await call;
    } catch (const std::exception& e) {
        // Closed database or an ended outer transaction: nothing is left to undo here, and the
        // error that caused the rollback is the one the caller must see.
        dbLogger().fine(QStringLiteral("rollback not run: ") + QString::fromUtf8(e.what()));
    }
    handOnTurn();
}

DatabaseConnection::DatabaseConnection(Opener opener, QObject* parent)
    : QObject(parent), Executor(this, nullptr, 0, 0, 0)
{
    QPointer<DatabaseConnection> self(this);
    m_worker = std::make_shared<DatabaseWorker>(
        std::move(opener),
        [self, undelivered = m_undelivered](std::function<void()> fn) {
            // Answers die with the connection: a caller still waiting when it is destroyed often
            // belongs to objects destroyed with it, and resuming it would touch freed memory.
            // close() and let the event loop run first to fail waiting callers in order.
            if (!self)
                return;
            ++*undelivered;
            QMetaObject::invokeMethod(
                self.data(),
                [undelivered, fn = std::move(fn)] {
                    --*undelivered;
                    fn();
                },
                Qt::QueuedConnection);
        },
        [self](TableChanges changes) {
            if (self) {
                QMetaObject::invokeMethod(
                    self.data(), [self, changes = std::move(changes)] {
                        if (self)
                            self->announce(changes);
                    },
                    Qt::QueuedConnection);
            }
        });
    setWatchdogThreshold(std::chrono::seconds(5));
}

DatabaseConnection::~DatabaseConnection()
{
    close();
    if (const int dropped = m_undelivered->load(); dropped > 0)
        dbLogger().warning(QStringLiteral("Database connection destroyed with %1 answer(s) not yet delivered; "
                                          "their callers will not resume.")
                               .arg(dropped));
}

void DatabaseConnection::close()
{
    if (m_worker)
        m_worker->close();
}

void DatabaseConnection::setWatchdogThreshold(std::chrono::milliseconds after)
{
    m_worker->setWatchdog(after, [](QString text) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [text] { dbLogger().warning(text); }, Qt::QueuedConnection);
    });
}

void DatabaseConnection::announce(const TableChanges& changes)
{
    QSet<QString> tables;
    if (m_rules) {
        tables = m_rules(changes);
    } else {
        for (const TableChange& change : changes)
            tables.insert(change.table);
    }
    if (!tables.isEmpty()) {
        ++m_changeSerial;
        Q_EMIT tablesChanged(tables);
    }
}

} // namespace tallyra::db
