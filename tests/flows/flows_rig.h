/*
 * Runs the application's own Providers against a temporary home, a manual clock and a loopback
 * server that stands for the messaging API. A test links WhatsApp, adds a service, client,
 * assignment, template and flow, then drives the engine; rows come back through query, count, run
 * and results, and message bodies through sends. The helpers write to the database of the current
 * providers, so they need a started rig. Home, clock and server outlive a reopen, which lets a
 * test carry the same data and time into a new session.
 */
#pragma once

#include "app/app_test_support.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "db/sqlite/executor.h"
#include "flows/application/flow_engine.h"
#include "flows/application/meta_error_queue.h"
#include "flows/domain/outgoing_message.h"
#include "flows/domain/repository.h"
#include "flows/flows_module.h"
#include "platform/clock.h"
#include "schema/tallyra_database.h"
#include "service_catalog/domain/fee_entry.h"
#include "shared/application/cached_future.h"
#include "whatsapp/domain/whatsapp_credentials.h"
#include "service_catalog/domain/service.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "shared/domain/date_functions.h"
#include "support/clock_waiter.h"
#include "support/detached_work.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "support/run_detail_lines.h"
#include "support/run_task.h"
#include "support/studio_time.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/whatsapp_module.h"
#include "flows/flows_module_internals.h"
#include "whatsapp/whatsapp_module_internals.h"

#include <nlohmann/json.hpp>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTreeView>

namespace tallyra {
// Readable gtest output for results.
inline void PrintTo(const FlowRunActionResult& result, std::ostream* os)
{
    *os << result.toString().toStdString();
}
} // namespace tallyra

namespace tallyra::test {

inline QDateTime utcDay(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::UTC);
}

inline const QString kFlowsAccessToken = QStringLiteral("EAAG-flows-token-1c2d");
inline const QString kPhoneNumberId = QStringLiteral("1098765");

// The application's wiring over a throwaway home and a manual clock, with the messaging provider's
// cloud API played by a loopback server that answers every template send with a new message id
// (or with an error the test scripts for a recipient).
struct FlowsRig {
    TempHome home;
    LoopbackHttpServer server;
    std::shared_ptr<ManualClock> clock;
    // Pauses of writes that wait out a busy database move the clock instead of taking time.
    std::shared_ptr<ClockWaiter> waiter;
    // The messaging provider's time limit per call (default: the real one).
    std::optional<std::chrono::milliseconds> messagingTimeout;
    std::unique_ptr<Providers> providers;
    // These stores take the database on each call, so they keep working after reopen() replaces
    // the providers.
    std::shared_ptr<SqliteClientRepository> clientStore = std::make_shared<SqliteClientRepository>();
    std::shared_ptr<SqliteServiceCatalogRepository> catalogueStore = std::make_shared<SqliteServiceCatalogRepository>();
    // Recipient digits → the provider's error answer for a send to them.
    QMap<QByteArray, QByteArray> failingRecipients;
    // Bodies of the template sends in order of arrival, refused ones included.
    QList<nlohmann::json> sends;
    int nextMessage = 0;
    int services = 0;

    explicit FlowsRig(QDateTime now = atStudioTime(QDate(2025, 3, 5), QTime(10, 0)))
        : clock(std::make_shared<ManualClock>(now))
        , waiter(std::make_shared<ClockWaiter>(clock))
    {
        // The settings file, with its base URLs on the loopback server, is written before start()
        // builds the providers, so it is already there for the first session.
        QDir().mkpath(home.productDir());
        QFile settings(home.productDir() + QStringLiteral("/settings.json"));
        EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
        const QString base = server.baseUrl().toString();
        settings.write(QJsonDocument(QJsonObject{{QStringLiteral("makerApiBaseUrl"), base},
                                                 {QStringLiteral("messagingApiBaseUrl"), base},
                                                 {QStringLiteral("updatesBaseUrl"), base}})
                           .toJson());
        settings.close();
        start();
        // The handler keeps a pointer to this rig, so the rig has to stay where it was built.
        server.setHandler([this](const ReceivedRequest& request) { return answer(request); });
    }
    ~FlowsRig()
    {
        // Background work may still reach into the providers, so it finishes before they go.
        finishDetachedWork();
        providers.reset();
    }

    // Ends this session's wiring (the database closes) and starts a new one over the same home, as
    // the next start of the program would; the in-memory keyring starts empty again.
    void close() { providers.reset(); }
    void reopen()
    {
        // The old wiring goes first: the assignment in start() alone would build the new Providers
        // while the old ones still held the database open.
        providers.reset();
        start();
    }
    void start()
    {
        // Clock and waiter are the same objects in each session, so a reopen keeps the time
        // reached. messagingTimeout is read here, so a change to it counts from the next start.
        Providers::Overrides overrides = overridesFor(home);
        overrides.clock = clock;
        overrides.waiter = waiter;
        overrides.messagingTimeout = messagingTimeout;
        providers = std::make_unique<Providers>(std::move(overrides));
    }

    // After close() there are no providers, so this and the accessors below need a reopen() or
    // start() first.
    TallyraDatabase& db() { return providers->database(); }
    FlowsModule& flows() { return providers->flows(); }
    FlowEngine& engine() { return *flows().engine(); }

    LoopbackHttpServer::Reply answer(const ReceivedRequest& request)
    {
        // The maker and updates base URLs lead here too; a path that doesn't end in /messages gets
        // this 404 and is not added to sends.
        if (!request.path.endsWith("/messages"))
            return LoopbackHttpServer::answer(404, R"({"error":{"code":100,"message":"unknown path"}})");
        const nlohmann::json body = nlohmann::json::parse(request.body.toStdString());
        // Recorded before the recipient is checked, so a send refused below still counts.
        sends.append(body);
        const QByteArray to = QByteArray::fromStdString(body.value("to", std::string()));
        if (failingRecipients.contains(to))
            return LoopbackHttpServer::answer(400, failingRecipients.value(to));
        // The number grows only on accepted sends and carries on across a reopen, so ids don't
        // repeat within a rig: wamid.F1, wamid.F2 and so on.
        return LoopbackHttpServer::answer(
            200, QByteArray(R"({"messages":[{"id":"wamid.F)") + QByteArray::number(++nextMessage) + R"("}]})");
    }

    db::QueryResult query(const QString& sql, db::SqlParams params = {})
    {
        return runTask(db().select(sql, std::move(params)));
    }
    qint64 count(const QString& sql, db::SqlParams params = {})
    {
        // The value has to be an integer: std::get throws std::bad_variant_access on anything
        // else, such as the NULL that MIN gives on an empty table.
        return std::get<qint64>(query(sql, std::move(params)).scalar());
    }

    // A verified link with its token: sends go to the cloud API.
    void linkWhatsApp()
    {
        runTask(db().execute(QStringLiteral("INSERT OR REPLACE INTO whatsapp_settings (id, enabled, phone_number_id, "
                                            "waba_id, display_phone, connection_verified) VALUES (1, 1, ?, "
                                            "'WABA-77', 'Estudio', 1)"),
                             {kPhoneNumberId}));
        runTask(providers->secureStore()->write(QStringLiteral("whatsapp.access_token"), kFlowsAccessToken));
        // Credentials read before this point may be cached, so the cache is dropped once both the
        // row and the token are in place.
        providers->whatsApp().credentials().invalidate();
    }

    // Clients and service fees both take this lowest id, so a fee added here belongs to the same
    // category as the clients it is charged to.
    qint64 categoria() { return count(QStringLiteral("SELECT MIN(id) FROM categorias")); }

    qint64 addService(const QString& name, std::optional<qint64> monthlyCents)
    {
        const Service service(0, QStringLiteral("svc-%1").arg(++services), name, Periodicity::monthly, true,
                              ServiceTipo::recurring, true);
        const qint64 id = runTask(catalogueStore->createService(db(), service));
        // Without an amount the service gets no fee entry at all. With one, the fee runs from
        // 2020-01-01, ahead of the default assignment start of 2024-01-01.
        if (monthlyCents) {
            const FeeEntry entry(0, id, categoria(), Money(*monthlyCents), parseDateOnly(QStringLiteral("2020-01-01")));
            runTask(catalogueStore->addFeeEntry(db(), entry));
        }
        return id;
    }

    qint64 addClient(const QString& name, std::optional<QString> phone = std::nullopt,
                     WhatsAppConsentState consent = WhatsAppConsentState::optedIn)
    {
        ClientFields fields;
        fields.businessName = name;
        fields.categoriaId = categoria();
        if (phone)
            fields.phone = PhoneNumber::parse(*phone);
        fields.whatsappConsentState = consent;
        return runTask(clientStore->createClient(db(), Client(fields)));
    }

    qint64 addAssignment(qint64 clientId, qint64 serviceId, const QString& start = QStringLiteral("2024-01-01"))
    {
        ServiceAssignmentFields fields;
        fields.clientId = clientId;
        fields.serviceId = serviceId;
        fields.startDate = parseDateOnly(start);
        return runTask(clientStore->createAssignment(db(), ServiceAssignment(fields)));
    }

    // An approved template stored locally; `metaName` absent sends it as <name>_v<version>.
    MessageTemplate addTemplate(const QString& id, const QString& body, std::optional<QString> header = std::nullopt,
                                std::optional<QString> metaName = std::nullopt,
                                TemplateStatus status = TemplateStatus::approved())
    {
        MessageTemplate::Fields f;
        f.id = id;
        // Name and version are fixed, so without a metaName the template goes out as
        // recordatorio_pago_v2, and two such templates share that name.
        f.name = QStringLiteral("recordatorio_pago");
        f.version = 2;
        f.language = QStringLiteral("es_AR");
        f.bodyText = body;
        f.headerText = std::move(header);
        f.metaName = std::move(metaName);
        f.status = std::move(status);
        f.createdAt = clock->nowUtc();
        f.updatedAt = clock->nowUtc();
        return runTask(
            internals(providers->whatsApp()).templateRepository()->createTemplate(db(), MessageTemplate(std::move(f))));
    }

    qint64 addFlow(const QString& nombre, TriggerSchedule trigger, QList<FlowAction> actions,
                   Audience audience = Audience(ClientsListFilter(), BalanceCondition::todos),
                   std::optional<QDateTime> createdAt = std::nullopt, bool enabled = true)
    {
        FlowFields fields;
        fields.nombre = nombre;
        fields.enabled = enabled;
        fields.trigger = trigger;
        fields.audience = std::move(audience);
        fields.createdAt = createdAt.value_or(clock->nowUtc());
        fields.updatedAt = fields.createdAt;
        const qint64 id =
            runTask(internals(flows()).repository()->create(db(), Flow(std::move(fields)), std::move(actions)));
        // Disabled by a write of its own, so the stored flow ends up off whatever create did with
        // the enabled field.
        if (!enabled)
            runTask(internals(flows()).repository()->setEnabled(db(), id, false));
        return id;
    }

    FlowRun run(qint64 id) { return runTask(internals(flows()).runRepository()->getById(db(), id)); }
    // A bare run of the flow scheduled for that day of 2025, as the engine would create it.
    qint64 runOn(qint64 flowId, int month, int day)
    {
        // runOn(flow, 3, 5) is scheduled for 2025-03-05T00:00Z; fields not named here keep their
        // defaults.
        return runTask(internals(flows()).runRepository()->create(
            db(), FlowRun(FlowRunFields{.flowId = flowId, .scheduledFor = test::utcDay(2025, month, day)})));
    }
    // A message of that run queued for the client, still to send.
    qint64 queueMessage(qint64 runId, qint64 clientId, const QString& templateId)
    {
        OutgoingMessage made;
        made.runId = runId;
        // The action id and the recipient below are fixed values; neither is looked up from the
        // flow or the client, so the client's own phone plays no part.
        made.actionId = 1;
        made.clientId = clientId;
        made.recipient = QStringLiteral("541112345678");
        made.templateId = templateId;
        made.templateName = templateId;
        made.language = QStringLiteral("es_AR");
        made.componentsJson = QStringLiteral("[]");
        made.variablesJson = QStringLiteral("{}");
        made.updatedAt = clock->nowUtc();
        return runTask(internals(flows()).outgoingMessages()->enqueue(db(), made));
    }
    QList<FlowRunActionResult> results(qint64 runId)
    {
        return runTask(internals(flows()).runRepository()->listResultsForRun(db(), runId));
    }
};

// With the default orders the accrual is 1 and the message action is 2, so a flow with both puts
// the fees ahead of the message.
inline FlowAction accrualAction(qint64 orden = 1)
{
    return FlowAction(0, orden, FlowActionKind::accrueRecurringFees, AccrueRecurringFeesParams{});
}

inline FlowAction whatsAppAction(std::optional<QString> templateId, VariableMappings mappings, qint64 orden = 2)
{
    SendWhatsAppMessageParams params;
    params.templateId = std::move(templateId);
    params.variableMappings = std::move(mappings);
    return FlowAction(0, orden, FlowActionKind::sendWhatsAppMessage, std::move(params));
}

// 00:00 UTC of the day.
// The body parameters' texts of one recorded send.
inline QStringList bodyTexts(const nlohmann::json& send)
{
    QStringList texts;
    // The send is const, and operator[] on a const json requires the key to exist, so pass only a
    // body that has template and components. Header parameters are skipped; a body component with
    // Ana and marzo 2025 gives those two texts in that order.
    for (const auto& component : send["template"]["components"]) {
        if (component["type"] == "body") {
            for (const auto& parameter : component["parameters"])
                texts << QString::fromStdString(parameter["text"].get<std::string>());
        }
    }
    return texts;
}

} // namespace tallyra::test
