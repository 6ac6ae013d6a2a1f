/*
 * Queues rows until one of two ways out takes the whole batch. A transaction calls take() and
 * write(), then giveBack() if it does not commit; otherwise writeHeldAlone() passes the batch to
 * the attached callback. Both empty the queue as they hand it over, so a batch does not go out
 * twice.
 */
#include "shared/api_log/held_api_log_rows.h"

#include "shared/api_log/api_log_repository.h"

namespace tallyra {

HeldApiLogRows::HeldApiLogRows(std::chrono::milliseconds grace)
{
    m_grace.setSingleShot(true);
    m_grace.setInterval(grace);
    QObject::connect(&m_grace, &QTimer::timeout, [this] { writeHeldAlone(); });
}

HeldApiLogRows::~HeldApiLogRows() = default;

void HeldApiLogRows::attach(std::shared_ptr<ApiLogRepository> repository, WriteAlone writeAlone)
{
    m_repository = std::move(repository);
    m_writeAlone = std::move(writeAlone);
}

std::shared_ptr<void> HeldApiLogRows::hold()
{
    ++m_holds;
    // Weak, so a token that outlives this object does nothing. The deleter runs even for a null
    // pointer, once the last copy of the token goes.
    std::weak_ptr<HeldApiLogRows> self = weak_from_this();
    return std::shared_ptr<void>(nullptr, [self](void*) {
        if (const std::shared_ptr<HeldApiLogRows> rows = self.lock())
            rows->release();
    });
}

void HeldApiLogRows::release()
{
    if (m_holds > 0)
        --m_holds;
    if (m_holds == 0)
        writeHeldAlone();
}

void HeldApiLogRows::add(ApiLogEntry entry)
{
    m_rows.append(std::move(entry));
    // A running timer is not restarted: with a grace of 1 s, rows added at 0 s and 0.9 s both go
    // at 1 s.
    if (!m_grace.isActive())
        m_grace.start();
}

QList<ApiLogEntry> HeldApiLogRows::take()
{
    m_grace.stop();
    return std::exchange(m_rows, {});
}

void HeldApiLogRows::giveBack(QList<ApiLogEntry> rows)
{
    if (rows.isEmpty())
        return;
    // Before the rows held meanwhile: the log keeps the calls' order where it can.
    m_rows = rows + m_rows;
    // The last hold may have ended during the transaction, and then no release() is left to write
    // these rows.
    if (m_holds == 0)
        writeHeldAlone();
    else if (!m_grace.isActive())
        m_grace.start();
}

QCoro::Task<void> HeldApiLogRows::write(db::Executor& executor, QList<ApiLogEntry> rows) const
{
    // The frame's own copy keeps the repository alive across the awaits.
    const std::shared_ptr<ApiLogRepository> repository = m_repository;
    if (!repository)
        co_return;
    for (ApiLogEntry& row : rows) {
        auto insert = repository->log(executor, std::move(row));
        co_await std::move(insert);
    }
}

void HeldApiLogRows::writeHeldAlone()
{
    m_grace.stop();
    if (m_rows.isEmpty() || !m_writeAlone)
        return;
    m_writeAlone(std::exchange(m_rows, {}));
}

} // namespace tallyra
