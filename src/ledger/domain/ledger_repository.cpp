#include "ledger/domain/ledger_repository.h"

namespace tallyra {

// The plain forms hand back the task of their executor form; the arguments are moved into it.

QCoro::Task<QList<LedgerEntry>> LedgerRepository::listByClient(qint64 clientId)
{
    return listByClientOn(executor(), clientId);
}

QCoro::Task<QList<LedgerEntry>> LedgerRepository::listByClientIncludingSoftDeleted(qint64 clientId)
{
    return listByClientIncludingSoftDeletedOn(executor(), clientId);
}

QCoro::Task<EntriesByClient> LedgerRepository::listByClientIds(QList<qint64> clientIds)
{
    return listByClientIdsOn(executor(), std::move(clientIds));
}

QCoro::Task<BalancesByClient> LedgerRepository::getBalancesByClient()
{
    return getBalancesByClientOn(executor());
}

QCoro::Task<LedgerEntry> LedgerRepository::getEntry(qint64 entryId)
{
    return getEntryOn(executor(), entryId);
}

QCoro::Task<qint64> LedgerRepository::appendEntry(LedgerEntry entry)
{
    return appendEntryOn(executor(), std::move(entry));
}

QCoro::Task<std::optional<qint64>> LedgerRepository::appendEntryIfAbsent(LedgerEntry entry)
{
    return appendEntryIfAbsentOn(executor(), std::move(entry));
}

QCoro::Task<QList<LedgerEntry>> LedgerRepository::findFeeAccrualsFor(qint64 clientId, QString period,
                                                                     qint64 serviceId)
{
    return findFeeAccrualsForOn(executor(), clientId, std::move(period), serviceId);
}

QCoro::Task<qint64> LedgerRepository::nextReceiptNumberFor(qint64 clientId)
{
    return nextReceiptNumberForOn(executor(), clientId);
}

QCoro::Task<void> LedgerRepository::softDelete(qint64 entryId, QDateTime at)
{
    return softDeleteOn(executor(), entryId, std::move(at));
}

QCoro::Task<void> LedgerRepository::updateEntryFields(qint64 entryId, Money amount, QString description,
                                                      QDateTime occurredAt)
{
    return updateEntryFieldsOn(executor(), entryId, amount, std::move(description), std::move(occurredAt));
}

QCoro::Task<QList<PaymentApplication>> LedgerRepository::listApplicationsForClient(qint64 clientId)
{
    return listApplicationsForClientOn(executor(), clientId);
}

QCoro::Task<void> LedgerRepository::appendApplication(PaymentApplication application)
{
    return appendApplicationOn(executor(), application);
}

QCoro::Task<void> LedgerRepository::removeApplication(qint64 feeEntryId, qint64 paymentEntryId)
{
    return removeApplicationOn(executor(), feeEntryId, paymentEntryId);
}

QCoro::Task<ClientAccount> LedgerRepository::loadClientAccount(qint64 clientId)
{
    return loadClientAccountOn(executor(), clientId);
}

} // namespace tallyra
