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

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace tallyra;
using test::FlowsRig;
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
    for (const OutgoingMessage& message : runTask(rig.flows().outgoingMessages()->listForRun(rig.db(), runId)))
        states << codeOf(message.state);
    return states;
}

// The body parameters' texts of one recorded send.
QStringList bodyTexts(const nlohmann::json& send)
{
    QStringList texts;
    for (const auto& component : send["template"]["components"]) {
        if (component["type"] == "body") {
            for (const auto& parameter : component["parameters"])
                texts << QString::fromStdString(parameter["text"].get<std::string>());
        }
    }
    return texts;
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

// The rows of the results view, "group" or "label | subtitle".
QStringList resultLines(QTreeView* view)
{
    QStringList lines;
    QAbstractItemModel* model = view->model();
    for (int group = 0; group < model->rowCount(); ++group) {
        const QModelIndex header = model->index(group, 0);
        lines << header.data().toString();
        for (int row = 0; row < model->rowCount(header); ++row) {
            const QModelIndex item = model->index(row, 0, header);
            lines << item.data().toString() + QStringLiteral(" | ") + item.data(Qt::UserRole + 1).toString();
        }
    }
    return lines;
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
    const QString root = rig.home.root();
    child.start(QStringLiteral(TALLYRA_FLOW_SEND_KILL_CHILD),
                {root + QStringLiteral("/data"), root + QStringLiteral("/Documents"), root + QStringLiteral("/tmp"),
                 QString::number(prepared.runId), test::kFlowsAccessToken});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 20000));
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
    widget->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->shown() == FlowRunDetailPage::Shown::detail; }, 10000));
    const QStringList lines = resultLines(page->resultsView());
    EXPECT_TRUE(lines.contains(QStringLiteral("Ana Pérez | ") + unknownOutcomeMessage())) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Bruno Díaz | ") + neverSentMessage())) << lines.join('\n').toStdString();
    const QList<OutgoingMessage> messages = runTask(rig.flows().outgoingMessages()->listForRun(rig.db(), prepared.runId));
    ASSERT_EQ(messages.size(), 2);
    auto* resendAna = page->findChild<QPushButton*>(QStringLiteral("resendButton_%1").arg(messages.at(0).id));
    ASSERT_NE(resendAna, nullptr);
    EXPECT_TRUE(resendAna->isVisible());
    EXPECT_NE(page->findChild<QPushButton*>(QStringLiteral("resendButton_%1").arg(messages.at(1).id)), nullptr);
    shoot(widget.get(), QStringLiteral("run-detail-unknown"));

    // The user checked with Ana and sends it again: once.
    rig.linkWhatsApp();
    QSignalSpy resent(page, &FlowRunDetailPage::resendFinished);
    QTest::mouseClick(resendAna, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return resent.count() == 1; }, 10000));
    EXPECT_EQ(rig.sends.size(), 2);
    EXPECT_EQ(outgoingStates(rig, prepared.runId), (QStringList{"sent", "failed"}));
    EXPECT_EQ(rig.run(prepared.runId).summary(), (FlowRunSummary{2, 1, 0}));
    EXPECT_TRUE(resultLines(page->resultsView()).contains(QStringLiteral("OK (2)")));
    EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("resendButton_%1").arg(messages.at(0).id)), nullptr);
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
        texts << bodyTexts(send);
    EXPECT_EQ(texts, (QList<QStringList>{{"marzo 2025", "febrero 2025"},
                                         {"abril 2025", "marzo 2025"},
                                         {"mayo 2025", "abril 2025"},
                                         {"junio 2025", "mayo 2025"}}));
}
