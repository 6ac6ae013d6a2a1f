#include "flows/application/flow_engine.h"

#include "db/sqlite/executor.h"
#include "db/sqlite/storage_failure.h"
#include "flows/application/audience_resolver.h"
#include "flows/application/outgoing_message_sender.h"
#include "flows/application/run_sends_stopped.h"
#include "flows/domain/errors.h"
#include "flows/domain/flow_action_dispatcher.h"
#include "flows/domain/flow_member_progress.h"
#include "flows/domain/outgoing_message.h"
#include "flows/domain/repository.h"
#include "platform/clock.h"
#include "platform/memory_retention.h"
#include "platform/studio_day.h"
#include "shared/logging/logger.h"

#include <QMap>

#include <algorithm>
#include <optional>

namespace tallyra {

namespace {

Logger engineLogger()
{
    return Logger::get(QStringLiteral("tallyra.flows.flow_engine"));
}

void count(FlowRunSummary& summary, FlowRunActionStatus status)
{
    switch (status) {
    case FlowRunActionStatus::succeeded:
        ++summary.succeeded;
        break;
    case FlowRunActionStatus::failed:
        ++summary.failed;
        break;
    case FlowRunActionStatus::skipped:
        ++summary.skipped;
        break;
    }
}

// A run's progress in members × actions while the actions report each member; an action that
// reports none still completes its share when it ends.
class MemberCount {
public:
    MemberCount(QPointer<FlowEngineProgressNotifier> progress, FlowMemberProgress* reporter, qint64 members,
                qint64 actions, QString flowName)
        : m_progress(std::move(progress))
        , m_reporter(m_progress ? reporter : nullptr)
        , m_members(members)
        , m_total(members * actions)
        , m_name(std::move(flowName))
    {
        show();
        if (m_reporter)
            m_reporter->setSink([this] {
                if (m_done < m_total)
                    ++m_done;
                show();
            });
    }
    ~MemberCount()
    {
        if (m_reporter)
            m_reporter->setSink({});
    }
    MemberCount(const MemberCount&) = delete;
    MemberCount& operator=(const MemberCount&) = delete;

    void actionDone()
    {
        ++m_actions;
        m_done = std::max(m_done, std::min(m_total, m_actions * m_members));
        show();
    }

private:
    void show()
    {
        if (m_progress)
            m_progress->set(FlowEngineProgress{m_done, m_total, m_name});
    }

    QPointer<FlowEngineProgressNotifier> m_progress;
    FlowMemberProgress* m_reporter;
    qint64 m_members;
    qint64 m_total;
    QString m_name;
    qint64 m_done = 0;
    qint64 m_actions = 0;
};

// Nothing of a run that SQLite ended stayed, not even its start: it is marked failed on its own, so
// that it is neither taken for a run still to do nor sent later. The disk may refuse this too.
QCoro::Task<void> noteAbortedRun(std::shared_ptr<FlowRunRepository> runs, db::Executor& database, qint64 runId,
                                 QDateTime finishedAt, std::exception_ptr failure)
{
    engineLogger().warning(QStringLiteral("flow run %1 ended by the database; nothing of it was kept").arg(runId),
                           failure);
    try {
        FlowRunStatusUpdate failed;
        failed.finishedAt = finishedAt;
        failed.error = exceptionText(failure);
        auto mark = runs->updateStatus(database, runId, FlowRunStatus::failed, std::move(failed));
        co_await std::move(mark);
    } catch (...) {
        engineLogger().warning(QStringLiteral("flow run %1 not marked failed; it stays pending").arg(runId),
                               std::current_exception());
    }
}

} // namespace

void FlowEngineProgressNotifier::set(FlowEngineProgress value)
{
    m_value = std::move(value);
    m_sending = false;
    Q_EMIT changed(m_value);
}

void FlowEngineProgressNotifier::setSending(qint64 done, qint64 total)
{
    m_value.done = done;
    m_value.total = total;
    m_sending = true;
    Q_EMIT changed(m_value);
}

QDateTime utcMidnightOf(const QDateTime& instant)
{
    return QDateTime(instant.toUTC().date(), QTime(0, 0), Qt::UTC);
}

FlowEngine::FlowEngine(db::Executor& database, std::shared_ptr<FlowRepository> flows,
                       std::shared_ptr<FlowRunRepository> runs, std::shared_ptr<FlowActionDispatcher> dispatcher,
                       std::shared_ptr<AudienceResolver> audience, std::shared_ptr<const Clock> clock,
                       std::shared_ptr<FlowMemberProgress> memberProgress,
                       std::shared_ptr<OutgoingMessageSender> outbox,
                       std::shared_ptr<OutgoingMessageStore> messages)
    : m_database(database)
    , m_flows(std::move(flows))
    , m_runs(std::move(runs))
    , m_dispatcher(std::move(dispatcher))
    , m_audience(std::move(audience))
    , m_clock(std::move(clock))
    , m_memberProgress(std::move(memberProgress))
    , m_outbox(std::move(outbox))
    , m_messages(std::move(messages))
{
}

FlowEngine::~FlowEngine() = default;

QDateTime FlowEngine::now() const
{
    return m_clock->nowUtc().toUTC();
}

QCoro::Task<QList<PendingFlowRun>> FlowEngine::evaluateAndQueueCatchups()
{
    const QDateTime nowUtc = now();
    auto readFlows = m_flows->listAll(m_database);
    const QList<Flow> flows = co_await std::move(readFlows);
    QMap<qint64, QString> names;
    for (const Flow& flow : flows)
        names.insert(flow.id(), flow.nombre());

    qint64 queued = 0;
    for (const Flow& flow : flows) {
        if (!flow.enabled())
            continue;
        auto readLatest = m_runs->latestScheduledFor(m_database, flow.id());
        const std::optional<QDateTime> latest = co_await std::move(readLatest);
        // Without runs the creation day itself counts: start just before its first instant.
        QDateTime from = latest ? *latest : utcMidnightOf(flow.createdAt()).addMSecs(-1);
        while (true) {
            const QDateTime next = flow.trigger().nextOccurrenceAfter(from);
            if (next > nowUtc)
                break;
            auto check = m_runs->hasRunFor(m_database, flow.id(), next);
            const bool taken = co_await std::move(check);
            if (!taken) {
                FlowRunFields fields;
                fields.flowId = flow.id();
                fields.scheduledFor = next;
                fields.status = FlowRunStatus::pending;
                auto create = m_runs->create(m_database, FlowRun(std::move(fields)));
                co_await std::move(create);
                ++queued;
            }
            from = next;
        }
    }
    if (queued > 0)
        engineLogger().info(QStringLiteral("catch-up queued %1 missed run(s)").arg(queued));

    auto readPending = m_runs->listPending(m_database);
    const QList<FlowRun> pending = co_await std::move(readPending);
    QList<PendingFlowRun> lines;
    lines.reserve(pending.size());
    for (const FlowRun& run : pending)
        lines.append(PendingFlowRun{run.id(), run.flowId(), names.value(run.flowId()), run.scheduledFor()});
    co_return lines;
}

QCoro::Task<QList<FlowRunSummary>> FlowEngine::runPending(CatchupStrategy strategy,
                                                          QPointer<FlowEngineProgressNotifier> progress)
{
    auto readPending = m_runs->listPending(m_database);
    const QList<FlowRun> pending = co_await std::move(readPending);
    if (pending.isEmpty())
        co_return QList<FlowRunSummary>{};

    QMap<qint64, QString> names;
    for (const FlowRun& run : pending) {
        if (names.contains(run.flowId()))
            continue;
        auto read = m_flows->getById(m_database, run.flowId());
        const Flow flow = co_await std::move(read);
        names.insert(flow.id(), flow.nombre());
    }

    if (strategy == CatchupStrategy::skipAll) {
        for (const FlowRun& run : pending) {
            FlowRunStatusUpdate skipped;
            skipped.error = flow_reason::userDismissed.toString();
            skipped.finishedAt = now();
            auto skip = m_runs->updateStatus(m_database, run.id(), FlowRunStatus::skipped, std::move(skipped));
            co_await std::move(skip);
        }
        co_return QList<FlowRunSummary>{};
    }

    QList<FlowRun> batch;
    if (strategy == CatchupStrategy::runAll) {
        batch = pending;
    } else {
        // Per flow the latest date wins; on equal dates the first listed (lowest id) stays chosen.
        QMap<qint64, qint64> chosen; // flow id → run id
        QMap<qint64, QDateTime> chosenDate;
        for (const FlowRun& run : pending) {
            if (!chosen.contains(run.flowId()) || run.scheduledFor() > chosenDate.value(run.flowId())) {
                chosen.insert(run.flowId(), run.id());
                chosenDate.insert(run.flowId(), run.scheduledFor());
            }
        }
        for (const FlowRun& run : pending) {
            if (chosen.value(run.flowId()) == run.id()) {
                batch.append(run);
                continue;
            }
            FlowRunStatusUpdate skipped;
            skipped.error = flow_reason::catchupLatestOnly.toString();
            skipped.finishedAt = now();
            auto skip = m_runs->updateStatus(m_database, run.id(), FlowRunStatus::skipped, std::move(skipped));
            co_await std::move(skip);
        }
    }
    auto many = runMany(std::move(batch), std::move(names), std::move(progress));
    co_return co_await std::move(many);
}

QCoro::Task<QList<FlowRunSummary>> FlowEngine::runMany(QList<FlowRun> batch, QMap<qint64, QString> names,
                                                       QPointer<FlowEngineProgressNotifier> progress)
{
    QList<FlowRunSummary> summaries;
    const qint64 total = batch.size();
    for (qint64 i = 0; i < total; ++i) {
        const FlowRun& run = batch.at(i);
        if (progress)
            progress->set(FlowEngineProgress{i, total, names.value(run.flowId())});
        // Nobody is asked here: a client who already has the month's message from another run of
        // the flow (one started by hand before the trigger day, a re-run) does not get it twice.
        auto one = runOne(run.id(), nullptr, RunRecipients::notYetSent);
        summaries.append(co_await std::move(one));
    }
    if (progress)
        progress->set(FlowEngineProgress{total, total, QString()});
    co_return summaries;
}

QCoro::Task<FlowRunSummary> FlowEngine::runOne(qint64 runId, QPointer<FlowEngineProgressNotifier> progress,
                                               RunRecipients recipients)
{
    if (m_beforeRun) {
        try {
            auto readRun = m_runs->getById(m_database, runId);
            const FlowRun pending = co_await std::move(readRun);
            auto prepare = m_beforeRun(pending.flowId());
            co_await std::move(prepare);
        } catch (...) {
            // A missing run is raised by the transaction below, which reads it again.
            engineLogger().warning(QStringLiteral("run %1: preparation before the run failed").arg(runId),
                                   std::current_exception());
        }
    }
    std::optional<Prepared> committed;
    std::exception_ptr aborted;
    {
        // A run over every client frees and allocates tens of megabytes per step: kept for reuse
        // while it lasts, handed back when it ends.
        const FreedMemoryKept keptWhileRunning;
        auto run = db::inTransaction(m_database, [this, runId, progress, recipients](db::Executor& tx) {
            return runInside(tx, runId, progress, recipients);
        });
        try {
            committed = co_await std::move(run);
        } catch (const db::TransactionAbortedException&) {
            aborted = std::current_exception();
        }
    }
    if (aborted) {
        auto note = noteAbortedRun(m_runs, m_database, runId, now(), aborted);
        co_await std::move(note);
        std::rethrow_exception(aborted);
    }
    const Prepared prepared = *committed;
    if (!m_outbox)
        co_return prepared.summary;
    // The run has committed: each send from here is recorded on its own, as it happens.
    OutgoingMessageSender::SendProgress sent;
    if (progress) {
        sent = [progress](qint64 done, qint64 total) {
            if (progress)
                progress->setSending(done, total);
        };
    }
    std::exception_ptr stopped;
    try {
        auto send = m_outbox->sendQueued(runId, std::move(sent));
        co_await std::move(send);
    } catch (...) {
        stopped = std::current_exception();
    }
    if (stopped) {
        // Everything the run wrote stands: the caller is told what, not that nothing was kept.
        engineLogger().warning(QStringLiteral("flow run %1 committed; its sending stopped").arg(runId), stopped);
        StoppedRunTally tally;
        tally.accrued = prepared.accrued;
        if (m_messages) {
            try {
                auto count = m_messages->countsForFlow(m_database, prepared.flowId);
                const OutboxCounts counts = (co_await std::move(count)).value(runId);
                tally.sent = counts.sent;
                tally.failed = counts.failed;
                tally.unsettled = counts.sending + counts.unknown;
                tally.left = counts.toSend;
                tally.messagesKnown = true;
            } catch (...) {
                engineLogger().warning(QStringLiteral("flow run %1: its messages could not be counted").arg(runId),
                                       std::current_exception());
            }
        }
        throw FlowRunSendsStoppedException(runId, prepared.flowId, prepared.flowName, prepared.scheduledFor, tally,
                                           stopped);
    }
    auto reread = m_runs->getById(m_database, runId);
    const FlowRun finished = co_await std::move(reread);
    co_return finished.status() == FlowRunStatus::succeeded ? finished.summary() : FlowRunSummary{};
}

QCoro::Task<void> FlowEngine::recoverInterruptedSends()
{
    if (!m_outbox)
        co_return;
    auto recover = m_outbox->recoverInterrupted();
    co_await std::move(recover);
}

QCoro::Task<FlowEngine::Prepared> FlowEngine::runInside(db::Executor& tx, qint64 runId,
                                                        QPointer<FlowEngineProgressNotifier> progress,
                                                        RunRecipients recipients)
{
    // A missing run or flow, or a failure before the run is marked running, rolls back and is raised.
    auto readRun = m_runs->getById(tx, runId);
    const FlowRun run = co_await std::move(readRun);
    // Read inside the transaction that marks it running: a run executes once, whoever asks twice.
    if (run.status() != FlowRunStatus::pending)
        throw FlowRunNotPendingException(runId, run.status());
    auto readFlow = m_flows->getById(tx, run.flowId());
    const Flow flow = co_await std::move(readFlow);
    auto readActions = m_flows->listActionsForFlow(tx, flow.id());
    const QList<FlowAction> actions = co_await std::move(readActions);

    const QDateTime started = now();
    FlowRunStatusUpdate running;
    running.startedAt = started;
    auto markRunning = m_runs->updateStatus(tx, runId, FlowRunStatus::running, std::move(running));
    co_await std::move(markRunning);

    Prepared prepared;
    prepared.flowId = flow.id();
    prepared.flowName = flow.nombre();
    prepared.scheduledFor = run.scheduledFor();
    FlowRunSummary& summary = prepared.summary;
    std::exception_ptr failure;
    try {
        // Every action sees the same members, with the balances from before the run's own writes.
        const bool wholeClients = std::any_of(actions.cbegin(), actions.cend(), [this](const FlowAction& action) {
            return m_dispatcher->needsWholeClients(action.kind());
        });
        const AudienceDetail detail = wholeClients ? AudienceDetail::clients : AudienceDetail::idsOnly;
        auto resolve = m_audience->resolve(tx, flow.audience(), run.scheduledFor(), detail);
        const ResolvedAudience audience = co_await std::move(resolve);
        const FlowRun handed = run.copyWith(FlowRunStatus::running, started);
        MemberCount members(progress, m_memberProgress.get(), audience.memberIds.size(), actions.size(), flow.nombre());
        for (const FlowAction& action : actions) {
            auto dispatch = m_dispatcher->dispatch(tx, action, audience, flow, handed);
            QList<FlowRunActionResult> results = co_await std::move(dispatch);
            members.actionDone();
            // Stamped in place: a run's thousands of results are not copied for it.
            const bool accrues = action.kind() == FlowActionKind::accrueRecurringFees;
            for (FlowRunActionResult& result : results) {
                result.runId = runId;
                result.actionId = action.id();
                count(summary, result.status);
                if (accrues && result.status == FlowRunActionStatus::succeeded)
                    ++prepared.accrued;
            }
            auto append = m_runs->appendActionResults(tx, std::move(results));
            co_await std::move(append);
        }
        if (recipients == RunRecipients::notYetSent && m_messages) {
            // A member whose earlier copy is of unknown outcome is told apart from one who has it.
            auto unsure = m_messages->clientsMaybeReached(tx, runId);
            const QSet<qint64> maybe = co_await std::move(unsure);
            // Taken back in the run's own transaction: nothing of it has been sent yet.
            auto withdraw = m_messages->withdrawAlreadySent(tx, runId);
            const QList<OutgoingMessage> withdrawn = co_await std::move(withdraw);
            QList<FlowRunActionResult> skips;
            for (const OutgoingMessage& message : withdrawn) {
                FlowRunActionResult skip;
                skip.entityScope = clientEntityScope(message.clientId);
                skip.status = FlowRunActionStatus::skipped;
                skip.reason = (maybe.contains(message.clientId) ? flow_reason::maybeSent : flow_reason::alreadySent)
                                  .toString();
                skips.append(skip.stampedWith(runId, message.actionId));
                count(summary, skip.status);
            }
            auto append = m_runs->appendActionResults(tx, std::move(skips));
            co_await std::move(append);
        }
        FlowRunStatusUpdate done;
        done.finishedAt = now();
        done.summary = summary;
        auto markDone = m_runs->updateStatus(tx, runId, FlowRunStatus::succeeded, std::move(done));
        co_await std::move(markDone);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return prepared;
    // SQLite ended the run's transaction (a full disk): nothing of it is left to commit with its failure.
    db::rethrowIfTransactionAborted(failure);

    // The run fails, and what it wrote so far commits with its failure.
    engineLogger().warning(QStringLiteral("flow run %1 of flow %2 failed").arg(runId).arg(flow.id()), failure);
    FlowRunStatusUpdate failed;
    failed.finishedAt = now();
    failed.error = exceptionText(failure);
    auto markFailed = m_runs->updateStatus(tx, runId, FlowRunStatus::failed, std::move(failed));
    co_await std::move(markFailed);
    prepared.summary = FlowRunSummary{};
    co_return prepared;
}

QCoro::Task<qint64> FlowEngine::queueManualRun(qint64 flowId)
{
    // A run of a missing flow would stay pending for good and stop every later catch-up.
    auto exists = m_flows->getById(m_database, flowId);
    co_await std::move(exists);
    FlowRunFields fields;
    fields.flowId = flowId;
    // A run started by hand is for the studio's today: its month is the one its fees and messages name.
    fields.scheduledFor = studioDayValueOf(now());
    fields.status = FlowRunStatus::pending;
    auto create = m_runs->create(m_database, FlowRun(std::move(fields)));
    co_return co_await std::move(create);
}

} // namespace tallyra
