#pragma once

#include "shared/api_log/api_log_entry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace tallyra {

class ApiLogRepository;

namespace db {
class Executor;
}

// API log rows kept back from a write of their own while a caller that writes the outcome of each
// call in a transaction is at work (a run's sends): that transaction takes them along, so a call
// costs one commit instead of two in a row. Rows are held only while someone holds them (hold());
// a row nobody takes within `grace` is written on its own, and so is every row still held when
// the last hold ends. Lives on the window's thread, as the calls and the transactions do.
class HeldApiLogRows final : public std::enable_shared_from_this<HeldApiLogRows> {
public:
    // Writes rows on their own, in the background.
    using WriteAlone = std::function<void(QList<ApiLogEntry> rows)>;

    explicit HeldApiLogRows(std::chrono::milliseconds grace = std::chrono::seconds(1));
    ~HeldApiLogRows();
    HeldApiLogRows(const HeldApiLogRows&) = delete;
    HeldApiLogRows& operator=(const HeldApiLogRows&) = delete;

    // Set by the client whose rows these are: the store, and how rows go on their own.
    void attach(std::shared_ptr<ApiLogRepository> repository, WriteAlone writeAlone);

    // Rows are held while a returned token lives.
    std::shared_ptr<void> hold();
    bool holding() const { return m_holds > 0; }

    // A finished call's row, held until a transaction takes it (or `grace` passes).
    void add(ApiLogEntry entry);
    // Every row held now, handed to the caller's transaction; none are held afterwards.
    QList<ApiLogEntry> take();
    // Rows taken by a transaction that did not commit: held again (and written on their own when
    // nobody takes them).
    void giveBack(QList<ApiLogEntry> rows);
    // Writes `rows` through `executor`, inside the caller's transaction.
    QCoro::Task<void> write(db::Executor& executor, QList<ApiLogEntry> rows) const;

    qsizetype heldCount() const { return m_rows.size(); }

private:
    void release();
    void writeHeldAlone();

    std::shared_ptr<ApiLogRepository> m_repository;
    WriteAlone m_writeAlone;
    QList<ApiLogEntry> m_rows;
    int m_holds = 0;
    QTimer m_grace;
};

} // namespace tallyra
