#include "ledger/domain/ledger_repository.h"

namespace tallyra {

QCoro::Task<QList<AppendOutcome>> LedgerRepository::appendEntriesIfAbsent(db::Executor& executor,
                                                                          QList<LedgerEntry> entries)
{
    QList<AppendOutcome> outcomes;
    outcomes.reserve(entries.size());
    for (LedgerEntry& entry : entries) {
        AppendOutcome outcome;
        try {
            auto append = appendEntryIfAbsent(executor, std::move(entry));
            outcome.id = co_await std::move(append);
        } catch (...) {
            // Each row keeps its own refusal. A failure that ended the job's transaction is not
            // one row's: the worker refuses every later statement of the job and fails it whole.
            outcome.error = std::current_exception();
        }
        outcomes.push_back(std::move(outcome));
    }
    co_return outcomes;
}

} // namespace tallyra
