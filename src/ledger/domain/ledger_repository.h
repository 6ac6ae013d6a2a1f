#pragma once

#include "ledger/domain/ledger_entry.h"
#include "ledger/domain/monthly_fee.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tallyra::db {
class Executor;
}

namespace tallyra {

// Live entries grouped by client, the clients in order of first appearance.
using EntriesByClient = std::vector<std::pair<qint64, QList<LedgerEntry>>>;

// The balance of every client with live entries. A client whose entries cannot be summed safely
// (an amount outside the accepted range or not a whole number of cents, e.g. a row written by an
// older version) is listed in `unreadable` instead, so one bad row never hides the others.
struct BalancesByClient {
    std::map<qint64, Money> balances;
    std::set<qint64> unreadable;

    bool operator==(const BalancesByClient&) const = default;
};

// A client's whole account as one read: every entry (soft-deleted included) by occurredAt then
// id, and the imputations whose payment belongs to the client.
struct ClientAccount {
    QList<LedgerEntry> entries;
    QList<PaymentApplication> applications;
};

// What a statement reads of one or more accounts: the entries dated from `from` to the cut-off
// `to` (either end open when absent), and what lies before `from` only as a sum.
struct LedgerWindowQuery {
    QList<qint64> clientIds;
    std::optional<QDateTime> from;
    std::optional<QDateTime> to; // included
    bool withSoftDeleted = false; // list soft-deleted entries too (they count for nothing)
    bool withApplications = false;
};

struct LedgerWindow {
    // The live entries dated before `from`, summed by the database; 0 without `from`.
    Money openingBalance{0};
    // By occurredAt then id.
    QList<LedgerEntry> entries;
    // The entries that live entries dated before `from` revert (a reversal may be dated before
    // what it reverts when that was dated ahead).
    QSet<qint64> revertedBeforeStart;
    // With `withApplications`: the imputations whose fee or payment is one of `entries`.
    QList<PaymentApplication> applications;
};

// The facts a message can name of an account, read for many accounts at once.
enum class AccountFact {
    balance,     // the sum of the live entries
    lastPayment, // the day of the latest live payment that no live entry reverts
    nextDue,     // the day of the earliest live charge (1 cent or more) dated after `today`
};

struct AccountFactsQuery {
    // The accounts asked for, each covering its own entries and those of its linked accounts.
    QList<qint64> clientIds;
    QHash<qint64, QList<qint64>> linkedTo;
    QList<AccountFact> facts;
    // The studio's day the next charge is judged against.
    QDate today;
};

struct AccountFacts {
    Money balance{0};
    std::optional<QDate> lastPayment; // ledger dates are days: the UTC day of the stored instant
    std::optional<QDate> nextDue;

    bool operator==(const AccountFacts&) const = default;
};

// The facts of an account's entries (those of its linked accounts included) as of the studio's
// `today`; soft-deleted entries count for nothing. None when the balance leaves 64 bits.
std::optional<AccountFacts> accountFactsOf(const QList<LedgerEntry>& entries, const QDate& today);

// Every account asked for, apart from those with a live entry that cannot be read (an amount that is
// not whole cents inside the accepted range, a date that is no date, a kind this version does not
// know), which are listed as unreadable instead; an account without entries has the defaults.
struct AccountFactsByClient {
    QHash<qint64, AccountFacts> facts;
    QSet<qint64> unreadable;
};

// The store of ledger entries and imputations. Written only by the ledger service; other areas
// read through it. Every operation takes the executor to run on: the database, or the handle of
// a transaction the caller opened.
class LedgerRepository {
public:
    virtual ~LedgerRepository() = default;

    // Live entries of the client, by occurredAt then id.
    virtual QCoro::Task<QList<LedgerEntry>> listByClient(db::Executor& executor, qint64 clientId) = 0;
    virtual QCoro::Task<QList<LedgerEntry>> listByClientIncludingSoftDeleted(db::Executor& executor,
                                                                             qint64 clientId) = 0;
    // Live entries of the given clients; an empty list runs no statement.
    virtual QCoro::Task<EntriesByClient> listByClientIds(db::Executor& executor, QList<qint64> clientIds) = 0;
    // Sum of the live entries per client; clients without live entries are in neither part.
    virtual QCoro::Task<BalancesByClient> getBalancesByClient(db::Executor& executor) = 0;
    // Throws EntryNotFoundException.
    virtual QCoro::Task<LedgerEntry> getEntry(db::Executor& executor, qint64 entryId) = 0;
    virtual QCoro::Task<qint64> appendEntry(db::Executor& executor, LedgerEntry entry) = 0;
    // Nothing when the one-accrual-per-period rule already holds the client, service and period;
    // any other constraint failure is an error.
    virtual QCoro::Task<std::optional<qint64>> appendEntryIfAbsent(db::Executor& executor, LedgerEntry entry) = 0;
    // Fee accruals of the client, period and service, reverted and soft-deleted ones included.
    virtual QCoro::Task<QList<LedgerEntry>> findFeeAccrualsFor(db::Executor& executor, qint64 clientId,
                                                               QString period, qint64 serviceId) = 0;
    // The highest receipt number among the client's live payments, plus one.
    virtual QCoro::Task<qint64> nextReceiptNumberFor(db::Executor& executor, qint64 clientId) = 0;
    virtual QCoro::Task<void> softDelete(db::Executor& executor, qint64 entryId, QDateTime at) = 0;
    virtual QCoro::Task<void> updateEntryFields(db::Executor& executor, qint64 entryId, Money amount,
                                                QString description, QDateTime occurredAt) = 0;
    // Imputations whose payment belongs to the client (also of soft-deleted payments).
    virtual QCoro::Task<QList<PaymentApplication>> listApplicationsForClient(db::Executor& executor,
                                                                             qint64 clientId) = 0;
    // Throws InvalidApplicationAmountException below 1 cent.
    virtual QCoro::Task<void> appendApplication(db::Executor& executor, PaymentApplication application) = 0;
    virtual QCoro::Task<void> removeApplication(db::Executor& executor, qint64 feeEntryId, qint64 paymentEntryId) = 0;
    // Entries and imputations of the client in one job on the database worker.
    virtual QCoro::Task<ClientAccount> loadClientAccount(db::Executor& executor, qint64 clientId) = 0;
    // One job on the database worker, so the sum and the lines see the same moment; an empty list
    // of clients runs no statement. Throws db::RowMappingException when a live entry before `from`
    // holds an amount that is not whole cents inside the accepted range, and
    // AmountOutOfRangeException when their sum is beyond what the ledger can add up exactly.
    virtual QCoro::Task<LedgerWindow> readWindow(db::Executor& executor, LedgerWindowQuery query) = 0;
    // The fee of one assignment for the month `period` ("YYYY-MM"), whatever its mode and dates;
    // nothing when there is no such assignment.
    virtual QCoro::Task<std::optional<MonthlyFee>> monthlyFeeOf(db::Executor& executor, qint64 assignmentId,
                                                                QString period) = 0;
    // Every recurring assignment of the given clients active on the first day of `period`, in the
    // clients' order and then by service and assignment, with its fee; as one job, the ones priced
    // within the accepted range and whose service exists are written as accruals of the run
    // (monthlyFeeEntry) unless the one-accrual-per-period rule already holds them, the first of
    // two for one service winning. Another refusal fails its row alone.
    virtual QCoro::Task<QList<MonthlyFee>> accrueMonthlyFees(db::Executor& executor, QList<qint64> clientIds,
                                                             QString period, qint64 sourceJobRunId) = 0;
    // The asked facts of every account of the query, all of them from one statement over their
    // entries (grouped by account), in one job on the worker; an account with a row the program
    // would not have written, or whose latest payment was reverted, is read again row by row. An
    // empty list of accounts or of facts runs no statement. Only the facts asked for are filled in.
    virtual QCoro::Task<AccountFactsByClient> readAccountFacts(db::Executor& executor, AccountFactsQuery query) = 0;
};

} // namespace tallyra
