/*
 * Fills the FlowScreensDeps that gives the flow screens their callbacks, caches and shared state,
 * all drawn from Providers. Callbacks capture services as shared pointers, which keeps those alive
 * as long as the callback; the database, the messaging module and the audience providers are plain
 * pointers whose targets must outlive the deps. One FlowScreensState is kept per owner and reused
 * by later calls. The test-mode check can itself start the credentials read.
 */
#include "app/flow_screens.h"

#include "app/providers.h"
#include "categories/application/categoria_providers.h"
#include "categories/categories_module.h"
#include "client/application/enable_client_groups_notifier.h"
#include "client/client_module.h"
#include "client/domain/client_repository.h"
#include "flows/application/audience_match_counter.h"
#include "flows/application/flow_engine.h"
#include "flows/application/meta_error_queue.h"
#include "flows/application/flow_service.h"
#include "flows/application/outgoing_message_sender.h"
#include "flows/domain/repository.h"
#include "flows/flows_module.h"
#include "schema/tallyra_database.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "service_catalog/service_catalog_module.h"
#include "whatsapp/whatsapp_module.h"

namespace tallyra {

namespace {

// The coroutine holds its own reference to the engine, so the engine lasts until the run ends even
// if the caller drops the deps. The summary is discarded; an exception still reaches whoever
// awaits the task.
QCoro::Task<void> runToEnd(std::shared_ptr<FlowEngine> engine, qint64 runId,
                           QPointer<FlowEngineProgressNotifier> progress, RunRecipients recipients)
{
    QCoro::Task<FlowRunSummary> run = engine->runOne(runId, std::move(progress), recipients);
    co_await std::move(run);
}

// Holds the sender until the resend ends, as runToEnd does with the engine, and drops the
// resulting state.
QCoro::Task<void> resendToEnd(std::shared_ptr<OutgoingMessageSender> outbox, qint64 outgoingId)
{
    QCoro::Task<OutgoingState> send = outbox->resend(outgoingId);
    co_await std::move(send);
}

// Reads the link so that the test-mode banner can tell; a failure leaves the banner on.
QCoro::Task<void> loadLink(QPointer<CachedFuture<WhatsAppCredentials>> link)
{
    // A QCoro task starts running at once, so the link is still the one the caller has just
    // checked for null.
    try {
        QCoro::Task<WhatsAppCredentials> load = link->get();
        co_await std::move(load);
    } catch (...) {
        Logger::get(QStringLiteral("tallyra.app.flow_screens"))
            .info(QStringLiteral("WhatsApp link unreadable: the flow screens show the test mode"), std::current_exception());
    }
}

// Returns the state already held by the owner or creates it there. Without an owner each call
// makes a new parentless state that later calls cannot find.
FlowScreensState* screensState(Providers& providers, QObject* owner)
{
    static const QString name = QStringLiteral("flowScreensState");
    if (owner) {
        // Direct children only, so a state belonging to an object deeper in the tree is not picked
        // up by mistake.
        if (auto* held = owner->findChild<FlowScreensState*>(name, Qt::FindDirectChildrenOnly))
            return held;
    }
    FlowsModule& flows = providers.flows();
    std::shared_ptr<FlowService> service = flows.service();
    std::shared_ptr<AudienceMatchCounter> counter = flows.audienceMatchCounter();
    TallyraDatabase* database = &providers.database();
    auto* state = new FlowScreensState([service] { return service->listFlows(); },
                                       [counter, database](Audience audience) {
                                           return counter->count(*database, std::move(audience));
                                       },
                                       owner);
    // The lookup above depends on this name; without it each call would add another state to the
    // owner.
    state->setObjectName(name);
    return state;
}

} // namespace

FlowScreensDeps flowScreensDeps(Providers& providers, QObject* owner, std::function<void(const QString&)> navigate)
{
    FlowsModule& flows = providers.flows();
    WhatsAppModule& whatsApp = providers.whatsApp();
    TallyraDatabase* database = &providers.database();
    FlowScreensDeps deps;
    deps.service = flows.service();
    std::shared_ptr<FlowEngine> engine = flows.engine();
    deps.runOne = [engine](qint64 runId, QPointer<FlowEngineProgressNotifier> progress, RunRecipients recipients) {
        return runToEnd(engine, runId, std::move(progress), recipients);
    };
    std::shared_ptr<OutgoingMessageSender> outbox = flows.outbox();
    deps.resend = [outbox](qint64 outgoingId) { return resendToEnd(outbox, outgoingId); };
    std::shared_ptr<MetaErrorQueue> queue = flows.metaErrors();
    CachedFuture<WhatsAppCredentials>* credentials = &whatsApp.credentials();
    deps.metaErrors.clear = [queue] { queue->clear(); };
    deps.metaErrors.take = [queue] { return queue->takeAll(); };
    deps.metaErrors.wabaId = [credentials]() -> std::optional<QString> {
        // Both credentials not loaded yet and credentials without a wabaId give nullopt.
        const std::optional<WhatsAppCredentials> loaded = credentials->peek();
        return loaded ? loaded->wabaId : std::nullopt;
    };
    deps.metaErrors.businessBase = providers.endpoints().messagingBusiness;
    deps.clock = providers.clock();
    deps.state = screensState(providers, owner);
    deps.navigate = std::move(navigate);
    // Test mode unless the credentials call for the live port (also while they load or failed).
    // Nobody else may have read them yet: a screen that asks starts the read, and hears its end
    // through testModeChanged; without it the banner said sends went nowhere while they went out.
    QPointer<CachedFuture<WhatsAppCredentials>> link = credentials;
    WhatsAppModule* messaging = &whatsApp;
    deps.isTestMode = [messaging, link] {
        // Only an untouched cache starts a read, so asking again while it loads or after it failed
        // does not start another.
        if (link && link->state() == CachedFutureBase::State::empty)
            fireAndForget(loadLink(link));
        return messaging->sendsInTestMode();
    };
    deps.testModeChanged = credentials;

    std::shared_ptr<ClientReader> clients = providers.clients().reader();
    CategoriaProviders& categorias = providers.categories().categoriaProviders();
    // Filled by position, so the order must follow the fields of the audience struct.
    deps.audience = {&categorias.categoriasProvider(), &categorias.subcategoriasProvider(),
                     &providers.catalogue().servicesProvider(), &categorias.enableSubcategoriasProvider(),
                     &providers.clients().enableClientGroups()};
    deps.templates = &whatsApp.templatesList();
    deps.listClients = [clients, database] { return clients->listClients(*database); };
    deps.variableResolver = whatsApp.variableResolver();
    return deps;
}

} // namespace tallyra
