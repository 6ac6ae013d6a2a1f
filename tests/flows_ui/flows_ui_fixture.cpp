/*
 * Builds the world in which the flow screens are tested: an on-disk database in a temporary home,
 * SQLite repositories over it, a manual clock and scripted replacements for running a flow and
 * resending a message. The constructor wires these together, deps() hands them to the screens, and
 * the add helpers write rows through the same repositories, so the screens read what a test
 * stored. Calls made by the screens come back through lambdas that record them in public members
 * for the test to inspect. Those lambdas point into the fixture, so it has to outlive the screens,
 * and its destructor drains pending work before closing the database.
 */
#include "flows_ui_fixture.h"

#include "support/detached_work.h"
#include "support/fixed_categorias.h"
#include "categories/application/categoria_providers.h"
#include "categories/application/categoria_service.h"
#include "categories/infrastructure/sqlite_categoria_repository.h"
#include "categories/infrastructure/sqlite_subcategoria_repository.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "db/disk_open.h"
#include "design_system/feedback/snack_bar.h"
#include "flows/application/audience_match_counter.h"
#include "flows/application/flow_service.h"
#include "flows/application/audience_resolver.h"
#include "flows/infrastructure/sqlite_flow_repository.h"
#include "flows/infrastructure/sqlite_flow_run_repository.h"
#include "flows/infrastructure/sqlite_outgoing_message_store.h"
#include "ledger/application/consolidated_balance_service.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "settings/application/feature_switch_notifier.h"
#include "support/run_task.h"
#include "whatsapp/application/variable_resolver.h"

#include <QCoro/QCoroSignal>
#include <QTimeZone>

namespace tallyra::test {

namespace {

// The value is a parameter, so it is copied into the coroutine frame and needs nothing from the
// lambda that started the task.
QCoro::Task<bool> readSwitch(bool value)
{
    co_return value;
}

// Drops the new value: a switch changed in a test is not stored anywhere, and the read above keeps
// giving the same answer.
QCoro::Task<void> writeSwitch(bool)
{
    co_return;
}

// Finishes without touching the database, so a screen that reads the runs again after the default
// script finds no new one.
QCoro::Task<void> noRun()
{
    co_return;
}

// Takes the store by shared pointer to keep it alive while the task is suspended. The database is
// a plain pointer and must stay open until the task ends. Message 7 gets the id "wamid.R7", which
// tells a resent message from one that addMessage stored as "wamid.7".
QCoro::Task<void> markSent(std::shared_ptr<OutgoingMessageStore> outbox, TallyraDatabase* database, qint64 id,
                           QDateTime at)
{
    auto finish = outbox->finish(*database, id, OutgoingState::sent, QStringLiteral("wamid.R%1").arg(id),
                                 QStringLiteral("cloud_api"), std::nullopt, at);
    co_await std::move(finish);
}

// Gives back its own copy, so a list that is replaced while the task is pending does not change
// under the reader.
template <typename T>
QCoro::Task<T> give(T value)
{
    co_return value;
}

} // namespace

QCoro::Task<void> RunGate::wait()
{
    // The signal is not remembered: an open() emitted before this wait begins does not release it,
    // so the run has to be waiting before the test opens the gate.
    co_await qCoro(this, &RunGate::opened);
}

// The members initialise in the order the header declares them, which matters here: the temporary
// home must exist before the database is opened on its paths. The clock starts at 31 March 2025,
// 09:00 UTC, so dates do not depend on the day the tests are run.
FlowsUiFixture::FlowsUiFixture()
    : m_database(std::make_unique<TallyraDatabase>(openOnDiskDatabase(m_home.sharedPaths())))
    , m_clock(std::make_shared<ManualClock>(QDateTime(QDate(2025, 3, 31), QTime(9, 0), QTimeZone::utc())))
    , m_flows(std::make_shared<SqliteFlowRepository>())
    , m_runs(std::make_shared<SqliteFlowRunRepository>())
    , m_outbox(std::make_shared<SqliteOutgoingMessageStore>())
    , m_clients(std::make_shared<SqliteClientRepository>())
    , m_catalogue(std::make_shared<SqliteServiceCatalogRepository>())
    , m_ledger(std::make_shared<SqliteLedgerRepository>())
{
    // Only this default script fills runOneCalls. A test that replaces it has to record the ids
    // itself if it wants to check them.
    runOneScript = [this](qint64 runId) {
        runOneCalls << runId;
        return noRun();
    };
    // The time is read when the resend is asked for, and the arguments are copied into the task,
    // so moving the clock later does not change the stored time.
    resendScript = [this](qint64 outgoingId) {
        resendCalls << outgoingId;
        return markSent(m_outbox, m_database.get(), outgoingId, m_clock->nowUtc());
    };
    auto categoriaService = std::make_shared<CategoriaService>(std::make_shared<SqliteCategoriaRepository>(m_clock),
                                                               std::make_shared<SqliteSubcategoriaRepository>(m_clock),
                                                               *m_database);
    m_categorias = std::make_unique<CategoriaProviders>(std::move(categoriaService), std::make_shared<FixedSubcategoriasPreference>(),
                                                        noSubcategoriaDependents());
    // The categories are loaded here, before any helper runs, because addClient gives each client
    // the first one. With no categories the id stays 0.
    const QList<Categoria> categorias = runTask(m_categorias->categoriasProvider().get());
    m_categoriaId = categorias.isEmpty() ? 0 : categorias.first().id();
    // Client groups start off and subcategorías on. In both cases the value read and the initial
    // value agree, so loading a switch does not flip it.
    m_groups = std::make_unique<FeatureSwitchNotifier>([] { return readSwitch(false); }, writeSwitch, false);
    m_subcategorias = std::make_unique<FeatureSwitchNotifier>([] { return readSwitch(true); }, writeSwitch, true);
    // Local copies let the loaders below hold the repository and the database pointer directly
    // instead of going through the fixture.
    std::shared_ptr<SqliteServiceCatalogRepository> catalogue = m_catalogue;
    TallyraDatabase* database = m_database.get();
    m_services = std::make_unique<CachedFuture<QList<Service>>>([catalogue, database] {
        return catalogue->listServices(*database);
    });
    // Reads m_templateList each time it loads, not once here, which is what lets setTemplates
    // change the catalogue later.
    m_templates = std::make_unique<CachedFuture<QList<MessageTemplate>>>([this] { return give(m_templateList); });

    auto balances = std::make_shared<ConsolidatedBalanceService>(m_ledger, m_clients, *m_database);
    auto resolver = std::make_shared<ClientAudienceResolver>(m_clients, balances);
    auto counter = std::make_shared<AudienceMatchCounter>(resolver, m_clock);
    std::shared_ptr<FlowRepository> flows = m_flows;
    // Listing flows and counting an audience both go to the real database, so rows added by the
    // helpers show up in the screens once these loaders run again.
    m_state = std::make_unique<FlowScreensState>([flows, database] { return flows->listAll(*database); },
                                                 [counter, database](Audience audience) {
                                                     return counter->count(*database, std::move(audience));
                                                 });
}

FlowsUiFixture::~FlowsUiFixture()
{
    // Work the screens left running may still use the state and the database, so it has to end
    // before either goes away.
    finishDetachedWork();
    // The state's loaders hold a plain database pointer, so the state goes before the database is
    // closed.
    m_state.reset();
    m_database->close();
}

// The fixture keeps ownership; the pointer is valid for as long as the fixture lives.
FeatureSwitchNotifier* FlowsUiFixture::clientGroupsSwitch()
{
    return m_groups.get();
}

FeatureSwitchNotifier* FlowsUiFixture::subcategoriasSwitch()
{
    return m_subcategorias.get();
}

// Each call builds a new FlowService, but the repositories, clock, state and caches behind it are
// shared, so two screens given separate deps still see the same data.
FlowScreensDeps FlowsUiFixture::deps()
{
    FlowScreensDeps deps;
    deps.service = std::make_shared<FlowService>(FlowService::Deps{.database = *m_database,
                                                                   .flows = m_flows,
                                                                   .runs = m_runs,
                                                                   .outbox = m_outbox,
                                                                   .clients = m_clients,
                                                                   .catalogue = m_catalogue});
    // Progress and recipients are recorded before the script starts, whichever script is set. The
    // script is looked up at call time, so a test may replace it after deps() was taken.
    deps.runOne = [this](qint64 runId, QPointer<FlowEngineProgressNotifier> progress, RunRecipients recipients) {
        runProgress = progress;
        runRecipients << recipients;
        return runOneScript(runId);
    };
    deps.resend = [this](qint64 outgoingId) { return resendScript(outgoingId); };
    deps.metaErrors.clear = [this] { metaErrors.clear(); };
    // Hands over the queue and leaves it empty, so a second take without new errors returns an
    // empty list.
    deps.metaErrors.take = [this] { return std::exchange(metaErrors, {}); };
    deps.metaErrors.wabaId = [this] { return wabaId; };
    deps.metaErrors.businessBase = QUrl(QStringLiteral("https://business.example.test"));
    deps.clock = m_clock;
    deps.state = m_state.get();
    deps.navigate = [this](const QString& location) { m_navigations << location; };
    // Read on each call. Setting testMode does not touch testModeSignal, so a test that wants a
    // live screen to notice the change has to stir the signal as well.
    deps.isTestMode = [this] { return testMode; };
    deps.testModeChanged = &testModeSignal;
    std::shared_ptr<SqliteClientRepository> clients = m_clients;
    TallyraDatabase* database = m_database.get();
    // These are pointers to objects the fixture owns; the deps only borrow them.
    deps.audience = {&m_categorias->categoriasProvider(), &m_categorias->subcategoriasProvider(), m_services.get(),
                     m_subcategorias.get(), m_groups.get()};
    deps.templates = m_templates.get();
    deps.listClients = [clients, database] { return clients->listClients(*database); };
    deps.variableResolver = buildVariableResolver(m_ledger, *m_database, m_clock);
    return deps;
}

qint64 FlowsUiFixture::addClient(const QString& name, ClientStatus status)
{
    ClientFields fields;
    fields.businessName = name;
    fields.categoriaId = m_categoriaId;
    fields.status = status;
    return runTask(m_clients->createClient(*m_database, Client(fields)));
}

qint64 FlowsUiFixture::addService(const QString& name)
{
    // The counter is shared by all fixtures in the process and is not reset: after s1 and s2 in
    // one test, the next test may start at s3. Tests should not rely on a particular code.
    static int code = 0;
    return runTask(m_catalogue->createService(
        *m_database, Service(0, QStringLiteral("s%1").arg(++code), name, Periodicity::monthly, true,
                             ServiceTipo::recurring, false)));
}

qint64 FlowsUiFixture::addAssignment(qint64 clientId, qint64 serviceId)
{
    ServiceAssignmentFields fields;
    fields.clientId = clientId;
    fields.serviceId = serviceId;
    // Starts before the fixture's initial clock time, so the assignment has already begun when a
    // test opens.
    fields.startDate = QDateTime(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());
    return runTask(m_clients->createAssignment(*m_database, ServiceAssignment(fields)));
}

// The audience is limited to clients whose status is active, so a client added with another status
// falls outside the filter.
qint64 FlowsUiFixture::addFlow(const QString& name, TriggerSchedule trigger, QList<FlowAction> actions, bool enabled)
{
    const QDateTime now = m_clock->nowUtc();
    const ClientsListFilter filter = ClientsListFilter::defaults().copyWith({.statuses = QSet<ClientStatus>{ClientStatus::active}});
    const qint64 id = runTask(m_flows->create(*m_database,
                                              Flow(FlowFields{.nombre = name,
                                                              .trigger = trigger,
                                                              .audience = Audience(filter, BalanceCondition::todos),
                                                              .createdAt = now,
                                                              .updatedAt = now}),
                                              std::move(actions)));
    // The fields above say nothing about being enabled, so a disabled flow is created first and
    // switched off by a second write.
    if (!enabled)
        runTask(m_flows->setEnabled(*m_database, id, false));
    return id;
}

// Creates the run, appends the results, then writes the final status with a summary counted from
// those results, so the totals cannot disagree with the rows. Two succeeded, one failed and one
// skipped give 2, 1 and 1.
qint64 FlowsUiFixture::addRun(qint64 flowId, const QDate& scheduled, FlowRunStatus status,
                              QList<FlowRunActionResult> results, std::optional<QString> error, bool started)
{
    const QDateTime day(scheduled, QTime(0, 0), QTimeZone::utc());
    const qint64 id = runTask(m_runs->create(*m_database, FlowRun(FlowRunFields{.flowId = flowId, .scheduledFor = day})));
    FlowRunSummary summary;
    for (FlowRunActionResult result : results) {
        // The run's id is known only after the insert, so whatever run id the caller put in the
        // result is overwritten. A status other than succeeded or failed counts as skipped.
        result.runId = id;
        (result.status == FlowRunActionStatus::succeeded ? summary.succeeded
         : result.status == FlowRunActionStatus::failed  ? summary.failed
                                                          : summary.skipped)++;
        runTask(m_runs->appendActionResult(*m_database, result));
    }
    // A pending run gets no update: the error, the summary and `started` are ignored for it.
    if (status != FlowRunStatus::pending) {
        FlowRunStatusUpdate update;
        // With `started` false the run has an end but no start. Otherwise a run scheduled for 5
        // March starts at 09:00:00 UTC and ends at 09:00:30.
        if (started)
            update.startedAt = day.addSecs(9 * 3600);
        update.finishedAt = day.addSecs(9 * 3600 + 30);
        update.error = error;
        update.summary = summary;
        runTask(m_runs->updateStatus(*m_database, id, status, update));
    }
    return id;
}

// Every message goes to the same recipient number, whatever phone the client has, and neither the
// run nor the client is looked up here.
qint64 FlowsUiFixture::addMessage(qint64 runId, qint64 clientId, OutgoingState state, std::optional<QString> error,
                                  qint64 actionId, const QString& templateId)
{
    OutgoingMessage message;
    message.runId = runId;
    message.actionId = actionId;
    message.clientId = clientId;
    message.recipient = QStringLiteral("5491100000000");
    message.templateId = templateId;
    message.templateName = QStringLiteral("aviso");
    message.language = QStringLiteral("es_AR");
    message.componentsJson = QStringLiteral("[]");
    message.variablesJson = QStringLiteral("{}");
    message.updatedAt = m_clock->nowUtc();
    const qint64 id = runTask(m_outbox->enqueue(*m_database, message));
    // A message still to send stays as enqueued, and `error` is ignored. Other states go through
    // finish(), and only a sent one gets a message id, such as "wamid.4" for row 4.
    if (state != OutgoingState::toSend) {
        const std::optional<QString> messageId =
            state == OutgoingState::sent ? std::optional<QString>(QStringLiteral("wamid.%1").arg(id)) : std::nullopt;
        runTask(m_outbox->finish(*m_database, id, state, messageId, std::nullopt, error, m_clock->nowUtc()));
    }
    return id;
}

void FlowsUiFixture::setTemplates(QList<MessageTemplate> templates)
{
    // The list is replaced before the cache is invalidated, so a reload set off by the
    // invalidation already reads the new templates.
    m_templateList = std::move(templates);
    m_templates->invalidate();
}

MessageTemplate messageTemplate(const QString& id, const QString& name, const QString& body, TemplateStatus status)
{
    MessageTemplate::Fields fields;
    fields.id = id;
    fields.name = name;
    fields.language = QStringLiteral("es_AR");
    fields.bodyText = body;
    fields.status = status;
    fields.createdAt = QDateTime(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());
    fields.updatedAt = fields.createdAt;
    return MessageTemplate(fields);
}

// The id is 0 because the action is not stored yet; pass it to addFlow to have it written with its
// flow.
FlowAction accrualAction(qint64 orden)
{
    return FlowAction(0, orden, FlowActionKind::accrueRecurringFees, AccrueRecurringFeesParams{});
}

// Both optionals may be empty, which lets a test build an action that names no template or one
// that carries only the older payload.
FlowAction whatsAppAction(qint64 orden, std::optional<QString> templateId, std::optional<QString> legacyPayload)
{
    SendWhatsAppMessageParams params;
    params.templateId = std::move(templateId);
    params.legacyPayloadJson = std::move(legacyPayload);
    return FlowAction(0, orden, FlowActionKind::sendWhatsAppMessage, params);
}

} // namespace tallyra::test
