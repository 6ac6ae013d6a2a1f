#include "db/sqlite/executor.h"

#include <QMetaObject>
#include <QPointer>

namespace tallyra::db {

DatabaseWorker& Executor::worker() const
{
    return *m_database->m_worker;
}

QCoro::Task<QueryResult> Executor::select(QString sql, SqlParams params)
{
    auto call = run([sql = std::move(sql), params = std::move(params)](SqliteConnection& c) {
        return c.query(sql, params);
    });
    co_return co_await call;
}

QCoro::Task<ExecResult> Executor::execute(QString sql, SqlParams params)
{
    auto call = run([sql = std::move(sql), params = std::move(params)](SqliteConnection& c) {
        return c.execute(sql, params);
    });
    co_return co_await call;
}

namespace {
QString savepointName(int depth)
{
    return QStringLiteral("tallyra_sp_%1").arg(depth);
}

// A call that needs the worker itself (owner and change frames), not only the connection.
template <typename R>
class WorkerCall {
public:
    using Fn = std::function<R(DatabaseWorker&)>;
    WorkerCall(DatabaseWorker& worker, quint64 owner, Fn fn) : m_worker(&worker), m_owner(owner), m_fn(std::move(fn)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        DatabaseWorker::Job job;
        job.owner = m_owner;
        job.waiter = handle;
        job.run = [this](DatabaseWorker& worker) {
            try {
                m_value = m_fn(worker);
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
        return m_value;
    }

private:
    DatabaseWorker* m_worker;
    quint64 m_owner;
    Fn m_fn;
    R m_value{};
    std::exception_ptr m_error;
};
} // namespace

QCoro::Task<std::unique_ptr<TransactionHandle>> Executor::begin()
{
    const int depth = m_depth + 1;
    const quint64 owner = m_depth == 0 ? m_database->nextOwner() : m_owner;
    WorkerCall<bool> call(worker(), m_owner, [depth, owner](DatabaseWorker& w) {
        if (depth == 1) {
            w.connection().execute(QStringLiteral("BEGIN IMMEDIATE"));
            w.setOwner(owner);
        } else {
            w.connection().execute(QStringLiteral("SAVEPOINT ") + savepointName(depth));
        }
        w.pushFrame();
        return true;
    });
    co_await call;
    co_return std::make_unique<TransactionHandle>(m_database, owner, depth);
}

QCoro::Task<void> TransactionHandle::commit()
{
    const int depth = m_depth;
    WorkerCall<bool> call(worker(), m_owner, [depth](DatabaseWorker& w) {
        if (depth > 1) {
            w.connection().execute(QStringLiteral("RELEASE ") + savepointName(depth));
            w.mergeTopFrame();
            return true;
        }
        try {
            w.connection().execute(QStringLiteral("COMMIT"));
        } catch (...) {
            // A failed commit leaves nothing half-done: roll back and free the worker.
            if (w.connection().inTransaction()) {
                try {
                    w.connection().execute(QStringLiteral("ROLLBACK"));
                } catch (...) {
                }
            }
            w.finishFrames(false);
            w.setOwner(0);
            throw;
        }
        w.finishFrames(true);
        w.setOwner(0);
        return true;
    });
    co_await call;
}

QCoro::Task<void> TransactionHandle::rollback()
{
    const int depth = m_depth;
    WorkerCall<bool> call(worker(), m_owner, [depth](DatabaseWorker& w) {
        if (depth > 1) {
            const QString name = savepointName(depth);
            try {
                w.connection().execute(QStringLiteral("ROLLBACK TO ") + name);
                w.connection().execute(QStringLiteral("RELEASE ") + name);
            } catch (...) {
            }
            w.discardTopFrame();
            return true;
        }
        try {
            if (w.connection().inTransaction())
                w.connection().execute(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        w.finishFrames(false);
        w.setOwner(0);
        return true;
    });
    try {
        co_await call;
    } catch (...) {
        // The rollback's own failure must not hide the error that caused it.
    }
}

DatabaseConnection::DatabaseConnection(Opener opener, QObject* parent)
    : QObject(parent), Executor(this, 0, 0)
{
    QPointer<DatabaseConnection> self(this);
    m_worker = std::make_unique<DatabaseWorker>(
        std::move(opener),
        [self](std::function<void()> fn) {
            if (self)
                QMetaObject::invokeMethod(self.data(), std::move(fn), Qt::QueuedConnection);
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
}

DatabaseConnection::~DatabaseConnection()
{
    close();
}

void DatabaseConnection::close()
{
    if (m_worker)
        m_worker->close();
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
    if (!tables.isEmpty())
        Q_EMIT tablesChanged(tables);
}

TableWatch::TableWatch(DatabaseConnection& database, QSet<QString> tables, std::function<void()> onChange,
                       QObject* parent)
    : QObject(parent), m_tables(std::move(tables)), m_onChange(std::move(onChange))
{
    connect(&database, &DatabaseConnection::tablesChanged, this, [this](const QSet<QString>& changed) {
        if (changed.intersects(m_tables) && m_onChange)
            m_onChange();
    });
}

} // namespace tallyra::db
