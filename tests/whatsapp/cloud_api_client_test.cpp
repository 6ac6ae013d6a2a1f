/*
 * Drives the Cloud API client against a loopback HTTP server and checks both sides of an exchange:
 * the request bytes that leave, and the id or typed exception that comes back. The send helpers
 * fix the arguments, so a test varies only the client and what the server answers. Tests script
 * their replies before sending, because `runTask` waits for the send to end, and scripted replies
 * are used up in order before the default one applies. Tests about deadlines, origins or a dead
 * port build their own client instead of taking the module's. Where the API log is checked, its
 * table is polled until the expected number of rows is there.
 */
#include "whatsapp_test_support.h"

#include "whatsapp/domain/meta_api_errors.h"
#include "whatsapp/infrastructure/meta_answer.h"
#include "whatsapp/infrastructure/whatsapp_cloud_api_client.h"

#include "platform/qt_http_client.h"
#include "support/wait_until.h"
#include "whatsapp/whatsapp_module_internals.h"

#include <QJsonDocument>

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;

namespace {

// Uses the ordered JSON type, so dumping a parsed body again keeps the keys in the order they were
// sent and can be compared as text. A body that is not JSON throws and fails the test.
nlohmann::ordered_json parsed(const QByteArray& body)
{
    return nlohmann::ordered_json::parse(body.toStdString());
}

// The text holds a line break on purpose: it must reach the request body as the two characters \n
// inside the JSON string, not as a raw newline.
QString sendText(WhatsAppCloudApiClient& client)
{
    return runTask(client.sendTextMessage(test::kAccessToken, QStringLiteral("1098765"), QStringLiteral("Hola\nchau"),
                                          QStringLiteral("5491155550000")));
}

// Called without components it passes an empty array, not null, which is the case that must leave
// the key out of the request.
QString sendTemplate(WhatsAppCloudApiClient& client, nlohmann::ordered_json components = nlohmann::ordered_json::array())
{
    return runTask(client.sendTemplateMessage(test::kAccessToken, QStringLiteral("1098765"),
                                              QStringLiteral("5491155550000"), QStringLiteral("extracto_cuenta_v2"),
                                              QStringLiteral("es_AR"), std::move(components)));
}

TEST(CloudApiClientTest, TextAndTemplateSendsPostTheDocumentedRequest)
{
    test::WhatsAppRig rig;
    WhatsAppCloudApiClient& client = *internals(*rig.module).cloudApiClient();
    // A default reply rather than a script: the three sends below all get the same answer.
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, R"({"messages":[{"id":"wamid.HBg1"}]})"));

    EXPECT_EQ(sendText(client), QStringLiteral("wamid.HBg1"));
    nlohmann::ordered_json components = nlohmann::ordered_json::array();
    // The extra pair of braces around the parameter matters: a brace list of key and value pairs
    // becomes an object, and a list holding that object becomes a one-element array, as the
    // expected body below shows.
    components.push_back({{"type", "body"}, {"parameters", {{{"type", "text"}, {"text", "Marzo"}}}}});
    EXPECT_EQ(sendTemplate(client, components), QStringLiteral("wamid.HBg1"));
    EXPECT_EQ(sendTemplate(client), QStringLiteral("wamid.HBg1"));

    const auto& requests = rig.server.requests();
    // Stops the test here when a request is missing, since the checks below index the list.
    ASSERT_EQ(requests.size(), 3);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/v22.0/1098765/messages");
        EXPECT_EQ(request.header("authorization"), "Bearer " + test::kAccessToken.toUtf8());
        EXPECT_EQ(request.header("content-type"), "application/json");
    }
    // Keys in the documented order, byte for byte.
    EXPECT_EQ(requests[0].body,
              R"({"messaging_product":"whatsapp","to":"5491155550000","type":"text","text":{"body":"Hola\nchau"}})");
    // The adjacent raw literals join into one string, with no space or newline where the source
    // breaks, so the comparison is still against a single-line body.
    EXPECT_EQ(requests[1].body,
              R"({"messaging_product":"whatsapp","to":"5491155550000","type":"template","template":{"name":)"
              R"("extracto_cuenta_v2","language":{"code":"es_AR"},"components":[{"type":"body","parameters":)"
              R"([{"type":"text","text":"Marzo"}]}]}})");
    // An empty component list leaves "components" out.
    EXPECT_EQ(parsed(requests[2].body)["template"].dump(), R"({"name":"extracto_cuenta_v2","language":{"code":"es_AR"}})");
}

// The status alone decides success: whatever the body holds, a 2xx answer must not raise, because
// the message was accepted. Without a string id to return, the client falls back to
// "wamid.unknown". So an id of 42 is not turned into "42", and a body that is not JSON is no parse
// error.
TEST(CloudApiClientTest, ASuccessWithoutAUsableIdIsStillASuccess)
{
    const std::pair<int, QByteArray> answers[] = {
        {201, R"({"messages":[{"id":"wamid.201"}]})"},
        {200, ""},
        {200, R"({"messages":[]})"},
        {200, R"({"messages":[{"id":42}]})"},
        {204, "not json"},
    };
    // Paired with `answers` by index, so a case added to one array needs its result at the same
    // place in the other.
    const QString expected[] = {QStringLiteral("wamid.201"), QStringLiteral("wamid.unknown"),
                                QStringLiteral("wamid.unknown"), QStringLiteral("wamid.unknown"),
                                QStringLiteral("wamid.unknown")};
    test::WhatsAppRig rig;
    WhatsAppCloudApiClient& client = *internals(*rig.module).cloudApiClient();
    for (std::size_t i = 0; i < std::size(answers); ++i) {
        SCOPED_TRACE(answers[i].second.toStdString());
        // One reply is queued per send, which keeps answer and case in step.
        rig.server.script({LoopbackHttpServer::answer(answers[i].first, answers[i].second)});
        EXPECT_EQ(sendText(client), expected[i]);
    }
}

// Every provider answer becomes its typed error; `humanMessage` is checked for the generic ones.
TEST(CloudApiClientTest, ProviderErrorsBecomeTypedErrorsWithTheirSpanishText)
{
    // The exception type a case must end in; `generic` is the one whose code, text and billing
    // flag are compared too.
    enum class Expect { token, waba, permission, generic };
    // The same answer can mean different errors for the two kinds of send, so each case says which
    // one it makes. The trailing defaults let cases with a dedicated error type stop after
    // `expect`.
    struct Case {
        const char* name;
        bool templateSend;
        int status;
        QByteArray body;
        Expect expect;
        int code = 0;
        QString human = {};
        bool billing = false;
    };
    // The code comes from the JSON body, and from the HTTP status when the body is not JSON: the
    // HTML 500 gives 500, while JSON without a code gives 0. Code 100 means a wrong WABA id only
    // on a template send whose error has no `error_user_msg`; even an empty one makes it generic.
    // For the text, a user message that is not blank wins, with "title: " in front if there is a
    // title, and is kept verbatim, spaces included. Otherwise the table's text for the code is
    // used, followed by the code and any subcode.
    const Case cases[] = {
        {"190 on a text send", false, 400, R"({"error":{"code":190,"message":"expired"}})", Expect::token},
        {"190 as a real number", true, 401, R"({"error":{"code":190.0}})", Expect::token},
        {"100 alone on a template send", true, 400, R"({"error":{"code":100}})", Expect::waba},
        {"100 on a text send", false, 400, R"({"error":{"code":100}})", Expect::generic, 100,
         QStringLiteral("Error de Meta (código 100). Reintentá o contactá a soporte.")},
        {"100 with an empty user message", true, 400, R"({"error":{"code":100,"error_user_msg":""}})",
         Expect::generic, 100, QStringLiteral("Error de Meta (código 100). Reintentá o contactá a soporte.")},
        {"200", false, 403, R"({"error":{"code":200}})", Expect::permission},
        {"HTML 500", false, 500, "<html>Bad gateway</html>", Expect::generic, 500,
         QStringLiteral("Error de Meta (código 500). Reintentá o contactá a soporte.")},
        {"no code", false, 400, R"({"error":{"message":"x"}})", Expect::generic, 0,
         QStringLiteral("Error desconocido del servidor de WhatsApp. (código 0)")},
        {"131045 with a subcode", false, 400, R"({"error":{"code":131045,"error_subcode":7}})", Expect::generic,
         131045, QStringLiteral("Pago fallido. Actualizá la tarjeta en Meta Business Manager. (código 131045 "
                                "(subcódigo 7))"),
         true},
        {"131048", false, 400, R"({"error":{"code":131048}})", Expect::generic, 131048,
         QStringLiteral("Tu WABA no tiene método de pago válido. (código 131048)"), true},
        {"131056", true, 400, R"({"error":{"code":131056}})", Expect::generic, 131056,
         QStringLiteral("Excediste el límite gratuito mensual de WhatsApp. (código 131056)"), true},
        {"131047", false, 400, R"({"error":{"code":131047}})", Expect::generic, 131047,
         QStringLiteral("La ventana de 24 horas se cerró. Solo se pueden enviar templates fuera de la ventana. "
                        "(código 131047)")},
        {"131049", true, 400, R"({"error":{"code":131049}})", Expect::generic, 131049,
         QStringLiteral("Límite de templates de marketing por usuario alcanzado en las últimas 24h. (código 131049)")},
        {"blank user message falls back", false, 400,
         R"({"error":{"code":131026,"error_user_msg":"   ","error_user_title":"Título"}})", Expect::generic, 131026,
         QStringLiteral("El destinatario no puede recibir mensajes (puede no tener WhatsApp, estar bloqueado, o no "
                        "estar en la allowlist del test number). (código 131026)")},
        {"user message alone", false, 400,
         R"({"error":{"code":131026,"error_user_msg":" Número inválido ","error_user_title":""}})", Expect::generic,
         131026, QStringLiteral(" Número inválido ")},
        {"title and user message", false, 400,
         R"({"error":{"code":131009,"error_user_msg":"Falta el nombre","error_user_title":"Parámetro"}})",
         Expect::generic, 131009, QStringLiteral("Parámetro: Falta el nombre")},
    };
    test::WhatsAppRig rig;
    WhatsAppCloudApiClient& client = *internals(*rig.module).cloudApiClient();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.server.script({LoopbackHttpServer::answer(c.status, c.body)});
        // The exception is kept and examined after the send, so a send that throws nothing stops
        // at the assertion instead of passing unnoticed.
        std::exception_ptr failure;
        try {
            c.templateSend ? sendTemplate(client) : sendText(client);
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure);
        try {
            // Rethrowing lets the catch clauses sort it by type. An exception of a type not listed
            // here escapes and fails the test.
            std::rethrow_exception(failure);
        } catch (const InvalidAccessTokenError&) {
            EXPECT_EQ(c.expect, Expect::token);
        } catch (const InvalidWabaIdError&) {
            EXPECT_EQ(c.expect, Expect::waba);
        } catch (const MissingPermissionError&) {
            EXPECT_EQ(c.expect, Expect::permission);
        } catch (const GenericMetaError& error) {
            ASSERT_EQ(c.expect, Expect::generic);
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.humanMessage(), c.human);
            // `what()` must carry the same text as `humanMessage()`, so code that only knows
            // `std::exception` still reports the readable message.
            EXPECT_EQ(QString::fromUtf8(error.what()), c.human);
            EXPECT_EQ(error.requiresBillingCta(), c.billing);
        }
    }
}

// The order of the two halves matters: the stalled reply is scripted and goes to the first client,
// and the second client then meets only the default, a closed connection.
TEST(CloudApiClientTest, TimeoutsAndClosedSocketsBecomeNetworkErrors)
{
    test::WhatsAppRig rig;
    // A server that never answers, against the client of the module with a short limit, so the
    // test does not wait ten seconds: nothing but the limit can end it.
    WhatsAppCloudApiClient quick(internals(*rig.module).cloudApiHttpClient(), rig.server.baseUrl(),
                                 QStringLiteral("v22.0"), std::chrono::milliseconds(200));
    rig.server.script({LoopbackHttpServer::stall()});
    // Every later connection is closed unanswered (the HTTP client retries a dropped one once).
    rig.server.setDefaultReply(LoopbackHttpServer::closeConnection());
    try {
        sendText(quick);
        ADD_FAILURE() << "no timeout";
    } catch (const NetworkTimeoutError& error) {
        // The text is fixed and does not follow the configured limit: it says 10 seconds here too,
        // with a limit of 200 ms.
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  QStringLiteral("NetworkTimeoutError: La API de Meta no respondió en 10 segundos."));
    }
    // A closed connection, against a limit that no busy machine reaches before the close.
    WhatsAppCloudApiClient patient(internals(*rig.module).cloudApiHttpClient(), rig.server.baseUrl(),
                                   QStringLiteral("v22.0"), std::chrono::seconds(60));
    try {
        sendText(patient);
        ADD_FAILURE() << "no network error";
    } catch (const NetworkUnavailableError& error) {
        // The error must explain itself, but without the transport's exception name in front of
        // the text.
        EXPECT_FALSE(error.message().isEmpty());
        EXPECT_FALSE(error.message().startsWith(QStringLiteral("HttpTransportException")));
    }
}

// Two limits are tried, size and time. The script order ties each reply to its client: `roomy`
// must take the two oversized ones and `quick` the slow one, so the sends below cannot be
// reordered alone.
TEST(CloudApiClientTest, AnAnswerPastItsLimitIsCutOffAndLoggedAsTheFailureItIs)
{
    test::WhatsAppRig rig;
    WhatsAppCloudApiClient quick(internals(*rig.module).cloudApiHttpClient(), rig.server.baseUrl(),
                                 QStringLiteral("v22.0"), std::chrono::milliseconds(300));
    // The size limit is tried with a deadline a loaded machine cannot reach first.
    WhatsAppCloudApiClient roomy(internals(*rig.module).cloudApiHttpClient(), rig.server.baseUrl(),
                                 QStringLiteral("v22.0"), std::chrono::seconds(60));
    // The two large replies are 100 MiB each (100 << 20 = 104,857,600 bytes) and begin with a
    // readable message id. That id must not rescue the send: the size error has to win.
    rig.server.script({LoopbackHttpServer::generated(200, 100LL << 20, true, R"({"messages":[{"id":"wamid.B"}],")"),
                       LoopbackHttpServer::generated(200, 100LL << 20, false, R"({"messages":[{"id":"wamid.B"}],")"),
                       LoopbackHttpServer::trickle(200, R"({"messages":[{"id":"wamid.SLOW"}]})", 20)});
    EXPECT_THROW(sendText(roomy), HttpBodyTooLargeException);
    EXPECT_THROW(sendText(roomy), HttpBodyTooLargeException);
    // The bound is 32 MiB, or 33,554,432 bytes, against replies of 100 MiB each: the client has to
    // stop reading early, not download everything and then complain.
    EXPECT_LT(rig.server.generatedBytesSent(), 32LL << 20) << "read far past the limit";
    EXPECT_THROW(sendText(quick), NetworkTimeoutError);
    // The rows are waited for, as a send may end before its log row can be read.
    ASSERT_TRUE(test::waitUntil([&] {
        return std::get<qint64>(rig.query(QStringLiteral("SELECT COUNT(*) FROM api_logs")).scalar()) == 3;
    }));
    // `IS NULL` comes back as the integer 1 or 0, so the 1 expected for each row below means that
    // no part of the cut-off body was stored. Ordering by id gives the rows in the order of the
    // calls.
    const db::QueryResult rows =
        rig.query(QStringLiteral("SELECT error, response_body IS NULL FROM api_logs ORDER BY id"));
    ASSERT_EQ(rows.rows.size(), 3u);
    EXPECT_TRUE(std::get<QString>(rows.rows[0][0]).startsWith(QStringLiteral("HttpBodyTooLargeException: ")));
    // The log names the transport's own exception, while the caller of the same send got a
    // `NetworkTimeoutError`.
    EXPECT_TRUE(std::get<QString>(rows.rows[2][0]).startsWith(QStringLiteral("HttpTimeoutException: ")));
    for (const auto& row : rows.rows) {
        EXPECT_EQ(std::get<qint64>(row[1]), 1);
    }
}

// A message send tells a connection never made from one lost after the request was written, and
// the transport never sends the message a second time by itself.
TEST(CloudApiClientTest, ASendTellsNoConnectionFromAConnectionLostAfterTheRequest)
{
    // The difference matters to a caller: after a refused connection a repeat cannot duplicate the
    // message, while after a lost answer the client may already have received it.
    test::WhatsAppRig rig;
    WhatsAppCloudApiClient& client = *internals(*rig.module).cloudApiClient();
    // Set as the default, so a silent retry would be closed in the same way and show up as a
    // second request in the count below.
    rig.server.setDefaultReply(LoopbackHttpServer::closeConnection());
    bool lost = false;
    try {
        sendTemplate(client);
    } catch (const NetworkConnectionLostError&) {
        lost = true;
    }
    EXPECT_TRUE(lost) << "a connection cut after the request is a lost answer";
    EXPECT_EQ(rig.server.requests().size(), 1) << "the request went out once";

    // Nothing listens on the port of a server just closed.
    QUrl closed;
    {
        // The inner scope destroys the server, which frees its port, and only the address outlives
        // it.
        LoopbackHttpServer gone;
        closed = gone.baseUrl();
    }
    WhatsAppCloudApiClient nowhere(internals(*rig.module).cloudApiHttpClient(), closed);
    bool unavailable = false;
    try {
        sendTemplate(nowhere);
    } catch (const NetworkConnectionLostError&) {
        ADD_FAILURE() << "a refused connection never carried the request";
    } catch (const NetworkUnavailableError&) {
        unavailable = true;
    }
    EXPECT_TRUE(unavailable) << "a refused connection is known not to have been sent";
}

// The API log holds every call with its source and bodies, and the token nowhere.
TEST(CloudApiClientTest, TheApiLogRecordsEachCallWithoutTheToken)
{
    test::WhatsAppRig rig;
    WhatsAppCloudApiClient& client = *internals(*rig.module).cloudApiClient();
    // One accepted and one refused call, since both must be logged.
    rig.server.script({LoopbackHttpServer::answer(200, R"({"messages":[{"id":"wamid.A"}]})"),
                       LoopbackHttpServer::answer(400, R"({"error":{"code":131047}})")});
    sendText(client);
    EXPECT_THROW(sendTemplate(client), GenericMetaError);
    ASSERT_TRUE(test::waitUntil([&] {
        return std::get<qint64>(rig.query(QStringLiteral("SELECT COUNT(*) FROM api_logs")).scalar()) == 2;
    }));
    const db::QueryResult rows = rig.query(
        QStringLiteral("SELECT source, method, url, response_status, request_body FROM api_logs ORDER BY id"));
    ASSERT_EQ(rows.rows.size(), 2u);
    for (const auto& row : rows.rows) {
        EXPECT_EQ(std::get<QString>(row[0]), QStringLiteral("meta-cloud-api"));
        EXPECT_EQ(std::get<QString>(row[1]), QStringLiteral("POST"));
        EXPECT_EQ(std::get<QString>(row[2]), rig.server.baseUrl().toString() + QStringLiteral("/v22.0/1098765/messages"));
    }
    EXPECT_EQ(std::get<qint64>(rows.rows[1][3]), 400);
    // Closed before the written bytes are gathered, so the database is no longer in use when they
    // are read.
    rig.db.close();
    const QByteArray written = rig.everythingWritten();
    // Shows that the collected bytes really include the log; without this, the missing token below
    // would prove nothing.
    EXPECT_TRUE(written.contains("meta-cloud-api"));
    EXPECT_FALSE(written.contains(test::kAccessToken.toUtf8()));
}

// A token goes only to https (or this machine), never follows a redirect to another origin, and
// an id received from elsewhere stays one path segment.
TEST(CloudApiClientTest, TheTokenStaysOnItsOriginAndIdsStayInTheirSegment)
{
    test::WhatsAppRig rig;
    LoopbackHttpServer elsewhere;
    auto http = std::make_shared<QtHttpClient>();
    WhatsAppCloudApiClient client(http, rig.server.baseUrl());
    // A 307 asks for the same method and body again at the new address, so following it would
    // repeat the whole POST there. The other server listens on its own port, which makes it
    // another origin.
    rig.server.script({LoopbackHttpServer::redirect(307, elsewhere.baseUrl().resolved(QUrl(QStringLiteral("/steal"))))});
    elsewhere.setDefaultReply(LoopbackHttpServer::answer(200, R"({"messages":[{"id":"wamid.stolen"}]})"));
    // How the send ends is left open: it may throw or return some id, as long as it is not the
    // other server's. The firm requirement is that the other server saw no request.
    try {
        const QString id = sendText(client);
        EXPECT_NE(id, QStringLiteral("wamid.stolen"));
    } catch (const std::exception& error) {
        SUCCEED() << error.what();
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, R"({"messages":[{"id":"wamid.B"}]})"));
    runTask(client.sendTextMessage(test::kAccessToken, QStringLiteral("12/../../me?x=1#y"), QStringLiteral("t"),
                                   QStringLiteral("54911")));
    // Separators in the id are percent-encoded: / becomes %2F, ? becomes %3F, = becomes %3D and #
    // becomes %23. Dots stay as they are, harmless between encoded slashes.
    EXPECT_EQ(rig.server.requests().last().path, "/v22.0/12%2F..%2F..%2Fme%3Fx%3D1%23y/messages");
    // An id of just ".." has no character to encode and would act as a step up in the path, so it
    // is refused outright.
    EXPECT_THROW(runTask(client.sendTextMessage(test::kAccessToken, QStringLiteral(".."), QStringLiteral("t"),
                                                QStringLiteral("54911"))),
                 ArgumentError);

    const int before = rig.server.requests().size();
    // The loopback servers above use plain http as well and are accepted; it is the combination of
    // http and a remote host that must be refused.
    WhatsAppCloudApiClient plain(http, QUrl(QStringLiteral("http://graph.example.test")));
    EXPECT_THROW(sendText(plain), InsecureEndpointError);
    EXPECT_EQ(rig.server.requests().size(), before);
    http->close();
}

// 100 is deliberately among the absent codes: without a table entry it gets the general "Error de
// Meta" sentence with its number. 0 is present and supplies the unknown-error text for answers
// without a code.
TEST(CloudApiClientTest, TheErrorTableCoversItsCodesAndNothingElse)
{
    const int known[] = {0,      3,      10,     190,    200,    131000, 131005, 131008, 131009, 131016, 131021, 131026,
                         131030, 131031, 131036, 131042, 131045, 131047, 131048, 131049, 131051, 131052, 131053, 131056,
                         131057, 132000, 132001, 132005, 132007, 132012, 132015, 132016, 133000, 133004, 135000, 136000};
    // Guards the list above against an accidental edit; the table itself is probed code by code.
    EXPECT_EQ(std::size(known), 36u);
    for (int code : known)
        EXPECT_TRUE(metaErrorCodeText(code).has_value()) << code;
    for (int code : {1, 100, 131001, 132002, 999999})
        EXPECT_FALSE(metaErrorCodeText(code).has_value()) << code;
    // Built directly, 190 takes its text from the table. Through the client the same code ends as
    // `InvalidAccessTokenError` instead.
    EXPECT_EQ(GenericMetaError(190).humanMessage(),
              QStringLiteral("Access Token inválido o expirado. Reconectá WhatsApp en Ajustes. (código 190)"));
}

} // namespace
