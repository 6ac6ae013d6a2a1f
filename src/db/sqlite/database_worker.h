#pragma once

#include "db/sqlite/sqlite_connection.h"

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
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

    struct Job {
        quint64 owner = 0;
        std::function<void(DatabaseWorker&)> run; // must not throw
        std::function<void(std::exception_ptr)> fail;
        std::coroutine_handle<> waiter;
    };

    // `post` runs a function on the thread that awaits results (the UI thread);
    // `changes` receives the tables written by each committed piece of work.
    DatabaseWorker(Opener opener, Poster post, ChangeSink changes);
    ~DatabaseWorker();

    void submit(Job job);
    // Fails every waiting job, rolls back an open transaction, closes the connection.
    void close();

    // --- used by jobs, on the worker thread only ---
    SqliteConnection& connection() { return m_connection; }
    void setOwner(quint64 owner) { m_owner = owner; }
    void pushFrame() { m_frames.emplace_back(); }
    void mergeTopFrame();
    void discardTopFrame();
    // Ends the outermost transaction: its collected changes go out (committed) or are dropped.
    void finishFrames(bool committed);

private:
    void loop();
    bool ensureOpen(std::exception_ptr& error);
    void collectChanges();

    Opener m_opener;
    Poster m_post;
    ChangeSink m_changes;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    bool m_started = false;
    std::thread m_thread;

    // Worker-thread state.
    SqliteConnection m_connection;
    quint64 m_owner = 0;
    bool m_openAttempted = false;
    std::exception_ptr m_openError;
    std::vector<TableChanges> m_frames;
};

} // namespace tallyra::db
