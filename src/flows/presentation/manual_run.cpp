#include "flows/presentation/manual_run.h"

#include "design_system/feedback/user_error_text.h"
#include "design_system/feedback/snack_bar.h"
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

QCoro::Task<std::optional<qint64>> runFlowByHand(QPointer<QWidget> screen, FlowScreensDeps deps, qint64 flowId,
                                                 QString flowName, QString failurePrefix,
                                                 std::function<void(const std::exception_ptr&)> logFailure,
                                                 RunRecipients recipients)
{
    if (deps.metaErrors.clear)
        deps.metaErrors.clear();
    // A run and its sends take a while: the window says so meanwhile.
    QPointer<FlowRunProgressDialog> progress = openSingleRunProgress(screen, flowName);
    // The bar follows the members the run is done with.
    FlowEngineProgressNotifier members;
    if (progress)
        QObject::connect(&members, &FlowEngineProgressNotifier::changed, progress.data(),
                         [progress, flowName](const FlowEngineProgress& value) {
                             progress->setProgress(value.done, value.total, flowName);
                         });
    std::exception_ptr failure;
    try {
        QCoro::Task<qint64> create = deps.service->queueRun(flowId, manualRunDate(*deps.clock));
        const qint64 runId = co_await std::move(create);
        QCoro::Task<void> execute = deps.runOne(runId, &members, recipients);
        co_await std::move(execute);
        finishSingleRunProgress(progress);
        drainMetaErrorQueue(screen, deps.metaErrors);
        co_return runId;
    } catch (...) {
        failure = std::current_exception();
    }
    finishSingleRunProgress(progress);
    if (logFailure)
        logFailure(failure);
    if (screen) {
        SnackBarRequest request;
        request.message = failurePrefix + userErrorText(failure);
        SnackBarHost::of(screen)->enqueue(request);
    }
    co_return std::nullopt;
}

} // namespace tallyra
