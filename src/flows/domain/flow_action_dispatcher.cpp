/*
 * Finds the handler registered for an action's kind and passes it the run's data, or asks it how
 * much of each client that kind needs. A kind mapped to a null pointer is treated like one with no
 * entry, both when dispatching and when answering that question.
 */
#include "flows/domain/flow_action_dispatcher.h"

#include "flows/domain/errors.h"

namespace tallyra {

QCoro::Task<QList<FlowRunActionResult>> FlowActionDispatcher::dispatch(db::Executor& executor, FlowAction action,
                                                                       ResolvedAudience audience, Flow flow,
                                                                       FlowRun run)
{
    const auto found = m_handlers.find(action.kind());
    if (found == m_handlers.end() || !found->second)
        throw FlowStateError(QStringLiteral("FlowActionDispatcher: no handler registered for ") + nameOf(action.kind()));
    // This copy shares ownership of the handler, so it stays alive in the coroutine frame until
    // the awaited work ends.
    std::shared_ptr<FlowActionHandler> handler = found->second;
    QCoro::Task<QList<FlowRunActionResult>> work =
        handler->execute(executor, std::move(action), std::move(audience), std::move(flow), std::move(run));
    co_return co_await std::move(work);
}

bool FlowActionDispatcher::needsWholeClients(FlowActionKind kind) const
{
    const auto found = m_handlers.find(kind);
    return found == m_handlers.end() || !found->second || found->second->needsWholeClients();
}

} // namespace tallyra
