/*
 * Stores at most one pending e-mail change in the local database: `save` writes it over the
 * previous one, `load` reads it back or gives nothing, and `clear` removes it. All three address
 * the same fixed row.
 */
#include "onboarding/infrastructure/sqlite_pending_email_change_repository.h"

#include "db/table/typed_ops.h"
#include "support/schema/account_tables.h"

namespace tallyra {

QCoro::Task<void> SqlitePendingEmailChangeRepository::save(PendingEmailChange change)
{
    // created_at keeps what the first write gave it.
    PendingEmailChangeTableCompanion values = PendingEmailChangeTableCompanion::insert(
        std::move(change.newEmail), change.expiresAt.toMSecsSinceEpoch());
    // The fixed id is also the conflict target, so a second save updates the row instead of adding
    // one.
    values.id = qint64(1);
    const QStringList target = {QStringLiteral("id")};
    auto write = db::upsertRow(m_database, pendingEmailChangeTable(), values, target);
    co_await std::move(write);
}

QCoro::Task<std::optional<PendingEmailChange>> SqlitePendingEmailChangeRepository::load()
{
    auto select = db::selectAll(m_database, pendingEmailChangeTable(), QStringLiteral("WHERE id = 1"));
    const std::vector<PendingEmailChangeRow> rows = co_await std::move(select);
    if (rows.empty())
        co_return std::nullopt;
    // Milliseconds since the epoch carry no zone, so the time comes back in UTC whatever zone it
    // was saved in.
    PendingEmailChange change{rows.front().newEmail,
                              QDateTime::fromMSecsSinceEpoch(rows.front().tokenExpiresAt, Qt::UTC)};
    co_return change;
}

QCoro::Task<void> SqlitePendingEmailChangeRepository::clear()
{
    // With no row there, this deletes nothing and is no error.
    auto remove = m_database.execute(QStringLiteral("DELETE FROM pending_email_change WHERE id = 1"));
    co_await std::move(remove);
}

} // namespace tallyra
