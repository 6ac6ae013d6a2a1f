#include "event_loop_stalls.h"
#include "fake_portal.h"

#include "arca/domain/arca_error.h"
#include "arca/infrastructure/fiscal_status_scraper.h"
#include "platform/clock.h"
#include "platform/qt_http_client.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace tallyra;
using namespace tallyra::arca_test;
using test::LoopbackHttpServer;

namespace {

const Cuit kCuit = Cuit::parse(QStringLiteral("20-12345678-6"));

// Answers every request with a page of announced length and then one byte per `interval`: never
// silent long enough for an inactivity limit, never done.
class DripServer {
public:
    explicit DripServer(std::chrono::milliseconds interval)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, interval] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, interval] {
                    socket->readAll();
                    if (socket->property("answering").toBool())
                        return;
                    socket->setProperty("answering", true);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n");
                    auto* drip = new QTimer(socket);
                    QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("<"); });
                    drip->start(interval);
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
};

ArcaPortalHosts hostsAt(const QUrl& base)
{
    ArcaPortalHosts hosts;
    hosts.auth = base;
    hosts.services = base;
    hosts.account = base;
    return hosts;
}

// The failure a read ends in: "<type>: <technical detail or message>"; "ok" when it read.
QString readOutcome(const std::shared_ptr<HttpClient>& http, const ArcaPortalHosts& hosts,
                    std::chrono::milliseconds deadline = FiscalStatusScraper::kReadDeadline)
{
    FiscalStatusScraper scraper(http, hosts, std::make_shared<SystemClock>(), deadline);
    try {
        test::runTask(scraper.scrape(SecretText::fromString(u"clave-secreta"), kCuit, 7, ArcaEnvironment::prod));
        return QStringLiteral("ok");
    } catch (const ArcaError& error) {
        return error.typeName() + QStringLiteral(": ") + error.technicalDetail();
    } catch (const Error& error) {
        return error.typeName();
    }
}

} // namespace

TEST(PortalLimitsTest, ADrippingOrSilentPortalEndsAtTheReadsOneDeadline)
{
    // The configured deadline is two minutes per read; here 300 ms stand for it. Neither server is
    // ever silent for the 60 s inactivity limit's sake: only the whole-read deadline ends them.
    constexpr std::chrono::milliseconds kDeadline{300};
    const std::shared_ptr<HttpClient> http = std::make_shared<QtHttpClient>();
    DripServer drip(std::chrono::milliseconds(20));
    LoopbackHttpServer silent;
    silent.setDefaultReply(LoopbackHttpServer::stall());
    FakePortal pageDrips;
    pageDrips.accounts.insert(kCuit.digits(), QStringLiteral("clave-secreta"));
    pageDrips.ccmaScript.push_back(LoopbackHttpServer::stall());
    const struct {
        const char* name;
        QUrl base;
    } cases[] = {
        {"one byte every 20 ms", drip.baseUrl()},
        {"silent", silent.baseUrl()},
        {"logged in, then the debt page is silent", pageDrips.server.baseUrl()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        // Said as the ticket login says it: the connection with the agency took too long.
        const QString outcome = readOutcome(http, hostsAt(c.base), kDeadline);
        EXPECT_TRUE(outcome.startsWith(QStringLiteral("NetworkError: NetworkTimeout: "))) << outcome.toStdString();
        RecordProperty(c.name, int(timer.elapsed()));
        // The deadline, plus what a busy machine adds; not the 60 s silence limit.
        EXPECT_LT(timer.elapsed(), 30'000);
    }
    http->close();
}

TEST(PortalLimitsTest, ARedirectLoopEndsTheReadAndThePasswordIsPostedOnce)
{
    const struct {
        const char* name;
        int status;
        int requests;
        const char* detail;
    } cases[] = {
        {"307 back to the login", 307, 1, "ScrapingRedirectLoop: HTTP 307 asks to post the login form again, to %1"},
        {"308 back to the login", 308, 1, "ScrapingRedirectLoop: HTTP 308 asks to post the login form again, to %1"},
        {"302 back to the login", 302, 11, "ScrapingRedirectLoop: more than 10 redirects, the last to %1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer portal;
        QUrl login = portal.baseUrl();
        login.setPath(FiscalStatusScraper::kLoginPath);
        const int status = c.status;
        portal.setHandler([status, login](const test::ReceivedRequest&) {
            return LoopbackHttpServer::redirect(status, login);
        });
        const std::shared_ptr<HttpClient> http = std::make_shared<QtHttpClient>();
        EXPECT_EQ(readOutcome(http, hostsAt(portal.baseUrl())),
                  QStringLiteral("ScrapingError: ") + QString::fromLatin1(c.detail).arg(login.toString()));
        http->close();
        int posts = 0;
        for (const test::ReceivedRequest& request : portal.requests()) {
            if (request.body.contains("clave-secreta"))
                ++posts;
        }
        EXPECT_EQ(posts, 1);
        EXPECT_EQ(portal.requests().size(), c.requests);
    }
}

TEST(PortalLimitsTest, AFourMegabyteTributosPageIsTheLayoutError)
{
    FakePortal portal;
    portal.accounts.insert(kCuit.digits(), QStringLiteral("clave-secreta"));
    QString page;
    const QString marker = QStringLiteral("<tr class=\"row_saldo\">");
    while (page.size() + marker.size() <= 4 * 1024 * 1024)
        page += marker;
    portal.tributosPage = page;
    const std::shared_ptr<HttpClient> http = std::make_shared<QtHttpClient>();
    QElapsedTimer timer;
    timer.start();
    qint64 stall = 0;
    {
        EventLoopStalls stalls;
        EXPECT_EQ(readOutcome(http, portal.hosts()),
                  QStringLiteral("ScrapingError: ScrapingLayoutChanged: parseTributos: a row_saldo row carries no value"));
        stall = stalls.longestMs();
    }
    http->close();
    RecordProperty("elapsed_ms", int(timer.elapsed()));
    // The page is parsed on the pool; what stall remains is the HTTP client taking in 4 MiB.
    RecordProperty("longest_stall_ms", int(stall));
    // Far past what a busy machine needs; a parse that grows with the square of the page takes minutes.
    EXPECT_LT(timer.elapsed(), 30'000);
}
