#include "support/loopback_http_server.h"

#include "platform/memory_retention.h"
#include "platform/qt_http_client.h"
#include "support/run_task.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace tallyra {

using test::LoopbackHttpServer;
using test::runTask;
using namespace std::chrono_literals;

namespace {

HttpRequest postTo(const QUrl& url, std::optional<std::chrono::milliseconds> timeout = std::nullopt)
{
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = url;
    request.headers = {{QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")},
                       {QByteArrayLiteral("x-trace"), QByteArrayLiteral("abc")}};
    request.body = QByteArrayLiteral("{\"a\":1}");
    request.timeout = timeout;
    return request;
}

// The type of what a send threw: "" when it threw nothing.
QString failureOf(HttpClient& client, HttpRequest request)
{
    try {
        runTask(client.send(std::move(request)));
    } catch (const Error& error) {
        return error.typeName();
    }
    return {};
}

} // namespace

TEST(QtHttpClientTest, EveryStatusIsAnAnswerWithItsHeadersAndBody)
{
    LoopbackHttpServer server;
    server.script({LoopbackHttpServer::answer(404, "{\"error\":\"nope\"}"), LoopbackHttpServer::answer(201)});
    QtHttpClient client;

    QUrl url = server.baseUrl();
    url.setPath(QStringLiteral("/api/things"));
    const HttpResponse notFound = runTask(client.send(postTo(url, 2s)));
    EXPECT_EQ(notFound.statusCode, 404);
    EXPECT_EQ(notFound.body, QByteArrayLiteral("{\"error\":\"nope\"}"));
    EXPECT_EQ(notFound.header("CONTENT-TYPE"), QByteArrayLiteral("application/json"));
    EXPECT_TRUE(notFound.header("x-missing").isEmpty());

    const HttpResponse created = runTask(client.send(postTo(url)));
    EXPECT_EQ(created.statusCode, 201);

    ASSERT_EQ(server.requests().size(), 2);
    const test::ReceivedRequest& sent = server.requests().at(0);
    EXPECT_EQ(sent.method, QByteArrayLiteral("POST"));
    EXPECT_EQ(sent.path, QByteArrayLiteral("/api/things"));
    EXPECT_EQ(sent.header("content-type"), QByteArrayLiteral("application/json"));
    EXPECT_EQ(sent.header("x-trace"), QByteArrayLiteral("abc"));
    EXPECT_EQ(sent.body, QByteArrayLiteral("{\"a\":1}"));
}

TEST(QtHttpClientTest, ABodyOfMegabytesArrivesWholeAndInOrder)
{
    // Taken in many pieces and put together off the window's thread; every byte where it was sent.
    QByteArray body;
    for (int i = 0; body.size() < 3 * 1024 * 1024; ++i)
        body += QByteArray::number(i) + ',';
    LoopbackHttpServer server;
    server.script({LoopbackHttpServer::answer(200, body), LoopbackHttpServer::answer(200, body.left(70'000))});
    QtHttpClient client;
    HttpRequest request;
    request.url = server.baseUrl();
    request.maxBodyBytes = 4 * 1024 * 1024;
    const HttpResponse whole = runTask(client.send(request));
    EXPECT_EQ(whole.body.size(), body.size());
    EXPECT_TRUE(whole.body == body);
    EXPECT_TRUE(runTask(client.send(request)).body == body.left(70'000));
}

TEST(QtHttpClientTest, CookiesTravelOnlyAsTheCallerSendsThem)
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Reply withCookie = LoopbackHttpServer::answer(200, "ok");
    withCookie.headers = {QByteArrayLiteral("Set-Cookie: SID=first-taxpayer; Path=/")};
    server.script({withCookie, LoopbackHttpServer::answer(200), LoopbackHttpServer::answer(200)});
    QtHttpClient client;

    QUrl url = server.baseUrl();
    url.setPath(QStringLiteral("/portal"));
    HttpRequest plain;
    plain.url = url;
    HttpRequest withOwnCookie = plain;
    withOwnCookie.headers = {{QByteArrayLiteral("Cookie"), QByteArrayLiteral("A=1")}};
    const HttpResponse first = runTask(client.send(plain));
    EXPECT_EQ(first.header("set-cookie"), QByteArrayLiteral("SID=first-taxpayer; Path=/")) << "the caller sees it";
    runTask(client.send(plain));
    runTask(client.send(withOwnCookie));

    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_FALSE(server.requests().at(1).hasHeader("cookie")) << "a cookie of one exchange leaked into the next";
    EXPECT_EQ(server.requests().at(2).header("cookie"), QByteArrayLiteral("A=1"));
}

TEST(QtHttpClientTest, TransportFailuresThrow)
{
    QtHttpClient client;

    // Nobody listens on a port that was just released.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/x").arg(probe.serverPort()));
    probe.close();
    // Refused before anything was written: known not to have been sent.
    EXPECT_EQ(failureOf(client, postTo(refused, 60s)), QStringLiteral("HttpNotSentException"));

    LoopbackHttpServer server;
    server.setDefaultReply(LoopbackHttpServer::closeConnection());
    EXPECT_EQ(failureOf(client, postTo(server.baseUrl(), 60s)), QStringLiteral("HttpTransportException"));

    server.setDefaultReply(LoopbackHttpServer::stall());
    EXPECT_EQ(failureOf(client, postTo(server.baseUrl(), 150ms)), QStringLiteral("HttpTimeoutException"));
}

namespace {
QCoro::Task<QString> sendThenClose(QtHttpClient& client, HttpRequest request)
{
    QCoro::Task<HttpResponse> sending = client.send(std::move(request));
    client.close();
    try {
        co_await std::move(sending);
    } catch (const HttpTimeoutException&) {
        co_return QStringLiteral("timeout");
    } catch (const HttpTransportException&) {
        co_return QStringLiteral("transport");
    }
    co_return QStringLiteral("answered");
}
} // namespace

TEST(QtHttpClientTest, ClosingEndsRequestsInFlightAndRefusesNewOnes)
{
    LoopbackHttpServer server;
    server.setDefaultReply(LoopbackHttpServer::stall());
    QtHttpClient client;

    EXPECT_EQ(runTask(sendThenClose(client, postTo(server.baseUrl()))), QStringLiteral("transport"));
    EXPECT_EQ(failureOf(client, postTo(server.baseUrl())), QStringLiteral("HttpNotSentException"));
}

} // namespace tallyra

namespace tallyra {

namespace {
HttpRequest getOf(const QUrl& url, HttpRedirects redirects = HttpRedirects::noLessSafe)
{
    HttpRequest request;
    request.url = url;
    request.redirects = redirects;
    request.timeout = 5s;
    return request;
}

// What a streamed exchange gave: the head's status, the body as received, and the failure's type.
struct Streamed {
    int status = 0;
    QByteArray body;
    QString failure;
};

Streamed streamFrom(QtHttpClient& client, HttpRequest request, bool takeBody = true)
{
    Streamed result;
    auto onHead = [&result, takeBody](const HttpResponse& head) {
        result.status = head.statusCode;
        return takeBody;
    };
    auto onChunk = [&result](QByteArrayView chunk) { result.body.append(chunk.data(), chunk.size()); };
    try {
        const HttpResponse response = runTask(client.stream(std::move(request), onHead, onChunk));
        EXPECT_TRUE(response.body.isEmpty());
        EXPECT_EQ(response.statusCode, result.status);
    } catch (const Error& error) {
        result.failure = error.typeName();
    }
    return result;
}
} // namespace

TEST(QtHttpClientTest, AStreamedBodyArrivesInPiecesAndADropInTheMiddleIsATransportFailure)
{
    LoopbackHttpServer server;
    QByteArray file(600000, Qt::Uninitialized);
    for (qsizetype i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i % 253);
    // One path per case: Qt may send a request again after a dropped connection, which would
    // shift the answers of a script onto the later cases.
    server.route("/whole", LoopbackHttpServer::download(file));
    server.route("/dropped", LoopbackHttpServer::download(file, 200000));
    server.route("/declined", LoopbackHttpServer::download(file));
    server.route("/missing", LoopbackHttpServer::answer(404, "nope"));
    const auto at = [&server](const char* path) { return server.baseUrl().resolved(QUrl(QString::fromLatin1(path))); };
    QtHttpClient client;

    const Streamed whole = streamFrom(client, getOf(at("/whole")));
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == file);
    EXPECT_TRUE(whole.failure.isEmpty());

    // What arrived before the drop was handed over; the exchange still failed.
    const Streamed dropped = streamFrom(client, getOf(at("/dropped")));
    EXPECT_EQ(dropped.failure, QStringLiteral("HttpTransportException"));
    EXPECT_TRUE(dropped.body == file.left(dropped.body.size()));
    EXPECT_LE(dropped.body.size(), 200000);

    // A refused body ends the exchange with the head alone.
    const Streamed declined = streamFrom(client, getOf(at("/declined")), false);
    EXPECT_EQ(declined.status, 200);
    EXPECT_TRUE(declined.body.isEmpty());
    EXPECT_TRUE(declined.failure.isEmpty());

    const Streamed notFound = streamFrom(client, getOf(at("/missing")));
    EXPECT_EQ(notFound.status, 404);
    EXPECT_EQ(notFound.body, QByteArrayLiteral("nope"));
}

TEST(QtHttpClientTest, AnAnswerCutShortIsAFailureNotABody)
{
    LoopbackHttpServer server;
    server.setDefaultReply(LoopbackHttpServer::download(QByteArray(5000, 'a'), 1000));
    QtHttpClient client;
    EXPECT_EQ(failureOf(client, getOf(server.baseUrl())), QStringLiteral("HttpTransportException"));
}

TEST(QtHttpClientTest, RedirectsAreFollowedOnlyAsTheRequestAllows)
{
    LoopbackHttpServer target;
    target.setDefaultReply(LoopbackHttpServer::answer(200, "arrived"));
    LoopbackHttpServer origin;
    QtHttpClient client;
    const struct {
        HttpRedirects redirects;
        int status;
        qsizetype targetRequests;
    } cases[] = {
        {HttpRedirects::noLessSafe, 200, 1},
        // Another port is another origin.
        {HttpRedirects::sameOrigin, 302, 0},
        {HttpRedirects::none, 302, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.redirects));
        origin.setDefaultReply(LoopbackHttpServer::redirect(302, target.baseUrl()));
        const qsizetype before = target.requests().size();
        int status = 0;
        try {
            status = runTask(client.send(getOf(origin.baseUrl(), c.redirects))).statusCode;
        } catch (const HttpTransportException&) {
            status = 0;
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(target.requests().size() - before, c.targetRequests);
    }
}

} // namespace tallyra

namespace tallyra {

TEST(QtHttpClientTest, ABodyOverTheRequestsLimitIsCutOffWhileItArrives)
{
    constexpr qint64 kHuge = 64 * 1024 * 1024;
    constexpr qint64 kLimit = 256 * 1024;
    const struct {
        const char* name;
        LoopbackHttpServer::Reply reply;
        bool streamed;
        QString failure;
    } cases[] = {
        {"announced too long", LoopbackHttpServer::generated(200, kHuge, true), false,
         QStringLiteral("HttpBodyTooLargeException")},
        {"endless, unannounced", LoopbackHttpServer::generated(200, kHuge, false), false,
         QStringLiteral("HttpBodyTooLargeException")},
        {"endless, streamed", LoopbackHttpServer::generated(200, kHuge, false), true,
         QStringLiteral("HttpBodyTooLargeException")},
        // An error page is held to the same limit.
        {"endless error page", LoopbackHttpServer::generated(500, kHuge, false), false,
         QStringLiteral("HttpBodyTooLargeException")},
        {"exactly the limit", LoopbackHttpServer::generated(200, kLimit, true), false, QString()},
        {"exactly the limit, unannounced", LoopbackHttpServer::generated(200, kLimit, false), true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.setDefaultReply(c.reply);
        QtHttpClient client;
        HttpRequest request = getOf(server.baseUrl());
        request.maxBodyBytes = kLimit;
        qint64 received = 0;
        QString failure;
        if (c.streamed) {
            const Streamed streamed = streamFrom(client, request);
            received = streamed.body.size();
            failure = streamed.failure;
        } else {
            try {
                received = runTask(client.send(request)).body.size();
            } catch (const Error& error) {
                failure = error.typeName();
            }
        }
        EXPECT_EQ(failure, c.failure);
        EXPECT_LE(received, kLimit);
        if (c.failure.isEmpty()) {
            EXPECT_EQ(received, kLimit);
        }
        // Cut off early: the server got rid of a small part of the body before the client hung up.
        EXPECT_LT(server.generatedBytesSent(), kHuge / 4);
    }
}

TEST(QtHttpClientTest, ASilentServerEndsTheExchangeAfterTheInactivityLimit)
{
    LoopbackHttpServer server;
    server.setDefaultReply(LoopbackHttpServer::stall());
    QtHttpClient client;
    HttpRequest request = getOf(server.baseUrl());
    request.timeout.reset();
    request.inactivityTimeout = 100ms;
    try {
        runTask(client.send(request));
        ADD_FAILURE() << "a silent server answered";
    } catch (const HttpTimeoutException& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Nothing from http://127.0.0.1:"))) << error.message().toStdString();
        EXPECT_TRUE(error.message().endsWith(QStringLiteral(" for 100 ms"))) << error.message().toStdString();
    }

    // A server that keeps sending is read to the end.
    server.setDefaultReply(LoopbackHttpServer::generated(200, 8 * 1024 * 1024, true));
    request.inactivityTimeout = 60s;
    request.maxBodyBytes = 8 * 1024 * 1024;
    EXPECT_EQ(runTask(client.send(request)).body.size(), 8 * 1024 * 1024);
}

} // namespace tallyra

namespace tallyra {

TEST(QtHttpClientTest, ATricklingServerEndsAtTheOverallDeadlineThoughNeverSilent)
{
    LoopbackHttpServer server;
    // One byte every 20 ms of a 1,000-byte body: 20 s to the end, never 100 ms silent.
    server.setDefaultReply(LoopbackHttpServer::trickle(200, QByteArray(1000, 'a'), 20));
    QtHttpClient client;
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "held");
        HttpRequest request = getOf(server.baseUrl());
        request.timeout = 300ms;
        request.inactivityTimeout = 100ms;
        QElapsedTimer clock;
        clock.start();
        const QString failure = streamed ? streamFrom(client, request).failure : failureOf(client, request);
        EXPECT_EQ(failure, QStringLiteral("HttpTimeoutException"));
        // Far below the trickle's 20 s.
        EXPECT_LT(clock.elapsed(), 10000);
    }
}

TEST(QtHttpClientTest, ARequestWithoutLimitsOfItsOwnIsStillBounded)
{
    const HttpRequest plain;
    EXPECT_EQ(plain.timeout, kDefaultHttpTimeout);
    EXPECT_EQ(plain.maxBodyBytes, kDefaultMaxBodyBytes);

    LoopbackHttpServer server;
    server.setDefaultReply(LoopbackHttpServer::generated(200, 2 * kDefaultMaxBodyBytes, false));
    QtHttpClient client;
    HttpRequest request;
    request.url = server.baseUrl();
    EXPECT_EQ(failureOf(client, request), QStringLiteral("HttpBodyTooLargeException"));
}

TEST(QtHttpClientTest, ARequestThatChangesSomethingIsNeverSentAgainByItself)
{
    // The server reads the request, then drops the connection without answering: the change may
    // have been made. Only the caller may decide to send it again.
    LoopbackHttpServer server;
    server.setDefaultReply(LoopbackHttpServer::closeConnection());
    QtHttpClient client;
    for (const QByteArray& method : {QByteArrayLiteral("POST"), QByteArrayLiteral("PATCH")}) {
        SCOPED_TRACE(method.constData());
        const qsizetype before = server.requests().size();
        HttpRequest request = postTo(server.baseUrl(), 2s);
        request.method = method;
        EXPECT_EQ(failureOf(client, request), QStringLiteral("HttpTransportException"));
        ASSERT_EQ(server.requests().size() - before, 1);
        EXPECT_EQ(server.requests().last().body, QByteArrayLiteral("{\"a\":1}"));
    }

    // Answered, such a request is an ordinary exchange, body and all.
    server.setDefaultReply(LoopbackHttpServer::answer(200, "{}"));
    HttpRequest patch = postTo(server.baseUrl(), 2s);
    patch.method = QByteArrayLiteral("PATCH");
    EXPECT_EQ(runTask(client.send(patch)).statusCode, 200);
    EXPECT_EQ(server.requests().last().method, QByteArrayLiteral("PATCH"));
    EXPECT_EQ(server.requests().last().body, QByteArrayLiteral("{\"a\":1}"));
}

namespace {
// An endless body sent without a length from a thread of its own, as fast as the client reads it,
// so the handler's thread being busy does not slow the server down. Counts what it handed over.
class EndlessBodyServer {
public:
    EndlessBodyServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~EndlessBodyServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/installer").arg(m_port)); }
    qint64 sent() const { return m_sent.load(); }

private:
    void serve()
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        // Little waits on this side: what was sent is what the client's end took in.
        const int sendBuffer = 64 * 1024;
        ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        char request[4096];
        ::recv(client, request, sizeof request, 0);
        const QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        ::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
        const QByteArray filler(64 * 1024, 'x');
        // Stops when the client hangs up, or after 1 GiB.
        while (m_sent.load() < (qint64(1) << 30)) {
            const ssize_t written = ::send(client, filler.constData(), size_t(filler.size()), MSG_NOSIGNAL);
            if (written <= 0)
                break;
            m_sent += written;
        }
        ::close(client);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<qint64> m_sent{0};
    std::thread m_thread;
};
} // namespace

TEST(QtHttpClientTest, AHugeStreamedBodyIsNotReadFasterThanItIsTaken)
{
    // An endless body, refused by its handler after 1 MiB as a download refuses a body past its
    // declared size, while the handler's thread is held up at first (a busy window): the
    // transport must not read far ahead of what the handler took.
    EndlessBodyServer server;
    QtHttpClient client;
    HttpRequest request = getOf(server.url());
    request.maxBodyBytes.reset();
    qint64 taken = 0;
    auto onHead = [](const HttpResponse&) { return true; };
    auto onChunk = [&taken](QByteArrayView chunk) {
        if (taken == 0) {
            QElapsedTimer busy;
            busy.start();
            while (busy.elapsed() < 1500) {
            }
        }
        taken += chunk.size();
        if (taken > 1024 * 1024)
            throw Error(QStringLiteral("past the declared size"));
    };
    EXPECT_THROW(runTask(client.stream(request, onHead, onChunk)), Error);
    client.close();
    // What the kernel's receive buffer takes (up to 32 MiB on a loopback here) and the read-ahead;
    // not what a second and a half of reading at loopback speed brings.
    EXPECT_LT(server.sent(), 64 * 1024 * 1024);
}

// Plain http is allowed only towards this machine: every spelling of a loopback address is, a
// look-alike host is not.
TEST(QtHttpClientTest, LoopbackAddressesAreThisMachineOnly)
{
    struct Case {
        const char* url;
        bool loopback;
    };
    for (const Case& c :
         {Case{"http://localhost:8080/x", true}, Case{"http://LOCALHOST/", true}, Case{"http://127.0.0.1/", true},
          Case{"http://127.255.3.4:9/", true}, Case{"http://[::1]:8080/", true},
          Case{"http://[0:0:0:0:0:0:0:1]/", true}, Case{"http://[::ffff:127.0.0.1]/", true},
          Case{"http://128.0.0.1/", false}, Case{"http://10.0.0.1/", false}, Case{"http://[::2]/", false},
          Case{"http://[::ffff:10.0.0.1]/", false}, Case{"http://localhost.example.com/", false},
          Case{"http://127.0.0.1.example.com/", false}, Case{"https://example.com/", false}}) {
        EXPECT_EQ(isLoopbackUrl(QUrl(QString::fromLatin1(c.url))), c.loopback) << c.url;
    }
}

} // namespace tallyra

namespace tallyra {

// A body marked secret (the portal's login form) is overwritten once its exchange ends, answered
// or not, in the buffer the caller still holds; an ordinary body is left as the caller gave it.
TEST(QtHttpClientTest, ASecretBodyIsOverwrittenOnceTheExchangeEndsHoweverItEnds)
{
    const QByteArray form = QByteArrayLiteral("F1%3Acuil=20123456786&F1%3Apassword=clave-secreta");
    LoopbackHttpServer server;
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/x").arg(probe.serverPort()));
    probe.close();
    struct Case {
        const char* name;
        QUrl url;
        LoopbackHttpServer::Reply reply;
        bool secret;
        QString failure;
    };
    const Case cases[] = {
        {"answered", server.baseUrl(), LoopbackHttpServer::answer(200, "ok"), true, {}},
        {"dropped after sending", server.baseUrl(), LoopbackHttpServer::closeConnection(), true,
         QStringLiteral("HttpTransportException")},
        {"refused", refused, {}, true, QStringLiteral("HttpNotSentException")},
        {"not secret", server.baseUrl(), LoopbackHttpServer::answer(200, "ok"), false, {}},
    };
    QtHttpClient client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setDefaultReply(c.reply);
        const qsizetype before = server.requests().size();
        // Made on the heap, as the portal client makes its form; the caller's copy shares it.
        const QByteArray held(form.constData(), form.size());
        HttpRequest request = postTo(c.url, 2s);
        request.body = held;
        request.secretBody = c.secret;
        EXPECT_EQ(failureOf(client, std::move(request)), c.failure);
        if (c.url == server.baseUrl()) {
            ASSERT_EQ(server.requests().size(), before + 1);
            EXPECT_EQ(server.requests().last().body, form) << "sent as given";
        }
        EXPECT_EQ(held, c.secret ? QByteArray(form.size(), '\0') : form);
    }
}

// Qt keeps copies of a sent request with the connection it holds open for the next one, where no
// wipe reaches them: a secret exchange ends its connection with it, even when the server would
// keep it open.
TEST(QtHttpClientTest, ASecretExchangeLeavesNoConnectionOpenBehindIt)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QPointer<QTcpSocket> connection;
    QByteArray received;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        connection = server.nextPendingConnection();
        QObject::connect(connection, &QTcpSocket::readyRead, connection, [&] {
            received += connection->readAll();
            if (received.endsWith("clave-secreta"))
                connection->write("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok");
        });
    });
    QtHttpClient client;
    HttpRequest request = postTo(QUrl(QStringLiteral("http://127.0.0.1:%1/login").arg(server.serverPort())), 10s);
    request.body = QByteArrayLiteral("F1%3Apassword=clave-secreta");
    request.secretBody = true;
    EXPECT_EQ(runTask(client.send(std::move(request))).body, QByteArrayLiteral("ok"));
    ASSERT_TRUE(connection);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return connection->state() == QAbstractSocket::UnconnectedState; }, test::kPatienceMs));
}

// A secret exchange leaves no copy of its form, nor of its answer, in the memory of the process
// that made it once it has ended: not in the program's buffers (the answer's pieces, joined), nor
// in those Qt's network stack copied them into and freed (its 16 KiB read buffer of the body, the
// socket's, the reply's). The child reads its own memory as a core taken then would show it; while
// it still holds the answer, the same search finds it.
TEST(QtHttpClientTest, ASecretExchangeLeavesNoCopyOfItsFormOrItsAnswerInTheSendersMemory)
{
    if (!FreedMemoryWiped::supported())
        GTEST_SKIP() << "this allocator's freed blocks cannot be wiped";
    // Answers the password backwards, in a body of four parts sent apart: the client holds them
    // as pieces and joins them.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    QPointer<QTcpSocket> connection;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        connection = server.nextPendingConnection();
        QObject::connect(connection, &QTcpSocket::readyRead, connection, [&] {
            received += connection->readAll();
            const qsizetype at = received.lastIndexOf("password=");
            if (at < 0 || received.size() - at - 9 < 24)
                return;
            QByteArray password = received.mid(at + 9, 24);
            std::reverse(password.begin(), password.end());
            const QByteArray part = QByteArray(2000, 'x') + password;
            connection->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: "
                              + QByteArray::number(4 * part.size()) + "\r\n\r\n");
            for (int i = 0; i < 4; ++i) {
                QTimer::singleShot(30 * (i + 1), connection, [&, part, i] {
                    connection->write(part);
                    if (i == 3)
                        connection->disconnectFromHost();
                });
            }
        });
    });
    const QUrl login(QStringLiteral("http://127.0.0.1:%1/login").arg(server.serverPort()));
    QProcess child;
    child.start(QStringLiteral(TALLYRA_SECRET_POST_CHILD), {login.toString()});
    ASSERT_TRUE(test::waitUntil([&] { return child.state() == QProcess::NotRunning; }));
    const QByteArray said = child.readAllStandardOutput();
    ASSERT_EQ(child.exitCode(), 0) << said.constData() << child.readAllStandardError().constData();
    const QByteArray secret = said.left(said.indexOf('\n')).mid(7);
    ASSERT_EQ(secret.size(), 24) << said.constData();
    EXPECT_TRUE(received.endsWith(secret)) << "the form arrived";
    // A server that kept the connection open would keep the socket, and its copy, alive.
    EXPECT_TRUE(received.contains("\r\nConnection: close\r\n")) << received.constData();
    EXPECT_TRUE(said.contains("\nstatus 200\n")) << said.constData();
    EXPECT_TRUE(said.contains("\nanswer held ") && !said.contains("\nanswer held 0\n")
                && !said.contains("\nanswer held -1\n"))
        << said.constData();
    EXPECT_TRUE(said.contains("\ncopies 0\n")) << said.constData();
    EXPECT_TRUE(said.contains("\nanswer copies 0\n")) << said.constData();
}

} // namespace tallyra
