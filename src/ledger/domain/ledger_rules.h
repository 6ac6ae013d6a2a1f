#pragma once

#include "ledger/domain/ledger_entry.h"
#include "ledger/domain/ledger_entry_state.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace tallyra {

// The metadata of a fee accrual entered by hand.
inline constexpr const char16_t* kManualFeeMetadata = u"{\"kind\":\"manual_fee\"}";

// Sum of the amounts (the caller chooses which entries count).
Money balance(const QList<LedgerEntry>& entries);
Money appliedFromPayment(qint64 paymentEntryId, const QList<PaymentApplication>& applications);
Money appliedToFee(qint64 feeEntryId, const QList<PaymentApplication>& applications);
// The ids reverted by live entries: their revertsEntryId values.
QSet<qint64> entriesReverting(const QList<LedgerEntry>& entries);

// The state of one entry among the client's entries and imputations. Scans both lists: to
// classify many entries build a LedgerIndex once instead.
LedgerEntryState stateOf(const LedgerEntry& entry, const QList<LedgerEntry>& entries,
                         const QList<PaymentApplication>& applications);

// The reversal of `entry` (not stored), dated `day` (a calendar day value). Throws
// CannotRevertReverseException, EntryAlreadyRevertedException or ReversalReasonRequiredException.
LedgerEntry buildReversal(bool alreadyReverted, const QDateTime& day, const LedgerEntry& entry,
                          const QString& reason);

// Whether `amount` may be imputed from `payment` to `fee`, given what each already carries.
// Throws the first imputation failure that applies.
void validateApplication(Money amount, Money alreadyAppliedToFee, Money alreadyAppliedFromPayment,
                         const LedgerEntry& fee, const LedgerEntry& payment);

bool isManualFee(const QString& metadata);

// The figures of a client's account, indexed once so each lookup is a hash probe.
class LedgerIndex {
public:
    LedgerIndex(const QList<LedgerEntry>& entries, const QList<PaymentApplication>& applications);

    // In entriesReverting(entries).
    bool isReverted(qint64 entryId) const { return m_reverted.contains(entryId); }
    Money appliedToFee(qint64 feeEntryId) const { return Money(m_toFee.value(feeEntryId, 0)); }
    Money appliedFromPayment(qint64 paymentEntryId) const { return Money(m_fromPayment.value(paymentEntryId, 0)); }
    // The same answer as stateOf over the lists the index was built from.
    LedgerEntryState stateOf(const LedgerEntry& entry) const;

private:
    QSet<qint64> m_reverted;
    QSet<qint64> m_revertedByLiveReversal;
    QHash<qint64, qint64> m_toFee;
    QHash<qint64, qint64> m_fromPayment;
    QHash<qint64, qint64> m_onEitherSide;
};

} // namespace tallyra
