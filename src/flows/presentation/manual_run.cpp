#include "flows/presentation/manual_run.h"

#include "design_system/feedback/user_error_text.h"
#include "design_system/feedback/screen_write.h"
#include "flows/application/flow_service.h"
#include "flows/presentation/catchup_dialogs.h"
#include "platform/clock.h"
#include "platform/studio_day.h"

namespace tallyra {

QDateTime manualRunDate(const Clock& clock)
{
    // The studio's today, stored as a picked day: its month is the one the run's fees and
    // messages name, even late in the evening when the UTC day is already tomorrow.
    return studioDayValueOf(clock.nowUtc());
}

namespace {

// The pending run stored, then run to its end; its id.
QCoro::Task<qint64> queueAndRun(FlowScreensDeps deps, qint64 flowId, QPointer<FlowEngineProgressNotifier> members,
                                RunRecipients recipients)
{
    QCoro::Task<qint64> create = deps.service->queueRun(flowId, manualRunDate(*deps.clock));
    const qint64 runId = co_await std::move(create);
    QCoro::Task<void> execute = deps.runOne(runId, std::move(members), recipients);
    co_await std::move(execute);
    co_return runId;
}

} // namespace

QCoro::Task<std::optional<qint64>> runFlowByHand(QPointer<QWidget> screen, FlowScreensDeps deps, qint64 flowId,
                                                 QString flowName, QString failurePrefix, QString logContext,
                                                 RunRecipients recipients)
{
    if (deps.metaErrors.clear)
        deps.metaErrors.clear();
    // A run and its sends take a while: the window says so meanwhile.
    QPointer<FlowRunProgressDialog> progress = openSingleRunProgress(screen, flowName);
    FlowEngineProgressNotifier members;
    // The bar follows the members the run is done with, then its messages as they go out.
    if (progress)
        QObject::connect(&members, &FlowEngineProgressNotifier::changed, progress.data(),
                         [progress, flowName, notifier = &members](const FlowEngineProgress& value) {
                             if (notifier->sending())
                                 progress->setSendingProgress(value.done, value.total, flowName);
                             else
                                 progress->setProgress(value.done, value.total, flowName);
                         });
    ScreenWrite options;
    options.context = std::move(logContext);
    options.errorTextFor = [failurePrefix](const std::exception_ptr& failure) -> QString {
        return failurePrefix + userErrorText(failure);
    };
    QCoro::Task<qint64> run = queueAndRun(deps, flowId, &members, recipients);
    QCoro::Task<std::optional<qint64>> running = runScreenWriteFor(screen.data(), std::move(options), std::move(run));
    const std::optional<qint64> runId = co_await std::move(running);
    finishSingleRunProgress(progress);
    if (runId)
        drainMetaErrorQueue(screen, deps.metaErrors);
    co_return runId;
}

} // namespace tallyra
