#include "flows/presentation/manual_run.h"

#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bar.h"
#include "design_system/feedback/user_error_text.h"
#include "flows/application/flow_service.h"
#include "flows/application/run_sends_stopped.h"
#include "flows/presentation/catchup_dialogs.h"
#include "flows/presentation/meta_error_drain.h"
#include "flows/presentation/sends_stopped_text.h"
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

// A run that ended: its id, and why its sending stopped when it did (its transaction had committed).
struct RunEnd {
    qint64 runId = 0;
    std::exception_ptr sendsStopped;
};

// The pending run stored, then run to its end.
QCoro::Task<RunEnd> queueAndRun(FlowScreensDeps deps, qint64 flowId, QPointer<FlowEngineProgressNotifier> members,
                                RunRecipients recipients)
{
    QCoro::Task<qint64> create = deps.service->queueRun(flowId, manualRunDate(*deps.clock));
    RunEnd end;
    end.runId = co_await std::move(create);
    QCoro::Task<void> execute = deps.runOne(end.runId, std::move(members), recipients);
    try {
        co_await std::move(execute);
    } catch (const FlowRunSendsStoppedException&) {
        // Not a failed write: the run stands and its detail says where each message is.
        end.sendsStopped = std::current_exception();
    }
    co_return end;
}

// Told until the user closes it: it says what the run kept and how the rest goes out.
void tellSendsStopped(QWidget* screen, const std::exception_ptr& stopped)
{
    try {
        std::rethrow_exception(stopped);
    } catch (const FlowRunSendsStoppedException& failure) {
        SnackBarRequest request;
        request.message = sendsStoppedText(failure, true);
        request.duration = std::nullopt;
        request.showCloseIcon = true;
        SnackBarHost::of(screen)->enqueue(std::move(request));
    }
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
    const QString context = options.context;
    QCoro::Task<RunEnd> run = queueAndRun(deps, flowId, &members, recipients);
    QCoro::Task<std::optional<RunEnd>> running = runScreenWriteFor(screen.data(), std::move(options), std::move(run));
    const std::optional<RunEnd> end = co_await std::move(running);
    finishSingleRunProgress(progress);
    if (!end)
        co_return std::nullopt;
    if (end->sendsStopped) {
        logScreenFailure(context, end->sendsStopped);
        tellSendsStopped(screen.data(), end->sendsStopped);
    }
    drainMetaErrorQueue(screen, deps.metaErrors);
    co_return end->runId;
}

} // namespace tallyra
