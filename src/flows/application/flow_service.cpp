/*
 * Passes the flow screens' requests on to the flow, run and outbox stores, for the most part by
 * returning the store's own task. Updating a flow and counting the month's reach are coroutines
 * instead, because they read first and act on what they read. The watches tie a callback to
 * commits on fixed sets of tables and, for runs, to the held-back sends too, so a screen learns
 * when to read again.
 */
#include "flows/application/flow_service.h"

#include "db/sqlite/executor.h"
#include "flows/application/held_back_sends.h"
#include "flows/domain/repository.h"

#include <QObject>

namespace tallyra {

namespace {

// A commit that touches either table wakes the callers of watchFlows.
QSet<QString> flowTables()
{
    return {QStringLiteral("flows"), QStringLiteral("flow_action")};
}

// The flows table is here too, so a commit that changes only a flow also wakes those who watch its
// runs.
QSet<QString> runTables()
{
    return {QStringLiteral("flow_run"), QStringLiteral("flow_run_action_result"), QStringLiteral("flows"),
            QStringLiteral("flow_outgoing_message")};
}

} // namespace

FlowService::FlowService(Deps deps)
    : m_deps(std::move(deps))
{
}

QCoro::Task<QList<Flow>> FlowService::listFlows()
{
    return m_deps.flows->listAll(m_deps.database);
}

QCoro::Task<Flow> FlowService::flow(qint64 flowId)
{
    return m_deps.flows->getById(m_deps.database, flowId);
}

QCoro::Task<QList<FlowAction>> FlowService::actionsOf(qint64 flowId)
{
    return m_deps.flows->listActionsForFlow(m_deps.database, flowId);
}

QCoro::Task<qint64> FlowService::createFlow(Flow flow, QList<FlowAction> actions)
{
    return m_deps.flows->create(m_deps.database, std::move(flow), std::move(actions));
}

// The edited flow is not written as it came: its editable fields are laid over a fresh read of the
// stored one, so a stale `enabled` in the editor's copy cannot overwrite the stored value.
QCoro::Task<void> FlowService::updateFlow(qint64 flowId, Flow edited, QList<FlowAction> actions)
{
    auto read = m_deps.flows->getById(m_deps.database, flowId);
    const Flow stored = co_await std::move(read);
    // Each optional field travels with a flag that is raised when the edited value is absent. A
    // flow edited to have no template gives an empty templateId and clearTemplateId true, which
    // tells erasing from leaving alone.
    Flow::Changes changes{.nombre = edited.nombre(),
                          .trigger = edited.trigger(),
                          .audience = edited.audience(),
                          .updatedAt = edited.updatedAt(),
                          .templateId = edited.templateId(),
                          .variableMappingsJson = edited.variableMappingsJson(),
                          .legacyPayloadJson = edited.legacyPayloadJson(),
                          .clearTemplateId = !edited.templateId(),
                          .clearVariableMappingsJson = !edited.variableMappingsJson(),
                          .clearLegacyPayloadJson = !edited.legacyPayloadJson()};
    auto update = m_deps.flows->update(m_deps.database, stored.copyWith(changes), std::move(actions));
    co_await std::move(update);
}

QCoro::Task<void> FlowService::setEnabled(qint64 flowId, bool enabled)
{
    return m_deps.flows->setEnabled(m_deps.database, flowId, enabled);
}

QCoro::Task<qint64> FlowService::queueRun(qint64 flowId, QDateTime scheduledFor)
{
    // Only the flow and the time are set; the other fields keep the defaults of FlowRunFields.
    FlowRun run(FlowRunFields{.flowId = flowId, .scheduledFor = std::move(scheduledFor)});
    return m_deps.runs->create(m_deps.database, std::move(run));
}

QCoro::Task<FlowRun> FlowService::run(qint64 runId)
{
    return m_deps.runs->getById(m_deps.database, runId);
}

QCoro::Task<QList<FlowRun>> FlowService::runsOf(qint64 flowId)
{
    return m_deps.runs->listForFlow(m_deps.database, flowId);
}

QCoro::Task<QList<FlowRunActionResult>> FlowService::resultsOf(qint64 runId)
{
    return m_deps.runs->listResultsForRun(m_deps.database, runId);
}

QCoro::Task<QList<OutgoingMessage>> FlowService::messagesOf(qint64 runId)
{
    return m_deps.outbox->listForRun(m_deps.database, runId);
}

QCoro::Task<QHash<qint64, OutboxCounts>> FlowService::outboxCountsOf(qint64 flowId)
{
    return m_deps.outbox->countsForFlow(m_deps.database, flowId);
}

// Reads the actions first, because the count is limited to the templates they name at this moment.
QCoro::Task<OutboxCounts> FlowService::monthReach(qint64 flowId, QDate day)
{
    auto readActions = m_deps.flows->listActionsForFlow(m_deps.database, flowId);
    const QList<FlowAction> actions = co_await std::move(readActions);
    QStringList templates;
    for (const FlowAction& action : actions) {
        const SendWhatsAppMessageParams* params = action.whatsAppParams();
        // An action without parameters or without a chosen template adds nothing, and a template
        // used by two actions is listed once.
        if (action.kind() == FlowActionKind::sendWhatsAppMessage && params && params->templateId
            && !templates.contains(*params->templateId))
            templates << *params->templateId;
    }
    auto count = m_deps.outbox->monthCounts(m_deps.database, flowId, day, templates);
    co_return co_await std::move(count);
}

QCoro::Task<QSet<qint64>> FlowService::reachedByOtherRuns(qint64 runId)
{
    return m_deps.outbox->reachedByOtherRuns(m_deps.database, runId);
}

// The watch is handed to `owner` and not kept here, so it can outlast this service object but not
// its owner.
void FlowService::watchFlows(QObject* owner, std::function<void()> changed)
{
    new db::TableWatch(m_deps.database, flowTables(), std::move(changed), owner);
}

void FlowService::watchRuns(QObject* owner, std::function<void()> changed)
{
    // Held-back sends write nothing, so no commit would announce them. The connection takes a copy
    // of `changed`, since the watch below moves it away, and having `owner` as context ends it
    // when the owner is destroyed.
    if (m_deps.heldBack)
        QObject::connect(m_deps.heldBack.get(), &HeldBackSends::changed, owner, changed);
    new db::TableWatch(m_deps.database, runTables(), std::move(changed), owner);
}

} // namespace tallyra
