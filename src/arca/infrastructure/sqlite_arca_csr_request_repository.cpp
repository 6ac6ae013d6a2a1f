/*
 * Reads, adds and removes certificate request rows. Each method works on the executor it is given,
 * so a caller can run deleteByOwner() and upsert() in one transaction.
 */
#include "arca/infrastructure/sqlite_arca_csr_request_repository.h"

#include "db/table/typed_ops.h"

namespace tallyra {

QCoro::Task<std::optional<ArcaCsrRequestRow>> SqliteArcaCsrRequestRepository::getActive(db::Executor& executor)
{
    // There is no ORDER BY, so which row comes back is settled only while at most one has no
    // owner.
    QCoro::Task<std::vector<ArcaCsrRequestRow>> selecting =
        db::selectAll(executor, arcaCsrRequestTable(), QStringLiteral("WHERE owner_user_id IS NULL LIMIT 1"));
    std::vector<ArcaCsrRequestRow> rows = co_await std::move(selecting);
    if (rows.empty())
        co_return std::nullopt;
    co_return std::move(rows.front());
}

QCoro::Task<qint64> SqliteArcaCsrRequestRepository::upsert(db::Executor& executor, ArcaCsrRequestTableCompanion values)
{
    QCoro::Task<qint64> inserting = db::insertRow(executor, arcaCsrRequestTable(), values);
    const qint64 id = co_await std::move(inserting);
    co_return id;
}

QCoro::Task<void> SqliteArcaCsrRequestRepository::deleteByOwner(db::Executor& executor)
{
    QCoro::Task<db::ExecResult> deleting =
        executor.execute(QStringLiteral("DELETE FROM arca_csr_request WHERE owner_user_id IS NULL"));
    co_await std::move(deleting);
}

} // namespace tallyra
