#pragma once

#include "flows/domain/audience.h"
#include "flows/domain/flow.h"
#include "flows/domain/flow_action.h"
#include "flows/domain/flow_run.h"
#include "flows/domain/flow_run_action_result.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace tallyra {

namespace db {
class Executor;
}

// Runs one kind of action for a run's audience. It reports each entity's outcome as a result
// (the engine stamps run and action ids before storing them) and raises only for what should
// fail the whole run.
class FlowActionHandler {
public:
    virtual ~FlowActionHandler() = default;

    // `executor`: the run's transaction handle, where every statement of the action goes.
    // `audience`: the members in their order (whole clients unless every action of the run needs
    // only their ids, memberIds always) and the principals whose linked accounts were folded into
    // them; `run`: status running, start time set.
    virtual QCoro::Task<QList<FlowRunActionResult>> execute(db::Executor& executor, FlowAction action,
                                                            ResolvedAudience audience, Flow flow, FlowRun run) = 0;
    // Whether the members must carry their whole client; false when their ids are enough, so a
    // run whose every action says so reads no more than the ids.
    virtual bool needsWholeClients() const { return true; }
};

} // namespace tallyra
