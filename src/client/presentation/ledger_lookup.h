#pragma once

#include "client/presentation/ledger_entry_text.h"

#include <QHash>

#include <optional>

namespace tallyra {

// What the current account's lists ask about the whole ledger (the type of the entry a reversal
// reverts, the live reversal of a reverted entry), found in one pass instead of a scan per row.
// Answers as isVisibleInView and liveReversalOf do.
class LedgerLookup {
public:
    LedgerLookup() = default;
    explicit LedgerLookup(const QList<LedgerEntryView>& all);

    bool isVisible(bool showHistory, LedgerSubTab subTab, const LedgerEntryView& view) const;
    // The reversal that "Revertir anulación" undoes for this entry: a live reversal itself, or
    // the live reversal of an entry that stands reverted.
    std::optional<qint64> unrevertIdFor(const LedgerEntryView& view) const;

private:
    QHash<qint64, EntryType> m_types;
    QHash<qint64, qint64> m_liveReversalOf;
};

} // namespace tallyra
