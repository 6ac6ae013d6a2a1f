#include "flows_rig.h"

#include "app/router/route_pages.h"
#include "app/held_sends_at_close.h"
#include "app/router/router.h"
#include "core/error.h"
#include "db/disk_open.h"
#include "db/sqlite/sqlite_connection.h"
#include "flows/application/held_back_sends.h"
#include "flows/application/outgoing_message_sender.h"
#include "flows/application/template_message_sender.h"
#include "flows/domain/errors.h"
#include "flows/domain/outgoing_message.h"
#include "flows/presentation/catchup_dialogs.h"
#include "flows/presentation/flow_run_detail_page.h"
#include "flows/presentation/flows_list_page.h"
#include "flows/presentation/run_members_model.h"
#include "shared/logging/fire_and_forget.h"
#include "support/wait_until.h"
#include "support/shown_dialog.h"
#include "platform/http_client.h"
#include "whatsapp/domain/meta_api_errors.h"
#include "whatsapp/domain/variable_source.h"
#include "flows/flows_module_internals.h"

#include <QDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <QTest>

#include <gtest/gtest.h>

using namespace tallyra;
using test::FlowsRig;
using test::LoopbackHttpServer;
using test::runTask;

namespace {

// A flow that sends one template message to each of `members` clients, and its pending manual run.
struct MembersRun {
    QList<qint64> clients;
    qint64 flowId = 0;
    qint64 runId = 0;
};

MembersRun prepareRun(FlowsRig& rig, int members)
{
    rig.linkWhatsApp();
    rig.addTemplate(QStringLiteral("t-1"), QStringLiteral("Hola {{1}}"));
    MembersRun made;
    for (int i = 1; i <= members; ++i) {
        made.clients << rig.addClient(QStringLiteral("Cliente %1").arg(i),
                                      QStringLiteral("+54 11 3000-000%1").arg(i));
    }
    const VariableMappings name{{1, VariableSource::clientField(QStringLiteral("businessName"))}};
    made.flowId = rig.addFlow(QStringLiteral("Aviso"), TriggerSchedule::monthlyOnDay(5),
                              {test::whatsAppAction(QStringLiteral("t-1"), name, 1)});
    made.runId = runTask(rig.engine().queueManualRun(made.flowId));
    return made;
}

QList<OutgoingMessage> outbox(FlowsRig& rig, qint64 runId)
{
    return runTask(internals(rig.flows()).outgoingMessages()->listForRun(rig.db(), runId));
}

QStringList statesOf(const QList<OutgoingMessage>& messages)
{
    QStringList states;
    for (const OutgoingMessage& message : messages)
        states << codeOf(message.state);
    return states;
}

QByteArray recipientOf(const nlohmann::json& send)
{
    return QByteArray::fromStdString(send.value("to", std::string()));
}

// How many messages the provider took for each member of the run, in the outbox's order.
QList<int> receivedPerMember(FlowsRig& rig, qint64 runId)
{
    QList<int> counts;
    for (const OutgoingMessage& message : outbox(rig, runId)) {
        int count = 0;
        for (const nlohmann::json& send : rig.sends)
            count += recipientOf(send) == message.recipient.toUtf8() ? 1 : 0;
        counts << count;
    }
    return counts;
}

// Members of the audience the provider got nothing for and that have no message row either: a
// member nobody would know about.
int neitherSentNorShown(FlowsRig& rig, const MembersRun& run)
{
    const QList<OutgoingMessage> messages = outbox(rig, run.runId);
    int hidden = run.clients.size() - int(messages.size());
    for (const OutgoingMessage& message : messages) {
        const auto results = rig.results(run.runId);
        const bool hasResult = std::any_of(results.cbegin(), results.cend(), [&](const FlowRunActionResult& result) {
            return result.entityScope == clientEntityScope(message.clientId);
        });
        const bool open = message.state == OutgoingState::toSend || message.state == OutgoingState::sending;
        // An open row of this session reads "pendiente"; a settled one needs the member's result.
        if (!open && !hasResult)
            ++hidden;
    }
    return hidden;
}

LoopbackHttpServer::Reply sent(FlowsRig& rig)
{
    return LoopbackHttpServer::answer(
        200, QByteArray(R"({"messages":[{"id":"wamid.F)") + QByteArray::number(++rig.nextMessage) + R"("}]})");
}

} // namespace

// --- A request whose answer does not come back ---------------------------------------------------

// The provider's limit is played at a tenth: 1 s stands for the real 10 s, so "11 s" is 1.1 s.
constexpr std::chrono::milliseconds kScaledLimit{1000};

struct LostAnswerCase {
    const char* name;
    LoopbackHttpServer::Reply reply; // to the second member's send
    QString (*error)();
};

void PrintTo(const LostAnswerCase& testCase, std::ostream* os) { *os << testCase.name; }

class LostAnswerTest : public ::testing::TestWithParam<LostAnswerCase> {};

// The provider took the second member's message, but its answer came after the limit, never, or
// the connection was cut once the request was written. That message is unknown, never failed:
// it is not sent again by the transport, by the run or at the next start, and each member got one.
TEST_P(LostAnswerTest, TheMessageIsUnknownAndNoMemberGetsItTwice)
{
    FlowsRig rig;
    rig.messagingTimeout = kScaledLimit;
    rig.reopen();
    const MembersRun run = prepareRun(rig, 3);
    const LostAnswerCase& lost = GetParam();
    rig.server.setHandler([&](const test::ReceivedRequest& request) {
        if (!request.path.endsWith("/messages"))
            return LoopbackHttpServer::answer(404);
        rig.sends.append(nlohmann::json::parse(request.body.toStdString()));
        return rig.sends.size() == 2 ? lost.reply : sent(rig);
    });

    runTask(rig.engine().runOne(run.runId));
    const QList<OutgoingMessage> messages = outbox(rig, run.runId);
    EXPECT_EQ(statesOf(messages), (QStringList{"sent", "unknown", "sent"}));
    EXPECT_EQ(messages.at(1).error, lost.error());
    EXPECT_FALSE(messages.at(1).messageId.has_value());
    EXPECT_EQ(receivedPerMember(rig, run.runId), (QList<int>{1, 1, 1}));
    EXPECT_EQ(neitherSentNorShown(rig, run), 0);

    // The next start leaves the outcome as it is and sends nothing.
    rig.reopen();
    runTask(rig.flows().pendingCatchups().get());
    EXPECT_EQ(statesOf(outbox(rig, run.runId)), (QStringList{"sent", "unknown", "sent"}));
    EXPECT_EQ(receivedPerMember(rig, run.runId), (QList<int>{1, 1, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LostAnswerTest,
    ::testing::Values(LostAnswerCase{"answerAt11s", LoopbackHttpServer::lateAnswer(1100, 200, R"({"messages":[{"id":"wamid.late"}]})"),
                                     &timedOutOutcomeMessage},
                      LostAnswerCase{"answerAt30s", LoopbackHttpServer::lateAnswer(3000, 200, R"({"messages":[{"id":"wamid.late"}]})"),
                                     &timedOutOutcomeMessage},
                      LostAnswerCase{"neverAnswered", LoopbackHttpServer::stall(), &timedOutOutcomeMessage},
                      LostAnswerCase{"connectionCutAfterTheRequest", LoopbackHttpServer::closeConnection(),
                                     &lostAnswerOutcomeMessage}),
    [](const ::testing::TestParamInfo<LostAnswerCase>& info) { return std::string(info.param.name); });

// Only what surely never reached the provider is failed; everything else is unknown.
TEST(SendingOutcomesTest, OnlyAFailureBeforeTheRequestLeftCountsAsFailed)
{
    struct Case {
        std::exception_ptr error;
        bool failed;
    };
    const QList<Case> cases{
        {std::make_exception_ptr(GenericMetaError(131026, std::nullopt, QStringLiteral("undeliverable"))), true},
        {std::make_exception_ptr(GenericMetaError(400)), true},
        {std::make_exception_ptr(InvalidAccessTokenError()), true},
        {std::make_exception_ptr(NetworkUnavailableError(QStringLiteral("Connection refused"))), true},
        {std::make_exception_ptr(FlowStateError(missingSendCredentialsMessage())), true},
        {std::make_exception_ptr(GenericMetaError(502)), false},
        {std::make_exception_ptr(NetworkTimeoutError(metaTimeoutMessage())), false},
        {std::make_exception_ptr(NetworkConnectionLostError(QStringLiteral("closed"))), false},
        {std::make_exception_ptr(HttpBodyTooLargeException(QStringLiteral("too long"))), false},
        {std::make_exception_ptr(std::runtime_error("unexpected")), false},
    };
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(failedBeforeSending(cases.at(i).error), cases.at(i).failed) << "case " << i;
}

// --- Kills ---------------------------------------------------------------------------------------

struct KillCase {
    const char* name;
    QString childPoint; // where the child kills itself, or empty
    int atSend;         // the send during which the test kills it (0: none)
};

void PrintTo(const KillCase& testCase, std::ostream* os) { *os << testCase.name; }

class KillPointTest : public ::testing::TestWithParam<KillCase> {};

// The program is killed at one point of a five-member run. The next start settles what was left,
// the run is finished by hand as a person would ("Reenviar" on each message never sent); nothing
// unknown is sent again, and each member got exactly one message.
TEST_P(KillPointTest, AfterTheNextStartEachMemberGotOneMessage)
{
    const KillCase& point = GetParam();
    FlowsRig rig;
    const MembersRun run = prepareRun(rig, 5);
    rig.close();

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    rig.server.setHandler([&](const test::ReceivedRequest& request) {
        const LoopbackHttpServer::Reply reply = rig.answer(request);
        if (request.path.endsWith("/messages") && rig.sends.size() == point.atSend)
            child.kill(); // the provider has the message; its answer never reaches the program
        return reply;
    });
    const QString root = rig.home.root();
    QStringList arguments{root + QStringLiteral("/data"), root + QStringLiteral("/Documents"),
                          root + QStringLiteral("/tmp"), QString::number(run.runId), test::kFlowsAccessToken};
    if (!point.childPoint.isEmpty())
        arguments << point.childPoint;
    child.start(QStringLiteral(TALLYRA_FLOW_SEND_KILL_CHILD), arguments);
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const qsizetype sentBeforeTheKill = rig.sends.size();
    EXPECT_EQ(sentBeforeTheKill, qsizetype(point.atSend));

    rig.server.setHandler([&](const test::ReceivedRequest& request) { return rig.answer(request); });
    rig.reopen();
    rig.linkWhatsApp();
    runTask(rig.flows().pendingCatchups().get());
    EXPECT_EQ(rig.sends.size(), sentBeforeTheKill) << "the start-up sends nothing by itself";
    if (rig.run(run.runId).status() == FlowRunStatus::pending) {
        // Killed inside its transaction: nothing of the run was kept; it runs again.
        EXPECT_TRUE(outbox(rig, run.runId).isEmpty());
        runTask(rig.engine().runOne(run.runId));
    }
    int unknown = 0;
    for (const OutgoingMessage& message : outbox(rig, run.runId)) {
        if (message.state == OutgoingState::unknown) {
            ++unknown;
        } else if (message.state == OutgoingState::failed) {
            EXPECT_EQ(runTask(rig.flows().outbox()->resend(message.id)), OutgoingState::sent);
        }
    }
    EXPECT_EQ(unknown, point.atSend > 0 ? 1 : 0);
    EXPECT_EQ(receivedPerMember(rig, run.runId), (QList<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(neitherSentNorShown(rig, run), 0);
}

INSTANTIATE_TEST_SUITE_P(Points, KillPointTest,
                         ::testing::Values(KillCase{"insideTheRunsTransaction", QStringLiteral("transaction"), 0},
                                           KillCase{"afterTheRunCommitted", QStringLiteral("commit"), 0},
                                           KillCase{"atTheFirstSend", QString(), 1},
                                           KillCase{"atTheThirdSend", QString(), 3},
                                           KillCase{"atTheLastSend", QString(), 5}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

// --- A busy database -----------------------------------------------------------------------------

class WriteLockTest : public ::testing::TestWithParam<int> {};

// Another program holds the file's write lock for 40 s while the n-th message is on its way. The
// outcome and the call's API log row wait it out (the busy timeout is cut to 20 ms and the pauses
// move the clock, so the test takes no such time): nothing is lost and every member got one. The
// two writers pause by turns, so the lock is let go after 80 s of pauses in all, about 40 s each.
TEST_P(WriteLockTest, AFortySecondLockAtASendLosesNoOutcomeAndNoLogRow)
{
    const int lockedSend = GetParam();
    FlowsRig rig;
    const MembersRun run = prepareRun(rig, 3);
    runTask(rig.db().execute(QStringLiteral("PRAGMA busy_timeout = 20")));
    const QString file = databaseFilePath(rig.home.paths());
    std::unique_ptr<db::SqliteConnection> other;
    std::chrono::milliseconds lockedSince{0};
    bool released = false;
    rig.server.setHandler([&](const test::ReceivedRequest& request) {
        const LoopbackHttpServer::Reply reply = rig.answer(request);
        if (request.path.endsWith("/messages") && rig.sends.size() == lockedSend) {
            other = std::make_unique<db::SqliteConnection>();
            other->open(file);
            other->execute(QStringLiteral("BEGIN IMMEDIATE"));
            lockedSince = rig.waiter->waited;
        }
        return reply;
    });
    rig.waiter->onWait = [&](std::chrono::milliseconds) {
        if (other && rig.waiter->waited - lockedSince >= std::chrono::seconds(80)) {
            other->execute(QStringLiteral("COMMIT"));
            other.reset();
            released = true;
        }
    };

    runTask(rig.engine().runOne(run.runId));
    EXPECT_TRUE(released);
    EXPECT_EQ(statesOf(outbox(rig, run.runId)), (QStringList{"sent", "sent", "sent"}));
    EXPECT_EQ(rig.flows().outbox()->unwrittenOutcomes(), 0);
    EXPECT_EQ(receivedPerMember(rig, run.runId), (QList<int>{1, 1, 1}));
    EXPECT_EQ(neitherSentNorShown(rig, run), 0);
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM whatsapp_sent_messages WHERE run_id = ?"), {run.runId}), 3);
    // Each call's row is written in the background: it may still be on its way.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig.count(QStringLiteral("SELECT COUNT(*) FROM api_logs WHERE url LIKE '%/messages'")) == 3; },
        10000));
}

INSTANTIATE_TEST_SUITE_P(AtEachSend, WriteLockTest, ::testing::Values(1, 2, 3));

namespace {

// The run detail as the window opens it, through the router over the rig's wiring.
struct OpenRunDetail {
    Router router;
    std::unique_ptr<QWidget> widget;
    FlowRunDetailPage* page = nullptr;

    OpenRunDetail(FlowsRig& rig, const MembersRun& run)
    {
        const QString location = QStringLiteral("/settings/flows/%1/runs/%2").arg(run.flowId).arg(run.runId);
        const std::optional<RouteMatch> match = matchRoute(location);
        EXPECT_TRUE(match.has_value());
        router.go(location);
        widget.reset(buildRoutePage(*match, PageContext{&router, rig.providers.get()}));
        widget->resize(1000, 700);
        widget->show();
        page = qobject_cast<FlowRunDetailPage*>(widget.get());
        if (!page)
            page = widget->findChild<FlowRunDetailPage*>();
        EXPECT_NE(page, nullptr);
        if (page) {
            EXPECT_TRUE(test::waitUntil([&] { return page->shown() == FlowRunDetailPage::Shown::detail; }));
        }
    }

    // The group titles, each followed by its rows as "label | subtitle".
    QStringList lines() const { return test::resultLines(page->resultsView()); }
    QString summary() const
    {
        const auto* label = page->findChild<QLabel*>(QStringLiteral("detailSummary"));
        return label ? label->text() : QString();
    }
};

// Runs to its end whatever comes; a failure is kept for the test to look at.
QCoro::Task<void> runToEnd(FlowEngine* engine, qint64 runId, bool* ended, QString* failure)
{
    try {
        auto run = engine->runOne(runId);
        co_await std::move(run);
    } catch (...) {
        *failure = exceptionText(std::current_exception());
    }
    *ended = true;
}

} // namespace

// While another connection holds the write lock, the second member's outcome waits in memory: the
// run detail shows it pending (neither "Enviando…" nor cut off by a close that did not happen), and
// once the lock is let go it reads sent, with every member sent once.
TEST(SendingOutcomesTest, AnOutcomeWaitingOutALockReadsPendingOnTheRunDetail)
{
    FlowsRig rig;
    const MembersRun run = prepareRun(rig, 3);
    runTask(rig.db().execute(QStringLiteral("PRAGMA busy_timeout = 20")));
    const QString file = databaseFilePath(rig.home.paths());
    std::unique_ptr<db::SqliteConnection> other;
    bool release = false;
    rig.server.setHandler([&](const test::ReceivedRequest& request) {
        const LoopbackHttpServer::Reply reply = rig.answer(request);
        if (request.path.endsWith("/messages") && rig.sends.size() == 2) {
            other = std::make_unique<db::SqliteConnection>();
            other->open(file);
            other->execute(QStringLiteral("BEGIN IMMEDIATE"));
        }
        return reply;
    });
    rig.waiter->onWait = [&](std::chrono::milliseconds) {
        if (release && other) {
            other->execute(QStringLiteral("COMMIT"));
            other.reset();
        }
    };
    OpenRunDetail detail(rig, run);
    ASSERT_NE(detail.page, nullptr);

    bool ended = false;
    QString failure;
    fireAndForget(runToEnd(&rig.engine(), run.runId, &ended, &failure));
    ASSERT_TRUE(test::waitUntil([&] { return detail.summary().contains(QStringLiteral("1 pendientes")); }))
        << detail.summary().toStdString();
    EXPECT_FALSE(ended);
    const QStringList held = detail.lines();
    EXPECT_TRUE(held.contains(QStringLiteral("Pendientes (1)"))) << held.join('\n').toStdString();
    EXPECT_TRUE(held.contains(QStringLiteral("Cliente 2 | ") + heldOutcomeText())) << held.join('\n').toStdString();
    EXPECT_FALSE(held.join('\n').contains(QStringLiteral("Tallyra se cerró")));
    EXPECT_EQ(statesOf(outbox(rig, run.runId)).at(1), QStringLiteral("sending")) << "nothing false is written";

    release = true;
    ASSERT_TRUE(test::waitUntil([&] { return ended; }, 20000));
    EXPECT_EQ(failure.toStdString(), "");
    ASSERT_TRUE(test::waitUntil([&] { return !detail.page->isSending() && detail.summary().startsWith(
                                                                             QStringLiteral("Resumen: 3 OK")); }));
    EXPECT_EQ(detail.summary(), QStringLiteral("Resumen: 3 OK · 0 con error · 0 salteados"));
    EXPECT_EQ(detail.page->metaValue(QStringLiteral("Estado")), QStringLiteral("Completado"));
    EXPECT_EQ(receivedPerMember(rig, run.runId), (QList<int>{1, 1, 1}));
    EXPECT_FALSE(rig.flows().outbox()->heldBack()->holdsOutcome(outbox(rig, run.runId).at(1).id));
}

// The flows list says sends go to the test mode only while they do: without a link it says so,
// and once the link is in place (nothing else having read it) the banner goes.
TEST(SendingOutcomesTest, TheFlowsListSaysTestModeOnlyWithoutALink)
{
    FlowsRig rig;
    Router router;
    const std::optional<RouteMatch> match = matchRoute(QStringLiteral("/settings/flows"));
    ASSERT_TRUE(match.has_value());
    router.go(QStringLiteral("/settings/flows"));
    std::unique_ptr<QWidget> widget(buildRoutePage(*match, PageContext{&router, rig.providers.get()}));
    widget->show();
    FlowsListPage* page = qobject_cast<FlowsListPage*>(widget.get());
    if (!page)
        page = widget->findChild<FlowsListPage*>();
    ASSERT_NE(page, nullptr);
    CachedFuture<WhatsAppCredentials>& link = rig.providers->whatsApp().credentials();
    ASSERT_TRUE(test::waitUntil([&] { return link.state() == CachedFutureBase::State::data; }));
    EXPECT_TRUE(page->bannerShown());

    rig.linkWhatsApp();
    ASSERT_TRUE(test::waitUntil([&] { return !page->bannerShown(); }));
    EXPECT_TRUE(link.peek().has_value());
}

// When the writer stops (the database refuses the write for good), the held outcome and the
// member never sent read pending in this session, the run reads "Pendiente", and once the database
// takes writes again "Reenviar los pendientes" writes the held outcome and sends only the member
// that never got one.
TEST(SendingOutcomesTest, AfterTheWriterStopsTheLeftRowsArePendingAndResendPendingFinishesThem)
{
    FlowsRig rig;
    const MembersRun run = prepareRun(rig, 3);
    const QString refuse = QStringLiteral(
        "CREATE TRIGGER refuse_outcomes BEFORE UPDATE OF state ON flow_outgoing_message "
        "WHEN NEW.state <> 'sending' BEGIN SELECT RAISE(ABORT, 'disk refused'); END");
    rig.server.setHandler([&](const test::ReceivedRequest& request) {
        const LoopbackHttpServer::Reply reply = rig.answer(request);
        if (request.path.endsWith("/messages") && rig.sends.size() == 2) {
            db::SqliteConnection other;
            other.open(databaseFilePath(rig.home.paths()));
            other.execute(refuse);
        }
        return reply;
    });
    OpenRunDetail detail(rig, run);
    ASSERT_NE(detail.page, nullptr);
    EXPECT_ANY_THROW(runTask(rig.engine().runOne(run.runId)));
    EXPECT_EQ(statesOf(outbox(rig, run.runId)), (QStringList{"sent", "sending", "to_send"}));

    ASSERT_TRUE(test::waitUntil([&] { return detail.summary().contains(QStringLiteral("2 pendientes")); }))
        << detail.summary().toStdString();
    EXPECT_FALSE(detail.page->isSending());
    EXPECT_EQ(detail.page->metaValue(QStringLiteral("Estado")), QStringLiteral("Pendiente"));
    EXPECT_EQ(detail.page->metaValue(QStringLiteral("Finalizado")), QStringLiteral("-"));
    const QStringList shown = detail.lines();
    EXPECT_EQ(shown.mid(0, 3), (QStringList{QStringLiteral("Pendientes (2)"),
                                            QStringLiteral("Cliente 2 | ") + heldOutcomeText(),
                                            QStringLiteral("Cliente 3 | ") + stoppedBeforeSendingText()}))
        << shown.join('\n').toStdString();
    const qint64 neverSent = outbox(rig, run.runId).at(2).id;
    EXPECT_FALSE(detail.page->resendButtonRect(neverSent).isEmpty());
    EXPECT_TRUE(detail.page->resendButtonRect(outbox(rig, run.runId).at(1).id).isEmpty())
        << "the held one went out: it is never offered again";

    runTask(rig.db().execute(QStringLiteral("DROP TRIGGER refuse_outcomes")));
    QSignalSpy finished(detail.page, &FlowRunDetailPage::resendFinished);
    ASSERT_TRUE(detail.page->resendPendingButton()->isEnabled());
    detail.page->resendPendingButton()->click();
    QDialog* asked = test::waitForDialog(detail.page, QStringLiteral("resendPendingDialog"));
    ASSERT_NE(asked, nullptr);
    asked->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }, 10000));
    EXPECT_EQ(statesOf(outbox(rig, run.runId)), (QStringList{"sent", "sent", "sent"}));
    EXPECT_EQ(receivedPerMember(rig, run.runId), (QList<int>{1, 1, 1}));
    EXPECT_EQ(detail.summary(), QStringLiteral("Resumen: 3 OK · 0 con error · 0 salteados"));
    EXPECT_EQ(detail.page->metaValue(QStringLiteral("Estado")), QStringLiteral("Completado"));
}

// --- A message leaves only once its claim is written ---------------------------------------------

// Each message is claimed in a write that commits before its request: the first alone, each later
// one with its predecessor's outcome. A claim the database refuses, or one that finds the message
// already taken (another copy of the program sending it), sends nothing for that member.
TEST(SendingOutcomesTest, NoMessageLeavesWithoutItsClaimWritten)
{
    struct Case {
        const char* name;
        // What stands in the way, given the members' client ids (the rig's own connection free).
        std::function<void(FlowsRig&, const MembersRun&)> before;
        // Done from another connection while the first request is on its way.
        std::function<QString(const MembersRun&)> duringFirstSend;
        bool runStops;
        QList<int> received;
        QStringList states;
    };
    const QList<Case> cases{
        {"the first claim is refused",
         [](FlowsRig& rig, const MembersRun& run) {
             runTask(
                 rig.db().execute(QStringLiteral("CREATE TRIGGER refuse_claim BEFORE UPDATE OF state ON "
                                                 "flow_outgoing_message WHEN NEW.state = 'sending' AND "
                                                 "OLD.client_id = %1 BEGIN SELECT RAISE(ABORT, 'disk refused'); END")
                                      .arg(run.clients.at(0))));
         },
         nullptr,
         true,
         {0, 0, 0},
         {"to_send", "to_send", "to_send"}},
        {"the next claim is refused with the outcome it goes in with",
         [](FlowsRig& rig, const MembersRun& run) {
             runTask(rig.db().execute(
                 QStringLiteral("CREATE TRIGGER refuse_claim BEFORE UPDATE OF state ON flow_outgoing_message WHEN "
                                "NEW.state = 'sending' AND OLD.client_id = %1 AND EXISTS (SELECT 1 FROM "
                                "flow_outgoing_message WHERE client_id = %2 AND state = 'sent') "
                                "BEGIN SELECT RAISE(ABORT, 'disk refused'); END")
                     .arg(run.clients.at(1))
                     .arg(run.clients.at(0))));
         },
         nullptr,
         true,
         {1, 0, 0},
         {"sending", "to_send", "to_send"}},
        {"the next message is taken by another copy meanwhile",
         nullptr,
         [](const MembersRun& run) {
             return QStringLiteral("UPDATE flow_outgoing_message SET state = 'sending', session = 'otra' "
                                   "WHERE run_id = %1 AND client_id = %2")
                 .arg(run.runId)
                 .arg(run.clients.at(1));
         },
         false,
         {1, 0, 1},
         {"sent", "sending", "sent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowsRig rig;
        const MembersRun run = prepareRun(rig, 3);
        if (c.before)
            c.before(rig, run);
        if (c.duringFirstSend) {
            const QString sql = c.duringFirstSend(run);
            rig.server.setHandler([&rig, sql](const test::ReceivedRequest& request) {
                if (request.path.endsWith("/messages") && rig.sends.isEmpty()) {
                    db::SqliteConnection other;
                    other.open(databaseFilePath(rig.home.paths()));
                    other.execute(sql);
                }
                return rig.answer(request);
            });
        }
        bool stopped = false;
        try {
            runTask(rig.engine().runOne(run.runId));
        } catch (...) {
            stopped = true;
        }
        EXPECT_EQ(stopped, c.runStops);
        EXPECT_EQ(receivedPerMember(rig, run.runId), c.received);
        EXPECT_EQ(statesOf(outbox(rig, run.runId)), c.states);
    }
}

// --- Sessions and "Reenviar" ---------------------------------------------------------------------

// The start-up clean-up settles only what an earlier session left: a message this session is
// about to send is never marked as cut off by a close that did not happen.
TEST(SendingOutcomesTest, TheCleanUpLeavesThisSessionsMessagesAlone)
{
    FlowsRig rig;
    const MembersRun run = prepareRun(rig, 1);
    OutgoingMessage waiting;
    waiting.runId = run.runId;
    waiting.actionId = 1;
    waiting.clientId = run.clients.front();
    waiting.recipient = QStringLiteral("5491130000001");
    waiting.templateId = QStringLiteral("t-1");
    waiting.templateName = QStringLiteral("aviso");
    waiting.language = QStringLiteral("es_AR");
    waiting.componentsJson = QStringLiteral("[]");
    waiting.variablesJson = QStringLiteral("{}");
    waiting.updatedAt = rig.clock->nowUtc();
    runTask(internals(rig.flows()).outgoingMessages()->enqueue(rig.db(), waiting));

    EXPECT_EQ(runTask(rig.flows().outbox()->recoverInterrupted()), 0);
    EXPECT_EQ(statesOf(outbox(rig, run.runId)), QStringList{"to_send"});

    rig.reopen();
    EXPECT_EQ(runTask(rig.flows().outbox()->recoverInterrupted()), 1);
    const QList<OutgoingMessage> settled = outbox(rig, run.runId);
    EXPECT_EQ(statesOf(settled), QStringList{"failed"});
    EXPECT_EQ(settled.front().error, neverSentMessage());
}

// An outcome the database refused stays in memory; the program's close writes it before it ends
// once the database takes it, and says how many it could not write otherwise. Nothing is written
// twice.
TEST(SendingOutcomesTest, AnOutcomeHeldInMemoryIsWrittenAtTheClose)
{
    FlowsRig rig;
    const MembersRun run = prepareRun(rig, 2);
    runTask(rig.db().execute(QStringLiteral("CREATE TRIGGER refuse_outcomes BEFORE INSERT ON flow_run_action_result "
                                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    EXPECT_ANY_THROW(runTask(rig.engine().runOne(run.runId)));
    const std::shared_ptr<OutgoingMessageSender> sender = rig.flows().outbox();
    ASSERT_EQ(sender->heldOutcomes(), 1);
    EXPECT_EQ(rig.sends.size(), 1) << "the run stops at the outcome it could not write";
    const OutgoingMessage first = outbox(rig, run.runId).front();
    EXPECT_EQ(first.state, OutgoingState::sending);

    // Still refused: held, and the close says so.
    EXPECT_EQ(runTask(sender->writeHeldOutcomes()), 1);
    EXPECT_EQ(writeHeldSendsBeforeEnd(*rig.providers, std::chrono::milliseconds(0), false), 1);
    EXPECT_TRUE(sender->heldBack()->holdsOutcome(first.id));

    runTask(rig.db().execute(QStringLiteral("DROP TRIGGER refuse_outcomes")));
    EXPECT_EQ(writeHeldSendsBeforeEnd(*rig.providers, std::chrono::seconds(5), false), 0);
    EXPECT_EQ(sender->heldOutcomes(), 0);
    EXPECT_FALSE(sender->heldBack()->holdsOutcome(first.id));
    EXPECT_EQ(statesOf(outbox(rig, run.runId)), (QStringList{"sent", "to_send"}));
    const QList<FlowRunActionResult> results = rig.results(run.runId);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.front().status, FlowRunActionStatus::succeeded);
    EXPECT_EQ(runTask(internals(rig.flows()).runRepository()->getById(rig.db(), run.runId)).summary(),
              (FlowRunSummary{1, 0, 0}));
    // The next send finds nothing left to write first.
    EXPECT_EQ(runTask(sender->writeHeldOutcomes()), 0);
    EXPECT_EQ(sender->unwrittenOutcomes(), 0);
}

// The provider's refusal reads in Spanish with its own words and no class name; members of the
// same name read apart by their CUIT.
TEST(SendingOutcomesTest, ARefusalReadsWithItsCauseAndEachMemberWithItsCuit)
{
    FlowsRig rig;
    const MembersRun run = prepareRun(rig, 2);
    runTask(rig.db().execute(QStringLiteral("UPDATE clients SET business_name = 'Acosta, Agustín', cuit = CASE id "
                                            "WHEN ? THEN '20123456786' ELSE '27123456780' END"),
                             {run.clients.at(0)}));
    rig.failingRecipients.insert(
        "541130000002",
        R"({"error":{"message":"(#100) Invalid parameter","type":"OAuthException","code":100,)"
        R"("error_data":{"messaging_product":"whatsapp","details":"Parameter value is not valid"},"fbtrace_id":"A1"}})");
    runTask(rig.engine().runOne(run.runId));
    OpenRunDetail detail(rig, run);
    ASSERT_NE(detail.page, nullptr);
    EXPECT_EQ(detail.lines(),
              (QStringList{QStringLiteral("OK (1)"), QStringLiteral("Acosta, Agustín | "), QStringLiteral("Con error (1)"),
                           QStringLiteral("Acosta, Agustín | WhatsApp rechazó el mensaje: el WABA ID fue rechazado "
                                          "(código 100). WhatsApp dijo: «Parameter value is not valid»")}));
    QAbstractItemModel* model = detail.page->resultsView()->model();
    EXPECT_EQ(model->index(0, 0, model->index(0, 0)).data(RunMembersModel::cuitRole).toString(),
              QStringLiteral("20-12345678-6"));
    EXPECT_EQ(model->index(0, 0, model->index(1, 0)).data(RunMembersModel::cuitRole).toString(),
              QStringLiteral("27-12345678-0"));
}

// "Reenviar" reads the message and the link before it claims the message: a failed read leaves
// the message as it was, still resendable, and sends nothing.
TEST(SendingOutcomesTest, AResendThatCannotReadTheLinkLeavesTheMessageAsItWas)
{
    FlowsRig rig;
    const MembersRun run = prepareRun(rig, 1);
    rig.failingRecipients.insert("541130000001", R"({"error":{"code":131026,"message":"undeliverable"}})");
    runTask(rig.engine().runOne(run.runId));
    const OutgoingMessage failed = outbox(rig, run.runId).front();
    ASSERT_EQ(failed.state, OutgoingState::failed);

    runTask(rig.db().execute(QStringLiteral("ALTER TABLE whatsapp_settings RENAME TO whatsapp_settings_gone")));
    EXPECT_ANY_THROW(runTask(rig.flows().outbox()->resend(failed.id)));
    EXPECT_EQ(outbox(rig, run.runId).front(), failed);

    runTask(rig.db().execute(QStringLiteral("ALTER TABLE whatsapp_settings_gone RENAME TO whatsapp_settings")));
    rig.failingRecipients.clear();
    EXPECT_EQ(runTask(rig.flows().outbox()->resend(failed.id)), OutgoingState::sent);
    EXPECT_EQ(rig.sends.size(), 2);
    EXPECT_THROW(runTask(rig.flows().outbox()->resend(failed.id)), OutgoingMessageNotResendable);
}

// --- No request inside the run's transaction -----------------------------------------------------

// A template status older than five minutes is asked of the provider before the run's transaction
// opens (a request inside it fails every test of this program), and the answer decides the run.
TEST(SendingOutcomesTest, AStaleTemplateStatusIsRefreshedBeforeTheRunsTransaction)
{
    FlowsRig rig;
    const MembersRun first = prepareRun(rig, 2);
    int templateLists = 0;
    rig.server.setHandler([&](const test::ReceivedRequest& request) {
        if (request.path.contains("/message_templates")) {
            ++templateLists;
            return LoopbackHttpServer::answer(
                200, R"({"data":[{"name":"recordatorio_pago_v2","language":"es_AR","status":"PAUSED","category":"UTILITY","components":[]}]})");
        }
        return rig.answer(request);
    });
    runTask(rig.engine().runOne(first.runId));
    EXPECT_EQ(templateLists, 0) << "the first run decides on the stored status";
    EXPECT_EQ(rig.sends.size(), 2);

    rig.clock->advanceSeconds(301);
    const qint64 second = runTask(rig.engine().queueManualRun(first.flowId));
    runTask(rig.engine().runOne(second));
    EXPECT_EQ(templateLists, 1);
    EXPECT_EQ(rig.sends.size(), 2) << "paused at the provider: nothing more is sent";
    for (const FlowRunActionResult& result : rig.results(second)) {
        EXPECT_EQ(result.status, FlowRunActionStatus::failed);
        EXPECT_TRUE(result.errorMessage.value_or(QString()).contains(QStringLiteral("TemplateNotApprovedError")))
            << result.errorMessage.value_or(QString()).toStdString();
    }
}

// --- Progress of a run by hand -------------------------------------------------------------------

// "Ejecutar ahora" shows its messages going out one by one: whenever the provider gets a message,
// the progress dialog counts the ones done before it out of all of them.
TEST(SendingOutcomesTest, TheProgressDialogCountsTheMessagesAsTheyGoOut)
{
    FlowsRig rig;
    rig.linkWhatsApp();
    rig.addTemplate(QStringLiteral("t-1"), QStringLiteral("Hola {{1}}"));
    for (int i = 1; i <= 4; ++i)
        rig.addClient(QStringLiteral("Cliente %1").arg(i), QStringLiteral("+54 11 3000-000%1").arg(i));
    const VariableMappings name{{1, VariableSource::clientField(QStringLiteral("businessName"))}};
    const qint64 flowId = rig.addFlow(QStringLiteral("Aviso"), TriggerSchedule::monthlyOnDay(5),
                                      {test::whatsAppAction(QStringLiteral("t-1"), name, 1)});
    Router router;
    const QString location = QStringLiteral("/settings/flows");
    router.go(location);
    const std::optional<RouteMatch> match = matchRoute(location);
    ASSERT_TRUE(match.has_value());
    std::unique_ptr<QWidget> widget(buildRoutePage(*match, PageContext{&router, rig.providers.get()}));
    widget->resize(1100, 760);
    widget->show();
    auto* list = qobject_cast<FlowsListPage*>(widget.get());
    if (!list)
        list = widget->findChild<FlowsListPage*>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return list->model()->rowCount() == 1; }));

    QStringList shownAtEachSend;
    rig.server.setHandler([&](const test::ReceivedRequest& request) {
        if (request.path.endsWith("/messages")) {
            const auto* dialog = list->findChild<FlowRunProgressDialog*>();
            shownAtEachSend << (dialog && dialog->isVisible() ? dialog->countText() : QStringLiteral("(sin diálogo)"));
        }
        return rig.answer(request);
    });
    list->runNow(flowId);
    ASSERT_TRUE(test::waitUntil([&] { return !list->isRunning(flowId); }, 20000));
    EXPECT_EQ(shownAtEachSend,
              (QStringList{QStringLiteral("Mensajes enviados: 0 / 4"), QStringLiteral("Mensajes enviados: 1 / 4"),
                           QStringLiteral("Mensajes enviados: 2 / 4"), QStringLiteral("Mensajes enviados: 3 / 4")}));
    EXPECT_EQ(rig.sends.size(), 4);
}
