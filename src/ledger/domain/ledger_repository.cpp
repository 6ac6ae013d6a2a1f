#include "ledger/domain/ledger_repository.h"

#include "db/sqlite/storage_failure.h"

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
            outcome.error = std::current_exception();
        }
        db::rethrowIfTransactionAborted(outcome.error);
        outcomes.push_back(std::move(outcome));
    }
    co_return outcomes;
}

} // namespace tallyra
