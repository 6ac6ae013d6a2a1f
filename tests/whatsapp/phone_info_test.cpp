/*
 * Follows a phone number's quality rating and messaging tier from the JSON reply of a loopback
 * server up to the widget that shows them. The first tests call the provider service directly; the
 * middle ones build a notifier, which starts a read itself, and wait until its state leaves
 * loading. Its refresh timer fires only by hand, so 15 minutes pass in no time. Scripted replies
 * are used up in request order, so the order of the reads decides which answer each gets. The last
 * test swaps server and storage for in-memory fakes.
 */
#include "manual_timer.h"
#include "whatsapp_test_support.h"

#include "design_system/feedback/one_shot_timer.h"
#include "support/wait_until.h"
#include "whatsapp/application/linked_phone_info_service.h"
#include "whatsapp/application/whatsapp_phone_info_port.h"
#include "whatsapp/application/whatsapp_settings_repository.h"
#include "whatsapp/domain/meta_api_errors.h"
#include "whatsapp/infrastructure/whatsapp_phone_info_service.h"
#include "whatsapp/presentation/phone_info_block.h"
#include "whatsapp/presentation/whatsapp_banners.h"
#include "whatsapp/presentation/whatsapp_phone_info_notifier.h"
#include "whatsapp/whatsapp_module_internals.h"

#include <QLabel>
#include <QPushButton>

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;

namespace {

PhoneNumberExtendedInfo fetch(test::WhatsAppRig& rig)
{
    // The token and number id are passed in directly, so this read needs neither a stored link nor
    // a stored token. The number id returns in the request path checked below.
    return runTask(rig.module->phoneInfoService()->fetchPhoneInfo(test::kAccessToken, QStringLiteral("1098765")));
}

TEST(PhoneInfoTest, TheReadAsksForBothFieldsAndMapsTheAnswer)
{
    struct Case {
        QByteArray body;
        PhoneQualityRating rating;
        MessagingTier tier;
    };
    // The rating is read in either letter case, and "unlimited" and "TIER_UNLIMITED" give the same
    // tier. An absent field becomes unknown without spoiling the other one, and a body that is an
    // array instead of an object gives unknown twice rather than an error.
    const Case cases[] = {
        {R"({"quality_rating":"GREEN","messaging_limit_tier":"TIER_1K"})", PhoneQualityRating::green, MessagingTier::tier1k},
        {R"({"quality_rating":"yellow"})", PhoneQualityRating::yellow, MessagingTier::unknown},
        {R"({"quality_rating":"RED","messaging_limit_tier":"TIER_100K"})", PhoneQualityRating::red, MessagingTier::tier100k},
        {R"({"quality_rating":"UNKNOWN","messaging_limit_tier":"unlimited"})", PhoneQualityRating::unknown,
         MessagingTier::unlimited},
        {R"({"messaging_limit_tier":"TIER_UNLIMITED"})", PhoneQualityRating::unknown, MessagingTier::unlimited},
        {R"({"messaging_limit_tier":"TIER_10K"})", PhoneQualityRating::unknown, MessagingTier::tier10k},
        {"[]", PhoneQualityRating::unknown, MessagingTier::unknown},
    };
    test::WhatsAppRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        rig.server.script({LoopbackHttpServer::answer(200, c.body)});
        EXPECT_EQ(fetch(rig), (PhoneNumberExtendedInfo{c.rating, c.tier}));
    }
    // Token and number id are the same for all the cases, so the first request stands for the
    // rest.
    const auto& request = rig.server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/v22.0/1098765?fields=quality_rating,messaging_limit_tier");
    EXPECT_EQ(request.header("authorization"), "Bearer " + test::kAccessToken.toUtf8());
    EXPECT_EQ(label(PhoneQualityRating::yellow), QStringLiteral("Calidad media"));
    EXPECT_EQ(label(MessagingTier::unknown), QStringLiteral("Tier desconocido"));
    EXPECT_EQ((PhoneNumberExtendedInfo{PhoneQualityRating::green, MessagingTier::tier1k}).toString(),
              QStringLiteral("PhoneNumberExtendedInfo(qualityRating: PhoneQualityRating.green, messagingTier: "
                             "MessagingTier.tier1k)"));
}

TEST(PhoneInfoTest, ErrorsAreGenericAndANumberRatingFailsTheRead)
{
    test::WhatsAppRig rig;
    // Each fetch takes the next reply. The first error carries the code from the JSON body, 190,
    // and not the HTTP status 400; the last body is not JSON, so the code falls back to the
    // status, 503.
    rig.server.script({LoopbackHttpServer::answer(400, R"({"error":{"code":190}})"),
                       LoopbackHttpServer::answer(200, R"({"quality_rating":3})"),
                       LoopbackHttpServer::answer(503, "down")});
    try {
        fetch(rig);
        // Without this line a read that succeeds would skip the catch block and the test would
        // pass.
        ADD_FAILURE() << "no error";
    } catch (const GenericMetaError& error) {
        EXPECT_EQ(error.code(), 190);
    }
    // A missing rating is tolerated as unknown, but one of the wrong JSON type is an error even
    // though the status is 200.
    EXPECT_THROW(fetch(rig), FormatException);
    try {
        fetch(rig);
        ADD_FAILURE() << "no error";
    } catch (const GenericMetaError& error) {
        EXPECT_EQ(error.code(), 503);
    }
}

struct NotifierRig : test::WhatsAppRig {
    // Shared with the timer that the notifier owns, so a test can still see the delay, the pending
    // callback and the number of starts after the timer itself has been moved away.
    std::shared_ptr<test::ManualTimer::State> timer = std::make_shared<test::ManualTimer::State>();

    // Each call makes a new notifier on the same timer state. It comes back as a raw pointer,
    // which the tests hand to a block or wrap in a unique_ptr.
    WhatsAppPhoneInfoNotifier* notifier()
    {
        PhoneInfoDeps deps;
        deps.service = module->linkedPhoneInfo();
        deps.timer = std::make_unique<test::ManualTimer>(timer);
        return new WhatsAppPhoneInfoNotifier(std::move(deps));
    }
};

// An error ends the wait just as a loaded state does, so callers check the kind, info or message
// afterwards. After a repeated read this works only because the state is back to loading by the
// time the wait starts; otherwise the old result would end it at once.
bool settled(const WhatsAppPhoneInfoNotifier& notifier)
{
    return test::waitUntil([&] { return notifier.state().kind != PhoneInfoState::Kind::loading; });
}

TEST(PhoneInfoTest, TheNotifierReadsAfterItsBuildAndAgainEvery900Seconds)
{
    NotifierRig rig;
    rig.link();
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, R"({"quality_rating":"GREEN","messaging_limit_tier":"TIER_10K"})"));
    PhoneInfoBlock block(rig.notifier());
    // Looked up before anything waits for the reply, while the state is still loading.
    EXPECT_NE(block.findChild<QWidget*>(QStringLiteral("phoneInfoSkeleton")), nullptr);
    ASSERT_TRUE(settled(*block.notifier()));
    EXPECT_EQ(block.notifier()->state().info, (PhoneNumberExtendedInfo{PhoneQualityRating::green, MessagingTier::tier10k}));
    EXPECT_EQ(rig.timer->delay, std::chrono::seconds(900));
    auto* dot = block.findChild<QWidget*>(QStringLiteral("phoneInfoQualityDot"));
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->toolTip(), QStringLiteral("Calidad alta"));
    EXPECT_EQ(block.findChild<QLabel*>(QStringLiteral("phoneInfoTier"))->text(), QStringLiteral("Tier 10K / día"));

    ASSERT_TRUE(rig.timer->pending);
    // Runs the stored callback in place of the 900 second wait. With the read made at the start,
    // that gives the two requests counted below.
    rig.timer->pending();
    ASSERT_TRUE(settled(*block.notifier()));
    EXPECT_EQ(rig.server.requests().size(), 2);
}

TEST(PhoneInfoTest, AFailedReadShowsTheBannerAndRetryReadsOnceWithOneTimer)
{
    NotifierRig rig;
    rig.link();
    // Only the first read meets this error; the queue is then empty and the default reply serves
    // the later ones.
    rig.server.script({LoopbackHttpServer::answer(400, R"({"error":{"code":190}})")});
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, R"({"quality_rating":"RED"})"));
    PhoneInfoBlock block(rig.notifier());
    ASSERT_TRUE(settled(*block.notifier()));
    EXPECT_EQ(block.notifier()->state().kind, PhoneInfoState::Kind::error);
    // A failure schedules no refresh, so the next read has to come from the banner's button or an
    // explicit fetch.
    EXPECT_FALSE(rig.timer->pending);
    auto* banner = block.findChild<WhatsAppBanner*>(QStringLiteral("whatsAppWarningBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->textLabel()->text(), QStringLiteral("No se pudo obtener info de Meta."));

    // Retry, and retry again while a refresh is pending: one read each, one timer.
    banner->findChild<QPushButton*>(QStringLiteral("whatsAppBannerAction"))->click();
    ASSERT_TRUE(settled(*block.notifier()));
    EXPECT_EQ(block.notifier()->state().kind, PhoneInfoState::Kind::loaded);
    // Taken after the retry has loaded and started its timer. The explicit fetch must drop that
    // pending timer at once and start exactly one new one when it settles, or two refresh cycles
    // would run side by side. The three requests are the failed read, the retry and this fetch.
    const int starts = rig.timer->starts;
    block.notifier()->fetch();
    EXPECT_FALSE(rig.timer->pending);
    ASSERT_TRUE(settled(*block.notifier()));
    EXPECT_EQ(rig.timer->starts, starts + 1);
    EXPECT_EQ(rig.server.requests().size(), 3);
}

TEST(PhoneInfoTest, WithoutALinkOrATokenTheNotifierAsksNothing)
{
    NotifierRig rig;
    std::unique_ptr<WhatsAppPhoneInfoNotifier> unlinked(rig.notifier());
    ASSERT_TRUE(settled(*unlinked));
    EXPECT_EQ(unlinked->state().message, QStringLiteral("Sin conexión activa."));

    rig.link();
    // Removes just the token and leaves the link in place, so the second notifier gets past the
    // link check and stops at the next one.
    runTask(rig.store->inner.remove(QStringLiteral("whatsapp.access_token")));
    std::unique_ptr<WhatsAppPhoneInfoNotifier> tokenless(rig.notifier());
    ASSERT_TRUE(settled(*tokenless));
    EXPECT_EQ(tokenless->state().message, QStringLiteral("Token no disponible."));
    EXPECT_TRUE(rig.server.requests().isEmpty());
    EXPECT_FALSE(rig.timer->pending);
}

// The provider is asked only with an enabled link that names its number and a stored token, and
// with exactly those.
TEST(PhoneInfoTest, TheLinkedNumberIsAskedForOnlyWithAnEnabledLinkAndAToken)
{
    struct Asked final : IWhatsAppPhoneInfoService {
        QStringList calls;
        QCoro::Task<PhoneNumberExtendedInfo> fetchPhoneInfo(QString accessToken, QString phoneNumberId) override
        {
            // Joining both arguments lets one comparison prove their values and their order, while
            // an empty list proves that no call was made.
            calls << accessToken + QLatin1Char('|') + phoneNumberId;
            co_return PhoneNumberExtendedInfo{PhoneQualityRating::yellow, MessagingTier::tier1k};
        }
    };
    struct Tokens final : WhatsAppSecureTokenStorage {
        std::optional<QString> token;
        QCoro::Task<std::optional<QString>> readAccessToken() override { co_return token; }
        QCoro::Task<void> writeAccessToken(QString value) override
        {
            token = std::move(value);
            co_return;
        }
        QCoro::Task<void> deleteAccessToken() override
        {
            token.reset();
            co_return;
        }
    };
    using Outcome = LinkedPhoneInfo::Outcome;
    // Each row after the first changes one input of the working one. Null and blank are separate
    // rows because an optional holding an empty string still has a value, so a has_value() test
    // alone would let it through.
    const struct {
        const char* name;
        bool enabled;
        std::optional<QString> phoneNumberId;
        std::optional<QString> token;
        Outcome outcome;
    } cases[] = {
        {"linked", true, QStringLiteral("555"), QStringLiteral("tok"), Outcome::read},
        {"switched off", false, QStringLiteral("555"), QStringLiteral("tok"), Outcome::noActiveLink},
        {"no number", true, std::nullopt, QStringLiteral("tok"), Outcome::noActiveLink},
        {"blank number", true, QString(), QStringLiteral("tok"), Outcome::noActiveLink},
        {"no token", true, QStringLiteral("555"), std::nullopt, Outcome::noToken},
        {"blank token", true, QStringLiteral("555"), QString(), Outcome::noToken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New fakes for each case keep the recorded calls of one row from showing up in the next.
        auto asked = std::make_shared<Asked>();
        auto tokens = std::make_shared<Tokens>();
        tokens->token = c.token;
        WhatsAppCredentials link;
        link.enabled = c.enabled;
        link.phoneNumberId = c.phoneNumberId;
        // The captured link lives in the lambda object and not in the coroutine's frame, so that
        // object has to stay alive until the task it returned has finished.
        LinkedPhoneInfoService service(LinkedPhoneInfoService::Deps{
            .loadCredentials = [link]() -> QCoro::Task<WhatsAppCredentials> { co_return link; },
            .tokens = tokens,
            .phoneInfo = asked,
        });
        const LinkedPhoneInfo read = runTask(service.read());
        EXPECT_EQ(read.outcome, c.outcome);
        if (c.outcome == Outcome::read) {
            EXPECT_EQ(read.info, (PhoneNumberExtendedInfo{PhoneQualityRating::yellow, MessagingTier::tier1k}));
            EXPECT_EQ(asked->calls, QStringList{QStringLiteral("tok|555")});
        } else {
            EXPECT_FALSE(read.info.has_value());
            EXPECT_TRUE(asked->calls.isEmpty());
        }
    }
}

} // namespace
