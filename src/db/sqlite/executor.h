#pragma once

#include "db/sqlite/database_worker.h"
#include "db/sqlite/table_watch.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace tallyra::db {

class DatabaseConnection;
class TransactionHandle;

// An awaitable call that runs a function with the connection on the database worker.
// Build it in a statement of its own, then co_await it.
template <typename R>
class DbCall {
public:
    using Fn = std::function<R(SqliteConnection&)>;

    DbCall(std::shared_ptr<DatabaseWorker> worker, quint64 owner, quint64 handle, Fn fn, QString what = {})
        : m_worker(std::move(worker)), m_owner(owner), m_handle(handle), m_fn(std::move(fn)), m_what(std::move(what))
    {
    }
    DbCall(const DbCall&) = default;
    DbCall(DbCall&&) = default;

    bool await_ready() const noexcept { return false; }
    // Refused at once (closed, or the handle's transaction ended): no suspension, the error is thrown.
    bool await_suspend(std::coroutine_handle<> handle)
    {
        DatabaseWorker::Job job;
        job.owner = m_owner;
        job.handle = m_handle;
        job.what = m_what;
        job.waiter = handle;
        job.run = [this](DatabaseWorker& worker) {
            try {
                if constexpr (std::is_void_v<R>)
                    m_fn(worker.connection());
                else
                    m_value.emplace(m_fn(worker.connection()));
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
        if constexpr (!std::is_void_v<R>)
            return std::move(*m_value);
    }

private:
    using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;
    std::shared_ptr<DatabaseWorker> m_worker;
    quint64 m_owner;
    quint64 m_handle;
    Fn m_fn;
    QString m_what;
    std::optional<Stored> m_value;
    std::exception_ptr m_error;
};

// Sub-transactions opened through one executor take turns: one open at a time, the others wait
// in order. Shared, so a child that outlives its parent's handle can still hand the turn on.
struct ChildTurns {
    bool busy = false;
    std::deque<std::coroutine_handle<>> waiting;
};

// Where statements go: the database itself, or an open transaction. Store methods take an
// Executor& so one method serves alone and inside a caller's transaction.
class Executor {
public:
    virtual ~Executor() = default;

    // Runs `fn(connection)` on the worker (inside this executor's transaction, if any).
    // `what` names the work in the watchdog's log (a statement; never values).
    template <typename F>
    auto run(F fn, QString what = {}) -> DbCall<std::invoke_result_t<F&, SqliteConnection&>>
    {
        using R = std::invoke_result_t<F&, SqliteConnection&>;
        return DbCall<R>(m_worker, m_owner, m_handle, typename DbCall<R>::Fn(std::move(fn)), std::move(what));
    }

    QCoro::Task<QueryResult> select(QString sql, SqlParams params = {});
    QCoro::Task<ExecResult> execute(QString sql, SqlParams params = {});

    // Runs `body` inside a transaction: BEGIN IMMEDIATE on the database, a savepoint inside an
    // open transaction. An exception rolls back and is rethrown; changes are announced after
    // the outermost commit. Inside the body, use only the handle: awaiting a call issued on
    // the database itself would wait for the transaction to end.
    template <typename T>
    QCoro::Task<T> transaction(std::function<QCoro::Task<T>(Executor&)> body);

    DatabaseConnection& database() const { return *m_database; }
    bool isTransaction() const { return m_depth > 0; }

protected:
    Executor(DatabaseConnection* database, std::shared_ptr<DatabaseWorker> worker, quint64 owner, quint64 handle,
             int depth)
        : m_database(database), m_worker(std::move(worker)), m_owner(owner), m_handle(handle), m_depth(depth)
    {
    }

    DatabaseWorker& worker() const { return *m_worker; }
    QCoro::Task<std::unique_ptr<TransactionHandle>> begin();

    DatabaseConnection* m_database;
    // Shared: a coroutine still holding a handle after the connection is gone gets an error, not a crash.
    std::shared_ptr<DatabaseWorker> m_worker;
    quint64 m_owner;  // the transaction (0: none)
    quint64 m_handle; // this handle's id (0: the database itself)
    int m_depth;
    std::shared_ptr<ChildTurns> m_childTurns = std::make_shared<ChildTurns>();

    friend class TransactionHandle;
};

// An open transaction (or savepoint). Only Executor::transaction creates one. Once committed or
// rolled back, work sent through it fails at once with TransactionEndedException.
class TransactionHandle final : public Executor {
public:
    TransactionHandle(DatabaseConnection* database, std::shared_ptr<DatabaseWorker> worker, quint64 owner,
                      quint64 handle, int depth, QString savepoint, std::shared_ptr<ChildTurns> parentTurns)
        : Executor(database, std::move(worker), owner, handle, depth), m_savepoint(std::move(savepoint)),
          m_parentTurns(std::move(parentTurns))
    {
    }
    QCoro::Task<void> commit();
    QCoro::Task<void> rollback();

private:
    void handOnTurn();

    QString m_savepoint; // empty for the outermost transaction
    std::shared_ptr<ChildTurns> m_parentTurns;
};

// The lazily opened connection and its worker. The first statement opens the file.
class DatabaseConnection : public QObject, public Executor {
    Q_OBJECT
public:
    using Opener = DatabaseWorker::Opener;
    using ChangeRules = std::function<QSet<QString>(const TableChanges&)>;

    explicit DatabaseConnection(Opener opener, QObject* parent = nullptr);
    ~DatabaseConnection() override;

    // Turns the reported (table, kind) pairs into the set of tables whose watchers must re-run.
    void setChangeRules(ChangeRules rules) { m_rules = std::move(rules); }
    // Finishes pending work: waiting jobs fail with DatabaseClosedException, an open transaction
    // rolls back, the connection closes.
    void close();
    // A transaction held longer than this while other work waits is logged (warning).
    void setWatchdogThreshold(std::chrono::milliseconds after);
    // Goes up with every announced commit. A screen that notes it when it starts reading can tell
    // whether a later change notice is already in what it read (its own write, for example).
    quint64 changeSerial() const { return m_changeSerial; }

Q_SIGNALS:
    // Emitted on the UI thread after every committed write, with the tables it touched.
    void tablesChanged(const QSet<QString>& tables);

private:
    friend class Executor;
    void announce(const TableChanges& changes);

    ChangeRules m_rules;
    quint64 m_changeSerial = 0;
    // Answers posted to waiting callers and not yet delivered: those still pending when the
    // connection is destroyed are dropped with it, and the destructor says so in the log.
    std::shared_ptr<std::atomic<int>> m_undelivered = std::make_shared<std::atomic<int>>(0);
};

template <typename T>
QCoro::Task<T> Executor::transaction(std::function<QCoro::Task<T>(Executor&)> body)
{
    std::unique_ptr<TransactionHandle> handle = co_await begin();
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    try {
        QCoro::Task<T> work = body(*handle);
        if constexpr (std::is_void_v<T>) {
            co_await std::move(work);
            result.emplace(true);
        } else {
            result.emplace(co_await std::move(work));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await handle->rollback();
        std::rethrow_exception(failure);
    }
    co_await handle->commit();
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*result);
}

// Runs `body(handle)` in a transaction of `executor` (a savepoint when it already is one) and
// gives the body's result. A plain function, so the body lambda is never part of a co_await
// expression: build the task in a statement of its own, then co_await it.
template <typename F>
auto inTransaction(Executor& executor, F body)
    -> QCoro::Task<typename std::invoke_result_t<F&, Executor&>::value_type>
{
    using T = typename std::invoke_result_t<F&, Executor&>::value_type;
    return executor.transaction<T>(std::function<QCoro::Task<T>(Executor&)>(std::move(body)));
}

} // namespace tallyra::db
