#include "db/sqlite/database_worker.h"

namespace tallyra::db {

DatabaseWorker::DatabaseWorker(Opener opener, Poster post, ChangeSink changes)
    : m_opener(std::move(opener))
    , m_post(std::move(post))
    , m_changes(std::move(changes))
{
}

DatabaseWorker::~DatabaseWorker()
{
    close();
}

void DatabaseWorker::submit(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping) {
            if (!m_started) {
                m_started = true;
                m_thread = std::thread([this] { loop(); });
            }
            m_queue.push_back(std::move(job));
            m_wake.notify_one();
            return;
        }
    }
    // Closed: the caller still gets an answer instead of waiting for ever.
    job.fail(std::make_exception_ptr(DatabaseClosedException(QStringLiteral("La base de datos está cerrada."))));
    auto waiter = job.waiter;
    m_post([waiter] { waiter.resume(); });
}

void DatabaseWorker::close()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping && !m_thread.joinable())
            return;
        m_stopping = true;
        m_wake.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

bool DatabaseWorker::ensureOpen(std::exception_ptr& error)
{
    if (!m_openAttempted) {
        m_openAttempted = true;
        try {
            m_opener(m_connection);
            m_connection.takeChanges(); // creation and upgrades are not changes anyone watches
        } catch (...) {
            m_openError = std::current_exception();
            m_connection.close();
        }
    }
    error = m_openError;
    return !m_openError;
}

void DatabaseWorker::collectChanges()
{
    TableChanges changes = m_connection.takeChanges();
    if (changes.empty())
        return;
    if (!m_frames.empty() && m_connection.inTransaction()) {
        auto& top = m_frames.back();
        top.insert(top.end(), changes.begin(), changes.end());
    } else {
        m_changes(std::move(changes));
    }
}

void DatabaseWorker::mergeTopFrame()
{
    if (m_frames.size() < 2)
        return;
    TableChanges top = std::move(m_frames.back());
    m_frames.pop_back();
    m_frames.back().insert(m_frames.back().end(), top.begin(), top.end());
}

void DatabaseWorker::discardTopFrame()
{
    if (!m_frames.empty())
        m_frames.pop_back();
    m_connection.takeChanges();
}

void DatabaseWorker::finishFrames(bool committed)
{
    TableChanges all;
    for (auto& frame : m_frames)
        all.insert(all.end(), frame.begin(), frame.end());
    m_frames.clear();
    TableChanges pending = m_connection.takeChanges();
    if (!committed)
        return;
    all.insert(all.end(), pending.begin(), pending.end());
    if (!all.empty())
        m_changes(std::move(all));
}

void DatabaseWorker::loop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            auto next = m_queue.end();
            m_wake.wait(lock, [&] {
                if (m_stopping)
                    return true;
                next = std::find_if(m_queue.begin(), m_queue.end(),
                                    [&](const Job& j) { return j.owner == m_owner; });
                return next != m_queue.end();
            });
            if (m_stopping)
                break;
            job = std::move(*next);
            m_queue.erase(next);
        }
        std::exception_ptr openError;
        if (ensureOpen(openError)) {
            job.run(*this);
            collectChanges();
        } else {
            job.fail(openError);
        }
        auto waiter = job.waiter;
        m_post([waiter] { waiter.resume(); });
    }

    // Closing: every job still waiting gets an error; an open transaction is rolled back.
    std::deque<Job> rest;
    {
        std::lock_guard lock(m_mutex);
        rest.swap(m_queue);
    }
    const auto closed = std::make_exception_ptr(DatabaseClosedException(QStringLiteral("La base de datos está cerrada.")));
    for (Job& job : rest) {
        job.fail(closed);
        auto waiter = job.waiter;
        m_post([waiter] { waiter.resume(); });
    }
    m_frames.clear();
    m_connection.close();
}

} // namespace tallyra::db
