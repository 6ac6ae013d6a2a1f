#pragma once

#include "flows/domain/flow_run.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class AudienceResolver;
class Clock;
class FlowActionDispatcher;
class FlowMemberProgress;
class FlowRepository;
class FlowRunRepository;
class OutgoingMessageSender;
class OutgoingMessageStore;

// What the user chose at the start-up prompt for the missed runs.
enum class CatchupStrategy {
    runAll,     // execute every pending run
    latestOnly, // per flow, execute the latest pending run and skip the others
    skipAll,    // execute nothing, mark every pending run skipped
};

// What the progress dialog shows: runs done, runs in the batch, and the flow being run (empty
// before the first and after the last).
struct FlowEngineProgress {
    qint64 done = 0;
    qint64 total = 0;
    QString flowName;

    bool operator==(const FlowEngineProgress&) const = default;
};

// The progress of a batch, owned and shown by its caller; the engine sets it before each run and
// after the last.
class FlowEngineProgressNotifier final : public QObject {
    Q_OBJECT
public:
    explicit FlowEngineProgressNotifier(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    const FlowEngineProgress& value() const { return m_value; }
    void set(FlowEngineProgress value);
    // A single run past its transaction: its messages sent out of those it queued.
    void setSending(qint64 done, qint64 total);
    // Whether the value counts messages sent (setSending) rather than members × actions.
    bool sending() const { return m_sending; }

Q_SIGNALS:
    void changed(const FlowEngineProgress& value);

private:
    FlowEngineProgress m_value;
    bool m_sending = false;
};

// Whom a run's messages go to: every member, or (a catch-up run, or a run by hand when asked so)
// only the members who have no message of the same flow and template for the run's month yet,
// sent, on its way or of unknown outcome. Accruals never repeat either way.
enum class RunRecipients { everyone, notYetSent };

// One line of the catch-up prompt.
struct PendingFlowRun {
    qint64 runId = 0;
    qint64 flowId = 0;
    QString flowName; // empty when the flow is gone
    QDateTime scheduledFor;

    bool operator==(const PendingFlowRun&) const = default;
};

// Queues the missed runs, processes the pending ones as the user chose, and executes one run in
// two steps: one database transaction resolves the audience, runs every action in order and
// stores their results and the messages to send, with the run's final status; then, with no
// transaction open, the outbox sends those messages one by one, each outcome written as it comes.
// No timer starts runs; the start-up catch-up and the two manual controls do.
class FlowEngine {
public:
    // `database` outlives the engine; its transactions hold each run.
    FlowEngine(db::Executor& database, std::shared_ptr<FlowRepository> flows, std::shared_ptr<FlowRunRepository> runs,
               std::shared_ptr<FlowActionDispatcher> dispatcher, std::shared_ptr<AudienceResolver> audience,
               std::shared_ptr<const Clock> clock, std::shared_ptr<FlowMemberProgress> memberProgress = nullptr,
               std::shared_ptr<OutgoingMessageSender> outbox = nullptr,
               std::shared_ptr<OutgoingMessageStore> messages = nullptr);
    ~FlowEngine();
    FlowEngine(const FlowEngine&) = delete;
    FlowEngine& operator=(const FlowEngine&) = delete;

    // Queues a pending run for every trigger date of an enabled flow that passed without one, then
    // lists every pending run (scheduled date, then id). A flow without runs counts from the UTC
    // day it was created, that day included.
    QCoro::Task<QList<PendingFlowRun>> evaluateAndQueueCatchups();

    // Processes the pending runs by the strategy; the summaries of the runs executed, in order.
    // A missing flow raises before anything is written; an error of one run ends the batch (later
    // runs stay pending). Their messages go only to members who do not have them yet (`notYetSent`).
    QCoro::Task<QList<FlowRunSummary>> runPending(CatchupStrategy strategy,
                                                  QPointer<FlowEngineProgressNotifier> progress = nullptr);

    // Executes the run and sends what it queued; gives its summary (0/0/0 when it failed: the
    // failure is stored on the run). A missing run or flow, or a run that is no longer pending
    // (FlowRunNotPendingException), writes nothing and is raised. A run whose transaction
    // committed and whose sending then stopped raises FlowRunSendsStoppedException with what it
    // kept; one that SQLite ended raises db::TransactionAbortedException (nothing was kept). `progress` counts the members the
    // actions are done with (members × actions in all), as the actions report them through the
    // member progress the engine was given, then the run's messages as each goes out (`sending`).
    // With `notYetSent`, a member who already has the message
    // gets a skipped result ("already_sent") instead.
    QCoro::Task<FlowRunSummary> runOne(qint64 runId, QPointer<FlowEngineProgressNotifier> progress = nullptr,
                                       RunRecipients recipients = RunRecipients::everyone);

    // Settles the sends an earlier session left half-way (OutgoingMessageSender::recoverInterrupted);
    // run once at start-up, before any run.
    QCoro::Task<void> recoverInterruptedSends();

    // "Ejecutar ahora" and "Re-correr": a new pending run of the flow dated today (UTC); its id.
    QCoro::Task<qint64> queueManualRun(qint64 flowId);

    // Work that asks the network for what a run of the flow will need (the template statuses),
    // done before the run's transaction opens: no request is awaited inside it. Its failure is
    // logged and the run goes on with what is known.
    using BeforeRun = std::function<QCoro::Task<void>(qint64 flowId)>;
    void setBeforeRun(BeforeRun beforeRun) { m_beforeRun = std::move(beforeRun); }

    // What a run's transaction left: its counts, the fees it accrued and whose run it was.
    struct Prepared {
        FlowRunSummary summary;
        qint64 accrued = 0;
        qint64 flowId = 0;
        QString flowName;
        QDateTime scheduledFor;
    };

private:
    QCoro::Task<Prepared> runInside(db::Executor& tx, qint64 runId, QPointer<FlowEngineProgressNotifier> progress,
                                    RunRecipients recipients);
    QCoro::Task<QList<FlowRunSummary>> runMany(QList<FlowRun> batch, QMap<qint64, QString> names,
                                               QPointer<FlowEngineProgressNotifier> progress);
    QDateTime now() const;

    db::Executor& m_database;
    std::shared_ptr<FlowRepository> m_flows;
    std::shared_ptr<FlowRunRepository> m_runs;
    std::shared_ptr<FlowActionDispatcher> m_dispatcher;
    std::shared_ptr<AudienceResolver> m_audience;
    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<FlowMemberProgress> m_memberProgress;
    std::shared_ptr<OutgoingMessageSender> m_outbox;
    std::shared_ptr<OutgoingMessageStore> m_messages;
    BeforeRun m_beforeRun;
};

// 00:00 UTC of the UTC calendar day of `instant`.
QDateTime utcMidnightOf(const QDateTime& instant);

} // namespace tallyra
