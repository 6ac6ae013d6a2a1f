#pragma once

#include "flows/domain/audience.h"
#include "flows/domain/flow.h"
#include "flows/domain/flow_action.h"
#include "flows/domain/flow_run.h"
#include "flows/domain/flow_run_action_result.h"
#include "ledger/domain/ledger_entry.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

// What an action worked out before the run's transaction; only the handler that made it reads it.
class PreparedAction {
public:
    virtual ~PreparedAction() = default;
    // What it put aside in the database is let go once the run's transaction has ended, however
    // it ended: outside it, where the cost holds up nobody's payment. Nothing by default.
    virtual QCoro::Task<void> release(db::Executor& database);
};

// What the actions of one run share between the run's two steps.
struct RunSharedWork {
    // The fees each earlier action of the run will accrue for a client: a later message counts
    // them in the balance it gives, as it would read them inside the run's transaction.
    QList<std::function<QList<LedgerEntry>(qint64 clientId)>> accruing;

    // Set by the engine as the transaction opens. A change that may concern every member (the
    // price list, the services): each action works everything out again inside the transaction.
    bool everyone = false;
    // The members whose rows (client, assignments, ledger, a linked account's ledger) changed
    // after the preparation read them: their part is worked out again inside the transaction,
    // from the audience the transaction is given (where a member that left it is missing).
    QSet<qint64> touched;
    // Members whose accrual did not go as worked out (taken meanwhile, refused): a later message
    // is made again for them. Filled by the accrual's step inside the transaction.
    QSet<qint64> accrualDiffers;
};

// Runs one kind of action for a run's audience. It reports each entity's outcome as a result
// (the engine stamps run and action ids before storing them) and raises only for what should
// fail the whole run.
//
// A run has two steps: prepare, outside any transaction, where the action reads and works out
// what it will write (its statements go to the database, one bounded job at a time, so other
// work goes in between); then commit, inside the run's short write transaction, where it writes
// that and redoes the part of the members that changed meanwhile (RunSharedWork). An action that
// prepares nothing does all of its work in commit through execute.
class FlowActionHandler {
public:
    virtual ~FlowActionHandler() = default;

    // `executor`: the run's transaction handle, where every statement of the action goes.
    // `audience`: the members in their order (whole clients unless every action of the run needs
    // only their ids, memberIds always) and the principals whose linked accounts were folded into
    // them; `run`: status running, start time set.
    virtual QCoro::Task<QList<FlowRunActionResult>> execute(db::Executor& executor, FlowAction action,
                                                            ResolvedAudience audience, Flow flow, FlowRun run) = 0;

    // `database`: the database itself (no transaction). Nothing by default.
    virtual QCoro::Task<std::shared_ptr<PreparedAction>> prepare(db::Executor& database, FlowAction action,
                                                                 ResolvedAudience audience, Flow flow, FlowRun run,
                                                                 RunSharedWork& shared);
    // `executor`: the run's transaction handle; `prepared`: what prepare gave (may be none).
    // By default execute.
    virtual QCoro::Task<QList<FlowRunActionResult>> commit(db::Executor& executor, FlowAction action,
                                                           ResolvedAudience audience, Flow flow, FlowRun run,
                                                           std::shared_ptr<PreparedAction> prepared,
                                                           RunSharedWork& shared);

    // Whether the members must carry their whole client; false when their ids are enough, so a
    // run whose every action says so reads no more than the ids.
    virtual bool needsWholeClients() const { return true; }
};

} // namespace tallyra
