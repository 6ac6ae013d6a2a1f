/*
 * Declares the ledger store that works over a SQLite connection, with one coroutine for each read
 * or write. Those operations take the executor to run on, so a caller can join several of them in
 * its own transaction by passing the same handle to each. Results come back through the awaited
 * task, and the object's only state is its reference to the connection.
 */
#pragma once

#include "ledger/domain/ledger_repository.h"

namespace tallyra::db {
class DatabaseConnection;
}

namespace tallyra {

// The SQLite store of ledger_entry and payment_application. Maps rows to ledger values and back
// and decides nothing else. Reads map their rows on the database worker, in the same job as
// the statement.
class DriftLedgerRepository final : public LedgerRepository {
public:
    // Keeps a reference and no ownership, so the connection must outlive this object.
    explicit DriftLedgerRepository(db::DatabaseConnection& database) : m_database(database) {}

    db::Executor& executor() override;

    // The executor is taken by reference and has to stay alive until the task has finished.
    QCoro::Task<QList<LedgerEntry>> listByClientOn(db::Executor& executor, qint64 clientId) override;
    QCoro::Task<QList<LedgerEntry>> listByClientIncludingSoftDeletedOn(db::Executor& executor,
                                                                       qint64 clientId) override;
    // The list is taken by value, as entries and texts are below: a coroutine may go on after the
    // caller's statement has ended, when a reference to a temporary would dangle.
    QCoro::Task<EntriesByClient> listByClientIdsOn(db::Executor& executor, QList<qint64> clientIds) override;
    QCoro::Task<BalancesByClient> getBalancesByClientOn(db::Executor& executor) override;
    QCoro::Task<LedgerEntry> getEntryOn(db::Executor& executor, qint64 entryId) override;
    QCoro::Task<qint64> appendEntryOn(db::Executor& executor, LedgerEntry entry) override;
    QCoro::Task<std::optional<qint64>> appendEntryIfAbsentOn(db::Executor& executor, LedgerEntry entry) override;
    QCoro::Task<QList<LedgerEntry>> findFeeAccrualsForOn(db::Executor& executor, qint64 clientId, QString period,
                                                         qint64 serviceId) override;
    QCoro::Task<qint64> nextReceiptNumberForOn(db::Executor& executor, qint64 clientId) override;
    QCoro::Task<void> softDeleteOn(db::Executor& executor, qint64 entryId, QDateTime at) override;
    QCoro::Task<void> updateEntryFieldsOn(db::Executor& executor, qint64 entryId, Money amount, QString description,
                                          QDateTime occurredAt) override;
    QCoro::Task<QList<PaymentApplication>> listApplicationsForClientOn(db::Executor& executor,
                                                                       qint64 clientId) override;
    QCoro::Task<void> appendApplicationOn(db::Executor& executor, PaymentApplication application) override;
    QCoro::Task<void> removeApplicationOn(db::Executor& executor, qint64 feeEntryId, qint64 paymentEntryId) override;
    QCoro::Task<ClientAccount> loadClientAccountOn(db::Executor& executor, qint64 clientId) override;

private:
    db::DatabaseConnection& m_database;
};

} // namespace tallyra
