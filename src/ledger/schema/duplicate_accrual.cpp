/*
 * Builds the message that ends an upgrade blocked by duplicate accruals, and the text form of a
 * single duplicate group.
 */
#include "ledger/schema/duplicate_accrual.h"

namespace tallyra {

namespace {
// The count is of groups, not rows: one group of three equal accruals gives "1 duplicate".
QString duplicatesText(std::size_t count)
{
    return QStringLiteral("%1 duplicate (client_id, service_id, period) triples found in ledger_entry - resolve "
                          "manually before upgrading to schema v11")
        .arg(count);
}
} // namespace

DuplicateAccrual::DuplicateAccrual(qint64 clientId, std::optional<qint64> serviceId, QString period, qint64 count)
    : m_clientId(clientId), m_serviceId(serviceId), m_period(std::move(period)), m_count(count)
{
}

QString DuplicateAccrual::toString() const
{
    const QString service = m_serviceId ? QString::number(*m_serviceId) : QStringLiteral("null");
    const QString period = m_period.isNull() ? QStringLiteral("null") : m_period;
    // One arg() call fills the four places together, so a percent sign inside the period is not
    // taken for another place.
    return QStringLiteral("DuplicateAccrual(client=%1, service=%2, period=%3, count=%4)")
        .arg(QString::number(m_clientId), service, period, QString::number(m_count));
}

// The base is initialised before the member, so the size is read before the list is moved away.
LedgerDuplicateAccrualMigrationException::LedgerDuplicateAccrualMigrationException(
    std::vector<DuplicateAccrual> duplicates)
    : Error(duplicatesText(duplicates.size())), m_duplicates(std::move(duplicates))
{
}

QString LedgerDuplicateAccrualMigrationException::toString() const
{
    return typeName() + QLatin1Char('(') + message() + QLatin1Char(')');
}

} // namespace tallyra
