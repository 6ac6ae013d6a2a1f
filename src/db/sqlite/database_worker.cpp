/*
 * Runs database jobs on one thread that starts with the first accepted job and opens the
 * connection just before running it. submit queues a job under the mutex, loop takes the oldest
 * one whose owner matches the current transaction, runs it unlocked and posts the resumption of
 * its waiter. Table changes pass from the connection to the frame of the innermost open handle and
 * reach the sink when the transaction commits, or at once outside one. m_mutex guards the queue,
 * owner and handles, while the connection and frames belong to the worker thread.
 */
#include "db/sqlite/database_worker.h"
#include "db/sqlite/open_transactions.h"
#include "db/sqlite/storage_failure.h"

#include <algorithm>

namespace tallyra::db {

namespace {

std::exception_ptr closedError()
{
    return std::make_exception_ptr(DatabaseClosedException(QStringLiteral("La base de datos está cerrada.")));
}

std::exception_ptr endedError()
{
    return std::make_exception_ptr(
        TransactionEndedException(QStringLiteral("La transacción ya terminó; su handle no admite más trabajo.")));
}

// Shared by all workers of the process. It moves when a worker goes between no owner and some
// owner, so savepoints inside a transaction do not add to it.
std::atomic<int> g_openTransactions{0};
std::atomic<int> g_unanswered{0};

// One token stands for one accepted job. It cannot be copied, so the count drops once, when the
// last shared_ptr to it goes.
struct Unanswered {
    Unanswered() { g_unanswered.fetch_add(1, std::memory_order_acq_rel); }
    ~Unanswered() { g_unanswered.fetch_sub(1, std::memory_order_acq_rel); }
    Unanswered(const Unanswered&) = delete;
    Unanswered& operator=(const Unanswered&) = delete;
};

} // namespace

int openTransactionCount()
{
    return g_openTransactions.load(std::memory_order_acquire);
}

int unansweredWorkCount()
{
    return g_unanswered.load(std::memory_order_acquire);
}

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

void DatabaseWorker::setWatchdog(std::chrono::milliseconds after, Warner warn)
{
    std::lock_guard lock(m_mutex);
    m_watchdogAfter = after;
    m_warn = std::move(warn);
    m_wake.notify_all();
}

void DatabaseWorker::resume(Job& job)
{
    auto waiter = job.waiter;
    // The count ends with the posted answer: once it has run, or when it is dropped undelivered.
    m_post([waiter, unanswered = std::move(job.unanswered)] { waiter.resume(); });
}

// The refusal is chosen under the lock but delivered after it, on the caller's thread, so the fail
// callback does not run with the mutex held.
bool DatabaseWorker::submit(Job job)
{
    std::exception_ptr refusal;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            refusal = closedError();
        } else if (job.handle != 0
                   && std::find(m_openHandles.begin(), m_openHandles.end(), job.handle) == m_openHandles.end()) {
            // Its transaction or savepoint is over: nothing would ever run it.
            refusal = endedError();
        } else {
            // The new thread first blocks on m_mutex, held here, so it finds the job already
            // queued.
            if (!m_started) {
                m_started = true;
                m_thread = std::thread([this] { loop(); });
            }
            job.unanswered = std::make_shared<Unanswered>();
            m_queue.push_back(std::move(job));
        }
    }
    if (!refusal) {
        // Woken after the unlock: a worker woken under the lock would only block again on it.
        m_wake.notify_one();
        return true;
    }
    job.fail(refusal);
    return false;
}

// Waits for the job now running to finish; queued ones are failed by the loop on its way out. The
// join is outside the lock because the loop needs the mutex to see m_stopping. Must not be called
// from the worker thread, which cannot join itself.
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

// Opening is tried once. A failure is kept, and each later job fails with that same error without
// another attempt.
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
    // Inside a transaction the changes may still be rolled back, so they wait in the innermost
    // frame.
    if (!m_frames.empty() && m_connection.inTransaction()) {
        auto& top = m_frames.back();
        top.insert(top.end(), changes.begin(), changes.end());
    } else {
        m_changes(std::move(changes));
    }
}

void DatabaseWorker::setOwner(quint64 owner)
{
    std::lock_guard lock(m_mutex);
    if (owner == 0) {
        failJobsOfHandles(m_openHandles);
        m_openHandles.clear();
        current_job::clearLostTransaction();
    } else {
        m_heldSince = std::chrono::steady_clock::now();
        m_warned = false;
        m_lastWhat.clear();
    }
    // Counts only a real transition: 0 to 7 adds one, 7 to 0 takes one away, and 0 to 0 changes
    // nothing.
    if ((m_owner != 0) != (owner != 0))
        g_openTransactions.fetch_add(owner != 0 ? 1 : -1, std::memory_order_acq_rel);
    m_owner = owner;
}

void DatabaseWorker::openHandle(quint64 handle)
{
    // Handles and frames grow together, so a handle's index is also the index of its frame;
    // endHandle relies on this.
    std::lock_guard lock(m_mutex);
    m_openHandles.push_back(handle);
    m_frames.emplace_back();
}

// With handles 7, 9 and 12 open, ending 9 gives index 1 and ends 9 and 12. If released, frames 1
// and 2 are appended to frame 0; either way one frame remains. At index 0 there is no enclosing
// frame and the changes are dropped, so a commit must call finishFrames before the outermost
// handle ends.
void DatabaseWorker::endHandle(quint64 handle, bool released)
{
    std::lock_guard lock(m_mutex);
    const auto found = std::find(m_openHandles.begin(), m_openHandles.end(), handle);
    if (found == m_openHandles.end())
        return;
    const std::size_t index = std::size_t(found - m_openHandles.begin());
    // Copied before the erase, which invalidates the iterator and removes the ids that
    // failJobsOfHandles needs.
    const std::vector<quint64> ended(found, m_openHandles.end());
    m_openHandles.erase(found, m_openHandles.end());
    failJobsOfHandles(ended);
    if (index >= m_frames.size())
        return;
    if (released && index > 0) {
        TableChanges& into = m_frames[index - 1];
        for (std::size_t i = index; i < m_frames.size(); ++i)
            into.insert(into.end(), m_frames[i].begin(), m_frames[i].end());
    } else {
        // Changes the connection has not yet handed over belong to the undone work too; left
        // there, collectChanges would report them after the job.
        m_connection.takeChanges();
    }
    m_frames.resize(index);
}

void DatabaseWorker::finishFrames(bool committed)
{
    TableChanges all;
    for (auto& frame : m_frames)
        all.insert(all.end(), frame.begin(), frame.end());
    m_frames.clear();
    // Taken even on a rollback, so that undone changes are not reported with the next job. On a
    // commit they follow the frames, outermost first, in a single call to the sink.
    TableChanges pending = m_connection.takeChanges();
    if (!committed)
        return;
    all.insert(all.end(), pending.begin(), pending.end());
    if (!all.empty())
        m_changes(std::move(all));
}

void DatabaseWorker::warn(const QString& text)
{
    Warner warn;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that the callback runs without the mutex.
        warn = m_warn;
    }
    if (warn)
        warn(text);
}

void DatabaseWorker::failJobsOfHandles(const std::vector<quint64>& handles)
{
    if (handles.empty())
        return;
    const auto ended = [&handles](const Job& job) {
        return job.handle != 0 && std::find(handles.begin(), handles.end(), job.handle) != handles.end();
    };
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (ended(*it)) {
            // The error is stored before the waiter is posted, since the coroutine may continue on
            // the other thread at once.
            it->fail(endedError());
            resume(*it);
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
}

QString DatabaseWorker::describeHeldTransaction(std::chrono::steady_clock::time_point now) const
{
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_heldSince).count();
    QStringList waiting;
    for (const Job& job : m_queue) {
        // Jobs of the holding transaction are left out: they are not blocked by it.
        if (job.owner != m_owner)
            waiting << (job.what.isEmpty() ? QStringLiteral("(work without a statement)") : job.what);
    }
    QString text = QStringLiteral("transaction #%1 held for %2 ms while %3 job(s) wait for the database: %4. ")
                       .arg(m_owner)
                       .arg(held)
                       .arg(waiting.size())
                       .arg(waiting.join(QStringLiteral("; ")));
    text += QStringLiteral("The transaction itself waits for its next statement (last: %1); a body that awaits "
                           "the database instead of its handle never gets one.")
                .arg(m_lastWhat.isEmpty() ? QStringLiteral("none") : m_lastWhat);
    return text;
}

void DatabaseWorker::loop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            auto next = m_queue.end();
            const auto ready = [&] {
                if (m_stopping)
                    return true;
                // With owner 4 and queued owners 0, 0, 4, the third job runs first; the other two
                // keep their order until the owner is 0 again. The iterator stays valid because
                // the lock is held from here until the erase.
                next = std::find_if(m_queue.begin(), m_queue.end(),
                                    [&](const Job& j) { return j.owner == m_owner; });
                return next != m_queue.end();
            };
            while (!ready()) {
                // Others waiting behind an open transaction: watch how long it holds the worker.
                const bool othersWait = m_owner != 0 && !m_queue.empty();
                if (!othersWait || m_warned || !m_warn) {
                    m_wake.wait(lock);
                    continue;
                }
                // Measured from the start of the transaction, so wake-ups by new jobs do not put
                // the warning off: with 5000 ms, a wake-up after 2000 leaves 3000 to wait.
                const auto due = m_heldSince + m_watchdogAfter;
                const auto now = std::chrono::steady_clock::now();
                if (now >= due) {
                    // Sends the next pass to the plain wait; with the deadline already past, the
                    // loop would otherwise warn again and again.
                    m_warned = true;
                    m_warn(describeHeldTransaction(now));
                } else {
                    m_wake.wait_until(lock, due);
                }
            }
            if (m_stopping)
                break;
            // Moved out so that the job runs unlocked: it may call setOwner, openHandle or
            // endHandle, which take this non-recursive mutex.
            job = std::move(*next);
            m_queue.erase(next);
            if (m_owner != 0 && !job.what.isEmpty())
                m_lastWhat = job.what;
        }
        std::exception_ptr openError;
        if (ensureOpen(openError)) {
            // m_owner changes only on this thread.
            const bool inside = m_owner != 0 && job.owner == m_owner;
            current_job::setInTransaction(inside);
            job.run(*this);
            current_job::setInTransaction(false);
            if (inside && current_job::lostTransaction()) {
                // SQLite ended the transaction: even a job that caught the failure and went on
                // fails, with the one error, and what it wrote is gone.
                m_connection.takeChanges();
                job.fail(current_job::lostTransaction());
            } else {
                collectChanges();
            }
        } else {
            job.fail(openError);
        }
        // Comes after the changes went to the sink or a frame, so the waiter does not continue
        // before they are recorded.
        resume(job);
    }

    // Closing: every job still waiting gets an error; an open transaction is rolled back.
    std::deque<Job> rest;
    {
        std::lock_guard lock(m_mutex);
        // m_stopping was set under this mutex, so submit adds nothing after the swap and no job is
        // left without an answer.
        rest.swap(m_queue);
        m_openHandles.clear();
        if (m_owner != 0)
            g_openTransactions.fetch_sub(1, std::memory_order_acq_rel);
        m_owner = 0;
    }
    const auto closed = closedError();
    for (Job& job : rest) {
        job.fail(closed);
        resume(job);
    }
    m_frames.clear();
    m_connection.close();
}

} // namespace tallyra::db
