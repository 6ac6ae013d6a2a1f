#include "onboarding_test_support.h"

#include "onboarding/application/studio_data_service.h"

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;

namespace studio_data_service_test {

// Answers as the user would and notes what was asked.
class ScriptedQuestions final : public StudioDataQuestions {
public:
    QList<bool> answers;               // to "send it again?", in order
    QList<bool> askedWithMayHaveArrived;
    QStringList codesAskedFor;

    QCoro::Task<void> confirmEmailChange(QString newEmail) override
    {
        codesAskedFor << newEmail;
        co_return;
    }
    QCoro::Task<bool> sendAgain(std::exception_ptr, bool mayHaveArrived) override
    {
        askedWithMayHaveArrived << mayHaveArrived;
        const bool again = !answers.isEmpty() && answers.takeFirst();
        co_return again;
    }
};

StudioDataChange renamedTo(const QString& name, const std::optional<QString>& email)
{
    StudioDataChange change;
    change.stored.name = QStringLiteral("Estudio Trelluz");
    change.stored.email = Email::tryParse(QStringLiteral("info@trelluz.com"));
    change.typed = change.stored;
    change.typed.name = name;
    change.typed.email = Email::tryParse(email);
    change.typedEmail = email;
    return change;
}

QByteArray accountReply(const QString& name, const QString& email, const QString& pendingTail = {})
{
    return QStringLiteral(R"({"studyName":"%1","email":"%2"%3})").arg(name, email, pendingTail).toUtf8();
}

} // namespace studio_data_service_test

using studio_data_service_test::accountReply;
using studio_data_service_test::renamedTo;
using studio_data_service_test::ScriptedQuestions;

// Stored here first: without a session all of it, the e-mail included; with one the e-mail waits
// for the account. A session that cannot be read counts as none.
TEST(StudioDataServiceTest, TheDataIsStoredHereFirstAndANewEmailWaitsForTheAccount)
{
    test::OnboardingRig rig;
    StudioDataService& studio = *rig.account().studioDataService();
    const StudioDataChange change = renamedTo(QStringLiteral("Trelluz & Asociados"), QStringLiteral("nuevo@trelluz.com"));

    EXPECT_TRUE(runTask(studio.signedIn()));
    StudioSettings stored = runTask(studio.storeHere(change, true));
    EXPECT_EQ(stored.name, QStringLiteral("Trelluz & Asociados"));
    EXPECT_EQ(stored.email, change.stored.email);
    EXPECT_EQ(runTask(rig.studio->load()), stored);

    rig.token.reset();
    EXPECT_FALSE(runTask(studio.signedIn()));
    rig.token = QStringLiteral("jwt-1");
    rig.tokenFails = true;
    EXPECT_FALSE(runTask(studio.signedIn()));
    stored = runTask(studio.storeHere(change, false));
    EXPECT_EQ(stored.email, change.typed.email);
    EXPECT_TRUE(rig.server.requests().isEmpty());
}

// A change the account did not take is sent again only when the user asks; once an attempt may
// have arrived every later question says so; a refusal for good and a "no" end the sync.
TEST(StudioDataServiceTest, AFailedSyncGoesAgainOnlyWhenTheUserAsksAndSaysWhenItMayHaveArrived)
{
    test::OnboardingRig rig;
    StudioDataService& studio = *rig.account().studioDataService();
    const StudioDataChange change = renamedTo(QStringLiteral("Trelluz & Asociados"), QStringLiteral("info@trelluz.com"));
    runTask(studio.storeHere(change, true));

    rig.server.script({LoopbackHttpServer::answer(429), LoopbackHttpServer::answer(500), LoopbackHttpServer::answer(429),
                       LoopbackHttpServer::answer(200, accountReply(QString(), QStringLiteral("info@trelluz.com")))});
    ScriptedQuestions questions;
    questions.answers = {true, true, true};
    StudioAccountSync synced = runTask(studio.syncAccount(change, questions));
    EXPECT_FALSE(synced.failure);
    EXPECT_FALSE(synced.stopped);
    EXPECT_EQ(synced.outcome.kind, ProfileUpdateOutcome::Kind::nameUpdated);
    EXPECT_EQ(questions.askedWithMayHaveArrived, (QList<bool>{false, true, true}));
    EXPECT_EQ(rig.server.requests().size(), 4);
    ASSERT_TRUE(synced.stored.has_value());
    EXPECT_EQ(synced.stored->name, QStringLiteral("Trelluz & Asociados"));
    EXPECT_EQ(*synced.stored, runTask(rig.studio->load()));

    // "No" after a failure: nothing more is sent.
    const StudioDataChange again = renamedTo(QStringLiteral("Otro nombre"), QStringLiteral("info@trelluz.com"));
    rig.server.script({LoopbackHttpServer::answer(500)});
    ScriptedQuestions declined;
    synced = runTask(studio.syncAccount(again, declined));
    EXPECT_TRUE(synced.stopped);
    EXPECT_TRUE(synced.failure);
    EXPECT_EQ(declined.askedWithMayHaveArrived, (QList<bool>{true}));
    EXPECT_EQ(rig.server.requests().size(), 5);

    // A refusal for good is not offered again.
    rig.server.script({LoopbackHttpServer::answer(409, R"({"error":"EMAIL_TAKEN"})")});
    ScriptedQuestions refused;
    synced = runTask(studio.syncAccount(renamedTo(QStringLiteral("Otro nombre"), QStringLiteral("x@y.com")), refused));
    EXPECT_FALSE(synced.stopped);
    EXPECT_THROW(std::rethrow_exception(synced.failure), EmailTakenError);
    EXPECT_TRUE(refused.askedWithMayHaveArrived.isEmpty());
    EXPECT_EQ(rig.server.requests().size(), 6);
}

// A new e-mail the account keeps pending asks for its code and stays out of the studio's row; one
// the account takes at once becomes the studio's.
TEST(StudioDataServiceTest, AnEmailTheAccountTakesBecomesTheStudiosAndAPendingOneAsksForItsCode)
{
    test::OnboardingRig rig;
    StudioDataService& studio = *rig.account().studioDataService();
    const StudioDataChange pending = renamedTo(QStringLiteral("Estudio Trelluz"), QStringLiteral("nuevo@trelluz.com"));
    runTask(studio.storeHere(pending, true));
    rig.server.script({LoopbackHttpServer::answer(
        200, accountReply(QStringLiteral("Estudio Trelluz"), QStringLiteral("info@trelluz.com"),
                          QStringLiteral(R"(,"pendingEmail":"nuevo@trelluz.com")")))});
    ScriptedQuestions questions;
    StudioAccountSync synced = runTask(studio.syncAccount(pending, questions));
    EXPECT_EQ(questions.codesAskedFor, QStringList{QStringLiteral("nuevo@trelluz.com")});
    ASSERT_TRUE(synced.stored.has_value());
    EXPECT_EQ(synced.stored->email, pending.stored.email);

    const StudioDataChange taken = renamedTo(QStringLiteral("Estudio Trelluz"), QStringLiteral("otro@trelluz.com"));
    rig.server.script(
        {LoopbackHttpServer::answer(200, accountReply(QStringLiteral("Estudio Trelluz"), QStringLiteral("otro@trelluz.com")))});
    ScriptedQuestions none;
    synced = runTask(studio.syncAccount(taken, none));
    EXPECT_TRUE(none.codesAskedFor.isEmpty());
    ASSERT_TRUE(synced.stored.has_value());
    EXPECT_EQ(synced.stored->email, taken.typed.email);
    EXPECT_EQ(runTask(rig.studio->load()).email, taken.typed.email);
}
