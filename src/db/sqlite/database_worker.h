#pragma once

#include "db/sqlite/sqlite_connection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tallyra::db {

// The one thread that owns the SQLite connection. Jobs run there one at a time, in the
// order they arrive; while a transaction holds the worker, only that transaction's jobs run
// and every other job waits in the queue.
class DatabaseWorker {
public:
    using Opener = std::function<void(SqliteConnection&)>;
    using Poster = std::function<void(std::function<void()>)>;
    using ChangeSink = std::function<void(TableChanges)>;
    using Warner = std::function<void(QString)>;

    struct Job {
        quint64 owner = 0;  // the transaction whose turn it waits for (0: outside any)
        quint64 handle = 0; // the transaction handle it goes through (0: the database itself)
        QString what;       // the statement or kind of work, for the watchdog's log
        std::function<void(DatabaseWorker&)> run; // must not throw
        std::function<void(std::exception_ptr)> fail;
        std::coroutine_handle<> waiter;
        // Counts the job as unanswered from its acceptance until its answer is delivered or dropped.
        std::shared_ptr<void> unanswered;
    };

    // `post` runs a function on the thread that awaits results (the UI thread);
    // `changes` receives the tables written by each committed piece of work.
    DatabaseWorker(Opener opener, Poster post, ChangeSink changes);
    ~DatabaseWorker();

    // Queues the job. False when it was refused at once (the worker is closed, or the handle's
    // transaction has ended): `fail` has then been called and the waiter must not suspend.
    bool submit(Job job);
    // Fails every waiting job, rolls back an open transaction, closes the connection.
    void close();

    // A transaction held longer than `after` while other jobs wait is reported once through `warn`.
    void setWatchdog(std::chrono::milliseconds after, Warner warn);

    // Unique ids for transactions, handles and savepoint names.
    quint64 nextId() { return ++m_lastId; }

    // --- used by jobs, on the worker thread only ---
    SqliteConnection& connection() { return m_connection; }
    // Starts (owner != 0) or ends (0) the transaction that holds the worker. Ending it ends every
    // handle still open: their waiting jobs fail.
    void setOwner(quint64 owner);
    // A handle of the current transaction becomes usable (with a frame for the changes written
    // through it) or stops being usable. Ending a handle also ends the handles opened after it, as
    // SQLite releases inner savepoints with the outer one; their changes go to the enclosing frame
    // (`released`) or are dropped, and their waiting jobs fail.
    void openHandle(quint64 handle);
    void endHandle(quint64 handle, bool released);
    // Ends the outermost transaction: its collected changes go out (committed) or are dropped.
    void finishFrames(bool committed);
    // Hands a warning to the UI thread's log.
    void warn(const QString& text);
    // Runs `fn` on the UI thread.
    void post(std::function<void()> fn) { m_post(std::move(fn)); }

private:
    void loop();
    bool ensureOpen(std::exception_ptr& error);
    void collectChanges();
    void resume(Job& job);
    // Under m_mutex: fails the queued jobs that go through one of `handles`.
    void failJobsOfHandles(const std::vector<quint64>& handles);
    // Under m_mutex: the watchdog's report of the current transaction.
    QString describeHeldTransaction(std::chrono::steady_clock::time_point now) const;

    Opener m_opener;
    Poster m_post;
    ChangeSink m_changes;
    std::atomic<quint64> m_lastId{0};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    bool m_started = false;
    std::thread m_thread;
    // Guarded by m_mutex: the owner holding the worker, its open handles (outermost first) and
    // the watchdog's state.
    quint64 m_owner = 0;
    std::vector<quint64> m_openHandles;
    std::chrono::steady_clock::time_point m_heldSince;
    bool m_warned = false;
    QString m_lastWhat;
    std::chrono::milliseconds m_watchdogAfter{5000};
    Warner m_warn;

    // Worker-thread state.
    SqliteConnection m_connection;
    bool m_openAttempted = false;
    std::exception_ptr m_openError;
    std::vector<TableChanges> m_frames;
};

} // namespace tallyra::db
