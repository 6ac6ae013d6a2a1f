#pragma once

#include <QFuture>
#include <QPromise>
#include <QRunnable>

#include <exception>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

class QThreadPool;

namespace tallyra {

// The program's own thread pool, "tallyra-work", for work that may block or take long: files the
// user picks, exports, backups' checks, the vault's key derivation, reading remote answers. Qt's
// global pool is Qt's: its raster painting waits for it, so a job stuck there (a FIFO chosen as a
// file, a slow network folder) would freeze the window. The only way into it is runOnWorkPool
// and startOnWorkPool; <QtConcurrent> and <QThreadPool> are this file's alone.
QThreadPool& workPool();

// Waits until every job of the work pool has ended (the program's last step).
void waitForWorkPool();

// Zeroes this thread's vector registers, then a stretch of its stack just below the caller's
// frame, where the functions the caller has called kept their locals: a library that derives or
// decrypts leaves its output in both (libargon2 does), out of the program's reach otherwise.
// Never inlined, so its own frame lies where theirs did.
void clearStackBelow();

namespace detail {

// Clears the job's registers and stack on its own thread once the job has returned or thrown.
struct StackClearedAfter {
    StackClearedAfter() = default;
    StackClearedAfter(const StackClearedAfter&) = delete;
    StackClearedAfter& operator=(const StackClearedAfter&) = delete;
    ~StackClearedAfter() { clearStackBelow(); }
};

// Calls the job in a frame of its own below the caller's: nothing of it is inlined into the frame
// that clears after it.
template <typename Function, typename Tuple>
[[gnu::noinline]] decltype(auto) invokeApart(Function& function, Tuple& arguments)
{
    return std::apply(std::move(function), std::move(arguments));
}

template <typename Job>
class WorkPoolJob final : public QRunnable {
public:
    explicit WorkPoolJob(Job job)
        : m_job(std::move(job))
    {
    }
    void run() override
    {
        const StackClearedAfter cleared;
        std::tuple<> none;
        invokeApart(m_job, none);
    }

private:
    Job m_job;
};

// Starts `job` (deleted once it ran) on the work pool.
void startJob(QRunnable* job);

} // namespace detail

// Runs `job()` on the work pool; its registers and the stack it used are cleared after it, on its thread.
template <typename Job>
void startOnWorkPool(Job job)
{
    detail::startJob(new detail::WorkPoolJob<Job>(std::move(job)));
}

// Runs `function(arguments...)` on the work pool and gives its result as a future; what it throws
// reaches the future with its own type. Arguments are copied or moved in, as std::thread does.
template <typename Function, typename... Arguments>
auto runOnWorkPool(Function&& function, Arguments&&... arguments)
{
    using Result = std::invoke_result_t<std::decay_t<Function>, std::decay_t<Arguments>...>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    startOnWorkPool([promise, function = std::forward<Function>(function),
                     parameters = std::make_tuple(std::forward<Arguments>(arguments)...)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                detail::invokeApart(function, parameters);
            else
                promise->addResult(detail::invokeApart(function, parameters));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace tallyra
