/*
 * Works out what a client's entries and imputations amount to: sums, the state of each entry, the
 * reversal of an entry and whether an imputation is allowed. Charges are positive cents and
 * payments negative, so every comparison of a payment with what was imputed from it first drops
 * the sign. The free functions scan the lists on each call, while LedgerIndex walks them once in
 * its constructor and then answers from hashes. Both routes to a state end in stateByImputations,
 * so a change to the earlier checks must be made in both. Nothing is stored here: a refused
 * reversal or imputation is thrown, a built reversal is handed back.
 */
#include "ledger/domain/ledger_rules.h"

#include "ledger/domain/ledger_errors.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

namespace tallyra {

namespace {

// A payment of -5000 gives 5000, so that it can be compared with imputed cents, which are
// positive.
qint64 magnitude(Money amount)
{
    return amount.cents() < 0 ? -amount.cents() : amount.cents();
}

// The id on the candidate is optional: one that reverts nothing compares unequal to any id.
bool isLiveReversalOf(const LedgerEntry& candidate, qint64 entryId)
{
    return candidate.type == EntryType::reversal && candidate.revertsEntryId == entryId && candidate.isLive();
}

// Rules 4 to 7 of the state: by the cents imputed on either side of the entry.
LedgerEntryState stateByImputations(const LedgerEntry& entry, qint64 applied)
{
    // Other kinds of entry stay active even when an imputation names them.
    if (entry.type != EntryType::payment && entry.type != EntryType::feeAccrual)
        return LedgerEntryState::active;
    const qint64 size = magnitude(entry.amount);
    // Without `size > 0` an entry of 0 cents would count as fully imputed with nothing applied,
    // since 0 >= 0. For a fee of 10000: 10000 applied is full, 4000 is partial, 0 leaves it
    // active.
    if (applied >= size && size > 0)
        return LedgerEntryState::imputedFull;
    if (applied > 0)
        return LedgerEntryState::imputedPartial;
    return LedgerEntryState::active;
}

} // namespace

// Soft-deleted entries are not skipped here, so they must be left out beforehand. A fee of 10000
// and a payment of -4000 give 6000 still owed; an empty list gives 0.
Money balance(const QList<LedgerEntry>& entries)
{
    Money sum(0);
    for (const LedgerEntry& entry : entries)
        sum = sum + entry.amount;
    return sum;
}

Money appliedFromPayment(qint64 paymentEntryId, const QList<PaymentApplication>& applications)
{
    Money sum(0);
    for (const PaymentApplication& application : applications) {
        if (application.paymentEntryId == paymentEntryId)
            sum = sum + application.amount;
    }
    return sum;
}

Money appliedToFee(qint64 feeEntryId, const QList<PaymentApplication>& applications)
{
    Money sum(0);
    for (const PaymentApplication& application : applications) {
        if (application.feeEntryId == feeEntryId)
            sum = sum + application.amount;
    }
    return sum;
}

// Looks only at liveness and the id, not at the type, so it can hold more ids than the reversals
// that stateOf accepts.
QSet<qint64> entriesReverting(const QList<LedgerEntry>& entries)
{
    QSet<qint64> ids;
    for (const LedgerEntry& entry : entries) {
        if (entry.isLive() && entry.revertsEntryId)
            ids.insert(*entry.revertsEntryId);
    }
    return ids;
}

LedgerEntryState stateOf(const LedgerEntry& entry, const QList<LedgerEntry>& entries,
                         const QList<PaymentApplication>& applications)
{
    // The order of the checks decides the answer: deletion hides everything else, and a reversal
    // wins over imputations that are still stored for the entry.
    if (!entry.isLive())
        return LedgerEntryState::deletedHistorical;
    if (entry.type == EntryType::reversal)
        return LedgerEntryState::active;
    for (const LedgerEntry& other : entries) {
        if (isLiveReversalOf(other, entry.id))
            return LedgerEntryState::reverted;
    }
    qint64 applied = 0;
    for (const PaymentApplication& application : applications) {
        // One test with `||` adds an imputation once even when it names this entry on both sides;
        // LedgerIndex keeps to the same count.
        if (application.paymentEntryId == entry.id || application.feeEntryId == entry.id)
            applied += application.amount.cents();
    }
    return stateByImputations(entry, applied);
}

// The caller says whether the entry is already reverted, as this function sees no other entries.
LedgerEntry buildReversal(bool alreadyReverted, const QDateTime& day, const LedgerEntry& entry, const QString& reason)
{
    if (entry.type == EntryType::reversal)
        throw CannotRevertReverseException();
    if (alreadyReverted)
        throw EntryAlreadyRevertedException(entry.id);
    // Trimming serves only this check: the reason goes into the description exactly as given.
    if (reason.trimmed().isEmpty())
        throw ReversalReasonRequiredException();

    LedgerEntry reversal;
    reversal.clientId = entry.clientId;
    reversal.type = EntryType::reversal;
    // The opposite amount makes the pair sum to zero: a payment of -5000 gets a reversal of 5000.
    reversal.amount = -entry.amount;
    // A payment with a receipt is named by its receipt number, anything else by its entry id. The
    // reason is appended after `arg`, so a "%1" typed in it stays as text.
    if (entry.type == EntryType::payment && entry.receiptNumber)
        reversal.description = QStringLiteral("Anulación Recibo #%1 - ").arg(*entry.receiptNumber) + reason;
    else
        reversal.description = QStringLiteral("Reversión de #%1 - ").arg(entry.id) + reason;
    reversal.occurredAt = day.toUTC();
    reversal.revertsEntryId = entry.id;
    return reversal;
}

void validateApplication(Money amount, Money alreadyAppliedToFee, Money alreadyAppliedFromPayment,
                         const LedgerEntry& fee, const LedgerEntry& payment)
{
    // Types and client are checked before any amount, because the subtractions below only make
    // sense for a negative payment and a positive fee.
    if (payment.type != EntryType::payment)
        throw NotAPaymentException(payment.id);
    if (fee.type != EntryType::feeAccrual)
        throw NotAFeeAccrualException(fee.id);
    if (fee.clientId != payment.clientId)
        throw CrossClientApplicationException();
    if (amount.cents() < 1)
        throw InvalidApplicationAmountException();
    // A payment of -10000 with 7000 already imputed has 3000 left: 3000 passes, 3001 is refused.
    if ((-payment.amount - alreadyAppliedFromPayment) < amount)
        throw ApplicationOvershootsPaymentException();
    // The exception carries the cents the fee can still take.
    if ((fee.amount - alreadyAppliedToFee) < amount)
        throw ApplicationOvershootsFeeException(fee.id, (fee.amount - alreadyAppliedToFee).cents());
}

bool isManualFee(const QString& metadata)
{
    if (metadata.isEmpty())
        return false;
    // Parsed as JSON and not compared with kManualFeeMetadata, so spacing and further keys don't
    // matter. Text that is no JSON object means not manual and raises no error.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(metadata.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue kind = document.object().value(QStringLiteral("kind"));
    return kind.isString() && kind.toString() == QStringLiteral("manual_fee");
}

LedgerIndex::LedgerIndex(const QList<LedgerEntry>& entries, const QList<PaymentApplication>& applications)
{
    // The reserve is only a guess of one reverting entry in eight; the set grows past it when
    // needed.
    m_reverted.reserve(entries.size() / 8 + 1);
    for (const LedgerEntry& entry : entries) {
        if (!entry.isLive() || !entry.revertsEntryId)
            continue;
        m_reverted.insert(*entry.revertsEntryId);
        if (entry.type == EntryType::reversal)
            m_revertedByLiveReversal.insert(*entry.revertsEntryId);
    }
    m_toFee.reserve(applications.size());
    m_fromPayment.reserve(applications.size());
    // An imputation can add two keys here, one for each side.
    m_onEitherSide.reserve(applications.size() * 2);
    for (const PaymentApplication& application : applications) {
        const qint64 cents = application.amount.cents();
        m_toFee[application.feeEntryId] += cents;
        m_fromPayment[application.paymentEntryId] += cents;
        m_onEitherSide[application.paymentEntryId] += cents;
        // An imputation naming the same entry on both sides counts once.
        if (application.feeEntryId != application.paymentEntryId)
            m_onEitherSide[application.feeEntryId] += cents;
    }
}

LedgerEntryState LedgerIndex::stateOf(const LedgerEntry& entry) const
{
    if (!entry.isLive())
        return LedgerEntryState::deletedHistorical;
    if (entry.type == EntryType::reversal)
        return LedgerEntryState::active;
    if (m_revertedByLiveReversal.contains(entry.id))
        return LedgerEntryState::reverted;
    // An entry no imputation names has no key and counts as 0 applied.
    return stateByImputations(entry, m_onEitherSide.value(entry.id, 0));
}

} // namespace tallyra
