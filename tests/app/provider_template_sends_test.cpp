/*
 * Sends messages through the real container to a loopback server that plays the messaging
 * provider, then compares the JSON it received with the chat rows kept locally. A rig prepares
 * settings, credentials, templates and clients, and each test builds its own, so no request or row
 * carries over between tests. The tests cover the welcome, the account statement, answers that
 * hold no message id, and a value left empty.
 */
#include "app_test_support.h"

#include "app/client_chat_overlay.h"
#include "audit/application/audit_service.h"
#include "audit/audit_module.h"
#include "client/application/client_consent_service.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "reports/presentation/report_screens_deps.h"
#include "reports/presentation/statement_export.h"
#include "reports/reports_module.h"
#include "schema/tallyra_database.h"
#include "shared/domain/money.h"
#include "shared/application/cached_future.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"
#include "whatsapp/application/chat_repository.h"
#include "whatsapp/application/selecting_message_port.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/application/welcome_message_service.h"
#include "whatsapp/domain/chat_message.h"
#include "whatsapp/domain/whatsapp_credentials.h"
#include "whatsapp/whatsapp_module.h"
#include "whatsapp/whatsapp_module_internals.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <nlohmann/json.hpp>

using namespace tallyra;
using tallyra::test::LoopbackHttpServer;
using tallyra::test::runTask;

namespace {

// The application over a throwaway home whose messaging provider is a loopback server playing the
// cloud API, with a verified link and the built-in templates approved.
struct TemplateSendRig {
    // Members are destroyed in reverse order, so the container goes before the server it talks to
    // and the folder its files are in.
    test::TempHome home;
    LoopbackHttpServer server;
    std::unique_ptr<Providers> providers;

    TemplateSendRig()
    {
        QDir().mkpath(home.productDir());
        QFile settings(home.productDir() + QStringLiteral("/settings.json"));
        // ASSERT macros return from the function and cannot be used in a constructor, so a failure
        // here is recorded and the set-up goes on.
        EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
        // All three service addresses point at the loopback server, so a request to any of them
        // shows up in its list. That is what gives weight to the check that no request was made.
        const QString base = server.baseUrl().toString();
        settings.write(QJsonDocument(QJsonObject{{QStringLiteral("messagingApiBaseUrl"), base},
                                                 {QStringLiteral("makerApiBaseUrl"), base},
                                                 {QStringLiteral("updatesBaseUrl"), base}})
                           .toJson());
        settings.close();
        providers = std::make_unique<Providers>(test::overridesFor(home));
        // Every send gets the same id unless a test replaces this reply.
        server.setDefaultReply(LoopbackHttpServer::answer(200, R"({"messages":[{"id":"wamid.P1"}]})"));

        // OR REPLACE lets this work whether or not the settings row with id 1 is already there.
        runTask(providers->database().execute(
            QStringLiteral("INSERT OR REPLACE INTO whatsapp_settings (id, enabled, phone_number_id, waba_id, "
                           "display_phone, connection_verified) VALUES (1, 1, '1098765', 'WABA-77', 'Estudio', 1)")));
        runTask(providers->secureStore()->write(QStringLiteral("whatsapp.access_token"), QStringLiteral("tok-1")));
        // Credentials read before the row and the token were written may still be cached; dropping
        // them makes the next send read the new ones.
        providers->whatsApp().credentials().invalidate();
        // The names are stored without a version; the requests carry them with the suffix _v1. The
        // short body is enough here, since the text kept in the chat is not taken from it.
        for (const QString& name : {QStringLiteral("bienvenida_optin"), QStringLiteral("extracto_cuenta")}) {
            MessageTemplate::Fields f;
            f.id = QStringLiteral("t-") + name;
            f.name = name;
            f.language = QStringLiteral("es_AR");
            f.bodyText = QStringLiteral("Hola {{1}}");
            f.status = TemplateStatus::approved();
            f.createdAt = QDateTime::currentDateTimeUtc();
            f.updatedAt = f.createdAt;
            runTask(internals(providers->whatsApp())
                        .templateRepository()
                        ->createTemplate(providers->database(), MessageTemplate(f)));
        }
    }
    ~TemplateSendRig() { providers.reset(); }

    // Creates a client who may be written to: it has a phone and its consent is granted. The
    // client is read again at the end because the copy fetched before the grant would not show the
    // consent.
    Client addClient(const QString& name, const QString& phone)
    {
        NewClientInput input;
        input.businessName = name;
        const db::QueryResult categorias =
            runTask(providers->database().select(QStringLiteral("SELECT MIN(id) FROM categorias")));
        // The category must exist: std::get throws if the query gave no integer, as MIN does on an
        // empty table.
        input.categoriaId = std::get<qint64>(categorias.scalar());
        input.phone = PhoneNumber::parse(phone);
        const qint64 id = runTask(providers->clients().service()->createClient(input));
        runTask(providers->clients().consentService()->grantConsent(
            runTask(providers->clients().service()->getClient(id))));
        return runTask(providers->clients().service()->getClient(id));
    }

    std::shared_ptr<WhatsAppSendAction> welcomeParts() { return providers->whatsApp().welcomeSends(); }

    QList<ChatMessage> chats(qint64 clientId)
    {
        return runTask(
            internals(providers->whatsApp()).chatRepository()->getHistoryByClient(providers->database(), clientId));
    }

    // The messages the provider was asked to send.
    QList<nlohmann::json> sends() const
    {
        // Keeps only posts to the messages endpoint, in order of arrival, so other calls to the
        // same server do not disturb the counts.
        QList<nlohmann::json> bodies;
        for (const test::ReceivedRequest& request : server.requests()) {
            if (request.path.endsWith("/messages"))
                bodies << nlohmann::json::parse(request.body.toStdString());
        }
        return bodies;
    }
};

nlohmann::json templateBodyParameters(const QStringList& values)
{
    // Starting from an explicit array keeps an empty list as [] instead of null. For the single
    // value "Ana" the result is [{"type":"body","parameters":[{"type":"text","text":"Ana"}]}].
    nlohmann::json parameters = nlohmann::json::array();
    for (const QString& value : values)
        parameters.push_back({{"type", "text"}, {"text", value.toStdString()}});
    return nlohmann::json::array({{{"type", "body"}, {"parameters", parameters}}});
}

} // namespace

// Outside a conversation the client opened, the provider delivers only approved templates: the
// welcome goes out as the template the gate approved, its values as the body's parameters.
TEST(ProviderTemplateSends, theWelcomeGoesOutAsTheApprovedTemplate)
{
    TemplateSendRig rig;
    const Client client = rig.addClient(QStringLiteral("Ana Pérez"), QStringLiteral("+54 9 11 2345-6789"));
    // Values go by position: the first fills {{1}}, the second {{2}}.
    const QStringList values{QStringLiteral("Ana Pérez"), QStringLiteral("Estudio Ibáñez")};
    EXPECT_EQ(runTask(WelcomeMessageService(rig.welcomeParts()).send(client, values)).kind,
              WelcomeSendOutcome::Kind::sent);

    const QList<nlohmann::json> sends = rig.sends();
    ASSERT_EQ(sends.size(), 1);
    EXPECT_EQ(sends[0]["type"], "template");
    EXPECT_FALSE(sends[0].contains("text"));
    // The number goes out as bare digits and without the mobile 9 after the country code: +54 9 11
    // 2345-6789 becomes 541123456789.
    EXPECT_EQ(sends[0]["to"], "541123456789");
    EXPECT_EQ(sends[0]["template"]["name"], "bienvenida_optin_v1");
    EXPECT_EQ(sends[0]["template"]["language"]["code"], "es_AR");
    // Compares the whole structure, so a missing, extra or reordered parameter fails.
    EXPECT_EQ(sends[0]["template"]["components"], templateBodyParameters(values));
    const QList<ChatMessage> chats = rig.chats(client.id());
    ASSERT_EQ(chats.size(), 1);
    EXPECT_EQ(chats[0].wamid, QStringLiteral("wamid.P1"));
    // The chat keeps the full text as the client reads it, with both values filled in, although
    // the request carried only the template's name and parameters.
    EXPECT_EQ(chats[0].body, QStringLiteral("Hola Ana Pérez, soy de Estudio Ibáñez. A partir de ahora te voy a enviar "
                                            "información sobre tu cuenta por este medio. ¿Querés recibir estos "
                                            "mensajes?"));
}

TEST(ProviderTemplateSends, theStatementGoesOutAsTheApprovedTemplate)
{
    TemplateSendRig rig;
    const Client client = rig.addClient(QStringLiteral("Bruno Díaz"), QStringLiteral("+54 9 11 5555-0000"));
    // The statement is sent through the same function the report screens use, with its services
    // taken from the rig's container.
    ReportScreensDeps deps;
    deps.clients = rig.providers->clients().service();
    deps.statements = rig.providers->reports().statementService();
    deps.templateGate = rig.providers->whatsApp().templateGate();
    deps.sends = rig.providers->whatsApp().templateSends();
    deps.clock = rig.providers->clock();
    const StatementSendOutcome outcome = runTask(sendStatementMessage(deps, client.id(), std::nullopt));
    EXPECT_TRUE(outcome.sent) << outcome.message.toStdString();

    const QList<nlohmann::json> sends = rig.sends();
    ASSERT_EQ(sends.size(), 1);
    EXPECT_EQ(sends[0]["type"], "template");
    EXPECT_FALSE(sends[0].contains("text"));
    EXPECT_EQ(sends[0]["template"]["name"], "extracto_cuenta_v1");
    const nlohmann::json& parameters = sends[0]["template"]["components"][0]["parameters"];
    // Checked before indexing. The first parameter is the client's name and the third an amount,
    // which is zero for a client with no movements.
    ASSERT_EQ(parameters.size(), 3u);
    EXPECT_EQ(parameters[0]["text"], "Bruno Díaz");
    EXPECT_EQ(QString::fromStdString(parameters[2]["text"].get<std::string>()), formatPesos(Money(0)));
}

// A provider that answers without a message id: each send keeps its own chat row under its own
// client, none replaces another.
TEST(ProviderTemplateSends, twoAnswersWithoutIdKeepTwoChatRows)
{
    TemplateSendRig rig;
    // Replaces the rig's reply before any send: the status is still 200, but the list of messages
    // is empty.
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, R"({"messages":[]})"));
    const Client first = rig.addClient(QStringLiteral("Ana Pérez"), QStringLiteral("+54 9 11 2345-6789"));
    const Client second = rig.addClient(QStringLiteral("Bruno Díaz"), QStringLiteral("+54 9 11 5555-0000"));
    for (const Client& client : {first, second}) {
        const QStringList values{client.businessName(), QStringLiteral("Estudio Ibáñez")};
        EXPECT_EQ(runTask(WelcomeMessageService(rig.welcomeParts()).send(client, values)).kind,
                  WelcomeSendOutcome::Kind::sent);
    }
    EXPECT_EQ(rig.sends().size(), 2);
    const QList<ChatMessage> firstChats = rig.chats(first.id());
    const QList<ChatMessage> secondChats = rig.chats(second.id());
    ASSERT_EQ(firstChats.size(), 1);
    ASSERT_EQ(secondChats.size(), 1);
    // With no id from the provider, each row still needs its own key; a shared one would make the
    // second upsert overwrite the first client's row.
    EXPECT_NE(firstChats[0].wamid, secondChats[0].wamid);
    EXPECT_TRUE(firstChats[0].body->startsWith(QStringLiteral("Hola Ana Pérez")));
    EXPECT_TRUE(secondChats[0].body->startsWith(QStringLiteral("Hola Bruno Díaz")));

    // The store itself never files a message under the provider's "no id".
    ChatMessage unknown = firstChats[0];
    unknown.wamid = QStringLiteral("wamid.unknown");
    runTask(internals(rig.providers->whatsApp()).chatRepository()->upsert(rig.providers->database(), unknown));
    runTask(internals(rig.providers->whatsApp()).chatRepository()->upsert(rig.providers->database(), unknown));
    EXPECT_EQ(rig.chats(first.id()).size(), 3);
    EXPECT_EQ(rig.chats(second.id()).size(), 1);
}

// An empty value would go out as "text":"", which the provider refuses: the send fails first,
// naming the variable, and nothing reaches the provider.
TEST(ProviderTemplateSends, anEmptyValueFailsBeforeAnyRequest)
{
    TemplateSendRig rig;
    const Client client = rig.addClient(QStringLiteral("Ana Pérez"), QStringLiteral("+54 9 11 2345-6789"));
    const WelcomeSendOutcome outcome =
        runTask(WelcomeMessageService(rig.welcomeParts()).send(client, {QStringLiteral("Ana Pérez"), QString()}));
    EXPECT_EQ(outcome.kind, WelcomeSendOutcome::Kind::failed);
    EXPECT_EQ(outcome.failure, QStringLiteral("{{2}} (nombre del estudio contable) no tiene valor para este cliente"));
    // Looks at the full request list, not just the message posts, so any contact with the server
    // would fail the test.
    EXPECT_TRUE(rig.server.requests().isEmpty());
    // A send refused this early leaves no chat row behind either.
    EXPECT_TRUE(rig.chats(client.id()).isEmpty());
}
