/*
 * Tests the recording of accepted terms, the rule that decides whether to prompt for them again,
 * and the fetching of the current terms over HTTP. Tests that need storage or network build their
 * own OnboardingRig, whose module supplies the service and whose loopback server plays the
 * backend, so no row, cached value or scripted reply carries over. A reply has to be set on the
 * server before the call that consumes it, because runTask hands back the finished result or
 * rethrows the failure. The failure tests reach the API object through internals, while the others
 * use the service or the module's cached value.
 */
#include "onboarding_test_support.h"

#include "onboarding/application/terms_service.h"
#include "onboarding/domain/onboarding_errors.h"
#include "onboarding/infrastructure/http_terms_api.h"
#include "shared/application/cached_future.h"
#include "onboarding/onboarding_module_internals.h"

#include <functional>

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;

namespace {

// The 345 milliseconds make a loss of precision visible: a store that kept whole seconds would
// return 14:05:07.000 and fail the equality checks below.
const QDateTime kAcceptedAt(QDate(2026, 3, 2), QTime(14, 5, 7, 345), Qt::UTC);

TEST(TermsAcceptanceTest, ABlankVersionIsRefusedAndNothingStored)
{
    test::OnboardingRig rig;
    TermsService& service = *rig.module->termsService();
    // A null string, plain spaces, and a tab with a newline all have to count as empty, so the
    // check must look past white space even though accepted text is stored untrimmed.
    for (const QString& version : {QString(), QStringLiteral("   "), QStringLiteral("\t\n")}) {
        SCOPED_TRACE(version.toStdString());
        try {
            runTask(service.accept(kAcceptedAt, version));
            // Reached only when accept returned normally. ADD_FAILURE records that and lets the
            // loop go on to the remaining versions.
            ADD_FAILURE() << "accepted";
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("version: must not be empty"));
        }
    }
    // One count after the loop covers all three attempts, and it reads the table itself, so a row
    // that the service failed to report would still be noticed.
    EXPECT_EQ(std::get<qint64>(rig.query(QStringLiteral("SELECT COUNT(*) FROM terms_acceptance")).scalar()), 0);
    EXPECT_EQ(runTask(service.getLocalAcceptance()), std::nullopt);
}

TEST(TermsAcceptanceTest, TheVersionIsStoredUntrimmedAndTheSecondAcceptanceReplacesTheFirst)
{
    test::OnboardingRig rig;
    TermsService& service = *rig.module->termsService();
    runTask(service.accept(kAcceptedAt, QStringLiteral(" 2026.1 ")));
    EXPECT_EQ(runTask(service.getLocalAcceptance()), (TermsAcceptance{QStringLiteral(" 2026.1 "), kAcceptedAt}));
    const db::QueryResult first =
        rig.query(QStringLiteral("SELECT id, accepted_version, accepted_at, created_at FROM terms_acceptance"));
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(std::get<qint64>(first.rows[0][0]), 1);
    EXPECT_EQ(std::get<QString>(first.rows[0][1]), QStringLiteral(" 2026.1 "));
    // The column holds an integer of milliseconds since the epoch, so code that reads it as
    // seconds would be wrong by a factor of 1000.
    EXPECT_EQ(std::get<qint64>(first.rows[0][2]), kAcceptedAt.toMSecsSinceEpoch());
    // Kept as the raw column value: the test needs only to compare it with the later one and knows
    // no expected time for it.
    const auto createdAt = first.rows[0][3];

    const QDateTime later = kAcceptedAt.addDays(40);
    runTask(service.accept(later, QStringLiteral("2026.2")));
    const db::QueryResult second =
        rig.query(QStringLiteral("SELECT id, accepted_version, accepted_at, created_at FROM terms_acceptance"));
    ASSERT_EQ(second.rows.size(), 1u);
    EXPECT_EQ(std::get<QString>(second.rows[0][1]), QStringLiteral("2026.2"));
    EXPECT_EQ(std::get<qint64>(second.rows[0][2]), later.toMSecsSinceEpoch());
    // created_at keeps its first value while version and acceptance time change, so the
    // replacement must update the row and not rewrite it with a new creation time.
    EXPECT_EQ(second.rows[0][3], createdAt);
    EXPECT_EQ(runTask(service.getLocalAcceptance()), (TermsAcceptance{QStringLiteral("2026.2"), later}));
}

// Two comparisons with different strictness exist: isMismatch compares the exact text, whereas
// termsNeedAcceptance ignores case and outer spaces. Swapping one for the other would change who
// gets prompted.
TEST(TermsAcceptanceTest, MismatchIsExactWhileTheGateIgnoresCaseAndSpaces)
{
    const TermsAcceptance accepted{QStringLiteral(" ABC"), kAcceptedAt};
    EXPECT_TRUE(accepted.isMismatch(QStringLiteral("abc")));
    EXPECT_FALSE(accepted.isMismatch(QStringLiteral(" ABC")));
    EXPECT_EQ(accepted.toString(), QStringLiteral("TermsAcceptance(version= ABC, at=2026-03-02T14:05:07.345Z)"));

    struct Case {
        const char* name;
        std::optional<QString> accepted;
        QString current;
        bool prompt;
    };
    // With an acceptance on record, a prompt needs two non-blank versions that still differ after
    // trimming and ignoring case. " ABC" and "abc " reduce to the same text, so there is no
    // prompt; "2026.1" and "2026.2" differ, so there is one. If either of the two is blank, no
    // prompt follows.
    const Case cases[] = {
        {"nothing accepted", std::nullopt, QStringLiteral("2026.1"), true},
        {"same version", QStringLiteral("2026.1"), QStringLiteral("2026.1"), false},
        {"only case and spaces differ", QStringLiteral(" ABC"), QStringLiteral("abc "), false},
        {"newer version", QStringLiteral("2026.1"), QStringLiteral("2026.2"), true},
        {"blank accepted version", QStringLiteral("  "), QStringLiteral("2026.2"), false},
        {"blank current version", QStringLiteral("2026.1"), QStringLiteral(""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty when nothing was accepted. An acceptance holding blank text is a separate
        // case with the opposite answer, so the two must not be merged.
        std::optional<TermsAcceptance> stored;
        if (c.accepted)
            stored = TermsAcceptance{*c.accepted, kAcceptedAt};
        EXPECT_EQ(termsNeedAcceptance(CurrentTerms{c.current, QString(), kAcceptedAt}, stored), c.prompt);
    }
}

TEST(TermsApiTest, TheCurrentTermsAreFetchedWithTheCodeEncoded)
{
    test::OnboardingRig rig;
    // The doubled backslashes put a backslash and an n into the JSON text, and decoding turns each
    // pair into a real line break.
    rig.server.script({LoopbackHttpServer::answer(200, test::OnboardingRig::termsBody(QStringLiteral("2026.2"),
                                                                                    QStringLiteral("## Uso\\n\\nTexto")))});
    // The code contains a space, an ampersand and an equals sign. Sent unencoded, the ampersand
    // would end the parameter and x=1 would arrive as a second one.
    const CurrentTerms terms = runTask(rig.module->termsService()->loadCurrent(QStringLiteral("tallyra pro&x=1")));
    EXPECT_EQ(terms.version, QStringLiteral("2026.2"));
    EXPECT_EQ(terms.content, QStringLiteral("## Uso\n\nTexto"));
    EXPECT_EQ(terms.publishedAt, QDateTime(QDate(2026, 3, 1), QTime(15, 30), Qt::UTC));
    // QDateTime equality compares the instant, so a local time for the same moment would pass the
    // check above; this one insists on UTC.
    EXPECT_EQ(terms.publishedAt.timeSpec(), Qt::UTC);

    ASSERT_EQ(rig.server.requests().size(), 1);
    const test::ReceivedRequest& request = rig.server.requests().front();
    EXPECT_EQ(request.method, QByteArrayLiteral("GET"));
    EXPECT_EQ(request.path, QByteArrayLiteral("/api/terms/current?productCode=tallyra%20pro%26x%3D1"));
    EXPECT_EQ(request.header("accept"), QByteArrayLiteral("application/json"));
    EXPECT_FALSE(request.hasHeader("authorization"));
}

TEST(TermsApiTest, EachFailureHasItsClassAndText)
{
    struct Case {
        const char* name;
        LoopbackHttpServer::Reply reply;
        // Hides the expected class behind a plain function, so that one table can hold checks for
        // different exception classes.
        std::function<bool(const std::exception_ptr&)> isExpectedClass;
        QString message;
    };
    // Builds such a check from a typed null pointer, which is never dereferenced and only carries
    // the class: (TermsNotFound*)nullptr gives a check for TermsNotFound. Since the error is
    // caught by reference, a derived class matches too.
    const auto is = [](auto* sample) {
        using Expected = std::remove_pointer_t<decltype(sample)>;
        return [](const std::exception_ptr& error) {
            try {
                std::rethrow_exception(error);
            } catch (const Expected&) {
                return true;
            } catch (...) {
                return false;
            }
        };
    };
    const QString serverText = QStringLiteral("Error del servidor. Reintentá en unos minutos.");
    // 500 and 503 share one general text, while 201 and 403 produce a text that names the status
    // and path. 201 is refused although its body is a regular terms answer.
    const std::vector<Case> cases = {
        {"no connection", LoopbackHttpServer::closeConnection(), is((OnboardingOfflineError*)nullptr),
         QStringLiteral("No hay conexión a internet. Reintentá cuando vuelvas a tener.")},
        {"404", LoopbackHttpServer::answer(404), is((TermsNotFound*)nullptr),
         QStringLiteral("No encontramos los términos vigentes. Reintentá en unos minutos.")},
        {"429", LoopbackHttpServer::answer(429), is((OnboardingRateLimited*)nullptr),
         QStringLiteral("Demasiados intentos. Esperá unos minutos antes de reintentar.")},
        {"500", LoopbackHttpServer::answer(500), is((OnboardingServerError*)nullptr), serverText},
        {"503", LoopbackHttpServer::answer(503), is((OnboardingServerError*)nullptr), serverText},
        {"201", LoopbackHttpServer::answer(201, test::OnboardingRig::termsBody(QStringLiteral("1"))),
         is((OnboardingServerError*)nullptr), QStringLiteral("Unexpected HTTP 201 from /api/terms/current")},
        {"403", LoopbackHttpServer::answer(403), is((OnboardingServerError*)nullptr),
         QStringLiteral("Unexpected HTTP 403 from /api/terms/current")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::OnboardingRig rig;
        // Every answer the same: the network layer retries once a connection closed unanswered.
        rig.server.setDefaultReply(c.reply);
        try {
            runTask(internals(*rig.module).termsApi()->getCurrent(QStringLiteral("tallyra")));
            ADD_FAILURE() << "no failure";
        } catch (const OnboardingError& error) {
            // The error was caught as its base class, but current_exception still refers to the
            // original object, so its real class can be tested.
            EXPECT_TRUE(c.isExpectedClass(std::current_exception())) << error.what();
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

TEST(TermsApiTest, AMalformedAnswerFailsToDecodeAsNoneOfTheApiFailures)
{
    // In order: the product code is missing, version is a number, publishedAt is no date, the root
    // is an array, and the text is not JSON. All are sent with status 200, so the failure has to
    // come from decoding.
    const QByteArray bodies[] = {
        R"({"version":"1","content":"x","publishedAt":"2026-03-01T12:00:00Z"})",
        R"({"productCode":"tallyra","version":1,"content":"x","publishedAt":"2026-03-01T12:00:00Z"})",
        R"({"productCode":"tallyra","version":"1","content":"x","publishedAt":"ayer"})",
        R"(["not", "an", "object"])",
        "<html>",
    };
    for (const QByteArray& body : bodies) {
        SCOPED_TRACE(body.toStdString());
        test::OnboardingRig rig;
        rig.server.script({LoopbackHttpServer::answer(200, body)});
        EXPECT_THROW(runTask(internals(*rig.module).termsApi()->getCurrent(QStringLiteral("tallyra"))),
                     TermsFormatError);
    }
}

TEST(TermsApiTest, TheCachedTermsKeepAFailureUntilInvalidated)
{
    test::OnboardingRig rig;
    // Replies are used up in order, so the 200 is reached only by a second request.
    rig.server.script({LoopbackHttpServer::answer(503),
                       LoopbackHttpServer::answer(200, test::OnboardingRig::termsBody(QStringLiteral("2026.2")))});
    CachedFuture<CurrentTerms>& current = rig.module->currentTerms(QStringLiteral("tallyra"));
    EXPECT_THROW(runTask(current.get()), OnboardingServerError);
    EXPECT_THROW(runTask(current.get()), OnboardingServerError);
    // The second get rethrew the kept failure. Had it asked the server again, it would have
    // received the scripted 200 and not thrown.
    EXPECT_EQ(rig.server.requests().size(), 1);
    current.invalidate();
    EXPECT_EQ(runTask(current.get()).version, QStringLiteral("2026.2"));
    // The module returns the same object for the same code, so an invalidate through one reference
    // takes effect for others who hold it.
    EXPECT_EQ(&rig.module->currentTerms(QStringLiteral("tallyra")), &current);
}

} // namespace
