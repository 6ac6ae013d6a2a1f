/*
 * Gives the behaviour of a handler that does all its work in execute. Preparing yields a null
 * pointer, and committing ignores both the prepared action and the shared work and runs execute
 * with the same arguments. Releasing does nothing.
 */
#include "flows/domain/flow_action_handler.h"

namespace tallyra {

QCoro::Task<void> PreparedAction::release(db::Executor&)
{
    co_return;
}

QCoro::Task<std::shared_ptr<PreparedAction>> FlowActionHandler::prepare(db::Executor&, FlowAction, ResolvedAudience,
                                                                        Flow, FlowRun, RunSharedWork&)
{
    co_return std::shared_ptr<PreparedAction>();
}

QCoro::Task<QList<FlowRunActionResult>> FlowActionHandler::commit(db::Executor& executor, FlowAction action,
                                                                  ResolvedAudience audience, Flow flow, FlowRun run,
                                                                  std::shared_ptr<PreparedAction>, RunSharedWork&)
{
    QCoro::Task<QList<FlowRunActionResult>> work =
        execute(executor, std::move(action), std::move(audience), std::move(flow), std::move(run));
    // Awaiting here passes an exception from execute on to whoever awaits commit.
    co_return co_await std::move(work);
}

} // namespace tallyra
