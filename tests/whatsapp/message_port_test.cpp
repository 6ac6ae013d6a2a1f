/*
 * Checks how messages leave the application: through the live adapter, through the logging adapter
 * used in test mode, and through the port that picks one of them from the stored credentials. The
 * adapter tests talk to a loopback server and compare exact request bodies and result texts, since
 * those are what the provider and the user get. The port test walks one rig through successive
 * credential states, so its steps depend on their order. The last test covers how sent messages
 * are recorded.
 */
#include "whatsapp_test_support.h"

#include "platform/qt_http_client.h"
#include "shared/logging/scoped_log_capture.h"
#include "whatsapp/application/selecting_message_port.h"
#include "whatsapp/application/whatsapp_message_port.h"
#include "whatsapp/infrastructure/cloud_api_message_adapter.h"
#include "whatsapp/infrastructure/sqlite_whatsapp_sent_message_repository.h"
#include "whatsapp/infrastructure/secure_whatsapp_token_storage.h"
#include "whatsapp/whatsapp_module_internals.h"

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;

namespace {

// The adapter with a deadline a loaded machine cannot reach unless the test asks for a short one.
struct AdapterRig : test::WhatsAppRig {
    // Declared before the adapter because members are initialised in this order and the adapter's
    // constructor receives both pointers. The store and the server belong to the base, which is
    // ready earlier still.
    std::shared_ptr<QtHttpClient> http = std::make_shared<QtHttpClient>();
    std::shared_ptr<SecureWhatsAppTokenStorage> tokens = std::make_shared<SecureWhatsAppTokenStorage>(store);
    CloudApiMessageAdapter adapter;

    // The token is written before any test body runs, so a send fails for lack of a token only
    // where a test removes or blanks it.
    explicit AdapterRig(std::chrono::milliseconds deadline = std::chrono::seconds(60))
        : adapter(http, tokens, server.baseUrl(), QStringLiteral("1098765"), QStringLiteral("v22.0"), deadline)
    {
        runTask(tokens->writeAccessToken(test::kAccessToken));
    }
    // Runs before the base is destroyed, so the client is closed while the server it talks to
    // still exists.
    ~AdapterRig() { http->close(); }

    MessageSendResult send() { return runTask(adapter.sendMessage(QStringLiteral("5491155550000"), QStringLiteral("Hola"))); }
};

TEST(MessagePortTest, TheLiveAdapterPostsTheTextAndReadsTheAnswer)
{
    AdapterRig rig;
    // The second answer has a number where the id should be. The provider accepted the message, so
    // it still counts as sent, under the placeholder wamid.unknown; reporting a failure would
    // invite a second send.
    rig.server.script({LoopbackHttpServer::answer(200, R"({"messages":[{"id":"wamid.OK"}]})"),
                       LoopbackHttpServer::answer(200, R"({"messages":[{"id":7}]})")});
    EXPECT_EQ(rig.send(), MessageSendResult::sent(QStringLiteral("wamid.OK"), QStringLiteral("cloud_api")));
    EXPECT_EQ(rig.send(), MessageSendResult::sent(QStringLiteral("wamid.unknown"), QStringLiteral("cloud_api")));
    const auto& request = rig.server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v22.0/1098765/messages");
    EXPECT_EQ(request.header("authorization"), "Bearer " + test::kAccessToken.toUtf8());
    EXPECT_EQ(request.header("content-type"), "application/json");
    // Compared byte for byte, so the order of the keys and the absence of spaces are part of the
    // expectation.
    EXPECT_EQ(request.body, R"({"messaging_product":"whatsapp","to":"5491155550000","type":"text","text":{"body":"Hola"}})");
}

TEST(MessagePortTest, TheLiveAdapterPostsATemplateWithItsValuesAsBodyParameters)
{
    AdapterRig rig;
    rig.server.script({LoopbackHttpServer::answer(200, R"({"messages":[{"id":"wamid.T"}]})"),
                       LoopbackHttpServer::answer(200, R"({"messages":[{"id":"wamid.U"}]})")});
    // The values are positional: the first fills the first variable, the second the next. The last
    // field, the readable text, does not appear in the request. The quotes in the name check the
    // JSON escaping.
    const OutgoingTemplate welcome{QStringLiteral("bienvenida_optin_v1"), QStringLiteral("es_AR"),
                                   {QStringLiteral("Ana \"la\" Pérez"), QStringLiteral("Estudio")},
                                   QStringLiteral("Hola Ana, soy de Estudio.")};
    EXPECT_EQ(runTask(rig.adapter.sendTemplate(QStringLiteral("5491155550000"), welcome)),
              MessageSendResult::sent(QStringLiteral("wamid.T"), QStringLiteral("cloud_api")));
    EXPECT_EQ(rig.server.requests().first().path, "/v22.0/1098765/messages");
    EXPECT_EQ(rig.server.requests().first().body,
              R"({"messaging_product":"whatsapp","to":"5491155550000","type":"template","template":{"name":)"
              R"("bienvenida_optin_v1","language":{"code":"es_AR"},"components":[{"type":"body","parameters":[)"
              R"({"type":"text","text":"Ana \"la\" Pérez"},{"type":"text","text":"Estudio"}]}]}})");
    // A template without variables carries no components.
    runTask(rig.adapter.sendTemplate(QStringLiteral("5491155550000"),
                                     OutgoingTemplate{QStringLiteral("aviso"), QStringLiteral("es_AR"), {}, {}}));
    EXPECT_EQ(rig.server.requests().last().body,
              R"({"messaging_product":"whatsapp","to":"5491155550000","type":"template","template":{"name":)"
              R"("aviso","language":{"code":"es_AR"}}})");
}

TEST(MessagePortTest, EveryFailedLiveSendIsAResultWithItsMessage)
{
    // A result must carry the code and the HTTP status just when the answer supplied them, so both
    // are optional. With late set, the case runs on the rig with the short deadline.
    struct Case {
        const char* name;
        LoopbackHttpServer::Reply reply;
        QString message;
        std::optional<int> code;
        std::optional<int> status;
        bool late = false;
    };
    // Both oversized answers begin with a message id, so the message may have gone out. The text
    // therefore asks the user to look at the chat before sending again.
    const QString kOversized = QStringLiteral(
        "La API de WhatsApp respondió más de lo esperado y no se pudo confirmar el envío. Revisá el chat antes de "
        "reenviar.");
    // Only HTTP 200 counts as sent, so a 201 with a valid id fails. Provider codes 100 and 190
    // choose their own text before the HTTP status is considered; 131026 passes on the provider's
    // message. A code must be a JSON integer: 190.0 is ignored, and that case falls back to the
    // text for HTTP 401.
    const Case cases[] = {
        {"201 is not 200", LoopbackHttpServer::answer(201, R"({"messages":[{"id":"wamid.X"}]})"),
         QStringLiteral("La API rechazó el envío (HTTP 201). Error desconocido"), std::nullopt, 201},
        {"provider message", LoopbackHttpServer::answer(400, R"({"error":{"code":131026,"message":"Undeliverable"}})"),
         QStringLiteral("La API rechazó el envío (HTTP 400). Undeliverable"), 131026, 400},
        {"code 100", LoopbackHttpServer::answer(400, R"({"error":{"code":100}})"),
         QStringLiteral("Phone Number ID inválido."), 100, 400},
        {"code 190", LoopbackHttpServer::answer(400, R"({"error":{"code":190}})"),
         QStringLiteral("Access Token inválido o expirado."), 190, 400},
        {"190.0 is no code", LoopbackHttpServer::answer(401, R"({"error":{"code":190.0}})"),
         QStringLiteral("Credenciales rechazadas (HTTP 401)."), std::nullopt, 401},
        {"401 without JSON", LoopbackHttpServer::answer(401, "denied"),
         QStringLiteral("Credenciales rechazadas (HTTP 401)."), std::nullopt, 401},
        {"timeout", LoopbackHttpServer::stall(),
         QStringLiteral("La API de WhatsApp no respondió en 10 segundos. Reintentá más tarde."), std::nullopt,
         std::nullopt, true},
        // Never silent, never done: the deadline still holds.
        {"one byte every 20 ms", LoopbackHttpServer::trickle(200, R"({"messages":[{"id":"wamid.SLOW"}]})", 20),
         QStringLiteral("La API de WhatsApp no respondió en 10 segundos. Reintentá más tarde."), std::nullopt,
         std::nullopt, true},
        {"100 MiB announced", LoopbackHttpServer::generated(200, 100LL << 20, true, R"({"messages":[{"id":"wamid.B"}],")"),
         kOversized, std::nullopt, std::nullopt},
        {"100 MiB chunked", LoopbackHttpServer::generated(200, 100LL << 20, false, R"({"messages":[{"id":"wamid.B"}],")"),
         kOversized, std::nullopt, std::nullopt},
    };
    AdapterRig rig;
    // The slow answer has 34 bytes, about 680 ms at one byte every 20 ms, so 200 ms runs out
    // first. The user text is fixed and does not follow this deadline.
    AdapterRig quick(std::chrono::milliseconds(200));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A reference, because the script set on the next line has to reach the same server that
        // the send uses.
        AdapterRig& used = c.late ? quick : rig;
        used.server.script({c.reply});
        const MessageSendResult result = used.send();
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.provider, QStringLiteral("cloud_api"));
        EXPECT_FALSE(result.messageId.has_value());
        // Leaves the test on an empty error, since the lines below dereference it.
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->message, c.message);
        EXPECT_EQ(result.error->providerCode, c.code);
        EXPECT_EQ(result.error->status, c.status);
    }
    // With no script set for this send, the default reply applies and the connection is dropped.
    // Only the start of the message is compared; the rest comes from the network layer.
    rig.server.setDefaultReply(LoopbackHttpServer::closeConnection());
    const MessageSendResult closed = rig.send();
    ASSERT_TRUE(closed.error.has_value());
    EXPECT_TRUE(closed.error->message.startsWith(QStringLiteral("SocketException: "))) << closed.error->message.toStdString();
}

TEST(MessagePortTest, ABlankStoredTokenFailsWithoutARequest)
{
    AdapterRig rig;
    // The null string stands for no stored entry and the spaces for an entry without content. Both
    // must give the same message, and neither may cause a request with an empty bearer token.
    for (const QString& token : {QStringLiteral("   "), QString()}) {
        if (token.isNull())
            runTask(rig.tokens->deleteAccessToken());
        else
            runTask(rig.tokens->writeAccessToken(token));
        const MessageSendResult result = rig.send();
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->message, QStringLiteral("No hay Access Token guardado. Configurá WhatsApp en Ajustes."));
    }
    EXPECT_TRUE(rig.server.requests().isEmpty());
}

TEST(MessagePortTest, TheTestModeLogsOneLineAndReportsSuccess)
{
    ScopedLogCapture capture;
    // A fixed clock makes the time in the id and in the log line predictable, down to the 120
    // milliseconds that appear as .120Z.
    const auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 2), QTime(11, 30, 5, 120), Qt::UTC));
    LoggingMessageAdapter adapter(clock);
    const MessageSendResult result =
        runTask(adapter.sendMessage(QStringLiteral("5491155550000"), QStringLiteral("Hola\nTu saldo es $ 1.000")));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.provider, QStringLiteral("logging"));
    // The id is made from the recipient and the time, so two dry runs to one number at the same
    // millisecond would share it.
    EXPECT_EQ(result.messageId, QStringLiteral("dryrun-5491155550000-2026-03-02T11:30:05.120Z"));
    const auto records = capture.recordsOf(QStringLiteral("tallyra.whatsapp.message_adapter"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.front().level, LogLevel::info);
    // The line break in the text becomes " / ", which keeps each message on a single log line.
    EXPECT_EQ(records.front().message, QStringLiteral("[WHATSAPP DRY-RUN] to=5491155550000 body=Hola / Tu saldo es "
                                                      "$ 1.000 at=2026-03-02T11:30:05.120Z"));
}

// Which adapter the port uses for each state of the credentials.
TEST(MessagePortTest, ThePortGoesLiveOnlyForAVerifiedLinkAndNeverPretendsWhenItCannotTell)
{
    test::WhatsAppRig rig;
    // A live send would succeed at any step, so one that goes out too early shows up as cloud_api
    // and as a request, not as an error.
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, R"({"messages":[{"id":"wamid.LIVE"}]})"));
    SelectingMessagePort& port = *internals(*rig.module).messagePort();
    const auto send = [&] { return runTask(port.sendMessage(QStringLiteral("5491155550000"), QStringLiteral("Hola"))); };

    // Nothing linked: test mode.
    EXPECT_EQ(send().provider, QStringLiteral("logging"));
    EXPECT_EQ(port.isTestMode(), true);
    EXPECT_FALSE(rig.module->testPassed());

    // Linked but not verified, or verified without a phone number id: test mode.
    rig.link(QStringLiteral("1098765"), false);
    EXPECT_EQ(send().provider, QStringLiteral("logging"));
    rig.link(QString(), true);
    EXPECT_EQ(send().provider, QStringLiteral("logging"));
    // testPassed() is already true here without a phone number id, while sends still go to the
    // log. It therefore cannot stand in for isTestMode().
    EXPECT_TRUE(rig.module->testPassed());
    // Three sends so far, and none has reached the server.
    EXPECT_TRUE(rig.server.requests().isEmpty());

    // Verified and ready: live.
    rig.link(QStringLiteral("1098765"), true);
    EXPECT_EQ(send(), MessageSendResult::sent(QStringLiteral("wamid.LIVE"), QStringLiteral("cloud_api")));
    EXPECT_EQ(port.isTestMode(), false);
    ASSERT_EQ(rig.server.requests().size(), 1);

    // Verified, but the keyring lost the token: the send fails instead of pretending.
    runTask(rig.store->inner.remove(QStringLiteral("whatsapp.access_token")));
    rig.module->credentials().invalidate();
    // The link is still verified, so falling back to the log would report a message as sent that
    // nobody receives.
    const MessageSendResult noToken = send();
    EXPECT_FALSE(noToken.success);
    EXPECT_EQ(noToken.error->message, QStringLiteral("No hay Access Token guardado. Configurá WhatsApp en Ajustes."));

    // Credentials that cannot be read: the send fails, nothing is logged as sent.
    rig.store->failReads = true;
    rig.module->credentials().invalidate();
    // Started just before the send, so the records counted below belong to this attempt and not to
    // the earlier dry runs.
    ScopedLogCapture capture;
    const MessageSendResult unreadable = send();
    EXPECT_FALSE(unreadable.success);
    EXPECT_EQ(unreadable.provider, QStringLiteral("cloud_api"));
    EXPECT_EQ(unreadable.error->message,
              QStringLiteral("No se pudieron leer las credenciales de WhatsApp. El mensaje no se envió."));
    const auto records = capture.recordsOf(QStringLiteral("tallyra.whatsapp.message_adapter"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.front().level, LogLevel::warning);
    EXPECT_FALSE(records.front().message.contains(QStringLiteral("DRY-RUN")));
    // Neither true nor false: while the credentials cannot be read, a caller must be ready for a
    // third answer.
    EXPECT_EQ(port.isTestMode(), std::nullopt);
    // Still the one live send from before; both failures ended without a request.
    EXPECT_EQ(rig.server.requests().size(), 1);
}

TEST(MessagePortTest, SentMessagesKeepOneRowEachEvenWithoutAProviderId)
{
    test::WhatsAppRig rig;
    WhatsappSentMessageRepository& sent = *internals(*rig.module).sentMessageRepository();
    const QDateTime at(QDate(2026, 3, 2), QTime(11, 0), Qt::UTC);
    runTask(sent.persistSentMessage(5, 9, QStringLiteral("wamid.A"), QStringLiteral("5491155550000"), at));
    // Two sends share the placeholder wamid.unknown. Stored as it is, it could not tell them
    // apart.
    runTask(sent.persistSentMessage(5, 9, QStringLiteral("wamid.unknown"), QStringLiteral("5491155550001"), at));
    runTask(sent.persistSentMessage(std::nullopt, std::nullopt, QStringLiteral("wamid.unknown"),
                                    QStringLiteral("5491155550002"), at));
    // Ordered by id so that rows 0, 1 and 2 are the three calls above in turn.
    const db::QueryResult rows = rig.query(
        QStringLiteral("SELECT run_id, action_id, wamid, recipient_phone, sent_at FROM whatsapp_sent_messages ORDER BY id"));
    ASSERT_EQ(rows.rows.size(), 3u);
    EXPECT_EQ(std::get<qint64>(rows.rows[0][0]), 5);
    EXPECT_EQ(std::get<qint64>(rows.rows[0][1]), 9);
    EXPECT_EQ(std::get<QString>(rows.rows[0][2]), QStringLiteral("wamid.A"));
    // The time is stored as milliseconds since the epoch in UTC, here 1772449200000.
    EXPECT_EQ(std::get<qint64>(rows.rows[0][4]), at.toMSecsSinceEpoch());
    // The placeholder is replaced on saving by a generated id with its own prefix, different for
    // each row, so local ids can be told from the provider's.
    const QString first = std::get<QString>(rows.rows[1][2]);
    const QString second = std::get<QString>(rows.rows[2][2]);
    EXPECT_TRUE(first.startsWith(QStringLiteral("wamid.local."))) << first.toStdString();
    EXPECT_NE(first, second);
    // A message sent outside any run is stored with NULL, not with 0, which would look like a run
    // id.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(rows.rows[2][0]));
}

} // namespace
