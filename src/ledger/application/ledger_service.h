#pragma once

#include "client/domain/assignment.h"
#include "client/domain/client.h"
#include "ledger/domain/accrue_result.h"
#include "ledger/domain/ledger_entry.h"
#include "ledger/domain/ledger_repository.h"
#include "ledger/domain/ledger_view.h"

#include <QCoro/QCoroTask>
#include <QHash>

#include <exception>
#include <map>
#include <memory>
#include <optional>

namespace tallyra::db {
class Executor;
}

namespace tallyra {

class Clock;
class ClientReader;
class LedgerRepository;
class ServiceCatalogReader;

// One assignment's accrual in a batch: its result, or why it was refused. A missing price, which a
// run may meet on thousands of rows, is the service's name alone; any other refusal is the error
// accrueFeeOn raises for it (made, never thrown).
struct AccrualOutcome {
    std::optional<AccrueResult> result;
    std::optional<QString> missingPriceOf;
    std::exception_ptr error;
};

// One assignment's accrual in a month's batch, with whose it is.
struct MonthlyAccrual {
    qint64 clientId = 0;
    qint64 assignmentId = 0;
    AccrualOutcome outcome;
};

// The only entry point for the rules of a client's current account. Keeps no state between
// calls and records no audit events.
//
// Every write runs in one transaction of the executor it is given (a savepoint when the caller
// already opened one), so a refusal or a failure half-way leaves the rows as they were, and
// two registrations for one client never read the same receipt number. The plain forms run on
// the database the service holds; the two ...On forms take the caller's executor, e.g. the
// handle of an automation run's transaction.
class LedgerService {
public:
    LedgerService(std::shared_ptr<LedgerRepository> ledger, std::shared_ptr<ClientReader> clients,
                  std::shared_ptr<ServiceCatalogReader> catalogue, std::shared_ptr<const Clock> clock,
                  db::Executor& database);
    ~LedgerService();

    // One assignment's fee for one month ("YYYY-MM"). Without a run id an existing accrual of
    // the client, service and period is refused (DuplicateFeeAccrualException); with one it is
    // skipped. InvalidPeriodException, StateError (assignment not active), MissingMasterFeeException.
    QCoro::Task<AccrueResult> accrueFee(qint64 assignmentId, QString period,
                                        std::optional<qint64> sourceJobRunId = std::nullopt);
    // The same inside a caller's transaction (an automation run); every read goes through it.
    QCoro::Task<AccrueResult> accrueFeeOn(db::Executor& executor, qint64 assignmentId, QString period,
                                          std::optional<qint64> sourceJobRunId = std::nullopt);
    // accrueFeeOn with the run id for the month's recurring assignments of many clients (an
    // automation run's audience, in its order): their fees worked out and written by the store in
    // one job. One outcome per assignment active on the month's first day, the clients' order kept
    // and each client's by service; one assignment's failure is its outcome alone. A read or write
    // that fails as a whole is raised.
    QCoro::Task<QList<MonthlyAccrual>> accrueMonthlyFeesOf(db::Executor& executor, QList<qint64> clientIds,
                                                           QString period, qint64 sourceJobRunId);

    // A fee entered by hand; the new entry's id.
    QCoro::Task<qint64> accrueManualFee(Money amount, qint64 clientId, QString description, QDateTime occurredAt,
                                        QString period);

    // A payment of `amountCents` on the day `date` ("YYYY-MM-DD") with the client's next receipt
    // number; the new entry's id.
    QCoro::Task<qint64> registerPayment(qint64 amountCents, qint64 clientId, QString description, QString date);
    // The same inside a caller's transaction.
    QCoro::Task<qint64> registerPaymentOn(db::Executor& executor, qint64 amountCents, qint64 clientId,
                                          QString description, QString date);

    // Imputes part of a payment to a fee accrual of the same client.
    QCoro::Task<void> applyPayment(qint64 amountCents, qint64 feeEntryId, qint64 paymentEntryId);
    // Imputes parts of one payment to several fees, in order, all or none: the first refusal
    // leaves every imputation of the call unrecorded.
    QCoro::Task<void> applyPayments(qint64 paymentEntryId, QList<FeeImputation> imputations);

    // The imputations that reverting the entry would remove.
    QCoro::Task<RevertCascadePreview> describeRevertCascade(qint64 entryId);

    // Removes the entry's imputations and appends its reversal; the reversal's id.
    QCoro::Task<qint64> revertEntry(qint64 entryId, QString reason);

    // Undoes a reversal by soft-deleting it; the imputations it removed stay removed.
    QCoro::Task<void> unrevertEntry(qint64 reversalEntryId);

    // Writes amount (signed as stored), description and instant of a live, unreverted entry.
    QCoro::Task<void> updateEntry(qint64 entryId, Money amount, QString description, QDateTime occurredAt);

    // Every entry of the client with its state and figures, and the balance of the live ones.
    QCoro::Task<LedgerView> getClientLedger(qint64 clientId);

    // Every client's balance; a client whose rows cannot be summed safely is listed as unreadable
    // (and logged) while the others still get theirs.
    QCoro::Task<BalancesByClient> getBalancesByClient();

private:
    QCoro::Task<AccrueResult> storeAccrualIn(db::Executor& tx, LedgerEntry entry);
    QCoro::Task<qint64> registerPaymentIn(db::Executor& tx, LedgerEntry payment);
    QCoro::Task<void> applyPaymentsIn(db::Executor& tx, qint64 paymentEntryId, QList<FeeImputation> imputations);
    QCoro::Task<qint64> revertEntryIn(db::Executor& tx, qint64 entryId, QString reason);
    QCoro::Task<void> unrevertEntryIn(db::Executor& tx, qint64 reversalEntryId);
    QCoro::Task<void> updateEntryIn(db::Executor& tx, qint64 entryId, Money amount, QString description,
                                    QDateTime occurredAt);
    QDateTime now() const;

    std::shared_ptr<LedgerRepository> m_ledger;
    std::shared_ptr<ClientReader> m_clients;
    std::shared_ptr<ServiceCatalogReader> m_catalogue;
    std::shared_ptr<const Clock> m_clock;
    db::Executor* m_database;
};

// Whether the text is a period "YYYY-MM" (shape only; the month is not range-tested).
bool isPeriodText(const QString& text);

// The figures of one client's account from its entries (soft-deleted included, in the store's
// order) and imputations: one pass to index, one to build the views.
LedgerView buildLedgerView(const QList<LedgerEntry>& entries, const QList<PaymentApplication>& applications);

} // namespace tallyra
