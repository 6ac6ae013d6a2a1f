/*
 * Keeps portal snapshots, writing amounts as whole cents and reading them back by column name.
 * upsert() writes the row in one statement. getForClient() fetches the client's ownerless row and
 * rebuilds the status through helpers that look only at the first row, so its empty check has to
 * come before them. A status saved with an owner is not found by getForClient().
 */
#include "arca/infrastructure/sqlite_fiscal_status_repository.h"

#include "audit/domain/audit_time.h"
#include "db/sqlite/executor.h"
#include "shared/domain/iso_time.h"

namespace tallyra {

namespace {

// The pointer leads into result and is valid only while result lives. front() needs at least one
// row, which the caller has to make sure of.
const db::SqlValue* valueAt(const db::QueryResult& result, const char* column)
{
    const int index = result.indexOf(QLatin1String(column));
    return index >= 0 ? &result.rows.front().at(std::size_t(index)) : nullptr;
}

// Missing, NULL and non-integer cells all read as 0, so a debt then shows as zero and scrape_ok as
// false.
qint64 integerAt(const db::QueryResult& result, const char* column)
{
    const db::SqlValue* value = valueAt(result, column);
    const auto* integer = value ? std::get_if<qint64>(value) : nullptr;
    return integer ? *integer : 0;
}

std::optional<QString> textAt(const db::QueryResult& result, const char* column)
{
    const db::SqlValue* value = valueAt(result, column);
    const auto* text = value ? std::get_if<QString>(value) : nullptr;
    return text ? std::optional<QString>(*text) : std::nullopt;
}

} // namespace

SqliteFiscalStatusRepository::SqliteFiscalStatusRepository(db::Executor& database)
    : m_database(database)
{
}

QCoro::Task<void> SqliteFiscalStatusRepository::upsert(FiscalStatus status)
{
    // The flag goes in as a 64-bit integer, the type integerAt() looks for. A debt of 12.34 goes
    // in as 1234.
    db::SqlParams params{status.clientId,
                         status.ccmaDebt.cents(),
                         status.tributosDebt.cents(),
                         isoUtcText(status.fetchedAt),
                         qint64(status.scrapeOk ? 1 : 0),
                         arcaEnvironmentText(status.environment),
                         status.ownerUserId ? db::SqlValue(*status.ownerUserId) : db::SqlValue()};
    // REPLACE removes a row that conflicts and inserts a new one instead of changing it in place.
    // The status's own id is not among the columns, so it is not written.
    QCoro::Task<db::ExecResult> writing = m_database.execute(
        QStringLiteral("INSERT OR REPLACE INTO client_fiscal_status (client_id, ccma_debt_cents, tributos_debt_cents, "
                       "fetched_at, scrape_ok, environment, owner_user_id) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        std::move(params));
    co_await std::move(writing);
}

QCoro::Task<std::optional<FiscalStatus>> SqliteFiscalStatusRepository::getForClient(qint64 clientId)
{
    QCoro::Task<db::QueryResult> reading = m_database.select(
        QStringLiteral("SELECT * FROM client_fiscal_status WHERE client_id = ? AND owner_user_id IS NULL LIMIT 1"),
        {clientId});
    const db::QueryResult result = co_await std::move(reading);
    if (result.isEmpty())
        co_return std::nullopt;
    FiscalStatus status{
        .id = integerAt(result, "id"),
        .clientId = integerAt(result, "client_id"),
        .ccmaDebt = Money(integerAt(result, "ccma_debt_cents")),
        .tributosDebt = Money(integerAt(result, "tributos_debt_cents")),
        .fetchedAt = toDateTime(parseIsoInstant(textAt(result, "fetched_at").value_or(QString()))),
        .scrapeOk = integerAt(result, "scrape_ok") != 0,
        .environment = arcaEnvironmentFromText(textAt(result, "environment").value_or(QString())),
        .ownerUserId = textAt(result, "owner_user_id"),
    };
    co_return status;
}

} // namespace tallyra
