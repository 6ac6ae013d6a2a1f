/*
 * One pass over the ledger fills two hashes, the type of each entry by id and the first live
 * reversal by the id it reverts; the queries then answer for a row without scanning. The hashes
 * are a snapshot, so a new LedgerLookup is needed once the ledger changes.
 */
#include "client/presentation/ledger_lookup.h"

namespace tallyra {

LedgerLookup::LedgerLookup(const QList<LedgerEntryView>& all)
{
    m_types.reserve(all.size());
    for (const LedgerEntryView& view : all) {
        const LedgerEntry& entry = view.entry;
        m_types.insert(entry.id, entry.type);
        // The first live reversal in ledger order, as liveReversalOf finds it.
        if (entry.type == EntryType::reversal && entry.isLive() && entry.revertsEntryId &&
            !m_liveReversalOf.contains(*entry.revertsEntryId))
            m_liveReversalOf.insert(*entry.revertsEntryId, entry.id);
    }
}

bool LedgerLookup::isVisible(bool showHistory, LedgerSubTab subTab, const LedgerEntryView& view) const
{
    const LedgerEntry& entry = view.entry;
    // ctaCte takes entries of every type, so only the other two sub-tabs test it.
    if (subTab != LedgerSubTab::ctaCte) {
        const EntryType wanted = subTab == LedgerSubTab::pagos ? EntryType::payment : EntryType::feeAccrual;
        bool qualifies = entry.type == wanted;
        if (!qualifies && entry.type == EntryType::reversal && entry.revertsEntryId) {
            const auto original = m_types.constFind(*entry.revertsEntryId);
            // A reversal whose original is unknown to the hash does not qualify.
            qualifies = original != m_types.constEnd() && *original == wanted;
        }
        if (!qualifies)
            return false;
    }
    if (showHistory)
        return true;
    return entry.isLive() && entry.type != EntryType::reversal && !view.isReverted;
}

std::optional<qint64> LedgerLookup::unrevertIdFor(const LedgerEntryView& view) const
{
    // A reversal that is no longer live has nothing to undo, so it gives no id.
    if (view.entry.type == EntryType::reversal)
        return view.entry.isLive() ? std::optional<qint64>(view.entry.id) : std::nullopt;
    if (view.isReverted) {
        const auto found = m_liveReversalOf.constFind(view.entry.id);
        if (found != m_liveReversalOf.constEnd())
            return *found;
    }
    return std::nullopt;
}

} // namespace tallyra
