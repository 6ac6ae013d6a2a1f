/*
 * Applies the ledger's rules to fees, payments, imputations and reversals, and builds the views
 * that show them. A write checks its arguments first; most then open a transaction and hand over
 * to a method ending in In, which passes the transaction's handle to each repository call so that
 * its checks and its writes see the same rows. Fees are stored as positive amounts and payments as
 * negative ones, so a balance is the plain sum of the live entries. A reversal is an entry of its
 * own, and undoing it soft-deletes that entry. Imputations are separate rows pairing a payment
 * with a fee, and applied amounts are derived from them.
 */
#include "ledger/application/ledger_service.h"

#include "client/domain/client_repository.h"
#include "client/domain/errors.h"
#include "db/sqlite/executor.h"
#include "db/sqlite/storage_failure.h"
#include "ledger/domain/ledger_errors.h"
#include "ledger/domain/ledger_repository.h"
#include "ledger/domain/ledger_rules.h"
#include "ledger/domain/monthly_fee.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "service_catalog/domain/service_catalog_exceptions.h"
#include "service_catalog/domain/service_catalog_repository.h"
#include "shared/domain/amount_range.h"
#include "shared/application/window_turns.h"
#include "shared/domain/date_functions.h"
#include "shared/logging/logger.h"

#include <QHash>

namespace tallyra {

namespace {

// An application carries two entry ids, so an entry can be named from either side: as the payment
// or as the fee.
bool namesEntry(const PaymentApplication& application, qint64 entryId)
{
    return application.paymentEntryId == entryId || application.feeEntryId == entryId;
}

// Lets callers skip reading a client's applications for an entry of another type, such as a
// reversal.
bool takesImputations(const LedgerEntry& entry)
{
    return entry.type == EntryType::payment || entry.type == EntryType::feeAccrual;
}

// What refuses a month's fee of an assignment, in the order a user meets it: not active on the
// month's first day, no client, no price (no service where one is needed), an amount beyond the
// ledger's bound (a price or custom amount stored before the bound existed).
// Made, not thrown: a batch tells each refused row without unwinding for it.
std::exception_ptr accrualRefusal(const MonthlyFee& fee, const QString& period)
{
    // The order also guards the dereferences below: categoriaId and serviceName are read only
    // after the tests that they are set. Moving the price test up would break that.
    if (!fee.activeOnFirstDay)
        return std::make_exception_ptr(
            StateError(QStringLiteral("assignment %1 is not active on %2").arg(fee.assignmentId).arg(period)));
    // The fee row comes without a categoriaId when its client was not found, which is why its
    // absence is reported as a missing client.
    if (!fee.categoriaId)
        return std::make_exception_ptr(ClientNotFoundException(fee.clientId));
    if (!fee.cents) {
        if (!fee.serviceName)
            return std::make_exception_ptr(ServiceNotFoundException(fee.serviceId));
        return std::make_exception_ptr(MissingMasterFeeException(*fee.serviceName, period, fee.serviceId,
                                                                 fee.clientId, *fee.categoriaId, fee.subcategoriaId));
    }
    // Tested last because it needs an amount. A null result means the fee may be accrued.
    if (!isAmountInRange(*fee.cents))
        return std::make_exception_ptr(AmountOutOfRangeException(*fee.cents));
    return nullptr;
}

// The throwing form, for the accrual of a single assignment. It shares accrualRefusal with the
// monthly batch, so both refuse on the same grounds.
void requireAccruable(const MonthlyFee& fee, const QString& period)
{
    if (const std::exception_ptr refusal = accrualRefusal(fee, period))
        std::rethrow_exception(refusal);
}

// The one refusal a run meets by the thousand (a service not priced for a categoría): the rows
// that accrualRefusal would refuse with MissingMasterFeeException.
bool lacksPrice(const MonthlyFee& fee)
{
    // Has to follow the conditions and order of accrualRefusal. If a new test is put ahead of the
    // price there, it belongs here too, or the batch would report a missing price for a row that
    // is refused for another reason.
    return fee.activeOnFirstDay && fee.categoriaId && !fee.cents && fee.serviceName;
}

} // namespace

// Checks the shape only: seven characters, a hyphen at index 4 and ASCII digits elsewhere.
// "2024-03" passes, "2024-3" fails on its size and "2024/03" on the hyphen. Callers append "-01"
// to get the month's first day, so they call this first.
bool isPeriodText(const QString& text)
{
    if (text.size() != 7 || text.at(4) != u'-')
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == 4)
            continue;
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

namespace {

// Takes the entries over: a client's whole account is read on every reload, so its entries
// are moved into the views rather than copied.
LedgerView buildLedgerViewFrom(QList<LedgerEntry> entries, const QList<PaymentApplication>& applications)
{
    // Built from the full list before the loop starts moving entries out of it. Reversal state and
    // applied amounts depend on other rows of the account, so they cannot be worked out from one
    // entry alone.
    const LedgerIndex index(entries, applications);
    LedgerView view;
    view.entries.reserve(entries.size());
    Money live(0);
    for (LedgerEntry& entry : entries) {
        LedgerEntryView row;
        row.isReverted = index.isReverted(entry.id);
        row.state = index.stateOf(entry);
        if (entry.type == EntryType::feeAccrual) {
            const Money applied = index.appliedToFee(entry.id);
            row.appliedToFee = applied;
            // What is left to pay, never below zero: a fee of 10000 with 4000 applied leaves 6000,
            // and one with 12000 applied leaves 0.
            row.outstanding = Money(qMax<qint64>(0, (entry.amount - applied).cents()));
        } else if (entry.type == EntryType::payment) {
            const Money applied = index.appliedFromPayment(entry.id);
            row.appliedFromPayment = applied;
            // Payments are negative, so the sign is turned before subtracting: -5000 with 2000
            // applied leaves 3000 unapplied.
            row.unapplied = Money(qMax<qint64>(0, (-entry.amount - applied).cents()));
        }
        // Must come before the move below, which empties entry. The test is isLive alone, so a
        // live entry that has been reverted still adds its amount.
        if (entry.isLive())
            live = live + entry.amount;
        row.entry = std::move(entry);
        view.entries.push_back(std::move(row));
    }
    view.balance = live;
    return view;
}

} // namespace

LedgerView buildLedgerView(const QList<LedgerEntry>& entries, const QList<PaymentApplication>& applications)
{
    // The by-value parameter takes a copy of the list. QList detaches before the builder moves
    // entries out, so the caller's entries stay intact.
    return buildLedgerViewFrom(entries, applications);
}

LedgerService::LedgerService(std::shared_ptr<LedgerRepository> ledger, std::shared_ptr<ClientReader> clients,
                             std::shared_ptr<ServiceCatalogReader> catalogue, std::shared_ptr<const Clock> clock,
                             db::Executor& database)
    : m_ledger(std::move(ledger)), m_clients(std::move(clients)), m_catalogue(std::move(catalogue)),
      m_clock(std::move(clock)), m_database(&database)
{
}

LedgerService::~LedgerService() = default;

QDateTime LedgerService::now() const
{
    return m_clock->nowUtc().toUTC();
}

// --- accrual of an assignment ------------------------------------------------------------------

QCoro::Task<AccrueResult> LedgerService::accrueFee(qint64 assignmentId, QString period,
                                                   std::optional<qint64> sourceJobRunId)
{
    return accrueFeeOn(*m_database, assignmentId, std::move(period), sourceJobRunId);
}

QCoro::Task<AccrueResult> LedgerService::accrueFeeOn(db::Executor& executor, qint64 assignmentId, QString period,
                                                     std::optional<qint64> sourceJobRunId)
{
    // Checked before the text is turned into a date: "2024-03" becomes the day 2024-03-01, which
    // dates the fee.
    if (!isPeriodText(period))
        throw InvalidPeriodException(period);
    const QDateTime day = parseDateOnly(period + QStringLiteral("-01"));

    auto read = m_ledger->monthlyFeeOf(executor, assignmentId, period);
    const std::optional<MonthlyFee> fee = co_await std::move(read);
    // No row means that there is no such assignment. A row that exists but cannot be charged is
    // refused by requireAccruable with a more precise reason.
    if (!fee)
        throw AssignmentNotFoundException(assignmentId);
    requireAccruable(*fee, period);
    const LedgerEntry entry = monthlyFeeEntry(*fee, period, day, sourceJobRunId);

    // The lambda owns a copy of the entry, and storeAccrualIn takes it by value, so the coroutine
    // keeps its own entry across its suspensions.
    auto task = db::inTransaction(executor, [this, entry](db::Executor& tx) {
        return storeAccrualIn(tx, entry);
    });
    co_return co_await std::move(task);
}

QCoro::Task<QList<MonthlyAccrual>> LedgerService::accrueMonthlyFeesOf(db::Executor& executor,
                                                                      QList<qint64> clientIds, QString period,
                                                                      qint64 sourceJobRunId)
{
    if (!isPeriodText(period))
        throw InvalidPeriodException(period);
    // The repository does the writing for all the clients in this one call. The loop below writes
    // nothing: it only turns each returned row into an outcome.
    auto accrue = m_ledger->accrueMonthlyFees(executor, std::move(clientIds), period, sourceJobRunId);
    const QList<MonthlyFee> fees = co_await std::move(accrue);
    QList<MonthlyAccrual> accruals;
    accruals.reserve(fees.size());
    // Thousands of rows on the window's thread: it gets its turns between slices.
    WindowTurns turns;
    for (const MonthlyFee& fee : fees) {
        if (turns.due()) {
            auto turn = WindowTurns::turn();
            co_await std::move(turn);
        }
        MonthlyAccrual& accrual = accruals.emplace_back(MonthlyAccrual{fee.clientId, fee.assignmentId, {}});
        // The order decides what is reported when several things hold: a missing price, another
        // refusal, a failed write, then the result. Testing lacksPrice first spares building an
        // exception for that case. A row with no error and no writtenId counts as skipped.
        if (lacksPrice(fee))
            accrual.outcome.missingPriceOf = *fee.serviceName;
        else if (std::exception_ptr refusal = accrualRefusal(fee, period))
            accrual.outcome.error = std::move(refusal);
        else if (fee.writeError)
            accrual.outcome.error = fee.writeError;
        else
            accrual.outcome.result = fee.writtenId ? AccrueResult::created(*fee.writtenId) : AccrueResult::skipped();
    }
    co_return accruals;
}

QCoro::Task<AccrueResult> LedgerService::storeAccrualIn(db::Executor& tx, LedgerEntry entry)
{
    // The source run decides how a duplicate is met: a run gets skipped as an ordinary result,
    // while an accrual made without one gets an exception describing the fee already there.
    if (entry.sourceJobRunId) {
        // An automation run skips a period already taken, whatever the state of that accrual.
        const std::optional<qint64> id = co_await m_ledger->appendEntryIfAbsent(tx, entry);
        co_return id ? AccrueResult::created(*id) : AccrueResult::skipped();
    }
    // Reads serviceId without testing it, so an entry passed here must have one. The search runs
    // on the same transaction as the insert below.
    const QList<LedgerEntry> existing =
        co_await m_ledger->findFeeAccrualsFor(tx, entry.clientId, entry.period, *entry.serviceId);
    if (!existing.isEmpty()) {
        const LedgerEntry& first = existing.front();
        // The whole account is loaded only once a duplicate is found, because the state of the
        // existing fee depends on its reversals and applications.
        const ClientAccount account = co_await m_ledger->loadClientAccount(tx, entry.clientId);
        const LedgerIndex index(account.entries, account.applications);
        throw DuplicateFeeAccrualException(first.id, entry.clientId, *entry.serviceId, entry.period,
                                           index.stateOf(first), first.occurredAt);
    }
    const qint64 id = co_await m_ledger->appendEntry(tx, entry);
    co_return AccrueResult::created(id);
}

// --- manual fee ----------------------------------------------------------------------------------


QCoro::Task<qint64> LedgerService::accrueManualFee(Money amount, qint64 clientId, QString description,
                                                   QDateTime occurredAt, QString period)
{
    // Tested ahead of the range, so zero and negative amounts get their own exception instead of
    // the range error.
    if (amount.cents() < 1)
        throw InvalidLedgerAmountException();
    requireAmountInRange(amount.cents());
    const QString trimmed = description.trimmed();
    if (trimmed.isEmpty())
        throw EmptyDescriptionException();
    if (!isPeriodText(period))
        throw InvalidPeriodException(period);
    // Read for the categoría, which is copied into the entry: the fee keeps the one the client had
    // when it was accrued.
    const Client client = co_await m_clients->getClient(*m_database, clientId);

    // serviceId stays unset, and the entry does not pass through storeAccrualIn, so no search for
    // an existing fee of the same period is made here. Two manual fees for one client and month
    // are both sent to be stored.
    LedgerEntry entry;
    entry.clientId = clientId;
    entry.type = EntryType::feeAccrual;
    entry.amount = amount;
    entry.description = trimmed;
    entry.occurredAt = occurredAt;
    entry.period = period;
    entry.metadata = QString::fromUtf16(kManualFeeMetadata);
    entry.categoriaIdAtTime = client.categoriaId();
    // One statement: atomic on its own.
    const qint64 id = co_await m_ledger->appendEntry(*m_database, entry);
    co_return id;
}

// --- payment -------------------------------------------------------------------------------------

QCoro::Task<qint64> LedgerService::registerPayment(qint64 amountCents, qint64 clientId, QString description,
                                                   QString date)
{
    return registerPaymentOn(*m_database, amountCents, clientId, std::move(description), std::move(date));
}

QCoro::Task<qint64> LedgerService::registerPaymentOn(db::Executor& executor, qint64 amountCents, qint64 clientId,
                                                     QString description, QString date)
{
    if (amountCents < 1)
        throw InvalidLedgerAmountException();
    requireAmountInRange(amountCents);
    LedgerEntry payment;
    payment.clientId = clientId;
    payment.type = EntryType::payment;
    // The caller gives a positive amount and the entry holds its negative: 150000 is stored as
    // -150000 and lowers the balance by that much.
    payment.amount = -Money(amountCents);
    payment.description = description;
    payment.occurredAt = parseDateOnly(date);

    auto task = db::inTransaction(executor, [this, payment](db::Executor& tx) {
        return registerPaymentIn(tx, payment);
    });
    co_return co_await std::move(task);
}

// The payment is taken by value because its receipt number is filled in here, once the transaction
// is open. The number is counted per client.
QCoro::Task<qint64> LedgerService::registerPaymentIn(db::Executor& tx, LedgerEntry payment)
{
    // Number and insert share the transaction: a second registration waits for this one.
    payment.receiptNumber = co_await m_ledger->nextReceiptNumberFor(tx, payment.clientId);
    const qint64 id = co_await m_ledger->appendEntry(tx, payment);
    co_return id;
}

// --- imputation ----------------------------------------------------------------------------------


QCoro::Task<void> LedgerService::applyPayment(qint64 amountCents, qint64 feeEntryId, qint64 paymentEntryId)
{
    auto task = applyPayments(paymentEntryId, {FeeImputation{feeEntryId, amountCents}});
    co_await std::move(task);
}

QCoro::Task<void> LedgerService::applyPayments(qint64 paymentEntryId, QList<FeeImputation> imputations)
{
    // The whole list is checked before the transaction opens, so one amount out of range stops the
    // others from being recorded too.
    for (const FeeImputation& imputation : std::as_const(imputations))
        requireAmountInRange(imputation.cents);
    auto task = db::inTransaction(*m_database, [this, paymentEntryId, imputations](db::Executor& tx) {
        return applyPaymentsIn(tx, paymentEntryId, imputations);
    });
    co_await std::move(task);
}

QCoro::Task<void> LedgerService::applyPaymentsIn(db::Executor& tx, qint64 paymentEntryId,
                                                 QList<FeeImputation> imputations)
{
    // Reads and inserts share the transaction, so two imputations cannot both pass the balance
    // tests; the client's rows are read once and each recorded imputation counts for the next.
    const LedgerEntry payment = co_await m_ledger->getEntry(tx, paymentEntryId);
    // The reverted ids come from this one list, which covers both sides only when the fee belongs
    // to the payment's client. The fee itself is read by id below.
    const QList<LedgerEntry> live = co_await m_ledger->listByClient(tx, payment.clientId);
    const QSet<qint64> reverted = entriesReverting(live);
    QList<PaymentApplication> applications = co_await m_ledger->listApplicationsForClient(tx, payment.clientId);
    for (const FeeImputation& imputation : std::as_const(imputations)) {
        const LedgerEntry fee = co_await m_ledger->getEntry(tx, imputation.feeEntryId);
        if (reverted.contains(fee.id))
            throw FeeReversedException(fee.id);
        // Sits inside the loop, so an empty list of imputations completes without testing the
        // payment.
        if (reverted.contains(payment.id))
            throw PaymentReversedException(payment.id);
        const Money amount(imputation.cents);
        // The applied totals are summed again from the local list on each pass, for the fee and
        // for the payment separately.
        validateApplication(amount, appliedToFee(fee.id, applications), appliedFromPayment(payment.id, applications),
                            fee, payment);
        const PaymentApplication application{payment.id, fee.id, amount};
        co_await m_ledger->appendApplication(tx, application);
        // Keeps the local list in step with what was just written. With 6000 and then 5000 taken
        // from one payment, the second pass sees 6000 already applied; without this line it would
        // see the figure from before the call.
        applications.push_back(application);
    }
}

// --- reversal ------------------------------------------------------------------------------------


QCoro::Task<RevertCascadePreview> LedgerService::describeRevertCascade(qint64 entryId)
{
    // These reads use the database directly, with no transaction around them, so the preview can
    // be out of date by the time of the reversal. revertEntryIn reads the applications again and
    // does not rely on it.
    const LedgerEntry entry = co_await m_ledger->getEntry(*m_database, entryId);
    if (entry.type == EntryType::reversal)
        throw CannotRevertReverseException();
    RevertCascadePreview preview;
    if (!takesImputations(entry))
        co_return preview;
    const QList<PaymentApplication> applications =
        co_await m_ledger->listApplicationsForClient(*m_database, entry.clientId);
    // Gathered first so that the client's entries, needed only for their descriptions, are not
    // read when no application is affected.
    QList<PaymentApplication> named;
    for (const PaymentApplication& application : applications) {
        if (namesEntry(application, entryId))
            named.push_back(application);
    }
    if (named.isEmpty())
        co_return preview;
    const QList<LedgerEntry> live = co_await m_ledger->listByClient(*m_database, entry.clientId);
    QHash<qint64, QString> descriptions;
    descriptions.reserve(live.size());
    for (const LedgerEntry& other : live)
        descriptions.insert(other.id, other.description);
    for (const PaymentApplication& application : named) {
        // The other end of the pair: for a payment it is the fee, for a fee it is the payment.
        const qint64 otherId =
            application.paymentEntryId == entryId ? application.feeEntryId : application.paymentEntryId;
        const auto found = descriptions.constFind(otherId);
        // An entry missing from the client's list is shown by its id, for instance "#42".
        const QString label = found != descriptions.constEnd() ? *found : QStringLiteral("#%1").arg(otherId);
        preview.applications.push_back(ApplicationDescriptor{application.amount, label});
    }
    co_return preview;
}


QCoro::Task<qint64> LedgerService::revertEntry(qint64 entryId, QString reason)
{
    auto task = db::inTransaction(*m_database, [this, entryId, reason](db::Executor& tx) {
        return revertEntryIn(tx, entryId, reason);
    });
    co_return co_await std::move(task);
}

QCoro::Task<qint64> LedgerService::revertEntryIn(db::Executor& tx, qint64 entryId, QString reason)
{
    const LedgerEntry entry = co_await m_ledger->getEntry(tx, entryId);
    const QList<LedgerEntry> live = co_await m_ledger->listByClient(tx, entry.clientId);
    // Only reversals still in the client's list count. One undone by unrevertEntry is
    // soft-deleted, so its entry can be reverted again.
    const bool alreadyReverted = entriesReverting(live).contains(entryId);
    // Refusals come from here, before anything is written.
    // Dated by the studio's day it is made on; the moment stays in created_at.
    const LedgerEntry reversal = buildReversal(alreadyReverted, studioDayValueOf(now()), entry, reason);
    if (takesImputations(entry)) {
        const QList<PaymentApplication> applications =
            co_await m_ledger->listApplicationsForClient(tx, entry.clientId);
        // Removing the applications gives the amounts back to the other side: a payment of 5000
        // with 2000 applied to a reverted fee has all 5000 to impute again. unrevertEntryIn does
        // not put them back, so they have to be imputed anew.
        for (const PaymentApplication& application : applications) {
            if (namesEntry(application, entryId))
                co_await m_ledger->removeApplication(tx, application.feeEntryId, application.paymentEntryId);
        }
    }
    const qint64 id = co_await m_ledger->appendEntry(tx, reversal);
    co_return id;
}


QCoro::Task<void> LedgerService::unrevertEntry(qint64 reversalEntryId)
{
    auto task = db::inTransaction(*m_database, [this, reversalEntryId](db::Executor& tx) {
        return unrevertEntryIn(tx, reversalEntryId);
    });
    co_await std::move(task);
}

QCoro::Task<void> LedgerService::unrevertEntryIn(db::Executor& tx, qint64 reversalEntryId)
{
    const LedgerEntry entry = co_await m_ledger->getEntry(tx, reversalEntryId);
    if (entry.type != EntryType::reversal)
        throw NotAReversalException(reversalEntryId);
    // A reversal already deleted is left as it is and the call succeeds, so repeating it does no
    // harm and keeps the first deletion time.
    if (entry.isLive())
        co_await m_ledger->softDelete(tx, reversalEntryId, now());
}

// --- edit ----------------------------------------------------------------------------------------


QCoro::Task<void> LedgerService::updateEntry(qint64 entryId, Money amount, QString description, QDateTime occurredAt)
{
    // Only the amount's range can be judged here. The remaining refusals depend on stored rows and
    // are made inside the transaction.
    requireAmountInRange(amount.cents());
    auto task = db::inTransaction(*m_database, [this, entryId, amount, description, occurredAt](db::Executor& tx) {
        return updateEntryIn(tx, entryId, amount, description, occurredAt);
    });
    co_await std::move(task);
}

QCoro::Task<void> LedgerService::updateEntryIn(db::Executor& tx, qint64 entryId, Money amount, QString description,
                                               QDateTime occurredAt)
{
    const LedgerEntry entry = co_await m_ledger->getEntry(tx, entryId);
    if (entry.type == EntryType::reversal)
        throw CannotEditReversalException(entryId);
    // getEntry can return a deleted entry, so membership of the client's list is what shows that
    // this one is still live. The same list then gives the reverted ids.
    const QList<LedgerEntry> live = co_await m_ledger->listByClient(tx, entry.clientId);
    const bool isLive =
        std::any_of(live.cbegin(), live.cend(), [entryId](const LedgerEntry& other) { return other.id == entryId; });
    if (!isLive)
        throw CannotEditDeletedEntryException(entryId);
    if (entriesReverting(live).contains(entryId))
        throw CannotEditRevertedEntryException(entryId);
    if (takesImputations(entry)) {
        const QList<PaymentApplication> applications =
            co_await m_ledger->listApplicationsForClient(tx, entry.clientId);
        if (entry.type == EntryType::feeAccrual) {
            const qint64 applied = appliedToFee(entryId, applications).cents();
            // A fee may be lowered to what is applied to it but not below: with 4000 applied, 4000
            // is accepted and 3999 refused.
            if (amount.cents() < applied)
                throw FeeAmountBelowAppliedException(entryId, amount.cents(), applied);
        } else {
            const qint64 applied = appliedFromPayment(entryId, applications).cents();
            // One applied cent is enough to refuse. The new amount is not compared, so a change of
            // description or date alone is refused as well.
            if (applied >= 1)
                throw PaymentAmountEditBlockedException(entryId, applied);
        }
    }
    co_await m_ledger->updateEntryFields(tx, entryId, amount, description, occurredAt);
}

// --- reads ---------------------------------------------------------------------------------------


QCoro::Task<LedgerView> LedgerService::getClientLedger(qint64 clientId)
{
    // Entries and applications come from a single call. The entries are moved on into the view, so
    // account.entries must not be used afterwards.
    ClientAccount account = co_await m_ledger->loadClientAccount(*m_database, clientId);
    co_return buildLedgerViewFrom(std::move(account.entries), account.applications);
}

QCoro::Task<BalancesByClient> LedgerService::getBalancesByClient()
{
    QCoro::Task<BalancesByClient> read = m_ledger->getBalancesByClient(*m_database);
    BalancesByClient balances = co_await std::move(read);
    // Unreadable clients are logged and stay listed in the result, so one bad account does not
    // hide the balances of the others. ConsolidatedBalanceService::balancesOf, in contrast, throws
    // when it needs such a client.
    for (const qint64 clientId : balances.unreadable) {
        Logger::get(QStringLiteral("tallyra.ledger"))
            .warning(QStringLiteral("client #%1: live entries that cannot be summed (an amount outside the accepted "
                                    "range or not whole cents); its balance is shown as unreadable")
                         .arg(clientId));
    }
    co_return balances;
}

} // namespace tallyra
