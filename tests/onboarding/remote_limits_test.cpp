#include "onboarding/domain/onboarding_errors.h"
#include "onboarding/infrastructure/http_profile_api.h"
#include "onboarding/infrastructure/http_support_api.h"
#include "onboarding/infrastructure/http_terms_api.h"
#include "platform/qt_http_client.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <functional>

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;
using namespace std::chrono_literals;

namespace {

// The type of the failure a call ended in; "" when it succeeded.
template <typename T>
QString limitFailureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const Error& error) {
        return error.typeName();
    }
    return {};
}

QCoro::Task<std::optional<QString>> makerToken()
{
    co_return QStringLiteral("jwt-1");
}

// The maker's account calls (terms, profile, support), each with the given deadline in place of
// its 15 s, against servers that never finish, or answer far too much.
struct MakerCalls {
    LoopbackHttpServer server;
    std::shared_ptr<QtHttpClient> http = std::make_shared<QtHttpClient>();
    HttpTermsApi terms;
    HttpProfileApi profile;
    HttpSupportApi support;

    explicit MakerCalls(std::chrono::milliseconds deadline)
        : terms(http, server.baseUrl(), deadline), profile(http, server.baseUrl(), makerToken, deadline),
          support(http, server.baseUrl(), makerToken, deadline)
    {
    }
    ~MakerCalls() { http->close(); }
};

struct MakerCall {
    const char* name;
    std::function<QString(MakerCalls&)> run;
    // The failure a call that took too long, and one that answered too much, ends in.
    QString late;
    QString oversized;
};

const MakerCall kMakerCalls[] = {
    {"terms", [](MakerCalls& m) { return limitFailureOf(m.terms.getCurrent(QStringLiteral("tallyra"))); },
     QStringLiteral("OnboardingTimeoutError"), QStringLiteral("TermsFormatError")},
    {"profile change",
     [](MakerCalls& m) { return limitFailureOf(m.profile.updateProfile(QStringLiteral("Estudio"), std::nullopt)); },
     QStringLiteral("ProfileTimeoutError"), QStringLiteral("ProfileFormatError")},
    {"support ticket", [](MakerCalls& m) { return limitFailureOf(m.support.initTicket(InitTicketRequest{})); },
     QStringLiteral("TicketSubmitTimeoutError"), QStringLiteral("TicketSubmitUnreadableAnswerError")},
    {"support list", [](MakerCalls& m) { return limitFailureOf(m.support.listMyTickets(20)); },
     QStringLiteral("HttpTimeoutException"), QStringLiteral("HttpBodyTooLargeException")},
};

} // namespace

TEST(MakerAccountLimitsTest, EveryCallEndsAtItsDeadlineAndRefusesAnAnswerPastItsLimit)
{
    constexpr qint64 k100MiB = 100LL * 1024 * 1024;
    const struct {
        const char* name;
        LoopbackHttpServer::Reply reply;
        bool late;
    } attacks[] = {
        {"silent", LoopbackHttpServer::stall(), true},
        {"one byte every 20 ms", LoopbackHttpServer::trickle(200, QByteArray(1000, ' '), 20), true},
        {"100 MiB announced", LoopbackHttpServer::generated(200, k100MiB, true, "{\"a\":\""), false},
        {"100 MiB chunked", LoopbackHttpServer::generated(200, k100MiB, false, "{\"a\":\""), false},
    };
    for (const auto& attack : attacks) {
        for (const MakerCall& call : kMakerCalls) {
            SCOPED_TRACE(std::string(attack.name) + ", " + call.name);
            // A short deadline where it is the limit under test; where the size is, one that a
            // loaded machine cannot reach before the size limit.
            MakerCalls maker(attack.late ? 300ms : 60000ms);
            maker.server.setDefaultReply(attack.reply);
            QElapsedTimer clock;
            clock.start();
            EXPECT_EQ(call.run(maker), attack.late ? call.late : call.oversized);
            // Far below the 15 s the call would otherwise wait, and the 20 s of the trickle.
            if (attack.late) {
                EXPECT_LT(clock.elapsed(), 10000);
            }
            EXPECT_EQ(maker.server.requests().size(), 1) << "sent again by itself";
            EXPECT_LT(maker.server.generatedBytesSent(), 32LL * 1024 * 1024) << "read far past the limit";
        }
    }
}
