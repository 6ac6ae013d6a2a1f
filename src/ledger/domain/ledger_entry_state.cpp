/*
 * Turns an entry's derived state into its qualified name.
 */
#include "ledger/domain/ledger_entry_state.h"

namespace tallyra {

QString toString(LedgerEntryState state)
{
    switch (state) {
    case LedgerEntryState::active: return QStringLiteral("LedgerEntryState.active");
    case LedgerEntryState::imputedPartial: return QStringLiteral("LedgerEntryState.imputedPartial");
    case LedgerEntryState::imputedFull: return QStringLiteral("LedgerEntryState.imputedFull");
    case LedgerEntryState::reverted: return QStringLiteral("LedgerEntryState.reverted");
    case LedgerEntryState::deletedHistorical: return QStringLiteral("LedgerEntryState.deletedHistorical");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; having no default
    // label lets compilers warn about an unlisted state.
    return QStringLiteral("LedgerEntryState.unknown");
}

} // namespace tallyra
