#pragma once

#include "ledger/domain/ledger_repository.h"

namespace tallyra {

// The SQLite store of ledger_entry and payment_application. Maps rows to ledger values and back
// and decides nothing else. Reads map their rows on the database worker, in the same job as
// the statement. It keeps no state: every statement goes to the executor it is given.
class SqliteLedgerRepository final : public LedgerRepository {
public:
    SqliteLedgerRepository() = default;

    QCoro::Task<QList<LedgerEntry>> listByClient(db::Executor& executor, qint64 clientId) override;
    QCoro::Task<QList<LedgerEntry>> listByClientIncludingSoftDeleted(db::Executor& executor, qint64 clientId) override;
    QCoro::Task<EntriesByClient> listByClientIds(db::Executor& executor, QList<qint64> clientIds) override;
    QCoro::Task<BalancesByClient> getBalancesByClient(db::Executor& executor) override;
    QCoro::Task<LedgerEntry> getEntry(db::Executor& executor, qint64 entryId) override;
    QCoro::Task<qint64> appendEntry(db::Executor& executor, LedgerEntry entry) override;
    QCoro::Task<std::optional<qint64>> appendEntryIfAbsent(db::Executor& executor, LedgerEntry entry) override;
    QCoro::Task<QList<LedgerEntry>> findFeeAccrualsFor(db::Executor& executor, qint64 clientId, QString period,
                                                       qint64 serviceId) override;
    QCoro::Task<qint64> nextReceiptNumberFor(db::Executor& executor, qint64 clientId) override;
    QCoro::Task<void> softDelete(db::Executor& executor, qint64 entryId, QDateTime at) override;
    QCoro::Task<void> updateEntryFields(db::Executor& executor, qint64 entryId, Money amount, QString description,
                                        QDateTime occurredAt) override;
    QCoro::Task<QList<PaymentApplication>> listApplicationsForClient(db::Executor& executor, qint64 clientId) override;
    QCoro::Task<void> appendApplication(db::Executor& executor, PaymentApplication application) override;
    QCoro::Task<void> removeApplication(db::Executor& executor, qint64 feeEntryId, qint64 paymentEntryId) override;
    QCoro::Task<ClientAccount> loadClientAccount(db::Executor& executor, qint64 clientId) override;
    QCoro::Task<LedgerWindow> readWindow(db::Executor& executor, LedgerWindowQuery query) override;
    QCoro::Task<std::optional<MonthlyFee>> monthlyFeeOf(db::Executor& executor, qint64 assignmentId,
                                                        QString period) override;
    // The fees read and the accruals written set-based: one insert from a select, then the same
    // select read back.
    QCoro::Task<QList<MonthlyFee>> accrueMonthlyFees(db::Executor& executor, QList<qint64> clientIds, QString period,
                                                     qint64 sourceJobRunId) override;
    QCoro::Task<AccountFactsByClient> readAccountFacts(db::Executor& executor, AccountFactsQuery query) override;
};

} // namespace tallyra
