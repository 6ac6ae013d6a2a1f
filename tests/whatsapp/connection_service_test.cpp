/*
 * Runs the service that links and unlinks a WhatsApp account against a scripted loopback server,
 * and checks both the requests it sends and the state it leaves behind. Most tests take the
 * service from a fresh rig, script the server's replies in the order the calls will use them, and
 * run each coroutine to its end with runTask. The outcome is then read from the settings
 * repository, the token store or the table, not from the service, so a wrong return value cannot
 * hide a wrong write. The time limit test builds its own services over a real HTTP client instead.
 */
#include "whatsapp_test_support.h"

#include "platform/qt_http_client.h"
#include "whatsapp/application/whatsapp_connection_service.h"
#include "whatsapp/application/whatsapp_settings_repository.h"
#include "whatsapp/infrastructure/sqlite_whatsapp_settings_repository.h"
#include "whatsapp/infrastructure/secure_whatsapp_token_storage.h"
#include "whatsapp/whatsapp_module_internals.h"

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;

namespace {

// Builds the reply by joining text, without escaping, so status and connectedAt must not contain
// quotes or backslashes. Without withToken the accessToken key is absent altogether, not null. The
// ids and the display name are repeated in the expectations of the first test and have to change
// together with them.
QByteArray connectionBody(const char* status, bool withToken, const char* connectedAt = "2026-03-02T11:00:00Z")
{
    QByteArray body = QByteArrayLiteral(R"({"status":")") + status
        + R"(","wabaId":"WABA-77","phoneNumberId":"1098765","displayName":"Estudio Pérez","connectedAt":")"
        + connectedAt + '"';
    if (withToken)
        body += QByteArrayLiteral(R"(,"accessToken":")") + test::kAccessToken.toUtf8() + '"';
    // The object is closed last so that the optional token can still be appended as a further
    // member.
    return body + '}';
}

// Turns a failure into text, so one comparison covers both the exception's name and its message. A
// run that throws nothing gives a marker that matches no expected message, and the comparison then
// shows it. Anything thrown that is not a std::exception passes through to the test framework.
QString failureText(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("(no failure)");
}

WhatsAppPersistedSettings storedSettings(test::WhatsAppRig& rig)
{
    return runTask(internals(*rig.module).settingsRepository()->load());
}

// Reads the inner store by its literal key, beside the module's own token class. If the module
// changed its key, this would find nothing and the tests would notice. An empty optional means
// there is no entry.
std::optional<QString> storedToken(test::WhatsAppRig& rig)
{
    return runTask(rig.store->inner.read(QStringLiteral("whatsapp.access_token")));
}

// Sign-up start, link, a second read, unlink: each request as documented.
TEST(ConnectionServiceTest, LinkingAndUnlinkingEndToEnd)
{
    test::WhatsAppRig rig;
    WhatsAppConnectionService& service = *rig.module->connectionService();
    // One reply per request, in call order: start, first read with the token, second read without
    // it, delete. The third reply still says active, so the missing token alone is what makes the
    // second save fail.
    rig.server.script({LoopbackHttpServer::answer(200, R"({"url":"https://admin.example.test/whatsapp/signup?s=1"})"),
                       LoopbackHttpServer::answer(200, connectionBody("active", true)),
                       LoopbackHttpServer::answer(200, connectionBody("active", false)),
                       LoopbackHttpServer::answer(200, "{}")});

    EXPECT_EQ(runTask(service.getOAuthUrl()), QStringLiteral("https://admin.example.test/whatsapp/signup?s=1"));
    const WhatsAppConnectionInfo linked = runTask(service.fetchAndSaveLocally());
    EXPECT_TRUE(linked.isActive());
    EXPECT_EQ(storedToken(rig), test::kAccessToken);
    // The phone number id comes before the WABA id here, the reverse of their order in the reply,
    // so swapped fields would fail this comparison.
    EXPECT_EQ(storedSettings(rig), (WhatsAppPersistedSettings{true, QStringLiteral("1098765"), QStringLiteral("WABA-77"),
                                                              QStringLiteral("Estudio Pérez"), true}));
    // The token is handed out once.
    EXPECT_EQ(failureText([&] { runTask(service.fetchAndSaveLocally()); }),
              QStringLiteral("WhatsAppConnectionException: Token already delivered to a previous session - "
                             "re-connect to get a new token"));
    // The refused second save has left the link in place, so this call has both a token and
    // settings to remove. Afterwards the settings equal a default-constructed value.
    runTask(service.disconnect());
    EXPECT_EQ(storedToken(rig), std::nullopt);
    EXPECT_EQ(storedSettings(rig), WhatsAppPersistedSettings{});

    const auto& requests = rig.server.requests();
    // Stops the test on a wrong count, because the loop below indexes expected[], which has four
    // entries, by request number.
    ASSERT_EQ(requests.size(), 4);
    const std::pair<QByteArray, QByteArray> expected[] = {{"GET", "/api/whatsapp/onboarding/start"},
                                                          {"GET", "/api/whatsapp/connection"},
                                                          {"GET", "/api/whatsapp/connection"},
                                                          {"DELETE", "/api/whatsapp/connection"}};
    for (int i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, expected[i].first);
        EXPECT_EQ(requests[i].path, expected[i].second);
        // These calls carry the account token. The access token received in the reply is a
        // different secret and must not appear here.
        EXPECT_EQ(requests[i].header("authorization"), "Bearer " + test::kAccountToken.toUtf8());
        EXPECT_EQ(requests[i].header("accept"), "application/json");
    }
}

TEST(ConnectionServiceTest, StatusAnswersAndTheirReadings)
{
    // An empty status stands for a reading without info, so one field states both whether info is
    // present and what it holds.
    struct Case {
        const char* name;
        LoopbackHttpServer::Reply reply;
        WhatsAppConnectionRead::Kind kind;
        std::optional<WhatsAppConnectionStatus> status = std::nullopt;
    };
    // A status word the service does not know still counts as a connection, read as disconnected:
    // "suspended" gives kind connected with status disconnected. A date that does not parse, or a
    // body that is not JSON, makes the whole reading unknown. Only the 404 means notFound.
    const Case cases[] = {
        {"404", LoopbackHttpServer::answer(404, "{}"), WhatsAppConnectionRead::Kind::notFound},
        {"active", LoopbackHttpServer::answer(200, connectionBody("active", false)),
         WhatsAppConnectionRead::Kind::connected, WhatsAppConnectionStatus::active},
        {"partner removed", LoopbackHttpServer::answer(200, connectionBody("partner_removed", false)),
         WhatsAppConnectionRead::Kind::connected, WhatsAppConnectionStatus::partnerRemoved},
        {"unknown status", LoopbackHttpServer::answer(200, connectionBody("suspended", false)),
         WhatsAppConnectionRead::Kind::connected, WhatsAppConnectionStatus::disconnected},
        {"connectedAt no date", LoopbackHttpServer::answer(200, connectionBody("active", false, "ayer")),
         WhatsAppConnectionRead::Kind::unknown},
        {"not JSON", LoopbackHttpServer::answer(200, "<html>"), WhatsAppConnectionRead::Kind::unknown},
    };
    test::WhatsAppRig rig;
    WhatsAppConnectionService& service = *rig.module->connectionService();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.server.script({c.reply});
        const WhatsAppConnectionRead read = runTask(service.readStatus());
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.info.has_value(), c.status.has_value());
        // The check above does not stop the test, so both optionals are tested before they are
        // dereferenced.
        if (c.status && read.info) {
            EXPECT_EQ(read.info->status, *c.status);
        }
    }
    // Where readStatus turns a bad answer into a kind, fetchStatus throws. The 500 becomes a
    // connection exception with the code in its text. The array, and the object that lacks both
    // ids and the display name, are format errors.
    rig.server.script({LoopbackHttpServer::answer(500, "boom"), LoopbackHttpServer::answer(200, "[1]"),
                       LoopbackHttpServer::answer(200, R"({"status":"active","connectedAt":"2026-03-02T11:00:00Z"})")});
    EXPECT_EQ(failureText([&] { runTask(service.fetchStatus()); }),
              QStringLiteral("WhatsAppConnectionException: connection endpoint returned 500"));
    EXPECT_THROW(runTask(service.fetchStatus()), FormatException);
    EXPECT_THROW(runTask(service.fetchStatus()), FormatException);
    EXPECT_EQ(toString(WhatsAppConnectionStatus::partnerRemoved), QStringLiteral("WhatsAppConnectionStatus.partnerRemoved"));
}

TEST(ConnectionServiceTest, StartAnswersWithoutAUsableUrlAreRefused)
{
    test::WhatsAppRig rig;
    WhatsAppConnectionService& service = *rig.module->connectionService();
    // An empty url and a missing one end in the same message. An HTTP failure quotes the status
    // and the body, and a url of the wrong JSON type, here the number 7, is a format error
    // instead.
    rig.server.script({LoopbackHttpServer::answer(200, R"({"url":""})"), LoopbackHttpServer::answer(200, "{}"),
                       LoopbackHttpServer::answer(502, "gateway down"), LoopbackHttpServer::answer(200, R"({"url":7})")});
    EXPECT_EQ(failureText([&] { runTask(service.getOAuthUrl()); }),
              QStringLiteral("WhatsAppConnectionException: start endpoint returned no URL"));
    EXPECT_EQ(failureText([&] { runTask(service.getOAuthUrl()); }),
              QStringLiteral("WhatsAppConnectionException: start endpoint returned no URL"));
    EXPECT_EQ(failureText([&] { runTask(service.getOAuthUrl()); }),
              QStringLiteral("WhatsAppConnectionException: start endpoint returned 502: gateway down"));
    EXPECT_THROW(runTask(service.getOAuthUrl()), FormatException);
}

TEST(ConnectionServiceTest, ARefusedUnlinkKeepsTheLocalLink)
{
    test::WhatsAppRig rig;
    // Puts the token and the settings in place without calling the server, as the single request
    // counted at the end shows.
    rig.link();
    rig.server.script({LoopbackHttpServer::answer(403, R"({"error":"forbidden"})")});
    EXPECT_EQ(failureText([&] { runTask(rig.module->connectionService()->disconnect()); }),
              QStringLiteral(R"(WhatsAppConnectionException: disconnect returned 403: {"error":"forbidden"})"));
    EXPECT_EQ(storedToken(rig), test::kAccessToken);
    EXPECT_TRUE(storedSettings(rig).enabled);

    // Forgets the link on this side alone: no reply is scripted for it and the request count stays
    // at one.
    runTask(rig.module->connectionService()->clearLocalConnection());
    EXPECT_EQ(storedToken(rig), std::nullopt);
    // Read from the table itself because the stored form matters: the row stays, its two flags
    // become 0, and the three text columns become NULL, not empty strings.
    const db::QueryResult row = rig.query(QStringLiteral(
        "SELECT enabled, connection_verified, phone_number_id, waba_id, display_phone FROM whatsapp_settings"));
    ASSERT_EQ(row.rows.size(), 1u);
    EXPECT_EQ(std::get<qint64>(row.rows[0][0]), 0);
    EXPECT_EQ(std::get<qint64>(row.rows[0][1]), 0);
    for (int i = 2; i < 5; ++i)
        EXPECT_TRUE(std::holds_alternative<std::monostate>(row.rows[0][i]));
    EXPECT_EQ(rig.server.requests().size(), 1);
}

// Without a keyring the token cannot be stored, so the link is not saved either and the studio
// stays in test mode.
TEST(ConnectionServiceTest, WithoutAWorkingKeyringNothingIsSaved)
{
    test::WhatsAppRig rig;
    // The server does hand out a token here. The failure comes afterwards, when the token is
    // written, and must keep the settings from being saved as well.
    rig.store->failWrites = true;
    rig.server.script({LoopbackHttpServer::answer(200, connectionBody("active", true))});
    EXPECT_THROW(runTask(rig.module->connectionService()->fetchAndSaveLocally()), SecureStoreException);
    EXPECT_EQ(storedSettings(rig), WhatsAppPersistedSettings{});
    // After the invalidation nothing has been loaded yet, so the mode is nullopt, meaning not
    // known, and not true. The send that follows loads the credentials and picks the logging
    // adapter.
    rig.module->credentials().invalidate();
    EXPECT_EQ(internals(*rig.module).messagePort()->isTestMode(), std::nullopt);
    const MessageSendResult result = runTask(
        internals(*rig.module).messagePort()->sendMessage(QStringLiteral("5491155550000"), QStringLiteral("Hola")));
    EXPECT_EQ(result.provider, QStringLiteral("logging"));
    // Closing comes first so that whatever the database writes while closing is searched for the
    // token too.
    rig.db.close();
    EXPECT_FALSE(rig.everythingWritten().contains(test::kAccessToken.toUtf8()));
}

TEST(ConnectionServiceTest, WithoutAnAccountSessionNothingIsAsked)
{
    test::WhatsAppRig rig;
    // A token of two spaces counts as no session. The calls report that differently: readStatus
    // answers unknown, getOAuthUrl and disconnect throw, and fetchAndSaveLocally says it found no
    // connection. None of them may reach the server.
    rig.accountToken = QStringLiteral("  ");
    WhatsAppConnectionService& service = *rig.module->connectionService();
    EXPECT_EQ(runTask(service.readStatus()).kind, WhatsAppConnectionRead::Kind::unknown);
    EXPECT_THROW(runTask(service.getOAuthUrl()), WhatsAppConnectionException);
    EXPECT_THROW(runTask(service.disconnect()), WhatsAppConnectionException);
    EXPECT_EQ(failureText([&] { runTask(service.fetchAndSaveLocally()); }),
              QStringLiteral("WhatsAppConnectionException: No connection found on backend"));
    EXPECT_TRUE(rig.server.requests().isEmpty());
}

// A stalled server ends in a timeout instead of holding the screen, and the account token goes to
// https only.
TEST(ConnectionServiceTest, LinkingCallsHaveATimeLimitAndKeepTheirToken)
{
    test::WhatsAppRig rig;
    auto http = std::make_shared<QtHttpClient>();
    // The token source is a coroutine and captures nothing. Captures would live in the lambda
    // object and not in the coroutine frame, so they could be gone when it resumes.
    WhatsAppConnectionService quick([]() -> QCoro::Task<std::optional<QString>> { co_return test::kAccountToken; },
                                    internals(*rig.module).settingsRepository(), internals(*rig.module).tokenStorage(),
                                    http, rig.server.baseUrl(), std::chrono::milliseconds(200));
    // The size limit is tried with a deadline a loaded machine cannot reach first.
    WhatsAppConnectionService roomy([]() -> QCoro::Task<std::optional<QString>> { co_return test::kAccountToken; },
                                    internals(*rig.module).settingsRepository(), internals(*rig.module).tokenStorage(),
                                    http, rig.server.baseUrl(), std::chrono::seconds(60));
    // The first two replies go to quick, the last two to roomy. The trickle of 1000 bytes at 20 ms
    // each would take about 20 seconds, so a limit that restarted with every byte would never
    // fire. The 200 ms must cover the whole exchange.
    rig.server.script({LoopbackHttpServer::stall(), LoopbackHttpServer::trickle(200, QByteArray(1000, ' '), 20),
                       LoopbackHttpServer::generated(200, 100LL << 20, true),
                       LoopbackHttpServer::generated(200, 100LL << 20, false)});
    EXPECT_THROW(runTask(quick.fetchStatus()), HttpTimeoutException);
    // Never silent, never done.
    EXPECT_THROW(runTask(quick.fetchStatus()), HttpTimeoutException);
    // 100 MiB announced, then sent without a length.
    EXPECT_THROW(runTask(roomy.fetchStatus()), HttpBodyTooLargeException);
    EXPECT_THROW(runTask(roomy.fetchStatus()), HttpBodyTooLargeException);
    // Shows that the client gives up early instead of reading everything first and measuring
    // afterwards. One complete body would be 104857600 bytes, over three times the 33554432
    // allowed here.
    EXPECT_LT(rig.server.generatedBytesSent(), 32LL << 20);

    WhatsAppConnectionService plain([]() -> QCoro::Task<std::optional<QString>> { co_return test::kAccountToken; },
                                    internals(*rig.module).settingsRepository(), internals(*rig.module).tokenStorage(),
                                    http, QUrl(QStringLiteral("http://api.example.test")));
    EXPECT_THROW(runTask(plain.getOAuthUrl()), WhatsAppConnectionException);
    // Two requests from quick and two from roomy; the refused plain http call adds none.
    EXPECT_EQ(rig.server.requests().size(), 4);
    http->close();
}

} // namespace
