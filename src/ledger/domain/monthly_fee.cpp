/*
 * Turns a priced monthly fee into the accrual entry to be stored, without storing it.
 */
#include "ledger/domain/monthly_fee.h"

namespace tallyra {

LedgerEntry monthlyFeeEntry(const MonthlyFee& fee, const QString& period, const QDateTime& day,
                            std::optional<qint64> sourceJobRunId)
{
    LedgerEntry entry;
    entry.clientId = fee.clientId;
    entry.type = EntryType::feeAccrual;
    // The fee should already be priced: without a price it would come out as 0 cents.
    entry.amount = Money(fee.cents.value_or(0));
    entry.description = fee.serviceName.value_or(QStringLiteral("servicio #%1").arg(fee.serviceId))
        + QStringLiteral(" - período ") + period;
    entry.occurredAt = day;
    entry.period = period;
    entry.serviceId = fee.serviceId;
    entry.sourceJobRunId = sourceJobRunId;
    entry.categoriaIdAtTime = fee.categoriaId;
    entry.subcategoriaIdAtTime = fee.subcategoriaId;
    return entry;
}

} // namespace tallyra
