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

QCoro::Task<void> LedgerRepository::stageAccruals(db::Executor&, qint64, qint64, QList<qsizetype>, QList<MonthlyFee>)
{
    co_return;
}

QCoro::Task<std::optional<QHash<std::pair<qint64, qint64>, qint64>>>
LedgerRepository::writeStagedAccruals(db::Executor&, qint64, qint64, QString, QSet<qint64>)
{
    co_return std::nullopt;
}

QCoro::Task<void> LedgerRepository::dropStagedAccruals(db::Executor&, qint64, qint64)
{
    co_return;
}

} // namespace tallyra
