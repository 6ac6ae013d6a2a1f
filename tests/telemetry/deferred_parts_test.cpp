#include "platform/deferred_adapters.h"
#include "platform/deferred_parts.h"
#include "platform/loaded_library.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace tallyra {
namespace {

using test::LoopbackHttpServer;
using test::runTask;
using namespace std::chrono_literals;

HttpRequest getFrom(const QUrl& url)
{
    HttpRequest request;
    request.url = url;
    request.timeout = 5s;
    return request;
}

// The client made at start builds nothing until its first request, then answers as the real one.
TEST(DeferredPartsTest, TheHttpClientMadeAtStartAnswersThroughThePart)
{
    LoopbackHttpServer server;
    server.script({LoopbackHttpServer::answer(200, "{\"ok\":true}")});
    const std::shared_ptr<HttpClient> client = makeHttpClient();
    const HttpResponse answer = runTask(client->send(getFrom(server.baseUrl())));
    EXPECT_EQ(answer.statusCode, 200);
    EXPECT_EQ(answer.body, QByteArrayLiteral("{\"ok\":true}"));
    EXPECT_EQ(server.requests().size(), 1);
}

// Closed before it was ever used, it still refuses what comes later and sends nothing.
TEST(DeferredPartsTest, AClientClosedBeforeItsFirstRequestSendsNothing)
{
    LoopbackHttpServer server;
    const std::shared_ptr<HttpClient> client = makeHttpClient();
    client->close();
    EXPECT_THROW(runTask(client->send(getFrom(server.baseUrl()))), HttpNotSentException);
    EXPECT_TRUE(server.requests().isEmpty());
}

// A part nobody registered makes the program look for the module, which is not beside a test
// program: a clear error, not a crash.
TEST(DeferredPartsTest, AMissingModuleIsAClearError)
{
    try {
        deferredPart("noSuchPart");
        ADD_FAILURE() << "found";
    } catch (const LibraryLoadError& error) {
        EXPECT_TRUE(error.message().startsWith(
            QStringLiteral("No se pudo cargar el módulo de red, PDF y llavero del programa (")))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(QStringLiteral("/tallyra-parts.so")));
        EXPECT_TRUE(error.message().endsWith(QStringLiteral("Reinstalá Tallyra.")));
    }
    // The linked parts are there: nothing to load.
    EXPECT_NO_THROW(loadDeferredParts());
}

TEST(DeferredPartsTest, LoopbackAddressesAreThisMachineOnly)
{
    struct Case {
        const char* url;
        bool loopback;
    };
    for (const Case& c : {Case{"http://localhost:8080/x", true}, Case{"http://LOCALHOST/", true},
                          Case{"http://127.0.0.1/", true}, Case{"http://127.255.3.4:9/", true},
                          Case{"http://[::1]:8080/", true}, Case{"http://[0:0:0:0:0:0:0:1]/", true},
                          Case{"http://[::ffff:127.0.0.1]/", true}, Case{"http://128.0.0.1/", false},
                          Case{"http://10.0.0.1/", false}, Case{"http://[::2]/", false},
                          Case{"http://[::ffff:10.0.0.1]/", false}, Case{"http://localhost.example.com/", false},
                          Case{"http://127.0.0.1.example.com/", false}, Case{"https://example.com/", false}}) {
        EXPECT_EQ(isLoopbackUrl(QUrl(QString::fromLatin1(c.url))), c.loopback) << c.url;
    }
}

} // namespace
} // namespace tallyra
