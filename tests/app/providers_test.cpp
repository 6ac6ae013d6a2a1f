/*
 * Builds the application's container over a temporary home and checks how its parts are wired. The
 * tests read services through the modules' public accessors, reach inner repositories through
 * internals(), and confirm results in the database or on disk. They cover object identity, the
 * concrete types behind the ports, the database shared by the services, cached reads that change
 * only when invalidated, values that last for one run, and what remains after the container is
 * destroyed. Each test has its own home and container, so none depends on another's data.
 */
#include "app_test_support.h"
#include "app/account_identity.h"
#include "app/database_init.h"
#include "app/providers.h"
#include "app/run_state.h"
#include "audit/application/audit_service.h"
#include "audit/audit_module.h"
#include "audit/decorators/audited_client_repository.h"
#include "audit/decorators/audited_service_catalog_repository.h"
#include "categories/application/categoria_providers.h"
#include "categories/categories_module.h"
#include "flows/application/flow_engine.h"
#include "flows/domain/errors.h"
#include "flows/domain/flow_action_dispatcher.h"
#include "flows/domain/repository.h"
#include "flows/flows_module.h"
#include "platform/clock.h"
#include "shared/application/cached_future.h"
#include "client/application/client_service.h"
#include "client/application/enable_client_groups_notifier.h"
#include "client/client_module.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "schema/tallyra_database.h"
#include "db/database_open_failure.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "ledger/ledger_module.h"
#include "documents/application/documents_use_cases.h"
#include "documents/documents_module.h"
#include "documents/infrastructure/default_path_resolver.h"
#include "documents/infrastructure/document_file_writer.h"
#include "reports/application/audit_trail_service.h"
#include "reports/application/client_statement_service.h"
#include "reports/application/report_services.h"
#include "reports/domain/reports_repository.h"
#include "reports/reports_module.h"
#include "reports/application/group_report_service.h"
#include "reports/application/projection_service.h"
#include "platform/in_memory_secure_store.h"
#include "platform/keychain_secure_store.h"
#include "platform/url_opener.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "service_catalog/service_catalog_module.h"
#include "settings/api_log/sqlite_api_log_repository.h"
#include "settings/application/preference_notifiers.h"
#include "settings/backup/application/backup_service.h"
#include "settings/infrastructure/sqlite_app_preferences_repository.h"
#include "settings/infrastructure/sqlite_studio_settings_repository.h"
#include "settings/settings_module.h"
#include "shared/api_log/logging_http_client.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "telemetry/application/app_error_reporter.h"
#include "telemetry/application/database_error_reporter.h"
#include "telemetry/infrastructure/telemetry_queue.h"
#include "shared/application/cached_future.h"
#include "whatsapp/application/selecting_message_port.h"
#include "whatsapp/domain/whatsapp_credentials.h"
#include "whatsapp/whatsapp_module.h"
#include "flows/flows_module_internals.h"
#include "ledger/ledger_module_internals.h"
#include "reports/reports_module_internals.h"
#include "whatsapp/whatsapp_module_internals.h"
#include "settings/settings_module_internals.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>

using namespace tallyra;
using test::runTask;

namespace {

// Runs a query and gives its single value as an integer. The query must yield one: std::get throws
// for any other type, including the null that MIN returns on an empty table.
qint64 scalar(TallyraDatabase& database, const char* sql)
{
    const db::QueryResult result = runTask(database.select(QString::fromUtf8(sql)));
    return std::get<qint64>(result.scalar());
}

TEST(ProvidersTest, EveryReadGivesTheObjectBuiltAtTheFirstRead)
{
    test::TempHome home;
    Providers providers(overridesFor(home));
    // Some accessors return references and others shared pointers, so each is reduced to a plain
    // address that can be compared. The name is there only to tell which row failed. A service
    // added to the container needs its own row to be covered here.
    const std::vector<std::pair<const char*, std::function<const void*()>>> reads = {
        {"database", [&] { return &providers.database(); }},
        {"audit", [&] { return &providers.audit(); }},
        {"settings", [&] { return &providers.settings(); }},
        {"categories", [&] { return &providers.categories(); }},
        {"catalogue", [&] { return &providers.catalogue(); }},
        {"clients", [&] { return &providers.clients(); }},
        {"ledger", [&] { return &providers.ledger(); }},
        {"reports", [&] { return &providers.reports(); }},
        {"flows", [&] { return &providers.flows(); }},
        {"flowEngine", [&] { return providers.flows().engine().get(); }},
        {"flowRepository", [&] { return internals(providers.flows()).repository().get(); }},
        {"flowRunRepository", [&] { return internals(providers.flows()).runRepository().get(); }},
        {"flowMetaErrors", [&] { return providers.flows().metaErrors().get(); }},
        {"pendingCatchups", [&] { return &providers.flows().pendingCatchups(); }},
        {"databaseInit", [&] { return &providers.databaseInit(); }},
        {"databaseErrorReporter", [&] { return providers.databaseErrorReporter().get(); }},
        {"appErrorReporter", [&] { return providers.appErrorReporter().get(); }},
        {"auditService", [&] { return providers.audit().service().get(); }},
        {"serviceCatalogReader", [&] { return providers.catalogue().reader().get(); }},
        {"serviceCatalogWriter", [&] { return providers.catalogue().writer().get(); }},
        {"servicesProvider", [&] { return &providers.catalogue().servicesProvider(); }},
        {"categoriaProviders", [&] { return &providers.categories().categoriaProviders(); }},
        {"clientReader", [&] { return providers.clients().reader().get(); }},
        {"clientWriter", [&] { return providers.clients().writer().get(); }},
        {"clientService", [&] { return providers.clients().service().get(); }},
        {"enableClientGroups", [&] { return &providers.clients().enableClientGroups(); }},
        {"ledgerService", [&] { return providers.ledger().service().get(); }},
        {"consolidatedBalanceService", [&] { return providers.ledger().consolidatedBalanceService().get(); }},
        {"reportsRepository", [&] { return internals(providers.reports()).repository().get(); }},
        {"statementService", [&] { return providers.reports().statementService().get(); }},
        {"balancesService", [&] { return providers.reports().balancesService().get(); }},
        {"monthlySummaryService", [&] { return providers.reports().monthlySummaryService().get(); }},
        {"auditTrailService", [&] { return providers.reports().auditTrailService().get(); }},
        {"documentsPathResolver", [&] { return providers.reports().pathResolver().get(); }},
        {"documents", [&] { return &providers.documents(); }},
        {"documentsScanner", [&] { return providers.documents().scanner().get(); }},
        {"listClientsWithDocuments", [&] { return providers.documents().listClientsWithDocuments().get(); }},
        {"openFileInOs", [&] { return providers.documents().openFileInOs().get(); }},
        {"deleteDocumentToTrash", [&] { return providers.documents().deleteDocumentToTrash().get(); }},
        {"documentsWelcomeBanner", [&] { return &providers.documents().welcomeBanner(); }},
        {"groupReportService", [&] { return providers.reports().groupReportService().get(); }},
        {"projectionService", [&] { return providers.reports().projectionService().get(); }},
        {"studioSettings", [&] { return &providers.settings().studioSettings(); }},
        {"themeMode", [&] { return &providers.settings().themeMode(); }},
        {"navSidebarCollapsed", [&] { return &providers.settings().navSidebarCollapsed(); }},
        {"whatsApp", [&] { return &providers.whatsApp(); }},
        {"cloudApiHttpClient", [&] { return internals(providers.whatsApp()).cloudApiHttpClient().get(); }},
        {"cloudApiClient", [&] { return internals(providers.whatsApp()).cloudApiClient().get(); }},
        {"whatsAppCredentials", [&] { return &providers.whatsApp().credentials(); }},
        {"whatsAppMessagePort", [&] { return internals(providers.whatsApp()).messagePort().get(); }},
        {"whatsAppConnectionService", [&] { return providers.whatsApp().connectionService().get(); }},
        {"whatsAppPhoneInfoService", [&] { return providers.whatsApp().phoneInfoService().get(); }},
        {"whatsAppSentMessages", [&] { return internals(providers.whatsApp()).sentMessageRepository().get(); }},
        {"vaultPresenceDetector", [&] { return providers.settings().vaultPresenceDetector().get(); }},
        {"backupService", [&] { return &providers.settings().backupService(); }},
    };
    for (const auto& [name, read] : reads) {
        SCOPED_TRACE(name);
        // The first read may build the object along with others it depends on; the second must
        // give the same address. A new object on each read would split state such as caches and
        // subscriptions between its users.
        const void* first = read();
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(read(), first);
    }
}

TEST(ProvidersTest, PortsYieldTheAuditedDecoratorsAndTheSqliteStores)
{
    test::TempHome home;
    Providers providers(overridesFor(home));
    // The cast gives null for any other type. Writers must be the audited decorators, because a
    // plain store in their place would save changes without leaving an audit event. Readers are
    // the SQLite stores themselves, as reading records nothing.
    EXPECT_NE(dynamic_cast<AuditedClientRepository*>(providers.clients().writer().get()), nullptr);
    EXPECT_NE(dynamic_cast<SqliteClientRepository*>(providers.clients().reader().get()), nullptr);
    EXPECT_NE(dynamic_cast<AuditedServiceCatalogRepository*>(providers.catalogue().writer().get()), nullptr);
    EXPECT_NE(dynamic_cast<SqliteServiceCatalogRepository*>(providers.catalogue().reader().get()), nullptr);
    EXPECT_NE(dynamic_cast<SqliteLedgerRepository*>(internals(providers.ledger()).repository().get()), nullptr);
    EXPECT_NE(
        dynamic_cast<SqliteAppPreferencesRepository*>(internals(providers.settings()).appPreferencesRepository().get()),
        nullptr);
    EXPECT_NE(
        dynamic_cast<SqliteStudioSettingsRepository*>(internals(providers.settings()).studioSettingsRepository().get()),
        nullptr);
    EXPECT_NE(dynamic_cast<SqliteApiLogRepository*>(internals(providers.settings()).apiLogRepository().get()), nullptr);
    const auto* messaging =
        dynamic_cast<LoggingHttpClient*>(internals(providers.whatsApp()).cloudApiHttpClient().get());
    // Asserted, not merely expected, because the pointer is used on the next lines.
    ASSERT_NE(messaging, nullptr);
    // The messaging client is wrapped in the logging one; these two values fix the source name its
    // log entries carry and the limit on body length.
    EXPECT_EQ(messaging->source(), QStringLiteral("meta-cloud-api"));
    EXPECT_EQ(messaging->maxBodyChars(), 4000);

    // Without an override the secrets go to the operating system's keyring.
    Providers::Overrides plain;
    // Only the paths are set here, so the secret store is the container's own choice. The test
    // looks at its type and goes no further.
    plain.paths = home.sharedPaths();
    Providers real(std::move(plain));
    EXPECT_NE(dynamic_cast<KeychainSecureStore*>(real.secureStore().get()), nullptr);

    // The backup service works on this home's database and folders.
    BackupService& backups = providers.settings().backupService();
    // The database and the automatic backups sit under the product folder, while the default
    // folder for manual backups is under the user's documents.
    EXPECT_EQ(backups.databaseFile(), home.productDir() + QStringLiteral("/tallyra.db"));
    EXPECT_EQ(backups.defaultBackupDir(), home.paths().documentsProductDir() + QStringLiteral("/backups"));
    EXPECT_EQ(backups.autoBackupDir(), home.productDir() + QStringLiteral("/backups/auto"));
}

// A client written through the container's service lands in the database together with its
// audit event, and the ledger sees it through the same register.
TEST(ProvidersTest, ServicesShareOneDatabaseAndTheAuditTrail)
{
    test::TempHome home;
    Providers providers(overridesFor(home));
    // A new database already holds categorías, and a client needs the id of one that exists.
    const qint64 categoriaId = scalar(providers.database(), "SELECT MIN(id) FROM categorias");
    NewClientInput input;
    input.businessName = QStringLiteral("Estudio Pérez");
    input.categoriaId = categoriaId;
    const qint64 clientId = runTask(providers.clients().service()->createClient(input));

    // The event is looked up by entity type and id. Exactly one is expected, so a write recorded
    // twice fails as well as one not recorded.
    const std::vector<ChangeEvent> events =
        runTask(providers.audit().service()->listForEntity(ChangeEventEntityType::client, clientId));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().eventType(), ChangeEventType::created);
    // Creating a client posts nothing to its ledger: the client is known there, with no entries.
    EXPECT_EQ(runTask(providers.ledger().service()->getClientLedger(clientId)).entries.size(), 0);
    // The reports read the same file: the new client is listed with nothing owed.
    const BalanceReport balances =
        runTask(internals(providers.reports()).repository()->balancesAsOf(QDateTime::currentDateTimeUtc()));
    // The size is asserted first because front() on an empty list is undefined.
    ASSERT_EQ(balances.rows.size(), 1);
    EXPECT_EQ(balances.rows.front().clientId, clientId);
    EXPECT_EQ(balances.rows.front().balance, Money(0));
    // Exports go under the documents folder's product root.
    EXPECT_EQ(runTask(providers.reports().pathResolver()->getRoot()),
              home.paths().documentsDir() + QStringLiteral("/Brivant/tallyra"));
    // The documents screens read back what the exports write, with the client's current name.
    const QString statement = runTask(providers.reports().pathResolver()->resolveFor(
        DocumentFormat::pdf, DocumentKind::resumenCtaCte, QDateTime(QDate(2025, 3, 7), QTime(10, 0)),
        DocumentScope::client(clientId, QStringLiteral("Estudio Pérez"))));
    // A reserved name is not a document until it is written.
    EXPECT_TRUE(runTask(providers.documents().listDocumentsByScope()->call(DocumentScope::client(clientId))).isEmpty());
    // Writing to the reserved path turns the name into a document. The scan finds it by its place
    // and name, so a bare PDF header will do as content.
    writeDocumentFile(statement, QByteArray("%PDF-1.4\n"));
    // The file is grouped under the client whose scope was used for the path, which shows that the
    // path resolver and the scanner agree on the folder layout.
    const QList<ClientWithDocuments> withDocuments = runTask(providers.documents().listClientsWithDocuments()->call());
    ASSERT_EQ(withDocuments.size(), 1);
    EXPECT_EQ(withDocuments.front().clientId, clientId);
    EXPECT_EQ(withDocuments.front().name, QStringLiteral("Estudio Pérez"));
    EXPECT_EQ(withDocuments.front().count, 1);
    // value(0) gives a default document when the list is empty, so a missing file fails the
    // comparison without reading past the end.
    EXPECT_EQ(runTask(providers.documents().listDocumentsByScope()->call(DocumentScope::client(clientId))).value(0).path,
              statement);

    // The categorías' writes go through the audit trail as well.
    const qint64 subcategoriaId =
        runTask(providers.categories().categoriaProviders().categoriaService().createSubcategoria(Subcategoria(
            SubcategoriaFields{.categoriaId = categoriaId, .nombre = QStringLiteral("Sociedades nuevas")})));
    const std::vector<ChangeEvent> subcategoriaEvents =
        runTask(providers.audit().service()->listForEntity(ChangeEventEntityType::subcategory, subcategoriaId));
    // Subcategorías are audited under their own entity type, so an equal client id could not be
    // mistaken for this one.
    ASSERT_EQ(subcategoriaEvents.size(), 1u);
    EXPECT_EQ(subcategoriaEvents.front().eventType(), ChangeEventType::created);
}

TEST(ProvidersTest, FeatureSwitchesAreStoredInThePreferencesRow)
{
    test::TempHome home;
    Providers providers(overridesFor(home));
    EnableSubcategoriasNotifier& subcategorias =
        providers.categories().categoriaProviders().enableSubcategoriasProvider();
    // The switch is set through its notifier and read back through the repository, so the value
    // compared comes from the database and not from what the notifier holds in memory.
    runTask(subcategorias.set(false));
    EXPECT_FALSE(runTask(
        internals(providers.settings()).appPreferencesRepository()->getEnableSubcategorias(providers.database())));
    runTask(providers.clients().enableClientGroups().set(true));
    EXPECT_TRUE(runTask(
        internals(providers.settings()).appPreferencesRepository()->getEnableClientGroups(providers.database())));
    // Reads the column directly, after the other switch was written. It is still 0, so saving the
    // groups switch left this one alone although both share the row with id 1.
    EXPECT_EQ(scalar(providers.database(), "SELECT enable_subcategorias FROM app_preferences WHERE id = 1"), 0);
}

// Builds a flow that runs monthly on day 5 and differs between calls only in name, subcategorías
// and creation time. An empty set of ids means that the audience names no subcategoría.
Flow storedFlow(const QString& nombre, QSet<qint64> subcategoriaIds, const QDateTime& createdAt)
{
    FlowFields fields;
    fields.nombre = nombre;
    fields.trigger = TriggerSchedule::monthlyOnDay(5);
    // The filter takes its arguments by position, and the third is the set of subcategoría ids;
    // the rest stay neutral so that nothing else narrows the audience.
    fields.audience = Audience(
        ClientsListFilter(QString(), {}, std::move(subcategoriaIds), {}, {}, std::nullopt, ServiceFilterMode::todos),
        BalanceCondition::todos);
    fields.createdAt = createdAt;
    fields.updatedAt = createdAt;
    return Flow(std::move(fields));
}

// What uses subcategorías: the clients through the client register, the flows through the flow
// store; a stored flow that cannot be read stops the check instead of answering "nothing".
TEST(ProvidersTest, SubcategoriaDependenciesOfClientsAndFlows)
{
    test::TempHome home;
    Providers providers(overridesFor(home));
    auto& dependencies = providers.categories().categoriaProviders().subcategoriaDependenciesProvider();
    // This first answer is kept by the provider. Every change below is followed by invalidate(),
    // or the next get() would still return these empty lists.
    const SubcategoriaDependencies none = runTask(dependencies.get());
    EXPECT_TRUE(none.clients.isEmpty());
    EXPECT_TRUE(none.flows.isEmpty());

    // A client in a subcategoría is found through the client register.
    NewClientInput input;
    input.businessName = QStringLiteral("Estudio Gómez");
    // Both queries pick the subcategoría with the lowest id, one for its parent and one for the id
    // itself, so the client gets a categoría and a subcategoría that belong together.
    input.categoriaId = scalar(providers.database(), "SELECT categoria_id FROM subcategorias ORDER BY id LIMIT 1");
    input.subcategoriaId = scalar(providers.database(), "SELECT MIN(id) FROM subcategorias");
    const qint64 clientId = runTask(providers.clients().service()->createClient(input));
    dependencies.invalidate();
    const SubcategoriaDependencies one = runTask(dependencies.get());
    ASSERT_EQ(one.clients.size(), 1);
    EXPECT_EQ(one.clients.front().id, clientId);
    EXPECT_EQ(one.clients.front().subcategoriaId, input.subcategoriaId);

    const qint64 subcategoria = *input.subcategoriaId;
    const QDateTime created(QDate(2025, 3, 5), QTime(10, 0), Qt::UTC);
    // The flows are written straight to the repository, without the services above it, so the test
    // itself has to drop the cached answer.
    FlowRepository& flows = *internals(providers.flows()).repository();
    const qint64 named = runTask(
        flows.create(providers.database(), storedFlow(QStringLiteral("Recordatorio"), {subcategoria}, created), {}));
    // This second flow names no subcategoría, so it must not be listed as depending on one.
    runTask(flows.create(providers.database(), storedFlow(QStringLiteral("Todos"), {}, created.addSecs(1)), {}));
    dependencies.invalidate();
    const SubcategoriaDependencies withFlows = runTask(dependencies.get());
    ASSERT_EQ(withFlows.flows.size(), 1);
    // The whole record is compared: the flow's id, its name and the ids of the subcategorías it
    // uses.
    EXPECT_EQ(withFlows.flows.front(),
              (SubcategoriaDependentFlow{named, QStringLiteral("Recordatorio"), QList<qint64>{subcategoria}}));

    // The row goes in through SQL because its trigger, an empty JSON object, is not one a Flow
    // could be built with. Only reading it back brings out the error.
    runTask(providers.database().execute(
        QStringLiteral("INSERT INTO flows (nombre, trigger_json, audience_json) VALUES ('Roto', '{}', '{}')")));
    dependencies.invalidate();
    // The exception has to reach the caller: a partial list could make a subcategoría look unused
    // while a flow still refers to it.
    EXPECT_THROW(runTask(dependencies.get()), InvalidTriggerJsonException);
}

// The flows area as the shell gets it: both actions behind the dispatcher, and the catch-up read
// once for the run.
TEST(ProvidersTest, TheFlowsAreaWiresBothActionsAndKeepsTheCatchupForTheRun)
{
    test::TempHome home;
    Providers::Overrides overrides = overridesFor(home);
    // The clock stands at noon on 5 March 2025, the day of the month on which storedFlow's trigger
    // fires, so a flow stored now has a run due. It must be put in the overrides before the
    // container is built.
    auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2025, 3, 5), QTime(12, 0), Qt::UTC));
    overrides.clock = clock;
    Providers providers(std::move(overrides));
    FlowsModule& flows = providers.flows();
    // A flow's action is carried out by the handler registered for its kind, so both kinds need
    // one here before any flow can run.
    EXPECT_TRUE(internals(flows).dispatcher()->hasHandlerFor(FlowActionKind::accrueRecurringFees));
    EXPECT_TRUE(internals(flows).dispatcher()->hasHandlerFor(FlowActionKind::sendWhatsAppMessage));

    runTask(internals(flows).repository()->create(providers.database(),
                                                  storedFlow(QStringLiteral("Honorarios"), {}, clock->nowUtc()), {}));
    // The first read looks for due runs and its answer is kept. The flow is stored beforehand
    // because one added later would be missed.
    const QList<PendingFlowRun> pending = runTask(flows.pendingCatchups().get());
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.front().flowName, QStringLiteral("Honorarios"));
    // The run is dated at the start of its day: with the clock at 12:00 on the 5th it is scheduled
    // for 00:00 that day. It counts as pending even though the flow was created at noon, after
    // that moment.
    EXPECT_EQ(pending.front().scheduledFor, QDateTime(QDate(2025, 3, 5), QTime(0, 0), Qt::UTC));

    // Kept for the run: a later flow is not looked at again.
    runTask(internals(flows).repository()->create(
        providers.database(), storedFlow(QStringLiteral("Otro"), {}, clock->nowUtc().addSecs(5)), {}));
    // The second flow is due on the same day, so a fresh look would find two runs. Getting the
    // same list shows that the first answer was reused.
    EXPECT_EQ(runTask(flows.pendingCatchups().get()), pending);
}

TEST(ProvidersTest, WithoutAnApplicationSupportFolderThereAreNoReportersAndNoVaultCheck)
{
    test::TempHome home;
    Providers::Overrides overrides = overridesFor(home);
    // Only the first path is taken away; documents and temporary files still come from the test
    // home, so the results below are due to that one folder.
    overrides.paths = std::make_shared<FixedProductPaths>(QString(), home.paths().documentsDir(), home.paths().temporaryDir());
    Providers providers(std::move(overrides));
    // The container itself can be built without the folder. The reporters fail when they are asked
    // for, while the vault detector is simply null, so its callers have to check for that.
    EXPECT_THROW(providers.databaseErrorReporter(), StateError);
    EXPECT_THROW(providers.appErrorReporter(), StateError);
    EXPECT_EQ(providers.settings().vaultPresenceDetector(), nullptr);
}

TEST(ProvidersTest, RunValuesStartFresh)
{
    test::TempHome home;
    Providers::Overrides overrides = overridesFor(home);
    // Whether the last run crashed is decided outside the container and handed in; the container
    // only passes it on.
    overrides.crashDetected = true;
    Providers providers(std::move(overrides));
    EXPECT_TRUE(providers.crashDetected());
    // All the flags start as false in a new container, even when a crash was reported. They belong
    // to the run, and setting one is visible at the next read.
    EXPECT_FALSE(providers.runFlags().catchupDialogShown.value());
    EXPECT_FALSE(providers.runFlags().autoBackupRunInSession.value());
    EXPECT_FALSE(providers.runFlags().powerUserDebug.value());
    providers.runFlags().autoBackupRunInSession.set(true);
    EXPECT_TRUE(providers.runFlags().autoBackupRunInSession.value());
}

// The container's end closes the reporters' HTTP clients: a report made afterwards (by a
// reporter somebody still holds) never reaches the network and waits in the queue instead.
TEST(ProvidersTest, DisposingTheContainerClosesItsHttpClients)
{
    test::TempHome home;
    test::LoopbackHttpServer server;
    // The settings file has to be in place before the container is built, as the service address
    // is read from it.
    QDir().mkpath(home.productDir());
    QFile settings(home.productDir() + QStringLiteral("/settings.json"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QJsonDocument(QJsonObject{{QStringLiteral("makerApiBaseUrl"), server.baseUrl().toString()}}).toJson());
    settings.close();

    auto providers = std::make_unique<Providers>(overridesFor(home));
    // Confirms that the address was taken up. Without this, an empty request list at the end could
    // just mean that reports were going elsewhere.
    EXPECT_EQ(providers->endpoints().makerApi, server.baseUrl());
    // The shared pointer keeps the reporter alive after the container is gone, as a late caller
    // would, though its HTTP client has been closed by then.
    std::shared_ptr<DatabaseErrorReporter> reporter = providers->databaseErrorReporter();
    providers.reset();

    const DatabaseOpenFailure failure =
        DatabaseOpenFailure::from(std::make_exception_ptr(StateError(QStringLiteral("disco lleno"))), QString());
    // Reporting through the closed client must still finish normally; the report is put aside
    // instead of being lost.
    runTask(reporter->report(failure));
    EXPECT_TRUE(server.requests().isEmpty());
    // The queue file is looked for at its default place under this test's home, so its presence
    // comes from the report just made.
    EXPECT_TRUE(QFile::exists(TelemetryQueue::defaultFilePath(home.paths())));
}

} // namespace
