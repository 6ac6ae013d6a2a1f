/*
 * Checks the account profile calls at two levels over the same loopback server: the API port
 * alone, for how requests are written and answers are mapped to failures, and the service above
 * it, for what it sends and what it stores here. Most failures are compared as text, which pins
 * the error's type and its message together. Replies are scripted before the calls that use them
 * up. The service tests each run as one story, where a step starts from the studio row and the
 * pending row left by the step before, so moving a step changes what the next one sees.
 */
#include "onboarding_test_support.h"

#include "onboarding/application/profile_update_service.h"
#include "onboarding/infrastructure/sqlite_pending_email_change_repository.h"
#include "shared/application/cached_future.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;

namespace {

// The failure a task ends in, as "TypeName: message"; empty when it succeeded.
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        // Waits for the task and rethrows what it ended in. Only the program's own Error types
        // become text; another exception escapes and fails the test.
        runTask(std::move(task));
    } catch (const Error& error) {
        return error.toString();
    }
    // No text means no failure, so comparing with an expected message also fails when the call
    // unexpectedly succeeds.
    return {};
}

// The address goes through the same parser as in the assertions, so both sides are compared in one
// form.
StudioSettings studioNamed(const QString& name, const std::optional<QString>& email)
{
    StudioSettings settings;
    settings.name = name;
    settings.email = Email::tryParse(email);
    return settings;
}

QByteArray profileReply(const QString& name, const QString& email, const QString& pendingTail = {})
{
    return QStringLiteral(R"({"studyName":"%1","email":"%2"%3})").arg(name, email, pendingTail).toUtf8();
}

// Status and error code decide the class together. A 401 with OTP_INVALID is a wrong code, while a
// bare 401 means unauthorized; a 409 splits into a taken address, nothing pending, and unexpected.
// Without a usable code a default stands in, such as VALIDATION_ERROR for a 400 or CONFLICT for a
// 409.
TEST(ProfileApiTest, EachStatusBecomesItsFailureClass)
{
    struct Case {
        int status;
        QByteArray body;
        // Written in the form failureOf returns, "TypeName: message".
        QString failure;
    };
    // Two rows are easy to misread. The 500 has an error field, but it holds a number instead of a
    // string and so counts as no code. The 503 has a class of its own, apart from the other server
    // failures.
    const Case cases[] = {
        {302, {}, QStringLiteral("ProfileUnauthorizedError: Servidor rechazó la solicitud (redirect)")},
        {400, R"({"error":"INVALID_EMAIL","field":"email"})", QStringLiteral("ProfileValidationError: INVALID_EMAIL")},
        {400, "no json", QStringLiteral("ProfileValidationError: VALIDATION_ERROR")},
        {401, R"({"error":"OTP_INVALID"})", QStringLiteral("OtpInvalidError: OTP_INVALID")},
        {401, {}, QStringLiteral("ProfileUnauthorizedError: UNAUTHORIZED")},
        {404, {}, QStringLiteral("TenantNotFoundError: TENANT_NOT_FOUND")},
        {409, R"({"error":"EMAIL_TAKEN"})", QStringLiteral("EmailTakenError: EMAIL_TAKEN")},
        {409, R"({"error":"NO_PENDING_EMAIL"})", QStringLiteral("NoPendingEmailError: NO_PENDING_EMAIL")},
        {409, {}, QStringLiteral("ProfileUnexpectedError: HTTP 409: CONFLICT")},
        {409, R"({"error":"OTHER"})", QStringLiteral("ProfileUnexpectedError: HTTP 409: OTHER")},
        {410, {}, QStringLiteral("OtpExpiredError: OTP_EXPIRED")},
        {418, {}, QStringLiteral("ProfileUnexpectedError: HTTP 418: unexpected response")},
        {429, {}, QStringLiteral("ProfileRateLimitedError: RATE_LIMITED")},
        // A server failure: the account may have taken the change.
        {500, R"({"error":7})", QStringLiteral("ProfileServerError: HTTP 500: unexpected response")},
        {504, "<html>Gateway Timeout</html>", QStringLiteral("ProfileServerError: HTTP 504: unexpected response")},
        {503, {}, QStringLiteral("ProfileResendUnavailableError: RESEND_UNAVAILABLE")},
    };
    test::OnboardingRig rig;
    ProfileApiPort& api = *rig.account().profileApi();
    for (const Case& c : cases) {
        // Names the status when a check fails. 400, 401 and 409 stand in several rows, so there
        // the expected text tells which row it was.
        SCOPED_TRACE(c.status);
        rig.server.script({LoopbackHttpServer::answer(c.status, c.body)});
        // One call serves for the whole table, so codes that belong to confirming or cancelling,
        // such as OTP_INVALID, must be mapped for a profile update as well.
        EXPECT_EQ(failureOf(api.updateProfile(QStringLiteral("Estudio"), std::nullopt)), c.failure);
    }
    // The offending field travels with a validation failure.
    rig.server.script({LoopbackHttpServer::answer(400, R"({"error":"INVALID_EMAIL","field":"email"})")});
    // failureOf would reduce the error to text and lose field(), so the error is caught here by
    // its own type.
    try {
        runTask(api.updateProfile(std::nullopt, QStringLiteral("x@y.com")));
        ADD_FAILURE() << "no failure";
    } catch (const ProfileValidationError& error) {
        EXPECT_EQ(error.field(), std::optional<QString>(QStringLiteral("email")));
    }
}

TEST(ProfileApiTest, TheTokenNeverFollowsARedirectAndNoTokenSendsNothing)
{
    test::OnboardingRig rig;
    LoopbackHttpServer elsewhere;
    // A 307 asks the client to repeat the same method and body at the new address. The second
    // server is that address, so a followed redirect would show in its log.
    rig.server.setDefaultReply(LoopbackHttpServer::redirect(307, elsewhere.baseUrl().resolved(QUrl("/api/me"))));
    ProfileApiPort& api = *rig.account().profileApi();
    EXPECT_EQ(failureOf(api.updateProfile(QStringLiteral("Estudio"), std::nullopt)),
              QStringLiteral("ProfileUnauthorizedError: Servidor rechazó la solicitud (redirect)"));
    EXPECT_EQ(failureOf(api.cancelPendingEmail()),
              QStringLiteral("ProfileUnauthorizedError: Servidor rechazó la solicitud (redirect)"));
    // One request for each of the two calls: the refused redirect is not tried again either.
    EXPECT_EQ(rig.server.requests().size(), 2);
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // A missing token and one that is present but empty are treated alike.
    for (const std::optional<QString>& token : {std::optional<QString>(), std::optional<QString>(QString())}) {
        rig.token = token;
        EXPECT_EQ(failureOf(api.confirmEmailChange(QStringLiteral("123456"))),
                  QStringLiteral("ProfileUnauthorizedError: No JWT stored locally"));
    }
    // A keyring that cannot be read counts as signed out.
    rig.token = QStringLiteral("jwt-1");
    rig.tokenFails = true;
    EXPECT_EQ(failureOf(api.cancelPendingEmail()), QStringLiteral("ProfileUnauthorizedError: No JWT stored locally"));
    // Still the two requests from the redirects: the three calls without a usable token ended
    // before anything was sent.
    EXPECT_EQ(rig.server.requests().size(), 2);
}

TEST(ProfileApiTest, RequestsCarryTheTokenAndTheDocumentedBodies)
{
    test::OnboardingRig rig;
    // The replies are used up in call order: update, confirm, cancel. Cancelling succeeds on a
    // 204, which has no body to decode.
    rig.server.script({
        LoopbackHttpServer::answer(200, profileReply(QStringLiteral("Estudio Nuevo"), QStringLiteral("a@b.com"),
                                                     QStringLiteral(R"(,"pendingEmail":"c@d.com","pendingEmailTokenExpiresAt":"2026-03-02T13:00:00-03:00")"))),
        LoopbackHttpServer::answer(200, R"({"email":"c@d.com","emailVerifiedAt":"2026-03-02T16:10:00Z"})"),
        LoopbackHttpServer::answer(204),
    });
    ProfileApiPort& api = *rig.account().profileApi();
    const UpdateProfileResult updated = runTask(api.updateProfile(QStringLiteral("Estudio Nuevo"), QStringLiteral("c@d.com")));
    // The expiry is turned into UTC: 13:00 at -03:00 is 16:00Z. The account's e-mail is still the
    // old one, because the new one is only pending.
    EXPECT_EQ(updated.toString(), QStringLiteral("UpdateProfileResult(studyName: Estudio Nuevo, email: a@b.com, "
                                                 "pendingEmail: c@d.com, expiresAt: 2026-03-02T16:00:00.000Z)"));
    const ConfirmEmailChangeResult confirmed = runTask(api.confirmEmailChange(QStringLiteral("123456")));
    EXPECT_EQ(confirmed.emailVerifiedAt, QDateTime(QDate(2026, 3, 2), QTime(16, 10), Qt::UTC));
    runTask(api.cancelPendingEmail());

    const auto& sent = rig.server.requests();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].method, "PATCH");
    EXPECT_EQ(sent[0].path, "/api/me");
    // Compared byte for byte, so the order of the keys counts too: studyName comes first, where a
    // QJsonObject would write email first.
    EXPECT_EQ(sent[0].body, R"({"studyName":"Estudio Nuevo","email":"c@d.com"})");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_EQ(sent[1].method, "POST");
    EXPECT_EQ(sent[1].path, "/api/confirm-email-change");
    // The code must travel as a JSON string. For a number toString() gives an empty string here,
    // and a code such as 000000 would lose its zeros.
    EXPECT_EQ(QJsonDocument::fromJson(sent[1].body).object().value("token").toString(), QStringLiteral("123456"));
    EXPECT_EQ(sent[2].method, "DELETE");
    EXPECT_EQ(sent[2].path, "/api/me/pending-email");
    EXPECT_FALSE(sent[2].hasHeader("content-type"));
    for (const auto& request : sent) {
        EXPECT_EQ(request.header("authorization"), "Bearer jwt-1");
        EXPECT_EQ(request.header("accept"), "application/json");
    }

    // A change whose connection drops after it left got no answer, and one whose success does not
    // decode got no usable answer: the account may have either.
    rig.server.setDefaultReply(LoopbackHttpServer::closeConnection());
    // Only the type is pinned; the rest of the message is left open.
    EXPECT_TRUE(failureOf(api.cancelPendingEmail()).startsWith(QStringLiteral("ProfileNoAnswerError: ")));
    // This is valid JSON, but emailVerifiedAt is missing, and that alone makes the answer a format
    // failure.
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, R"({"email":"c@d.com"})"));
    EXPECT_TRUE(failureOf(api.confirmEmailChange(QStringLiteral("123456"))).startsWith(QStringLiteral("ProfileFormatError: ")));
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, "<html>ok</html>"));
    EXPECT_EQ(failureOf(api.updateProfile(QStringLiteral("Estudio"), std::nullopt)),
              QStringLiteral("ProfileFormatError: updateProfile: the answer is not a JSON object"));
}

// updateFromSettings takes the old e-mail and name first, then the typed e-mail and name. It
// compares the pairs after tidying them, and the body holds just the fields that differ.
TEST(ProfileUpdateServiceTest, OnlyRealChangesAreSentAndAppliedAsTheAccountAnswers)
{
    test::OnboardingRig rig;
    ProfileUpdateService& service = *rig.account().profileUpdateService();
    runTask(rig.studio->save(studioNamed(QStringLiteral("Estudio Trelluz"), QStringLiteral("Info@Trelluz.com"))));

    // Same name with blanks around it, same address in other case: nothing happens.
    const ProfileUpdateOutcome same = runTask(service.updateFromSettings(
        QStringLiteral("Info@Trelluz.com"), QStringLiteral("Estudio Trelluz"), QStringLiteral(" info@trelluz.com "),
        QStringLiteral(" Estudio Trelluz ")));
    EXPECT_EQ(same.kind, ProfileUpdateOutcome::Kind::noChange);
    // An emptied e-mail with the same name is never sent.
    EXPECT_EQ(failureOf(service.updateFromSettings(QStringLiteral("info@trelluz.com"), QStringLiteral("Estudio Trelluz"),
                                                   QStringLiteral("  "), QStringLiteral("Estudio Trelluz"))),
              QStringLiteral("ProfileValidationError: At least one of studyName or email must be provided"));
    // Covers both calls above. In the second a blank e-mail counts as none and the name is
    // unchanged, so nothing is left to send, and it fails instead of reporting noChange.
    EXPECT_TRUE(rig.server.requests().isEmpty());

    // Only the name, answered with an empty studyName: the typed name is stored with the sync time.
    rig.server.script({LoopbackHttpServer::answer(200, profileReply(QString(), QStringLiteral("info@trelluz.com")))});
    const ProfileUpdateOutcome renamed = runTask(service.updateFromSettings(
        QStringLiteral("info@trelluz.com"), QStringLiteral("Estudio Trelluz"), QStringLiteral("info@trelluz.com"),
        QStringLiteral("  Trelluz & Asociados ")));
    EXPECT_EQ(renamed.kind, ProfileUpdateOutcome::Kind::nameUpdated);
    // The name is sent without the blanks typed around it, and the unchanged e-mail is left out.
    EXPECT_EQ(rig.server.requests().last().body, R"({"studyName":"Trelluz & Asociados"})");
    StudioSettings stored = runTask(rig.studio->load());
    EXPECT_EQ(stored.name, QStringLiteral("Trelluz & Asociados"));
    // The answer carries no time, so the sync time comes from the rig's clock, which this test
    // does not move.
    EXPECT_EQ(stored.emailSyncedAt, rig.clock->nowUtc());

    // Only the e-mail, answered pending without an expiry: the row expires an hour after now.
    rig.server.script({LoopbackHttpServer::answer(
        200, profileReply(QStringLiteral("Trelluz & Asociados"), QStringLiteral("info@trelluz.com"),
                          QStringLiteral(R"(,"pendingEmail":"nuevo@trelluz.com")")))});
    const ProfileUpdateOutcome pending = runTask(service.updateFromSettings(
        QStringLiteral("info@trelluz.com"), QStringLiteral("Trelluz & Asociados"), QStringLiteral("Nuevo@Trelluz.com"),
        QStringLiteral("Trelluz & Asociados")));
    EXPECT_EQ(rig.server.requests().last().body, R"({"email":"nuevo@trelluz.com"})");
    // The clock stands at 15:00 UTC, so 3600 seconds give 16:00.
    const PendingEmailChange expected{QStringLiteral("nuevo@trelluz.com"), rig.clock->nowUtc().addSecs(3600)};
    EXPECT_EQ(pending, (ProfileUpdateOutcome{ProfileUpdateOutcome::Kind::emailPending, expected}));
    EXPECT_EQ(runTask(service.pendingEmailChange()), expected);
    // Reads the column itself, which pins the stored form, milliseconds since the epoch, and not
    // only what the service reads back.
    EXPECT_EQ(rig.query(QStringLiteral("SELECT token_expires_at FROM pending_email_change WHERE id = 1")).scalar(),
              db::SqlValue(expected.expiresAt.toMSecsSinceEpoch()));
    // The studio keeps its old address while the new one is pending.
    EXPECT_EQ(runTask(rig.studio->load()).email, Email::tryParse(QStringLiteral("info@trelluz.com")));

    // A refused change stores nothing.
    rig.server.script({LoopbackHttpServer::answer(409, R"({"error":"EMAIL_TAKEN"})")});
    EXPECT_EQ(failureOf(service.updateFromSettings(std::nullopt, QStringLiteral("Trelluz & Asociados"),
                                                   std::nullopt, QStringLiteral("Otro nombre"))),
              QStringLiteral("EmailTakenError: EMAIL_TAKEN"));
    EXPECT_EQ(runTask(rig.studio->load()).name, QStringLiteral("Trelluz & Asociados"));
}

TEST(ProfileUpdateServiceTest, ConfirmingAndCancellingKeepThePendingRowUntilTheAccountAgrees)
{
    test::OnboardingRig rig;
    ProfileUpdateService& service = *rig.account().profileUpdateService();
    // Works on the same database as the service, so a pending row can be put in place without
    // asking the account for one.
    SqlitePendingEmailChangeRepository pending(rig.db);
    runTask(rig.studio->save(studioNamed(QStringLiteral("Estudio"), QStringLiteral("viejo@estudio.com"))));
    // The 123 ms are there for the comparisons below: a row kept in whole seconds would no longer
    // equal change.
    const PendingEmailChange change{QStringLiteral("nuevo@estudio.com"),
                                    QDateTime(QDate(2026, 3, 2), QTime(16, 0, 0, 123), Qt::UTC)};
    runTask(pending.save(change));
    const db::SqlValue createdAt = rig.query(QStringLiteral("SELECT created_at FROM pending_email_change")).scalar();

    // A wrong code leaves everything; a newer change replaces the row but keeps its creation time.
    rig.server.script({LoopbackHttpServer::answer(401, R"({"error":"OTP_INVALID"})")});
    EXPECT_EQ(failureOf(service.confirmEmailChange(QStringLiteral("000000"))), QStringLiteral("OtpInvalidError: OTP_INVALID"));
    EXPECT_EQ(runTask(service.pendingEmailChange()), change);
    EXPECT_EQ(runTask(rig.studio->load()).email, Email::tryParse(QStringLiteral("viejo@estudio.com")));
    // Saves over the row that the wrong code left in place. The creation time read before must
    // come back unchanged.
    runTask(pending.save(change));
    EXPECT_EQ(rig.query(QStringLiteral("SELECT created_at FROM pending_email_change")).scalar(), createdAt);

    rig.server.script({LoopbackHttpServer::answer(200, R"({"email":"Nuevo@Estudio.com","emailVerifiedAt":"2026-03-02T15:30:00Z"})")});
    runTask(service.confirmEmailChange(QStringLiteral("123456")));
    const StudioSettings confirmed = runTask(rig.studio->load());
    EXPECT_EQ(confirmed.email, Email::tryParse(QStringLiteral("nuevo@estudio.com")));
    // The rig's clock stands at 15:00, so 15:30 can only be the account's emailVerifiedAt.
    EXPECT_EQ(confirmed.emailSyncedAt, QDateTime(QDate(2026, 3, 2), QTime(15, 30), Qt::UTC));
    // The row goes once the account has confirmed, so later steps must save it again.
    EXPECT_EQ(runTask(service.pendingEmailChange()), std::nullopt);

    // Cancelling: a server failure keeps the row, "nothing pending" at the server clears it.
    runTask(pending.save(change));
    // Two replies for two cancels: the 500 answers the first and the 409 the second.
    rig.server.script({LoopbackHttpServer::answer(500), LoopbackHttpServer::answer(409, R"({"error":"NO_PENDING_EMAIL"})")});
    EXPECT_EQ(failureOf(service.cancelPendingEmail()),
              QStringLiteral("ProfileServerError: HTTP 500: unexpected response"));
    EXPECT_EQ(runTask(service.pendingEmailChange()), change);
    // runTask would rethrow a failure, so this line also checks that NO_PENDING_EMAIL counts as
    // success when cancelling, though the API port reports it as an error.
    runTask(service.cancelPendingEmail());
    EXPECT_EQ(runTask(service.pendingEmailChange()), std::nullopt);
}

} // namespace
