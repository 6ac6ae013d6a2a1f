/*
 * Runs the ticket login and the registry lookup against servers that stay silent, drip bytes,
 * refuse or drop the connection, and checks which error each outcome becomes. Both calls sit in
 * one table as functions of an HTTP client and a base address, and each test crosses that table
 * with its own list of failures. A fresh HTTP client for each pair keeps connections from carrying
 * over to the next.
 */
#include "arca/domain/arca_error.h"
#include "arca/infrastructure/constancia_inscripcion_client.h"
#include "arca/infrastructure/wsaa_client.h"
#include "platform/qt_http_client.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>

#include <functional>

using namespace tallyra;
using test::LoopbackHttpServer;
using namespace std::chrono_literals;

namespace {

// The agency's calls with 300 ms standing for their 90 s deadline.
constexpr std::chrono::milliseconds kDeadline = 300ms;

struct AgencyCall {
    const char* name;
    // Used to build the address expected in the timeout message, so it must match what run really
    // requests.
    const char* path;
    std::function<void(std::shared_ptr<HttpClient>, QUrl)> run;
};

const AgencyCall kCalls[] = {
    {"ticket login", "/ws/services/LoginCms",
     [](std::shared_ptr<HttpClient> http, QUrl base) {
         WsaaClient client(std::move(http), base, base, kDeadline);
         test::runTask(client.loginCms(QStringLiteral("Q01T"), ArcaEnvironment::prod));
     }},
    {"registry lookup", "/sr-padron/webservices/personaServiceA5",
     [](std::shared_ptr<HttpClient> http, QUrl base) {
         ConstanciaInscripcionClient client(std::move(http), base, base, kDeadline);
         test::runTask(client.getPersona(Cuit::parse(QStringLiteral("20123456786")),
                                         AuthToken{QStringLiteral("T"), QStringLiteral("S")}, ArcaEnvironment::prod));
     }},
};

} // namespace

TEST(AgencyDeadlineTest, ASilentOrDrippingAgencyEndsAtTheCallsDeadlineWithTheTimeoutMessage)
{
    const struct {
        const char* name;
        LoopbackHttpServer::Reply reply;
    } attacks[] = {
        {"silent", LoopbackHttpServer::stall()},
        // Never silent long enough for any inactivity limit: only the whole call's deadline ends it.
        {"one byte every 20 ms", LoopbackHttpServer::trickle(200, QByteArray(100'000, '<'), 20)},
    };
    // At 20 ms a byte the trickle would last 2,000 s, and only about 15 bytes arrive before the
    // 300 ms are up.
    for (const auto& attack : attacks) {
        for (const AgencyCall& call : kCalls) {
            SCOPED_TRACE(std::string(attack.name) + ", " + call.name);
            LoopbackHttpServer server;
            server.setDefaultReply(attack.reply);
            auto http = std::make_shared<QtHttpClient>();
            // Both stay empty when the call raises nothing, so the comparisons below fail in that
            // case too.
            QString detail;
            QString message;
            QElapsedTimer clock;
            clock.start();
            try {
                call.run(http, server.baseUrl());
            } catch (const ArcaError& error) {
                detail = error.technicalDetail();
                message = error.userMessage();
            }
            const qint64 elapsed = clock.elapsed();
            http->close();
            EXPECT_EQ(detail, QStringLiteral("NetworkTimeout: SocketException: No answer from %1 within 300 ms")
                                  .arg(server.baseUrl().toString() + QLatin1String(call.path)));
            EXPECT_EQ(message, QStringLiteral("La conexión con ARCA tardó demasiado. Verificá tu conexión a internet "
                                              "e intentá de nuevo."));
            // The lower bound shows that the call waited for its deadline instead of failing at
            // once; it leaves 50 ms for timers that fire early.
            EXPECT_GE(elapsed, 250);
            // The deadline plus what a busy machine adds, far below the real one and the trickle's end.
            EXPECT_LT(elapsed, 30000);
            // A second request would mean a retry after the failure, and the caller would wait
            // through more than one deadline.
            EXPECT_EQ(server.requests().size(), 1) << "sent again by itself";
        }
    }
}

// A connection the agency refuses is said as no connection, not as a slow agency; one that drops
// after the request left is said as a cut connection.
TEST(AgencyDeadlineTest, ARefusedOrDroppedConnectionIsNotCalledSlow)
{
    // Listening without a port number lets the system pick a free one. It has to be read before
    // close(), since a closed QTcpServer reports port 0; afterwards nothing listens there and
    // connecting is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    LoopbackHttpServer dropping;
    dropping.setDefaultReply(LoopbackHttpServer::closeConnection());
    const struct {
        const char* name;
        QUrl base;
        QString tag;
        QString message;
    } cases[] = {
        {"refused", refused, QStringLiteral("NetworkUnreachable: SocketException: "),
         QStringLiteral("No se pudo conectar con ARCA. Verificá tu conexión a internet e intentá de nuevo.")},
        {"dropped", dropping.baseUrl(), QStringLiteral("NetworkConnectionLost: SocketException: "),
         QStringLiteral("Se cortó la conexión con ARCA antes de recibir la respuesta. Intentá de nuevo en unos "
                        "minutos.")},
    };
    for (const auto& c : cases) {
        for (const AgencyCall& call : kCalls) {
            SCOPED_TRACE(std::string(c.name) + ", " + call.name);
            auto http = std::make_shared<QtHttpClient>();
            QString detail;
            QString message;
            try {
                call.run(http, c.base);
            } catch (const ArcaError& error) {
                detail = error.technicalDetail();
                message = error.userMessage();
            }
            http->close();
            // The tag alone tells the two failures apart; the text after it is not compared, but
            // the whole detail is printed when the tag differs.
            EXPECT_TRUE(detail.startsWith(c.tag)) << detail.toStdString();
            EXPECT_EQ(message, c.message);
        }
    }
}
