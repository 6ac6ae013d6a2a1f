#pragma once

#include "ledger/domain/ledger_repository.h"
#include "reports/domain/client_statement.h"

#include <QSet>

namespace tallyra {

// The as-of rule of a statement of account.
//
// A statement lists the entries dated from its start to its cut-off, both included; what lies
// before the start enters only through the opening balance, and nothing dated after the cut-off
// is there at all. Live entries count; soft-deleted ones are history and count for nothing. An
// entry stands reverted at the cut-off when a live entry dated no later than the cut-off reverts
// it: a reversal made after the cut-off leaves the statement as it stood that day.

// The read of the ledger a statement needs: the single statement with its soft-deleted lines and
// the imputation figures, the consolidated one the live lines of every account.
LedgerWindowQuery statementWindow(const StatementRequest& request);

// The listed entries that stand reverted at the cut-off.
QSet<qint64> revertedAtCutOff(const LedgerWindow& window);

// One account's statement from its window.
ClientStatement singleStatement(const StatementRequest& request, const LedgerWindow& window);

// The principal's and its secondary accounts' lines in one statement, by date then id, each
// secondary line named by its account ("[<name>] "; "Cuenta <id>" without a name).
ClientStatement consolidatedStatement(const StatementRequest& request, const LedgerWindow& window);

} // namespace tallyra
