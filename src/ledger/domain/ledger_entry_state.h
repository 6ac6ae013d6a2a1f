#pragma once

#include <QString>

namespace tallyra {

// The derived state of an entry. Screens group the first three, so the order matters.
enum class LedgerEntryState { active, imputedPartial, imputedFull, reverted, deletedHistorical };

// "LedgerEntryState.<value>"
QString toString(LedgerEntryState state);

} // namespace tallyra
