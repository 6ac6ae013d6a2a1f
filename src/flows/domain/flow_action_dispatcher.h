#pragma once

#include "flows/domain/flow_action_handler.h"

#include <map>
#include <memory>

namespace tallyra {

// Picks the handler of an action's kind. The map is fixed when it is built.
class FlowActionDispatcher {
public:
    using Handlers = std::map<FlowActionKind, std::shared_ptr<FlowActionHandler>>;

    explicit FlowActionDispatcher(Handlers handlers) : m_handlers(std::move(handlers)) {}

    // The handler's execute; a kind without a handler raises FlowStateError
    // ("FlowActionDispatcher: no handler registered for <kind name>").
    QCoro::Task<QList<FlowRunActionResult>> dispatch(db::Executor& executor, FlowAction action,
                                                     ResolvedAudience audience, Flow flow, FlowRun run);

    bool hasHandlerFor(FlowActionKind kind) const { return m_handlers.contains(kind); }
    // The handler's needsWholeClients; true for a kind without a handler (its dispatch raises).
    bool needsWholeClients(FlowActionKind kind) const;

private:
    Handlers m_handlers;
};

} // namespace tallyra
