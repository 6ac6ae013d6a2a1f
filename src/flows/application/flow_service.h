#pragma once

#include "flows/application/flow_run_detail.h"
#include "flows/domain/flow.h"
#include "flows/domain/flow_action.h"
#include "flows/domain/flow_run.h"
#include "flows/domain/flow_run_action_result.h"
#include "flows/domain/outgoing_message.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class QObject;

namespace tallyra {

namespace db {
class DatabaseConnection;
}

class ClientReader;
class FlowRepository;
class FlowRunRepository;
class HeldBackSends;
class ServiceCatalogReader;

// What the flow screens read and write: flows with their actions, the runs of a flow with their
// results and messages, and a run started by hand. The screens hold this service, never the
// database or a store.
class FlowService {
public:
    struct Deps {
        db::DatabaseConnection& database;
        std::shared_ptr<FlowRepository> flows;
        std::shared_ptr<FlowRunRepository> runs;
        std::shared_ptr<OutgoingMessageStore> outbox;
        // This session's held-back sends; none holds none.
        std::shared_ptr<HeldBackSends> heldBack{};
        // The names a run's detail shows: its members, their assignments and those services.
        std::shared_ptr<ClientReader> clients{};
        std::shared_ptr<ServiceCatalogReader> catalogue{};
    };

    explicit FlowService(Deps deps);

    QCoro::Task<QList<Flow>> listFlows();
    // FlowNotFoundException when no flow has the id.
    QCoro::Task<Flow> flow(qint64 flowId);
    QCoro::Task<QList<FlowAction>> actionsOf(qint64 flowId);
    // Gives the new flow's id.
    QCoro::Task<qint64> createFlow(Flow flow, QList<FlowAction> actions);
    // Writes what the editor edits (name, trigger, audience, template, mappings, payload, updatedAt)
    // over the stored flow and replaces its actions; the rest (enabled, createdAt) stays as stored.
    QCoro::Task<void> updateFlow(qint64 flowId, Flow edited, QList<FlowAction> actions);
    QCoro::Task<void> setEnabled(qint64 flowId, bool enabled);

    // Stores a pending run of the flow for `scheduledFor`; gives its id.
    QCoro::Task<qint64> queueRun(qint64 flowId, QDateTime scheduledFor);
    // FlowRunNotFoundException when missing.
    QCoro::Task<FlowRun> run(qint64 runId);
    // Latest scheduled first.
    QCoro::Task<QList<FlowRun>> runsOf(qint64 flowId);
    // In the order they were appended.
    QCoro::Task<QList<FlowRunActionResult>> resultsOf(qint64 runId);
    QCoro::Task<QList<OutgoingMessage>> messagesOf(qint64 runId);
    // The run, its flow, results and messages, then the clients, assignments and services their
    // scopes name (clients a slice at a time); the members are sorted out and the record put
    // together off the window's thread. Any failed read fails it. `reader`, when given, is what
    // it is read for: once that is gone the reading stops before it asks the database anything
    // more (ReaderGoneException), as the database may be gone with it.
    QCoro::Task<FlowRunDetail> runDetail(qint64 runId, QPointer<const QObject> reader = {});
    // The messages of each run of the flow by state; a run without messages is missing.
    QCoro::Task<QHash<qint64, OutboxCounts>> outboxCountsOf(qint64 flowId);
    // How far the flow's message of the month of `day` got, one count per client at its furthest
    // state, for the templates the flow sends now; all zero for a flow that sends none.
    QCoro::Task<OutboxCounts> monthReach(qint64 flowId, QDate day);
    // The run's messages whose client already got the same template of that month from another run
    // of the flow (sent, being sent or of unknown outcome).
    QCoro::Task<QSet<qint64>> reachedByOtherRuns(qint64 runId);
    // This session's messages the database holds back (none when sends are not wired).
    const HeldBackSends* heldBack() const { return m_deps.heldBack.get(); }

    // Calls `changed` (at most once per short window) after each commit that touches the flows or
    // their actions, for as long as `owner` lives.
    void watchFlows(QObject* owner, std::function<void()> changed);
    // The same for the runs, their results and messages, and whenever this session's held-back
    // sends change (which writes nothing).
    void watchRuns(QObject* owner, std::function<void()> changed);

private:
    Deps m_deps;
};

} // namespace tallyra
