#include "flows_rig.h"

#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "db/disk_open.h"
#include "design_system/theme/theme.h"
#include "flows/application/outgoing_message_sender.h"
#include "flows/domain/errors.h"
#include "flows/domain/outgoing_message.h"
#include "flows/presentation/flow_runs_pages.h"
#include "whatsapp/domain/variable_source.h"
#include "flows/flows_module_internals.h"
#include "shared/logging/fire_and_forget.h"
#include "support/shown_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QRadioButton>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace tallyra;
using test::FlowsRig;
using test::resultLines;
using test::runTask;

namespace {

const QString kAna = QStringLiteral("+54 11 1234-5678");
const QString kBruno = QStringLiteral("+54 11 2222-3333");

// What another reader of the file sees at this moment (the sqlite3 program, its own connection).
QStringList seenFromOutside(const QString& file, const QString& sql)
{
    QProcess reader;
    reader.start(QStringLiteral("sqlite3"), {file, sql});
    EXPECT_TRUE(reader.waitForFinished(10000));
    return QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList outgoingStates(FlowsRig& rig, qint64 runId)
{
    QStringList states;
    for (const OutgoingMessage& message :
         runTask(internals(rig.flows()).outgoingMessages()->listForRun(rig.db(), runId)))
        states << codeOf(message.state);
    return states;
}

// A two-member WhatsApp flow (Ana, then Bruno) with a fee for Ana, and its pending manual run.
struct TwoMemberRun {
    qint64 ana = 0;
    qint64 bruno = 0;
    qint64 flowId = 0;
    qint64 runId = 0;
};

TwoMemberRun prepareTwoMemberRun(FlowsRig& rig)
{
    rig.linkWhatsApp();
    rig.addTemplate(QStringLiteral("t-1"), QStringLiteral("Hola {{1}}"), std::nullopt, QStringLiteral("aviso_estudio"));
    TwoMemberRun made;
    made.ana = rig.addClient(QStringLiteral("Ana Pérez"), kAna);
    made.bruno = rig.addClient(QStringLiteral("Bruno Díaz"), kBruno);
    rig.addAssignment(made.ana, rig.addService(QStringLiteral("Liquidación Monotributo"), 1500000));
    const VariableMappings name{{1, VariableSource::clientField(QStringLiteral("businessName"))}};
    made.flowId = rig.addFlow(QStringLiteral("Aviso mensual"), TriggerSchedule::monthlyOnDay(5),
                              {test::accrualAction(1), test::whatsAppAction(QStringLiteral("t-1"), name, 2)});
    made.runId = runTask(rig.engine().queueManualRun(made.flowId));
    return made;
}

std::unique_ptr<QWidget> openRunDetail(Router& router, Providers& providers, qint64 flowId, qint64 runId)
{
    router.go(QStringLiteral("/settings/flows/%1/runs/%2").arg(flowId).arg(runId));
    const std::optional<RouteMatch> match = matchRoute(router.location());
    EXPECT_TRUE(match.has_value());
    return std::unique_ptr<QWidget>(buildRoutePage(*match, PageContext{&router, &providers}));
}


// Light and dark pictures of a page, when TALLYRA_SHOTS_DIR asks for them.
void shoot(QWidget* page, const QString& name)
{
    const QString folder = qEnvironmentVariable("TALLYRA_SHOTS_DIR");
    if (folder.isEmpty())
        return;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        buildBrivantTheme(brightness, ThemePalette::warm, InterfaceSize::medium).apply(*app);
        page->resize(1100, 760);
        QTest::qWait(50);
        page->grab().save(folder + QStringLiteral("/%1-%2.png")
                                       .arg(name, brightness == Brightness::light ? QStringLiteral("light")
                                                                                  : QStringLiteral("dark")));
    }
    buildBrivantTheme(Brightness::light, ThemePalette::warm, InterfaceSize::medium).apply(*app);
}

// Runs the run's sends in a child program on the rig's folders and waits until it has ended.
void runSendingChild(QProcess& child, const QString& root, qint64 runId)
{
    child.start(QStringLiteral(TALLYRA_FLOW_SEND_KILL_CHILD),
                {root + QStringLiteral("/data"), root + QStringLiteral("/Documents"), root + QStringLiteral("/tmp"),
                 QString::number(runId), test::kFlowsAccessToken});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 20000));
}

} // namespace

// The program is killed while the first member's message is on its way (the provider got the
// request, the program never got the answer). The next start sends nothing by itself: that member's
// outcome is unknown and the run detail says so; the member never sent is failed. The user decides:
// "Reenviar" sends once, and a message already sent cannot be sent again.
TEST(OutboxTest, ARunKilledAfterItsFirstSendNeverSendsAgainAndShowsThatOutcomeAsUnknown)
{
    FlowsRig rig;
    const TwoMemberRun prepared = prepareTwoMemberRun(rig);
    rig.close();

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    rig.server.setHandler([&](const test::ReceivedRequest& request) {
        const test::LoopbackHttpServer::Reply reply = rig.answer(request);
        if (request.path.endsWith("/messages"))
            child.kill(); // the message reached the provider; its answer never reaches the program
        return reply;
    });
    runSendingChild(child, rig.home.root(), prepared.runId);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(rig.sends.size(), 1);
    EXPECT_EQ(QString::fromStdString(rig.sends.front()["to"].get<std::string>()), QStringLiteral("541112345678"));

    // What the killed program left: the run and its accrual committed before any request, Ana's
    // message marked as on its way, Bruno's still to send.
    rig.server.setHandler([&](const test::ReceivedRequest& request) { return rig.answer(request); });
    rig.reopen();
    EXPECT_EQ(rig.run(prepared.runId).status(), FlowRunStatus::succeeded);
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM ledger_entry WHERE source_job_run_id = ?"),
                        {prepared.runId}),
              1);
    EXPECT_EQ(outgoingStates(rig, prepared.runId), (QStringList{"sending", "to_send"}));

    // The next start: the catch-up settles them and sends nothing.
    const QList<PendingFlowRun> pending = runTask(rig.flows().pendingCatchups().get());
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_EQ(rig.sends.size(), 1);
    EXPECT_EQ(outgoingStates(rig, prepared.runId), (QStringList{"unknown", "failed"}));
    EXPECT_EQ(rig.run(prepared.runId).summary(), (FlowRunSummary{1, 2, 0}));

    Router router;
    std::unique_ptr<QWidget> widget = openRunDetail(router, *rig.providers, prepared.flowId, prepared.runId);
    auto* page = qobject_cast<FlowRunDetailPage*>(widget.get());
    ASSERT_NE(page, nullptr);
    widget->resize(1100, 760);
    widget->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->shown() == FlowRunDetailPage::Shown::detail; }, 10000));
    const QStringList lines = resultLines(page->resultsView());
    EXPECT_TRUE(lines.contains(QStringLiteral("Ana Pérez | ") + unknownOutcomeMessage())) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Bruno Díaz | ") + neverSentMessage())) << lines.join('\n').toStdString();
    const QList<OutgoingMessage> messages =
        runTask(internals(rig.flows()).outgoingMessages()->listForRun(rig.db(), prepared.runId));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_FALSE(page->resendButtonRect(messages.at(0).id).isEmpty());
    EXPECT_FALSE(page->resendButtonRect(messages.at(1).id).isEmpty());
    shoot(widget.get(), QStringLiteral("run-detail-unknown"));

    // The user checked with Ana and sends it again, after saying so: once.
    rig.linkWhatsApp();
    QSignalSpy resent(page, &FlowRunDetailPage::resendFinished);
    QTest::mouseClick(page->resultsView()->viewport(), Qt::LeftButton, {},
                      page->resendButtonRect(messages.at(0).id).center());
    QDialog* asked = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (asked = page->findChild<QDialog*>(QStringLiteral("resendUnknownDialog"))) != nullptr; },
        test::kPatienceMs));
    EXPECT_EQ(rig.sends.size(), 1) << "nothing goes before the answer";
    asked->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return resent.count() == 1; }, 10000));
    EXPECT_EQ(rig.sends.size(), 2);
    EXPECT_EQ(outgoingStates(rig, prepared.runId), (QStringList{"sent", "failed"}));
    EXPECT_EQ(rig.run(prepared.runId).summary(), (FlowRunSummary{2, 1, 0}));
    EXPECT_TRUE(resultLines(page->resultsView()).contains(QStringLiteral("OK (2)")));
    EXPECT_TRUE(page->resendButtonRect(messages.at(0).id).isEmpty());
    EXPECT_THROW(runTask(rig.flows().outbox()->resend(messages.at(0).id)), OutgoingMessageNotResendable);
    EXPECT_EQ(rig.sends.size(), 2);
}

// While a message is on its way, no transaction holds the database: another reader sees the run
// already finished and each earlier message's outcome, its audit event and its API log row.
TEST(OutboxTest, EachOutcomeIsWrittenAsItComesWithNoTransactionOpenDuringTheRequest)
{
    FlowsRig rig;
    const TwoMemberRun prepared = prepareTwoMemberRun(rig);
    const QString file = databaseFilePath(rig.home.paths());
    QList<QStringList> seen;
    rig.server.setHandler([&](const test::ReceivedRequest& request) {
        if (request.path.endsWith("/messages")) {
            seen << seenFromOutside(file, QStringLiteral(
                                              "SELECT status FROM flow_run WHERE id = %1; "
                                              "SELECT group_concat(state || ':' || ifnull(message_id, '-'), ' ') "
                                              "FROM flow_outgoing_message WHERE run_id = %1; "
                                              "SELECT COUNT(*) FROM change_events WHERE event_type = 'sent'; "
                                              "SELECT COUNT(*) FROM api_logs WHERE url LIKE '%messages%';")
                                              .arg(prepared.runId));
        }
        return rig.answer(request);
    });
    EXPECT_EQ(runTask(rig.engine().runOne(prepared.runId)), (FlowRunSummary{3, 0, 0}));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen.at(0), (QStringList{"succeeded", "sending:- to_send:-", "0", "0"}));
    EXPECT_EQ(seen.at(1), (QStringList{"succeeded", "sent:wamid.F1 sending:-", "1", "1"}));
    EXPECT_EQ(outgoingStates(rig, prepared.runId), (QStringList{"sent", "sent"}));
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM whatsapp_sent_messages WHERE run_id = ?"),
                        {prepared.runId}),
              2);
}

// Each message costs one commit on the send path: its outcome, the claim of the next message and
// the call's API log row go in together. No log row is committed on its own in front of an
// outcome, and every call still has its row.
TEST(OutboxTest, EachMessageCostsOneCommitThatHoldsItsLogRow)
{
    FlowsRig rig;
    const TwoMemberRun prepared = prepareTwoMemberRun(rig);
    QList<QSet<QString>> commits;
    QObject::connect(&rig.db(), &db::DatabaseConnection::tablesChanged,
                     [&commits](const QSet<QString>& tables) { commits << tables; });
    EXPECT_EQ(runTask(rig.engine().runOne(prepared.runId)), (FlowRunSummary{3, 0, 0}));

    // After the run's own commit: the first claim, then one commit per message.
    QList<QSet<QString>> sending;
    for (const QSet<QString>& tables : commits) {
        if (tables.contains(QStringLiteral("api_logs")) || tables.contains(QStringLiteral("whatsapp_sent_messages"))
            || (tables.contains(QStringLiteral("flow_outgoing_message"))
                && !tables.contains(QStringLiteral("flow_run"))))
            sending << tables;
    }
    ASSERT_EQ(sending.size(), 3) << "a claim, then two outcomes";
    EXPECT_FALSE(sending.at(0).contains(QStringLiteral("api_logs")));
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(sending.at(i).contains(QStringLiteral("api_logs"))) << i;
        EXPECT_TRUE(sending.at(i).contains(QStringLiteral("whatsapp_sent_messages"))) << i;
    }
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM api_logs WHERE url LIKE '%/messages'")), 2);
}

// A run executes once: asking again for a finished run is refused before anything is sent.
TEST(OutboxTest, RunOneOnAFinishedRunIsRefusedAndSendsNothingAgain)
{
    FlowsRig rig;
    const TwoMemberRun prepared = prepareTwoMemberRun(rig);
    EXPECT_EQ(runTask(rig.engine().runOne(prepared.runId)), (FlowRunSummary{3, 0, 0}));
    ASSERT_EQ(rig.sends.size(), 2);

    const qint64 skipped = runTask(rig.engine().queueManualRun(prepared.flowId));
    runTask(rig.engine().runPending(CatchupStrategy::skipAll));
    for (const qint64 runId : {prepared.runId, skipped}) {
        SCOPED_TRACE(runId);
        try {
            runTask(rig.engine().runOne(runId));
            ADD_FAILURE() << "a finished run executed again";
        } catch (const FlowRunNotPendingException& refused) {
            EXPECT_EQ(refused.id(), runId);
            EXPECT_TRUE(refused.toString().startsWith(QStringLiteral("La ejecución %1 ya no está pendiente").arg(runId)))
                << refused.toString().toStdString();
        }
    }
    EXPECT_EQ(rig.sends.size(), 2);
    EXPECT_EQ(rig.run(prepared.runId).summary(), (FlowRunSummary{3, 0, 0}));
    EXPECT_EQ(rig.run(skipped).status(), FlowRunStatus::skipped);
    EXPECT_EQ(rig.results(prepared.runId).size(), 3);
}

// What "Reenviar" on a message came to.
struct Resent {
    std::optional<OutgoingState> state;
    std::exception_ptr refused;
    bool ended = false;
};

QCoro::Task<void> resendMessage(OutgoingMessageSender* outbox, qint64 id, Resent* resent)
{
    try {
        auto resend = outbox->resend(id);
        resent->state = co_await std::move(resend);
    } catch (...) {
        resent->refused = std::current_exception();
    }
    resent->ended = true;
}

// "Reenviar" on Ana's message as the run, its messages listed, is about to claim it: the resend
// reads it still to send, and one of the two claims it first. The other finds it claimed and sends
// nothing: Ana gets it once.
TEST(OutboxTest, AResendAsTheRunClaimsTheSameMessageSendsItOnce)
{
    FlowsRig rig;
    const TwoMemberRun prepared = prepareTwoMemberRun(rig);
    const qint64 anaMessage = rig.count(QStringLiteral("SELECT IFNULL(MAX(id), 0) + 1 FROM flow_outgoing_message"));
    FlowEngineProgressNotifier progress;
    Resent resent;
    bool asked = false;
    QObject::connect(&progress, &FlowEngineProgressNotifier::changed, [&] {
        if (!progress.sending() || asked)
            return;
        asked = true;
        fireAndForget(resendMessage(rig.flows().outbox().get(), anaMessage, &resent));
    });
    runTask(rig.engine().runOne(prepared.runId, &progress));
    ASSERT_TRUE(asked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return resent.ended; }, 10000));
    if (resent.refused)
        EXPECT_THROW(std::rethrow_exception(resent.refused), OutgoingMessageNotResendable);
    else
        EXPECT_EQ(resent.state, OutgoingState::sent);
    int toAna = 0;
    for (const nlohmann::json& send : rig.sends)
        toAna += send["to"] == "541112345678" ? 1 : 0;
    EXPECT_EQ(toAna, 1);
    EXPECT_EQ(rig.sends.size(), 2);
    EXPECT_EQ(outgoingStates(rig, prepared.runId), (QStringList{"sent", "sent"}));
    EXPECT_EQ(rig.run(prepared.runId).summary(), (FlowRunSummary{3, 0, 0}));
}

// A flow created in March and first caught up in June runs four times; each run's message names
// its own month, not the month it happened to be sent in.
TEST(OutboxTest, AFourMonthCatchUpSendsFourMessagesNamingFourDifferentMonths)
{
    FlowsRig rig(QDateTime(QDate(2025, 6, 7), QTime(10, 0), Qt::UTC));
    rig.linkWhatsApp();
    rig.addTemplate(QStringLiteral("t-1"), QStringLiteral("Tu abono de {{1}} (el anterior fue {{2}})"),
                    std::nullopt, QStringLiteral("abono_mes"));
    rig.addClient(QStringLiteral("Ana Pérez"), kAna);
    const VariableMappings months{{1, VariableSource::period(QStringLiteral("currentMonth"))},
                                  {2, VariableSource::period(QStringLiteral("previousMonth"))}};
    rig.addFlow(QStringLiteral("Abono"), TriggerSchedule::monthlyOnDay(5),
                {test::whatsAppAction(QStringLiteral("t-1"), months, 1)},
                Audience(ClientsListFilter(), BalanceCondition::todos),
                QDateTime(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC));
    ASSERT_EQ(runTask(rig.engine().evaluateAndQueueCatchups()).size(), 4);
    const QList<FlowRunSummary> summaries = runTask(rig.engine().runPending(CatchupStrategy::runAll));
    EXPECT_EQ(summaries, (QList<FlowRunSummary>(4, FlowRunSummary{1, 0, 0})));
    ASSERT_EQ(rig.sends.size(), 4);
    QList<QStringList> texts;
    for (const nlohmann::json& send : rig.sends)
        texts << test::bodyTexts(send);
    EXPECT_EQ(texts, (QList<QStringList>{{"marzo 2025", "febrero 2025"},
                                         {"abril 2025", "marzo 2025"},
                                         {"mayo 2025", "abril 2025"},
                                         {"junio 2025", "mayo 2025"}}));
}

namespace {

// How many messages the provider received for each recipient.
QMap<QString, int> messagesPerClient(const FlowsRig& rig)
{
    QMap<QString, int> received;
    for (const nlohmann::json& send : rig.sends)
        ++received[QString::fromStdString(send["to"].get<std::string>())];
    return received;
}

// A WhatsApp flow over `members` clients (each with a fee), and its pending manual run.
struct ManyMemberRun {
    QList<qint64> clients;
    QStringList recipients;
    qint64 flowId = 0;
    qint64 runId = 0;
};

ManyMemberRun prepareRun(FlowsRig& rig, int members)
{
    rig.linkWhatsApp();
    rig.addTemplate(QStringLiteral("t-1"), QStringLiteral("Hola {{1}}"), std::nullopt, QStringLiteral("aviso_estudio"));
    ManyMemberRun made;
    const qint64 service = rig.addService(QStringLiteral("Liquidación Monotributo"), 1500000);
    for (int i = 1; i <= members; ++i) {
        made.clients << rig.addClient(QStringLiteral("Cliente %1").arg(i), QStringLiteral("+54 11 4000-000%1").arg(i));
        made.recipients << QStringLiteral("5411400000%1").arg(i, 2, 10, QLatin1Char('0'));
        rig.addAssignment(made.clients.last(), service);
    }
    const VariableMappings name{{1, VariableSource::clientField(QStringLiteral("businessName"))}};
    made.flowId = rig.addFlow(QStringLiteral("Aviso mensual"), TriggerSchedule::monthlyOnDay(5),
                              {test::accrualAction(1), test::whatsAppAction(QStringLiteral("t-1"), name, 2)});
    made.runId = runTask(rig.engine().queueManualRun(made.flowId));
    return made;
}

// The run detail of the real wiring, shown.
FlowRunDetailPage* showDetail(std::unique_ptr<QWidget>& widget, Router& router, FlowsRig& rig, qint64 flowId,
                              qint64 runId)
{
    widget = openRunDetail(router, *rig.providers, flowId, runId);
    auto* page = qobject_cast<FlowRunDetailPage*>(widget.get());
    if (!page)
        return nullptr;
    widget->resize(1100, 760);
    widget->show();
    if (!QTest::qWaitFor([&] { return page->shown() == FlowRunDetailPage::Shown::detail; }, 10000))
        return nullptr;
    return page;
}

// "Re-correr" with the choice in the dialog; the text the dialog showed. Waits for the new run's
// detail to be asked for.
QString rerunChoosing(Router& router, FlowRunDetailPage* page, const char* choice)
{
    const QString before = router.location();
    page->rerunButton()->click();
    QDialog* asked = test::waitForDialog(page, QStringLiteral("rerunDialog"));
    if (!asked)
        return QString();
    const QString text = asked->findChild<QLabel*>(QStringLiteral("rerunText"))->text();
    asked->findChild<QRadioButton*>(QString::fromLatin1(choice))->click();
    asked->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.location() != before; }, 20000));
    return text;
}

qint64 runIdOf(const QString& location)
{
    return location.section(QLatin1Char('/'), -1).toLongLong();
}

} // namespace

// Killed at the 3rd of 5 sends, then started again: "Re-correr" says how many already have the
// message and, sending only to those without it, gives each client one message; the one whose
// outcome is unknown stays apart for a person to decide. The accruals are not repeated.
TEST(OutboxTest, ReRunAfterACrashSendsOnlyToTheClientsWithoutTheMessage)
{
    FlowsRig rig;
    const ManyMemberRun prepared = prepareRun(rig, 5);
    rig.close();

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    rig.server.setHandler([&](const test::ReceivedRequest& request) {
        const test::LoopbackHttpServer::Reply reply = rig.answer(request);
        if (request.path.endsWith("/messages") && rig.sends.size() == 3)
            child.kill(); // the 3rd message reached the provider; its answer never reaches the program
        return reply;
    });
    runSendingChild(child, rig.home.root(), prepared.runId);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(rig.sends.size(), 3);

    rig.server.setHandler([&](const test::ReceivedRequest& request) { return rig.answer(request); });
    rig.reopen();
    rig.linkWhatsApp();
    EXPECT_TRUE(runTask(rig.flows().pendingCatchups().get()).isEmpty());
    EXPECT_EQ(outgoingStates(rig, prepared.runId), (QStringList{"sent", "sent", "unknown", "failed", "failed"}));

    Router router;
    std::unique_ptr<QWidget> widget;
    FlowRunDetailPage* page = showDetail(widget, router, rig, prepared.flowId, prepared.runId);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->rerunButton()->isEnabled());
    const QString asked = rerunChoosing(router, page, "rerunOnlyMissing");
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Esta ejecución ya le envió el mensaje a 2 de 5 clientes. De 1 cliente "
                                                "no se sabe si le llegó")))
        << asked.toStdString();

    // Each client has one message: the two never sent got theirs, nobody got a second one.
    const QMap<QString, int> received = messagesPerClient(rig);
    for (const QString& to : prepared.recipients)
        EXPECT_EQ(received.value(to), 1) << to.toStdString();
    const qint64 rerun = runIdOf(router.location());
    ASSERT_NE(rerun, prepared.runId);
    EXPECT_EQ(outgoingStates(rig, rerun), (QStringList{"sent", "sent"}));
    // The two who have it are skipped as having it; the one of unknown outcome as maybe having it.
    QList<FlowRunActionResult> skippedAsSent;
    QList<FlowRunActionResult> skippedAsMaybe;
    for (const FlowRunActionResult& result : rig.results(rerun)) {
        if (result.reason == QStringLiteral("already_sent"))
            skippedAsSent << result;
        if (result.reason == QStringLiteral("maybe_sent"))
            skippedAsMaybe << result;
    }
    EXPECT_EQ(skippedAsSent.size(), 2);
    ASSERT_EQ(skippedAsMaybe.size(), 1);
    const OutgoingMessage unknownOne =
        runTask(internals(rig.flows()).outgoingMessages()->listForRun(rig.db(), prepared.runId)).at(2);
    EXPECT_EQ(skippedAsMaybe.front().entityScope, clientEntityScope(unknownOne.clientId));
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM ledger_entry WHERE entry_type = 'fee_accrual'")), 5)
        << "each client's fee of the month once";
    // The unknown one is still shown apart on the first run.
    std::unique_ptr<QWidget> again;
    FlowRunDetailPage* first = showDetail(again, router, rig, prepared.flowId, prepared.runId);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(resultLines(first->resultsView()).contains(QStringLiteral("Resultado desconocido (1)")));
    shoot(widget.get(), QStringLiteral("rerun-after-crash"));
}

// After a run that sent everyone their message, "Re-correr" sends nothing again unless the user
// chooses "A todos otra vez".
TEST(OutboxTest, ReRunAfterASuccessSendsNothingAgainUnlessEveryoneIsChosen)
{
    FlowsRig rig;
    const ManyMemberRun prepared = prepareRun(rig, 3);
    EXPECT_EQ(runTask(rig.engine().runOne(prepared.runId)), (FlowRunSummary{6, 0, 0}));
    ASSERT_EQ(rig.sends.size(), 3);

    Router router;
    std::unique_ptr<QWidget> widget;
    FlowRunDetailPage* page = showDetail(widget, router, rig, prepared.flowId, prepared.runId);
    ASSERT_NE(page, nullptr);
    const QString asked = rerunChoosing(router, page, "rerunOnlyMissing");
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Esta ejecución ya le envió el mensaje a 3 de 3 clientes.")))
        << asked.toStdString();
    EXPECT_EQ(rig.sends.size(), 3);
    for (const QString& to : prepared.recipients)
        EXPECT_EQ(messagesPerClient(rig).value(to), 1) << to.toStdString();
    const qint64 quiet = runIdOf(router.location());
    EXPECT_EQ(rig.run(quiet).summary(), (FlowRunSummary{0, 0, 6})) << "3 already accrued, 3 already sent";

    // The user asks for everyone again: each client gets a second message, as confirmed.
    std::unique_ptr<QWidget> second;
    page = showDetail(second, router, rig, prepared.flowId, quiet);
    ASSERT_NE(page, nullptr);
    rerunChoosing(router, page, "rerunEveryone");
    EXPECT_EQ(rig.sends.size(), 6);
    for (const QString& to : prepared.recipients)
        EXPECT_EQ(messagesPerClient(rig).value(to), 2) << to.toStdString();
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM ledger_entry WHERE entry_type = 'fee_accrual'")), 3);
}

// What a re-run "only to those without it" takes back: a message of the same flow, template and
// month that was sent, is on its way or has an unknown outcome; never one that failed, nor one of
// another flow, template or month.
TEST(OutboxTest, AReRunTakesBackOnlyMessagesAClientAlreadyHasForThatMonth)
{
    FlowsRig rig;
    OutgoingMessageStore& outbox = *internals(rig.flows()).outgoingMessages();
    const qint64 flow = rig.addFlow(QStringLiteral("Aviso"), TriggerSchedule::monthlyOnDay(5), {});
    const qint64 otherFlow = rig.addFlow(QStringLiteral("Otro"), TriggerSchedule::monthlyOnDay(5), {});
    const auto runOn = [&](qint64 flowId, int month, int day) { return rig.runOn(flowId, month, day); };
    const auto message = [&](qint64 runId, qint64 clientId, const QString& templateId) {
        return rig.queueMessage(runId, clientId, templateId);
    };
    const auto settle = [&](qint64 id, OutgoingState state) {
        runTask(outbox.finish(rig.db(), id, state, std::nullopt, std::nullopt, std::nullopt, rig.clock->nowUtc()));
    };
    const qint64 earlier = runOn(flow, 3, 5);
    const qint64 april = runOn(flow, 4, 5);
    const qint64 elsewhere = runOn(otherFlow, 3, 5);
    // Client → how the client's earlier message stands.
    const std::vector<std::tuple<qint64, qint64, QString, std::optional<OutgoingState>, bool>> cases = {
        // client, run, template, state (none: still to send), taken back
        {1, earlier, QStringLiteral("t-1"), OutgoingState::sent, true},
        {2, earlier, QStringLiteral("t-1"), OutgoingState::unknown, true},
        {3, earlier, QStringLiteral("t-1"), OutgoingState::sending, true},
        {4, earlier, QStringLiteral("t-1"), std::nullopt, true},
        {5, earlier, QStringLiteral("t-1"), OutgoingState::failed, false},
        {6, earlier, QStringLiteral("t-2"), OutgoingState::sent, false},
        {7, april, QStringLiteral("t-1"), OutgoingState::sent, false},
        {8, elsewhere, QStringLiteral("t-1"), OutgoingState::sent, false},
    };
    for (const auto& [client, run, templateId, state, takenBack] : cases) {
        const qint64 id = message(run, client, templateId);
        if (state)
            settle(id, *state);
    }
    const qint64 rerun = runOn(flow, 3, 28);
    QList<qint64> expected;
    for (const auto& [client, run, templateId, state, takenBack] : cases) {
        message(rerun, client, QStringLiteral("t-1"));
        if (takenBack)
            expected << client;
    }
    // Of unknown outcome in one run and sent by another: the client has it.
    const qint64 another = runOn(flow, 3, 20);
    settle(message(earlier, 9, QStringLiteral("t-1")), OutgoingState::unknown);
    settle(message(another, 9, QStringLiteral("t-1")), OutgoingState::sent);
    message(rerun, 9, QStringLiteral("t-1"));
    expected << 9;
    // Only the client whose every earlier copy is of unknown outcome may, or may not, have it.
    EXPECT_EQ(runTask(outbox.clientsMaybeReached(rig.db(), rerun)), (QSet<qint64>{2}));
    QList<qint64> withdrawn;
    for (const OutgoingMessage& taken : runTask(outbox.withdrawAlreadySent(rig.db(), rerun)))
        withdrawn << taken.clientId;
    EXPECT_EQ(withdrawn, expected);
    QList<qint64> left;
    for (const OutgoingMessage& kept : runTask(outbox.listForRun(rig.db(), rerun)))
        left << kept.clientId;
    EXPECT_EQ(left, (QList<qint64>{5, 6, 7, 8}));
    EXPECT_TRUE(runTask(outbox.withdrawAlreadySent(rig.db(), rerun)).isEmpty());
}
