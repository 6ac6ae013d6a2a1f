#pragma once

#include "ledger/domain/ledger_entry.h"
#include "ledger/domain/ledger_entry_state.h"

#include <QList>

#include <optional>

namespace tallyra {

// One entry of a client's account with the figures the screens show.
struct LedgerEntryView {
    LedgerEntry entry;
    bool isReverted = false; // a live reversal points at it
    LedgerEntryState state = LedgerEntryState::active;
    // Fee accruals only.
    std::optional<Money> appliedToFee;
    std::optional<Money> outstanding; // never below 0
    // Payments only.
    std::optional<Money> appliedFromPayment;
    std::optional<Money> unapplied; // never below 0

    bool operator==(const LedgerEntryView&) const = default;
};

// A client's whole account: every entry (soft-deleted ones included) by occurredAt then id,
// and the balance over the live ones.
struct LedgerView {
    QList<LedgerEntryView> entries;
    Money balance{0};

    bool operator==(const LedgerView&) const = default;
};

// One imputation that a revert would remove: its amount and the entry on the other side.
struct ApplicationDescriptor {
    Money amount{0};
    QString label; // that entry's description, or "#<id>" when it is not a live entry of the client

    bool operator==(const ApplicationDescriptor&) const = default;
};

struct RevertCascadePreview {
    QList<ApplicationDescriptor> applications;

    bool isDestructive() const { return !applications.isEmpty(); }
    bool operator==(const RevertCascadePreview&) const = default;
};

} // namespace tallyra
