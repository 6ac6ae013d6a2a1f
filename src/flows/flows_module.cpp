/*
 * Wires the stores, the engine, the actions and the message sender of the flows into one object
 * graph. The accessors call one another for their parts, so asking for the engine also builds the
 * dispatcher, the audience resolver and the sender. No accessor may need one that leads back to
 * it, because its member is still null while its object is being built. Two coroutines add steps
 * around the engine: one renews template statuses ahead of a run, the other settles interrupted
 * sends ahead of the catch-up.
 */
#include "flows/flows_module.h"

#include "audit/domain/audit_service_port.h"
#include "categories/application/subcategoria_dependencies.h"
#include "client/client_module.h"
#include "db/sqlite/busy_retry.h"
#include "db/sqlite/executor.h"
#include "flows/application/actions/accrue_recurring_fees_action.h"
#include "flows/application/actions/send_whatsapp_message_action.h"
#include "flows/application/audience_match_counter.h"
#include "flows/application/audience_resolver.h"
#include "flows/application/flow_engine.h"
#include "flows/application/flow_service.h"
#include "flows/application/meta_error_queue.h"
#include "flows/application/outgoing_message_sender.h"
#include "flows/application/template_message_sender.h"
#include "flows/domain/flow_action_dispatcher.h"
#include "flows/infrastructure/sqlite_flow_repository.h"
#include "flows/infrastructure/sqlite_flow_run_repository.h"
#include "flows/infrastructure/sqlite_outgoing_message_store.h"
#include "ledger/ledger_module.h"
#include "service_catalog/service_catalog_module.h"
#include "platform/waiter.h"
#include "shared/api_log/held_api_log_rows.h"
#include "shared/api_log/logging_http_client.h"
#include "shared/application/cached_future.h"
#include "shared/logging/logger.h"
#include "whatsapp/application/send_guard.h"
#include "whatsapp/application/variable_resolver.h"
#include "whatsapp/application/whatsapp_message_port.h"
#include "whatsapp/application/whatsapp_settings_repository.h"
#include "whatsapp/domain/whatsapp_credentials.h"
#include "whatsapp/infrastructure/sqlite_whatsapp_settings_repository.h"
#include "whatsapp/infrastructure/whatsapp_cloud_api_client.h"
#include "whatsapp/whatsapp_module.h"
#include "whatsapp/whatsapp_module_internals.h"

namespace tallyra {

namespace {

// The statuses of the flow's templates, renewed before its run's transaction opens.
QCoro::Task<void> refreshTemplateStatuses(std::shared_ptr<FlowRepository> flows, std::shared_ptr<SendGuard> guard,
                                          db::Executor* database, qint64 flowId)
{
    // The shared pointers are taken by value, so the coroutine keeps both objects alive across its
    // awaits. The database is a bare pointer and must outlive the task.
    auto read = flows->listActionsForFlow(*database, flowId);
    const QList<FlowAction> actions = co_await std::move(read);
    QStringList templateIds;
    for (const FlowAction& action : actions) {
        // Only actions that have WhatsApp parameters and a chosen template count. A template used
        // by two actions is listed twice.
        const SendWhatsAppMessageParams* params = action.whatsAppParams();
        if (params && params->templateId)
            templateIds << *params->templateId;
    }
    // A flow that names no template ends here, without a call to the guard.
    if (templateIds.isEmpty())
        co_return;
    auto refresh = guard->refreshStale(std::move(templateIds));
    co_await std::move(refresh);
}

} // namespace

namespace {

// The recovery is awaited to its end before the catch-up starts. The engine is held by value, so
// it lives until the task is done.
QCoro::Task<QList<PendingFlowRun>> recoverThenQueueCatchups(std::shared_ptr<FlowEngine> engine)
{
    try {
        auto recover = engine->recoverInterruptedSends();
        co_await std::move(recover);
    } catch (...) {
        // Left as they are, they are settled at the next start; the catch-up goes on.
        Logger::get(QStringLiteral("tallyra.flows.flow_engine"))
            .warning(QStringLiteral("interrupted flow sends not settled"), std::current_exception());
    }
    // Outside the try block: a failure of the catch-up itself reaches whoever awaits the task,
    // unlike a failure of the recovery.
    auto queue = engine->evaluateAndQueueCatchups();
    co_return co_await std::move(queue);
}

} // namespace

// Builds nothing yet. The database and the neighbouring modules are held by reference, so they
// must outlive this module.
FlowsModule::FlowsModule(Deps deps)
    : m_deps(std::move(deps))
{
}

// Defined here because the unique_ptr member needs the complete CachedFuture type to destroy it,
// and the header only declares that type.
FlowsModule::~FlowsModule() = default;

// The store is built without a database: each operation names its executor, so one instance serves
// plain reads and transactions alike.
std::shared_ptr<FlowRepository> FlowsModule::repository()
{
    if (!m_repository)
        m_repository = std::make_shared<SqliteFlowRepository>();
    return m_repository;
}

std::shared_ptr<FlowRunRepository> FlowsModule::runRepository()
{
    if (!m_runRepository)
        m_runRepository = std::make_shared<SqliteFlowRunRepository>();
    return m_runRepository;
}

// The match counter and the engine are both given this resolver, so a count shown beforehand and a
// run work out the audience through the same object.
std::shared_ptr<AudienceResolver> FlowsModule::audienceResolver()
{
    if (!m_audienceResolver)
        m_audienceResolver = std::make_shared<ClientAudienceResolver>(
            m_deps.clients.reader(), m_deps.ledger.consolidatedBalanceService());
    return m_audienceResolver;
}

std::shared_ptr<AudienceMatchCounter> FlowsModule::audienceMatchCounter()
{
    if (!m_audienceMatchCounter)
        m_audienceMatchCounter = std::make_shared<AudienceMatchCounter>(audienceResolver(), m_deps.clock);
    return m_audienceMatchCounter;
}

// outbox() hands this same queue to the sender; a second queue would not show the errors that its
// sends met.
std::shared_ptr<MetaErrorQueue> FlowsModule::metaErrors()
{
    if (!m_metaErrors)
        m_metaErrors = std::make_shared<MetaErrorQueue>();
    return m_metaErrors;
}

// Receives both the cloud API client and the logging adapter, so the choice between them is left
// to the sender and is not fixed when it is built.
std::shared_ptr<TemplateMessageSender> FlowsModule::templateSender()
{
    if (!m_templateSender)
        m_templateSender = std::make_shared<CloudTemplateSender>(internals(m_deps.whatsApp).cloudApiClient(),
                                                                 std::make_shared<LoggingMessageAdapter>(m_deps.clock));
    return m_templateSender;
}

// Joins the two halves of a send: the WhatsApp action gets this store in dispatcher(), and the
// sender gets it in outbox(). With separate instances, both would still have to reach the same
// stored messages.
std::shared_ptr<OutgoingMessageStore> FlowsModule::outgoingMessages()
{
    if (!m_outgoingMessages)
        m_outgoingMessages = std::make_shared<SqliteOutgoingMessageStore>();
    return m_outgoingMessages;
}

std::shared_ptr<OutgoingMessageSender> FlowsModule::outbox()
{
    if (!m_outbox) {
        std::shared_ptr<WhatsAppSecureTokenStorage> tokens = internals(m_deps.whatsApp).tokenStorage();
        // The sends' API log rows go in with their outcomes rather than in a commit of their own
        // before each outcome.
        std::shared_ptr<HeldApiLogRows> apiLog;
        // The cast gives null when the HTTP client is not the logging one, and the sender then
        // gets a null apiLog. Otherwise the client and the sender share one HeldApiLogRows, which
        // is why it is handed to the client before it is moved into the sender.
        if (auto logging =
                std::dynamic_pointer_cast<LoggingHttpClient>(internals(m_deps.whatsApp).cloudApiHttpClient())) {
            apiLog = std::make_shared<HeldApiLogRows>();
            logging->holdRowsIn(apiLog);
        }
        m_outbox = std::make_shared<OutgoingMessageSender>(OutgoingMessageSender::Deps{
            .database = m_deps.database,
            .outbox = outgoingMessages(),
            .runs = runRepository(),
            .credentials =
                [tokens](db::Executor& executor) {
                    // Read anew at each call and on the caller's executor, so a call made inside a
                    // transaction reads the settings through that transaction's handle.
                    return readCredentialsOn(executor, &SqliteWhatsAppSettingsRepository::loadOn, tokens);
                },
            .sender = templateSender(),
            .audit = m_deps.audit(),
            .sentMessages = internals(m_deps.whatsApp).sentMessageRepository(),
            .metaErrors = metaErrors(),
            .clock = m_deps.clock,
            .busyRetry = std::make_shared<db::BusyRetry>(
                m_deps.database, m_deps.waiter ? m_deps.waiter : std::make_shared<TimerWaiter>()),
            .apiLog = std::move(apiLog),
        });
    }
    return m_outbox;
}

std::shared_ptr<FlowActionDispatcher> FlowsModule::dispatcher()
{
    if (!m_dispatcher) {
        VariableResolverFactory build = internals(m_deps.whatsApp).variableResolvers();
        // Built per run over the run's transaction handle, so aggregated values see the run's accruals.
        SendWhatsAppMessageAction::ResolverFactory resolvers = [build](db::Executor& executor,
                                                                       const ConsolidationMap& folded,
                                                                       QList<qint64> clientIds, QSet<QString> codes) {
            // The consolidation map arrives as a const reference, so its entries are copied into
            // the QHash that the resolver factory takes by move.
            QHash<qint64, QList<qint64>> consolidatedFor;
            for (auto it = folded.cbegin(); it != folded.cend(); ++it)
                consolidatedFor.insert(it.key(), it.value());
            return build(executor, std::move(consolidatedFor), std::move(clientIds), std::move(codes));
        };
        // Captured by value in the callback below, so the token storage lives as long as the
        // action that reads credentials through it.
        std::shared_ptr<WhatsAppSecureTokenStorage> tokens = internals(m_deps.whatsApp).tokenStorage();
        auto whatsApp = std::make_shared<SendWhatsAppMessageAction>(SendWhatsAppMessageAction::Deps{
            .credentials =
                [tokens](db::Executor& executor) {
                    return readCredentialsOn(executor, &SqliteWhatsAppSettingsRepository::loadOn, tokens);
                },
            .guard = m_deps.whatsApp.sendGuard(),
            .resolvers = std::move(resolvers),
            .templates = internals(m_deps.whatsApp).templateRepository(),
            .outbox = outgoingMessages(),
            .clock = m_deps.clock,
            .progress = memberProgress(),
        });
        // Maps each kind of action to the handler that carries it out. A new FlowActionKind needs
        // an entry here to have a handler.
        m_dispatcher = std::make_shared<FlowActionDispatcher>(FlowActionDispatcher::Handlers{
            {FlowActionKind::accrueRecurringFees, std::make_shared<AccrueRecurringFeesAction>(m_deps.ledger.service(), memberProgress())},
            {FlowActionKind::sendWhatsAppMessage, std::move(whatsApp)},
        });
    }
    return m_dispatcher;
}

std::shared_ptr<FlowMemberProgress> FlowsModule::memberProgress()
{
    if (!m_memberProgress)
        m_memberProgress = std::make_shared<FlowMemberProgress>();
    return m_memberProgress;
}

std::shared_ptr<FlowEngine> FlowsModule::engine()
{
    if (!m_engine) {
        // C++ sets no order for evaluating these arguments. That does no harm, as the accessors
        // keep what they build: the engine and the actions end up with one FlowMemberProgress
        // whichever argument comes first.
        m_engine = std::make_shared<FlowEngine>(m_deps.database, repository(), runRepository(), dispatcher(),
                                                audienceResolver(), m_deps.clock, memberProgress(), outbox(),
                                                outgoingMessages());
        // The hook captures these locals instead of the module or the engine. Capturing the
        // engine's own shared pointer would make it own itself and never be freed.
        std::shared_ptr<FlowRepository> flows = repository();
        std::shared_ptr<SendGuard> guard = m_deps.whatsApp.sendGuard();
        db::Executor* database = &m_deps.database;
        // Called with the id of the flow about to run. It reads through the database itself, as
        // the run has no transaction handle at this point.
        m_engine->setBeforeRun([flows, guard, database](qint64 flowId) {
            return refreshTemplateStatuses(flows, guard, database, flowId);
        });
    }
    return m_engine;
}

// Building the service builds the sender too, because the held-back sends come from it.
std::shared_ptr<FlowService> FlowsModule::service()
{
    if (!m_service)
        m_service = std::make_shared<FlowService>(FlowService::Deps{.database = m_deps.database,
                                                                    .flows = repository(),
                                                                    .runs = runRepository(),
                                                                    .outbox = outgoingMessages(),
                                                                    .heldBack = outbox()->heldBack(),
                                                                    .clients = m_deps.clients.reader(),
                                                                    .catalogue = m_deps.catalogue.reader()});
    return m_service;
}

CachedFuture<QList<PendingFlowRun>>& FlowsModule::pendingCatchups()
{
    if (!m_pendingCatchups) {
        // The this-> is needed: the new local named engine already hides the method inside its own
        // initialiser.
        std::shared_ptr<FlowEngine> engine = this->engine();
        // The lambda is no coroutine itself; it passes a copy of the pointer to one, so the
        // running task does not depend on the lambda's captures.
        m_pendingCatchups = std::make_unique<CachedFuture<QList<PendingFlowRun>>>(
            [engine]() -> QCoro::Task<QList<PendingFlowRun>> { return recoverThenQueueCatchups(engine); });
    }
    return *m_pendingCatchups;
}

QCoro::Task<QList<SubcategoriaDependentFlow>> FlowsModule::subcategoriaDependents()
{
    auto read = repository()->listAll(m_deps.database);
    const QList<Flow> flows = co_await std::move(read);
    QList<SubcategoriaDependentFlow> dependents;
    dependents.reserve(flows.size());
    for (const Flow& flow : flows) {
        // Sorted here so that the order does not depend on how the filter keeps its ids: 7, 2, 5
        // becomes 2, 5, 7.
        QList<qint64> ids = flow.audience().filter().subcategoriaIds().values();
        std::sort(ids.begin(), ids.end());
        // A flow whose filter names no subcategoría is listed too, with no ids, so the caller has
        // to look for the ones it cares about.
        dependents.append(SubcategoriaDependentFlow{flow.id(), flow.nombre(), std::move(ids)});
    }
    co_return dependents;
}

} // namespace tallyra
