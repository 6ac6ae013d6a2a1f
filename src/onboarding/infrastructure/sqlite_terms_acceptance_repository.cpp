/*
 * Remembers which version of the terms was accepted and when, as one fixed database row that
 * `save` overwrites and `load` reads back; earlier acceptances are not kept.
 */
#include "onboarding/infrastructure/sqlite_terms_acceptance_repository.h"

#include "db/table/typed_ops.h"
#include "support/schema/account_tables.h"

namespace tallyra {

QCoro::Task<void> SqliteTermsAcceptanceRepository::save(TermsAcceptance acceptance)
{
    // Only the version and the time: created_at and updated_at keep what the first write gave them.
    TermsAcceptanceTableCompanion values =
        TermsAcceptanceTableCompanion::insert(std::move(acceptance.version), acceptance.at.toMSecsSinceEpoch());
    // Both the key and the conflict target, so accepting a newer version updates this row.
    values.id = qint64(1);
    const QStringList target = {QStringLiteral("id")};
    auto write = db::upsertRow(m_database, termsAcceptanceTable(), values, target);
    co_await std::move(write);
}

QCoro::Task<std::optional<TermsAcceptance>> SqliteTermsAcceptanceRepository::load()
{
    auto select = db::selectAll(m_database, termsAcceptanceTable(), QStringLiteral("WHERE id = 1"));
    const std::vector<TermsAcceptanceRow> rows = co_await std::move(select);
    // No row means that no acceptance has been saved, which the caller sees as nullopt.
    if (rows.empty())
        co_return std::nullopt;
    // The stored milliseconds are read as UTC, matching toMSecsSinceEpoch() in `save`.
    TermsAcceptance acceptance{rows.front().acceptedVersion,
                               QDateTime::fromMSecsSinceEpoch(rows.front().acceptedAt, Qt::UTC)};
    co_return acceptance;
}

} // namespace tallyra
