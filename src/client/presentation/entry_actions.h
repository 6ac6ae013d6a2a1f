#pragma once

#include "ledger/domain/ledger_view.h"

#include <QtGlobal>

#include <functional>

namespace tallyra {

// What the rows of the current account can ask the tab to do.
struct EntryActions {
    std::function<void(const LedgerEntryView&)> edit;
    std::function<void(const LedgerEntryView&)> imputar;
    std::function<void(const LedgerEntryView&)> revert;
    std::function<void(qint64 reversalId)> unrevert;
};

} // namespace tallyra
