#include "onboarding_test_support.h"

#include "onboarding/application/change_retry.h"
#include "onboarding/infrastructure/http_profile_api.h"
#include "onboarding/infrastructure/http_support_api.h"
#include "platform/qt_http_client.h"

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;

namespace change_retry_test {

// What another attempt would do after the call ended as it did; `again` when it succeeded.
template <typename T>
ChangeRetry retryAfter(QCoro::Task<T> task, ChangeRetry (*classify)(const std::exception_ptr&))
{
    try {
        runTask(std::move(task));
    } catch (...) {
        return classify(std::current_exception());
    }
    return ChangeRetry::again;
}

const char* nameOf(ChangeRetry retry)
{
    switch (retry) {
    case ChangeRetry::none:
        return "none";
    case ChangeRetry::again:
        return "again";
    case ChangeRetry::askFirst:
        return "askFirst";
    }
    return "?";
}

QCoro::Task<std::optional<QString>> makerToken()
{
    co_return QStringLiteral("jwt-1");
}

} // namespace change_retry_test

using namespace change_retry_test;

// Every change of the maker's account API, against each way its answer can come back: only a
// request that never left, or one the API refused, goes again without a question.
TEST(ChangeRetryTest, OnlyARequestThatNeverLeftOrWasRefusedGoesAgainWithoutAsking)
{
    constexpr qint64 k4MiB = 4LL * 1024 * 1024;
    const struct {
        const char* name;
        std::optional<LoopbackHttpServer::Reply> reply; // none: the port refuses the connection
        ChangeRetry ticket;
        ChangeRetry ticketDelete;
        ChangeRetry profile;
    } cases[] = {
        {"not sent", std::nullopt, ChangeRetry::again, ChangeRetry::again, ChangeRetry::again},
        {"dropped", LoopbackHttpServer::closeConnection(), ChangeRetry::askFirst, ChangeRetry::askFirst,
         ChangeRetry::askFirst},
        {"timed out", LoopbackHttpServer::stall(), ChangeRetry::askFirst, ChangeRetry::askFirst, ChangeRetry::askFirst},
        {"500", LoopbackHttpServer::answer(500, R"({"error":"INTERNAL"})"), ChangeRetry::askFirst,
         ChangeRetry::askFirst, ChangeRetry::askFirst},
        {"503", LoopbackHttpServer::answer(503), ChangeRetry::askFirst, ChangeRetry::askFirst, ChangeRetry::askFirst},
        {"504", LoopbackHttpServer::answer(504, "<html>Gateway Time-out</html>"), ChangeRetry::askFirst,
         ChangeRetry::askFirst, ChangeRetry::askFirst},
        // A delete reads no body: its 200 is done.
        {"200 not JSON", LoopbackHttpServer::answer(200, "<html>ok</html>"), ChangeRetry::askFirst, ChangeRetry::again,
         ChangeRetry::askFirst},
        {"200 over the cap", LoopbackHttpServer::generated(200, k4MiB, true, "{\"a\":\""), ChangeRetry::askFirst,
         ChangeRetry::askFirst, ChangeRetry::askFirst},
        {"200 over the cap, chunked", LoopbackHttpServer::generated(200, k4MiB, false, "{\"a\":\""),
         ChangeRetry::askFirst, ChangeRetry::askFirst, ChangeRetry::askFirst},
        {"400", LoopbackHttpServer::answer(400, R"({"error":"VALIDATION_ERROR","field":"subject"})"), ChangeRetry::none,
         ChangeRetry::none, ChangeRetry::none},
        {"403", LoopbackHttpServer::answer(403, R"({"error":"FORBIDDEN"})"), ChangeRetry::again, ChangeRetry::again,
         ChangeRetry::again},
        {"429", LoopbackHttpServer::answer(429), ChangeRetry::none, ChangeRetry::none, ChangeRetry::again},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        if (c.reply)
            server.setDefaultReply(*c.reply);
        else
            server.refuseConnections();
        auto http = std::make_shared<QtHttpClient>();
        // The short deadline only where it is what ends the call; elsewhere one that no busy
        // machine reaches before the answer.
        const bool silent = c.reply && c.reply->kind == LoopbackHttpServer::Reply::Kind::stall;
        const std::chrono::milliseconds deadline(silent ? 500 : 60000);
        HttpSupportApi support(http, server.baseUrl(), makerToken, deadline);
        HttpProfileApi profile(http, server.baseUrl(), makerToken, deadline);
        EXPECT_STREQ(nameOf(retryAfter(support.initTicket(InitTicketRequest{}), supportRetryOf)), nameOf(c.ticket));
        EXPECT_STREQ(nameOf(retryAfter(support.deleteMyTicket(QStringLiteral("t-1")), supportRetryOf)),
                     nameOf(c.ticketDelete));
        EXPECT_STREQ(nameOf(retryAfter(profile.updateProfile(QStringLiteral("Estudio"), std::nullopt), profileRetryOf)),
                     nameOf(c.profile));
        EXPECT_STREQ(nameOf(retryAfter(profile.confirmEmailChange(QStringLiteral("123456")), profileRetryOf)),
                     nameOf(c.profile));
        // The cancel, too, reads no body.
        const bool doneUnread = QByteArray(c.name) == "200 not JSON";
        EXPECT_STREQ(nameOf(retryAfter(profile.cancelPendingEmail(), profileRetryOf)),
                     nameOf(doneUnread ? ChangeRetry::again : c.profile));
        http->close();
    }
}
