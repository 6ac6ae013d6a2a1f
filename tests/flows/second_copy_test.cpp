#include "flows_rig.h"

#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "flows/application/outgoing_message_sender.h"
#include "flows/domain/outgoing_message.h"
#include "flows/presentation/catchup_dialogs.h"
#include "flows/presentation/flow_runs_pages.h"
#include "flows/presentation/flows_list_page.h"
#include "flows/presentation/run_labels.h"
#include "shared/scoped_time_zone.h"
#include "support/snack_bar_reading.h"
#include "support/shown_dialog.h"
#include "whatsapp/domain/variable_source.h"
#include "flows/flows_module_internals.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace tallyra;
using test::FlowsRig;
using test::resultLines;
using test::runTask;

// No client gets a month's message a second time unless someone chose so: a scheduled run after
// a run by hand, "Reenviar" on an older run, and "Ejecutar ahora" after a complete run.

namespace {

QString digitsOf(int i)
{
    return QStringLiteral("5411400000%1").arg(i, 2, 10, QLatin1Char('0'));
}

// A monthly WhatsApp flow (with the month's accrual when `accrues`) over `members` clients, each
// with a fee and a mobile number "+54 11 4000-00NN".
struct MonthlyFlow {
    QList<qint64> clients;
    qint64 flowId = 0;
    qint64 service = 0;
};

MonthlyFlow prepareFlow(FlowsRig& rig, int members, bool accrues, std::optional<QDateTime> createdAt = std::nullopt)
{
    rig.linkWhatsApp();
    rig.addTemplate(QStringLiteral("t-1"), QStringLiteral("Tu abono de {{1}}"), std::nullopt,
                    QStringLiteral("abono_mes"));
    MonthlyFlow made;
    made.service = rig.addService(QStringLiteral("Abono mensual"), 1500000);
    for (int i = 1; i <= members; ++i) {
        made.clients << rig.addClient(QStringLiteral("Cliente %1").arg(i), QStringLiteral("+54 11 4000-00%1").arg(i, 2, 10, QLatin1Char('0')));
        rig.addAssignment(made.clients.last(), made.service);
    }
    const VariableMappings month{{1, VariableSource::period(QStringLiteral("currentMonth"))}};
    QList<FlowAction> actions;
    if (accrues)
        actions << test::accrualAction(1);
    actions << test::whatsAppAction(QStringLiteral("t-1"), month, 2);
    made.flowId = rig.addFlow(QStringLiteral("Abono"), TriggerSchedule::monthlyOnDay(5), actions,
                              Audience(ClientsListFilter(), BalanceCondition::todos), createdAt);
    return made;
}

// How many requests each recipient got.
QMap<QString, int> requestsPerRecipient(const QList<nlohmann::json>& sends)
{
    QMap<QString, int> received;
    for (const nlohmann::json& send : sends)
        ++received[QString::fromStdString(send["to"].get<std::string>())];
    return received;
}

QStringList reasonsOf(FlowsRig& rig, qint64 runId)
{
    QStringList reasons;
    for (const FlowRunActionResult& result : rig.results(runId))
        reasons << result.reason.value_or(QStringLiteral("-"));
    return reasons;
}

std::unique_ptr<QWidget> openRoute(Router& router, Providers& providers, const QString& location)
{
    router.go(location);
    const std::optional<RouteMatch> match = matchRoute(location);
    EXPECT_TRUE(match.has_value());
    if (!match)
        return nullptr;
    std::unique_ptr<QWidget> widget(buildRoutePage(*match, PageContext{&router, &providers}));
    widget->resize(1100, 760);
    widget->show();
    return widget;
}

FlowRunDetailPage* openDetail(std::unique_ptr<QWidget>& widget, Router& router, FlowsRig& rig, qint64 flowId,
                              qint64 runId)
{
    widget = openRoute(router, *rig.providers, QStringLiteral("/settings/flows/%1/runs/%2").arg(flowId).arg(runId));
    auto* page = qobject_cast<FlowRunDetailPage*>(widget.get());
    if (!page || !QTest::qWaitFor([&] { return page->shown() == FlowRunDetailPage::Shown::detail; }, 10000))
        return nullptr;
    return page;
}


struct BeforeTheTriggerDay {
    const char* zone;
    QTime at; // on 4 June 2025, in the zone
    const char* name;
};

class ManualRunBeforeTheTriggerDay : public ::testing::TestWithParam<BeforeTheTriggerDay> {};

} // namespace

// "Ejecutar ahora" on the day before the trigger day (in the morning, or in the evening when the
// UTC day is already the trigger day), then the trigger's own run: the clients the run by hand
// reached get nothing more, the run detail lists them as skipped, and a client who joined in
// between gets the month's message and fee from the trigger's run.
TEST_P(ManualRunBeforeTheTriggerDay, TheTriggersRunSkipsWhomTheRunByHandReached)
{
    const test::ScopedTimeZone zone(GetParam().zone);
    FlowsRig rig(QDateTime(QDate(2025, 6, 4), GetParam().at, QTimeZone(QByteArray(GetParam().zone))).toUTC());
    MonthlyFlow flow = prepareFlow(rig, 2, true, QDateTime(QDate(2025, 5, 10), QTime(12, 0), Qt::UTC));
    const qint64 byHand = runTask(rig.engine().queueManualRun(flow.flowId));
    runTask(rig.engine().runOne(byHand));
    ASSERT_EQ(rig.sends.size(), 2);
    EXPECT_EQ(test::bodyTexts(rig.sends.front()), QStringList{QStringLiteral("junio 2025")});

    const qint64 joined = rig.addClient(QStringLiteral("Cliente 3"), QStringLiteral("+54 11 4000-0003"));
    rig.addAssignment(joined, flow.service);
    rig.clock->set(QDateTime(QDate(2025, 6, 5), QTime(12, 0), Qt::UTC));
    const QList<PendingFlowRun> pending = runTask(rig.engine().evaluateAndQueueCatchups());
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.front().scheduledFor, test::utcDay(2025, 6, 5));
    const QList<FlowRunSummary> summaries = runTask(rig.engine().runPending(CatchupStrategy::runAll));
    EXPECT_EQ(summaries, QList<FlowRunSummary>{(FlowRunSummary{2, 0, 4})}) << "2 already accrued, 2 already sent";

    EXPECT_EQ(requestsPerRecipient(rig.sends),
              (QMap<QString, int>{{digitsOf(1), 1}, {digitsOf(2), 1}, {digitsOf(3), 1}}));
    EXPECT_EQ(test::bodyTexts(rig.sends.last()), QStringList{QStringLiteral("junio 2025")});
    const qint64 scheduled = pending.front().runId;
    EXPECT_EQ(reasonsOf(rig, scheduled).count(QStringLiteral("already_sent")), 2);
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM ledger_entry WHERE entry_type = 'fee_accrual'")), 3);

    // The run detail names the two as skipped, with the reason.
    Router router;
    std::unique_ptr<QWidget> widget;
    FlowRunDetailPage* page = openDetail(widget, router, rig, flow.flowId, scheduled);
    ASSERT_NE(page, nullptr);
    const QStringList lines = resultLines(page->resultsView());
    EXPECT_TRUE(lines.contains(QStringLiteral("Salteados (4)"))) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.filter(skipReasonLabel(QStringLiteral("already_sent"))).size(), 2)
        << lines.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(FlowEngineTest, ManualRunBeforeTheTriggerDay,
                         ::testing::Values(BeforeTheTriggerDay{"UTC", QTime(10, 0), "Morning"},
                                           BeforeTheTriggerDay{"America/Argentina/Buenos_Aires", QTime(21, 30),
                                                               "EveningInBuenosAires"}),
                         [](const ::testing::TestParamInfo<BeforeTheTriggerDay>& info) {
                             return std::string(info.param.name);
                         });

// On an older run, a failed message whose client a later run of the month already reached is not
// sent again: its row says so and offers no "Reenviar" (the outbox refuses it too), and "Reenviar
// los pendientes" leaves it out and says how many it left out. A client that no run reached is
// sent to as before; once nothing is left that would go, "Reenviar los pendientes" is not offered.
TEST(SecondCopyTest, ResendLeavesOutTheClientsAnotherRunOfTheMonthReached)
{
    FlowsRig rig;
    const MonthlyFlow flow = prepareFlow(rig, 4, false);
    for (int i = 2; i <= 4; ++i)
        rig.failingRecipients.insert(digitsOf(i).toUtf8(), R"({"error":{"code":131026,"message":"undeliverable"}})");
    const qint64 first = runTask(rig.engine().queueManualRun(flow.flowId));
    runTask(rig.engine().runOne(first));
    // A re-run "only to those without it" reaches clients 2 and 3; client 4 still fails.
    rig.failingRecipients.remove(digitsOf(2).toUtf8());
    rig.failingRecipients.remove(digitsOf(3).toUtf8());
    const qint64 rerun = runTask(rig.engine().queueManualRun(flow.flowId));
    runTask(rig.engine().runOne(rerun, nullptr, RunRecipients::notYetSent));
    ASSERT_EQ(rig.sends.size(), 7);

    const QList<OutgoingMessage> older =
        runTask(internals(rig.flows()).outgoingMessages()->listForRun(rig.db(), first));
    ASSERT_EQ(older.size(), 4);
    EXPECT_EQ(runTask(internals(rig.flows()).outgoingMessages()->reachedByOtherRuns(rig.db(), first)),
              (QSet<qint64>{older.at(1).id, older.at(2).id}));
    EXPECT_THROW(runTask(rig.flows().outbox()->resend(older.at(1).id)), OutgoingMessageAlreadyReached);
    EXPECT_EQ(rig.sends.size(), 7) << "nothing went out";
    EXPECT_EQ(runTask(internals(rig.flows()).outgoingMessages()->getById(rig.db(), older.at(1).id)).state,
              OutgoingState::failed);

    // Through the window: the two rows say another run reached them and offer nothing; a click
    // where "Reenviar" would be sends nothing.
    Router router;
    std::unique_ptr<QWidget> widget;
    FlowRunDetailPage* page = openDetail(widget, router, rig, flow.flowId, first);
    ASSERT_NE(page, nullptr);
    QSignalSpy finished(page, &FlowRunDetailPage::resendFinished);
    EXPECT_TRUE(page->resendButtonRect(older.at(1).id).isEmpty());
    EXPECT_TRUE(page->resendButtonRect(older.at(2).id).isEmpty());
    EXPECT_FALSE(page->resendButtonRect(older.at(3).id).isEmpty());
    const QStringList lines = resultLines(page->resultsView());
    for (int client : {2, 3}) {
        const QStringList row = lines.filter(QStringLiteral("Cliente %1 |").arg(client));
        ASSERT_EQ(row.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        // The reason first, then what happened to this copy.
        EXPECT_TRUE(row.front().contains(QStringLiteral("| Otra ejecución de este flujo ya le envió el mensaje de "
                                                        "marzo 2025; este no se reenvía. El destinatario no puede "
                                                        "recibir mensajes")))
            << row.front().toStdString();
        EXPECT_FALSE(row.front().contains(QStringLiteral("reenviarlo"))) << row.front().toStdString();
    }
    // Client 3's row is just above client 4's: where its button would be, a click starts nothing.
    const QRect fourth = page->resendButtonRect(older.at(3).id);
    const QRect rowOfFour = page->resultsView()->visualRect(page->resultsView()->indexAt(fourth.center()));
    QTest::mouseClick(page->resultsView()->viewport(), Qt::LeftButton, {},
                      fourth.center() - QPoint(0, rowOfFour.height()));
    EXPECT_FALSE(page->isRunning());
    EXPECT_EQ(rig.sends.size(), 7);

    // "Reenviar los pendientes": one message goes (client 4's), the question says two are left out.
    rig.failingRecipients.clear();
    page->resendPendingButton()->click();
    QDialog* asked = test::waitForDialog(page, QStringLiteral("resendPendingDialog"));
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->findChild<QLabel*>(QStringLiteral("confirmText"))->text(),
              QStringLiteral("Se reenvía 1 mensaje que no le llegó a su cliente (falló o nunca salió). 2 clientes no se "
                             "incluyen: ya recibieron el mensaje de marzo 2025 en otra ejecución de este flujo."));
    asked->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    ASSERT_EQ(rig.sends.size(), 8);
    EXPECT_EQ(QString::fromStdString(rig.sends.last()["to"].get<std::string>()), digitsOf(4));
    QStringList states;
    for (const OutgoingMessage& message :
         runTask(internals(rig.flows()).outgoingMessages()->listForRun(rig.db(), first)))
        states << codeOf(message.state);
    EXPECT_EQ(states, (QStringList{"sent", "failed", "failed", "sent"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->resendButtonRect(older.at(3).id).isEmpty(); }, 10000));
    EXPECT_FALSE(page->resendPendingButton()->isEnabled()) << "what is left would not go";
}

// After a complete run of the month, "Ejecutar ahora" (the row's menu) asks whom to send to with
// the month's numbers before anything runs; the row's round icon only shows the flow's state and
// opens the editor like the rest of the row. The first run of the month asks nothing.
TEST(SecondCopyTest, RunNowAfterACompleteRunAsksFirstAndTheRowIconStartsNothing)
{
    FlowsRig rig;
    const MonthlyFlow flow = prepareFlow(rig, 3, true);
    Router router;
    std::unique_ptr<QWidget> widget = openRoute(router, *rig.providers, QStringLiteral("/settings/flows"));
    ASSERT_NE(widget, nullptr);
    FlowsListPage* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            list = qobject_cast<FlowsListPage*>(widget.get());
            return list || (list = widget->findChild<FlowsListPage*>()) != nullptr;
        },
        10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->view()->isVisible() && list->model()->rowCount() == 1; }, 10000));
    const auto runCount = [&] { return rig.count(QStringLiteral("SELECT COUNT(*) FROM flow_run")); };
    const auto runNow = [&] {
        QMenu* menu = list->buildRowMenu(0, list);
        menu->findChild<QAction*>(QStringLiteral("runNowAction"))->trigger();
        menu->deleteLater();
    };
    const QString runs = QStringLiteral("/settings/flows/%1/runs/").arg(flow.flowId);

    runNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return router.location().startsWith(runs); }, 20000))
        << router.location().toStdString();
    EXPECT_TRUE(list->findChildren<QDialog*>(QStringLiteral("rerunDialog")).isEmpty()) << "nobody had it yet";
    ASSERT_EQ(rig.sends.size(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isRunning(flow.flowId); }, 10000));

    // The round icon opens the editor, as a tap anywhere on the row does; no run starts (a start
    // marks the row running at once).
    QListView* view = list->view();
    const QRect row = view->visualRect(list->model()->index(0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, FlowRowDelegate::iconRect(row).center());
    EXPECT_EQ(router.location(), QStringLiteral("/settings/flows/%1").arg(flow.flowId));
    EXPECT_FALSE(list->isRunning(flow.flowId));

    // "Ejecutar ahora" asks with the month's numbers; called off, nothing runs.
    runNow();
    QDialog* asked = test::waitForDialog(list, QStringLiteral("rerunDialog"));
    ASSERT_NE(asked, nullptr);
    const QString text = asked->findChild<QLabel*>(QStringLiteral("rerunText"))->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("En marzo 2025 este flujo ya le envió el mensaje a 3 de 3 clientes.")))
        << text.toStdString();
    EXPECT_EQ(asked->findChild<QRadioButton*>(QStringLiteral("rerunOnlyMissing"))->text(),
              QStringLiteral("Solo a quienes todavía no lo recibieron en marzo 2025"));
    EXPECT_TRUE(asked->findChild<QRadioButton*>(QStringLiteral("rerunOnlyMissing"))->isChecked());
    EXPECT_TRUE(asked->findChild<QRadioButton*>(QStringLiteral("rerunEveryone"))->text().startsWith(
        QStringLiteral("A todos otra vez")));
    asked->findChild<QPushButton*>(QStringLiteral("confirmCancel"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isRunning(flow.flowId); }, 10000));
    EXPECT_EQ(runCount(), 1);

    // Answered "only to those without it": a run that sends nobody a second copy.
    const QString before = router.location();
    runNow();
    asked = test::waitForDialog(list, QStringLiteral("rerunDialog"));
    ASSERT_NE(asked, nullptr);
    asked->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return router.location() != before && router.location().startsWith(runs); },
                                20000));
    EXPECT_EQ(runCount(), 2);
    EXPECT_EQ(rig.sends.size(), 3);
    const qint64 second = router.location().section(QLatin1Char('/'), -1).toLongLong();
    EXPECT_EQ(rig.run(second).summary(), (FlowRunSummary{0, 0, 6})) << "3 already accrued, 3 already sent";
}

// What "already has the month's message" means for the count before a run by hand and for a
// message sent again: the same flow, template and month; sent, being sent or of unknown outcome
// (a message still to send counts for the count only); never a failed one.
TEST(SecondCopyTest, WhatCountsAsReachedForTheMonth)
{
    FlowsRig rig;
    OutgoingMessageStore& outbox = *internals(rig.flows()).outgoingMessages();
    const qint64 flow = rig.addFlow(QStringLiteral("Aviso"), TriggerSchedule::monthlyOnDay(5), {});
    const qint64 otherFlow = rig.addFlow(QStringLiteral("Otro"), TriggerSchedule::monthlyOnDay(5), {});
    const auto runOn = [&](qint64 flowId, int month, int day) { return rig.runOn(flowId, month, day); };
    const auto message = [&](qint64 runId, qint64 clientId, const QString& templateId,
                             std::optional<OutgoingState> state) {
        const qint64 id = rig.queueMessage(runId, clientId, templateId);
        if (state)
            runTask(outbox.finish(rig.db(), id, *state, std::nullopt, std::nullopt, std::nullopt, rig.clock->nowUtc()));
        return id;
    };
    const qint64 march = runOn(flow, 3, 5);
    const qint64 marchAgain = runOn(flow, 3, 20);
    const qint64 april = runOn(flow, 4, 5);
    const qint64 elsewhere = runOn(otherFlow, 3, 5);
    // The older run failed for clients 1..8; what the other runs did for them decides.
    struct Case {
        qint64 client;
        qint64 run;
        QString templateId;
        std::optional<OutgoingState> state; // none: still to send
        bool reached;                       // for a message sent again
    };
    const QList<Case> cases = {
        {1, marchAgain, QStringLiteral("t-1"), OutgoingState::sent, true},
        {2, marchAgain, QStringLiteral("t-1"), OutgoingState::unknown, true},
        {3, marchAgain, QStringLiteral("t-1"), OutgoingState::sending, true},
        {4, marchAgain, QStringLiteral("t-1"), std::nullopt, false},
        {5, marchAgain, QStringLiteral("t-1"), OutgoingState::failed, false},
        {6, marchAgain, QStringLiteral("t-2"), OutgoingState::sent, false},
        {7, april, QStringLiteral("t-1"), OutgoingState::sent, false},
        {8, elsewhere, QStringLiteral("t-1"), OutgoingState::sent, false},
    };
    QSet<qint64> expected;
    for (const Case& c : cases) {
        const qint64 id = message(march, c.client, QStringLiteral("t-1"), OutgoingState::failed);
        message(c.run, c.client, c.templateId, c.state);
        if (c.reached)
            expected.insert(id);
    }
    EXPECT_EQ(runTask(outbox.reachedByOtherRuns(rig.db(), march)), expected);
    for (const Case& c : cases) {
        const qint64 id = runTask(outbox.listForRun(rig.db(), march)).at(int(c.client - 1)).id;
        EXPECT_EQ(runTask(outbox.isReachedByOtherRun(rig.db(), march, id)), c.reached) << c.client;
    }

    // The month's count of the flow: each client once, at the furthest state of its messages.
    OutboxCounts marchT1;
    marchT1.sent = 1;    // client 1
    marchT1.unknown = 1; // 2
    marchT1.sending = 1; // 3
    marchT1.toSend = 1;  // 4
    marchT1.failed = 4;  // 5, and 6, 7, 8 whose only March message of t-1 failed
    EXPECT_EQ(runTask(outbox.monthCounts(rig.db(), flow, QDate(2025, 3, 31), {QStringLiteral("t-1")})), marchT1);
    OutboxCounts marchT2;
    marchT2.sent = 1;
    EXPECT_EQ(runTask(outbox.monthCounts(rig.db(), flow, QDate(2025, 3, 1), {QStringLiteral("t-2")})), marchT2);
    OutboxCounts both = marchT1;
    both.sent += 1; // client 6 counts once per template
    EXPECT_EQ(runTask(outbox.monthCounts(rig.db(), flow, QDate(2025, 3, 1),
                                         {QStringLiteral("t-1"), QStringLiteral("t-2")})),
              both);
    OutboxCounts aprilT1;
    aprilT1.sent = 1;
    EXPECT_EQ(runTask(outbox.monthCounts(rig.db(), flow, QDate(2025, 4, 30), {QStringLiteral("t-1")})), aprilT1);
    EXPECT_EQ(runTask(outbox.monthCounts(rig.db(), flow, QDate(2025, 3, 5), {})), OutboxCounts{});
}
