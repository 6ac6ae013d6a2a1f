/*
 * Keeps a local copy of support tickets in one table. A refresh first turns the tickets into
 * parameter rows and then writes them in a transaction; reading maps the rows back to summaries,
 * newest first. Deleting only sets a flag, and reads filter on that flag.
 */
#include "onboarding/infrastructure/sqlite_ticket_repository.h"

#include "db/sqlite/executor.h"
#include "db/table/typed_ops.h"
#include "platform/clock.h"
#include "shared/logging/logger.h"
#include "support/schema/account_tables.h"

namespace tallyra {

namespace {

// An absent size is bound as NULL through monostate, which keeps it distinct from a size of 0
// bytes.
db::SqlValue optionalSize(const std::optional<qint64>& size)
{
    return size ? db::SqlValue(*size) : db::SqlValue(std::monostate{});
}

// Lengths count UTF-16 units. With a limit of 200, a longer subject is cut to 200 units, or to 199
// when the unit at index 199 is a high surrogate.
QString cutSubject(const QString& subject)
{
    constexpr int max = SupportTicketsCacheTable::kSubjectMaxLength;
    if (subject.size() <= max)
        return subject;
    // Never split a surrogate pair at the cut.
    int length = max;
    if (subject.at(length - 1).isHighSurrogate())
        --length;
    return subject.left(length);
}

// The rows are taken by value so that they live in the coroutine frame across the suspensions.
QCoro::Task<bool> writeRows(db::Executor& tx, std::vector<db::SqlParams> rows)
{
    for (db::SqlParams& row : rows) {
        // locally_deleted is not in the column list, so a replaced row takes the column's default
        // instead of keeping its old flag.
        auto insert = tx.execute(QStringLiteral("INSERT OR REPLACE INTO support_tickets_cache "
                                                "(id, subject, category, status, size_bytes, created_at, last_synced_at) "
                                                "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                                 std::move(row));
        co_await std::move(insert);
    }
    co_return true;
}

} // namespace

SqliteTicketRepository::SqliteTicketRepository(db::Executor& database, std::shared_ptr<const Clock> clock)
    : m_database(database), m_clock(std::move(clock))
{
}

QCoro::Task<void> SqliteTicketRepository::upsertAll(QList<MyTicketSummary> tickets)
{
    // The time is read once, so the rows of one refresh share the same last_synced_at.
    const qint64 syncedAt = m_clock->nowUtc().toMSecsSinceEpoch();
    std::vector<db::SqlParams> rows;
    rows.reserve(tickets.size());
    for (const MyTicketSummary& ticket : tickets) {
        if (ticket.subject.size() > SupportTicketsCacheTable::kSubjectMaxLength) {
            Logger::get(QStringLiteral("tallyra.onboarding.support"))
                .info(QStringLiteral("ticket %1: subject of %2 characters cut for the cache")
                          .arg(ticket.id)
                          .arg(ticket.subject.size()));
        }
        // The order of these values must match the column list in writeRows, since they are bound
        // by position.
        rows.push_back({ticket.id, cutSubject(ticket.subject), ticketCategoryCode(ticket.category),
                        ticketStatusCode(ticket.status), optionalSize(ticket.logsSizeBytes),
                        ticket.createdAt.toMSecsSinceEpoch(), syncedAt});
    }
    // The lambda is not mutable, so writeRows gets its own copy of the captured rows and does not
    // refer back to the closure.
    auto write = db::inTransaction(m_database, [rows = std::move(rows)](db::Executor& tx) { return writeRows(tx, rows); });
    co_await std::move(write);
}

QCoro::Task<QList<MyTicketSummary>> SqliteTicketRepository::getAll()
{
    auto select = db::selectAll(m_database, supportTicketsCacheTable(),
                                QStringLiteral("WHERE locally_deleted = 0 ORDER BY created_at DESC"));
    const std::vector<SupportTicketCacheRow> rows = co_await std::move(select);
    QList<MyTicketSummary> tickets;
    tickets.reserve(qsizetype(rows.size()));
    for (const SupportTicketCacheRow& row : rows) {
        // The flag before the size is not stored: it is derived from whether size_bytes holds a
        // value, so a size of 0 still counts as present.
        tickets.append({row.id, row.subject, ticketCategoryFromApi(row.category), ticketStatusFromApi(row.status),
                        QDateTime::fromMSecsSinceEpoch(row.createdAt).toLocalTime(), row.sizeBytes.has_value(),
                        row.sizeBytes});
    }
    co_return tickets;
}

QCoro::Task<void> SqliteTicketRepository::markDeleted(QString id)
{
    auto update = m_database.execute(QStringLiteral("UPDATE support_tickets_cache SET locally_deleted = 1 WHERE id = ?"),
                                     {std::move(id)});
    co_await std::move(update);
}

} // namespace tallyra
