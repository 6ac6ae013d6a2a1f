#pragma once

#include "db/sqlite/database_worker.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

#include <atomic>
#include <coroutine>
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

    DbCall(DatabaseWorker& worker, quint64 owner, Fn fn) : m_worker(&worker), m_owner(owner), m_fn(std::move(fn)) {}
    DbCall(const DbCall&) = default;
    DbCall(DbCall&&) = default;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        DatabaseWorker::Job job;
        job.owner = m_owner;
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
        m_worker->submit(std::move(job));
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
    DatabaseWorker* m_worker;
    quint64 m_owner;
    Fn m_fn;
    std::optional<Stored> m_value;
    std::exception_ptr m_error;
};

// Where statements go: the database itself, or an open transaction. Store methods take an
// Executor& so one method serves alone and inside a caller's transaction.
class Executor {
public:
    virtual ~Executor() = default;

    // Runs `fn(connection)` on the worker (inside this executor's transaction, if any).
    template <typename F>
    auto run(F fn) -> DbCall<std::invoke_result_t<F&, SqliteConnection&>>
    {
        using R = std::invoke_result_t<F&, SqliteConnection&>;
        return DbCall<R>(worker(), m_owner, typename DbCall<R>::Fn(std::move(fn)));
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
    Executor(DatabaseConnection* database, quint64 owner, int depth)
        : m_database(database), m_owner(owner), m_depth(depth)
    {
    }

    DatabaseWorker& worker() const;
    QCoro::Task<std::unique_ptr<TransactionHandle>> begin();

    DatabaseConnection* m_database;
    quint64 m_owner;
    int m_depth;

    friend class TransactionHandle;
};

// An open transaction (or savepoint). Only Executor::transaction creates one.
class TransactionHandle final : public Executor {
public:
    TransactionHandle(DatabaseConnection* database, quint64 owner, int depth) : Executor(database, owner, depth) {}
    QCoro::Task<void> commit();
    QCoro::Task<void> rollback();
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
    // Finishes pending work: waiting jobs fail, an open transaction rolls back, the connection closes.
    void close();

    quint64 nextOwner() { return ++m_lastOwner; }

Q_SIGNALS:
    // Emitted on the UI thread after every committed write, with the tables it touched.
    void tablesChanged(const QSet<QString>& tables);

private:
    friend class Executor;
    void announce(const TableChanges& changes);

    std::unique_ptr<DatabaseWorker> m_worker;
    ChangeRules m_rules;
    std::atomic<quint64> m_lastOwner{0};
};

// Calls `onChange` whenever a committed write touches one of the watched tables.
class TableWatch : public QObject {
    Q_OBJECT
public:
    TableWatch(DatabaseConnection& database, QSet<QString> tables, std::function<void()> onChange,
               QObject* parent = nullptr);

private:
    QSet<QString> m_tables;
    std::function<void()> m_onChange;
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

} // namespace tallyra::db
