#include "support/loopback_http_server.h"

#include "platform/qt_http_client.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QTcpServer>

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

TEST(QtHttpClientTest, TransportFailuresThrow)
{
    QtHttpClient client;

    // Nobody listens on a port that was just released.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/x").arg(probe.serverPort()));
    probe.close();
    EXPECT_EQ(failureOf(client, postTo(refused, 2s)), QStringLiteral("HttpTransportException"));

    LoopbackHttpServer server;
    server.setDefaultReply(LoopbackHttpServer::closeConnection());
    EXPECT_EQ(failureOf(client, postTo(server.baseUrl(), 2s)), QStringLiteral("HttpTransportException"));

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
    EXPECT_EQ(failureOf(client, postTo(server.baseUrl())), QStringLiteral("HttpTransportException"));
}

} // namespace tallyra
