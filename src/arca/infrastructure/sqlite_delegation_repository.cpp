/*
 * Lists one client's delegations as records. Column positions are looked up once by name and then
 * used for each row, with small readers that turn cells into optional values. An instant that
 * cannot be parsed costs its own field and a log line, not the list. The executor is held by
 * reference and must outlive the repository.
 */
#include "arca/infrastructure/sqlite_delegation_repository.h"

#include "audit/domain/audit_time.h"
#include "db/sqlite/executor.h"
#include "shared/logging/logger.h"

namespace tallyra {

namespace {

const Logger& log()
{
    static const Logger logger = Logger::get(QStringLiteral("tallyra.arca.delegations"));
    return logger;
}

std::optional<QString> textIn(const std::vector<db::SqlValue>& row, int index)
{
    // A negative index means the result has no such column; it is tested before the cast, which
    // would turn it into a huge position.
    const auto* text = index >= 0 ? std::get_if<QString>(&row.at(std::size_t(index))) : nullptr;
    return text ? std::optional<QString>(*text) : std::nullopt;
}

// The rows come from outside the application: an instant that does not parse is left out
// (logged) rather than hiding the client's whole list.
std::optional<QDateTime> instantIn(const std::vector<db::SqlValue>& row, int index, qint64 rowId)
{
    const std::optional<QString> text = textIn(row, index);
    if (!text)
        return std::nullopt;
    try {
        return toDateTime(parseIsoInstant(*text));
    } catch (const std::exception&) {
        log().warning(
            QStringLiteral("delegation row %1 holds an unreadable instant; it is shown without it").arg(rowId),
            std::current_exception());
        return std::nullopt;
    }
}

} // namespace

QCoro::Task<QList<Delegation>> SqliteDelegationRepository::listForClient(qint64 clientId)
{
    // The query does not filter by owner, so rows with and without one are listed together and
    // ownerUserId tells them apart.
    QCoro::Task<db::QueryResult> selecting = m_database.select(
        QStringLiteral("SELECT * FROM client_arca_delegation WHERE client_id = ?  ORDER BY service ASC"), {clientId});
    const db::QueryResult result = co_await std::move(selecting);
    const int id = result.indexOf(QStringLiteral("id"));
    const int client = result.indexOf(QStringLiteral("client_id"));
    const int service = result.indexOf(QStringLiteral("service"));
    const int status = result.indexOf(QStringLiteral("status"));
    const int detectedAt = result.indexOf(QStringLiteral("detected_at"));
    const int lastVerifiedAt = result.indexOf(QStringLiteral("last_verified_at"));
    const int owner = result.indexOf(QStringLiteral("owner_user_id"));
    QList<Delegation> delegations;
    delegations.reserve(qsizetype(result.size()));
    for (const std::vector<db::SqlValue>& row : result.rows) {
        Delegation delegation;
        // Unlike the text columns, id and client_id have to be in the result: a position of -1
        // would make at() throw. A value of another type leaves the field as constructed.
        if (const auto* value = std::get_if<qint64>(&row.at(std::size_t(id))))
            delegation.id = *value;
        if (const auto* value = std::get_if<qint64>(&row.at(std::size_t(client))))
            delegation.clientId = *value;
        delegation.service = textIn(row, service).value_or(QString());
        delegation.status = delegationStatusFromText(textIn(row, status));
        // The id has to be read before the instants because instantIn() names it in its warning.
        delegation.detectedAt = instantIn(row, detectedAt, delegation.id);
        delegation.lastVerifiedAt = instantIn(row, lastVerifiedAt, delegation.id);
        delegation.ownerUserId = textIn(row, owner);
        delegations.append(delegation);
    }
    co_return delegations;
}

} // namespace tallyra
