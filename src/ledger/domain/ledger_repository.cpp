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
            outcome.error = std::current_exception();
        }
        outcomes.push_back(std::move(outcome));
    }
    co_return outcomes;
}

} // namespace tallyra
