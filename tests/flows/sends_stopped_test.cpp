#include "flows_rig.h"

#include "app/router/route_pages.h"
#include "app/run_state.h"
#include "app/shell/startup_tasks.h"
#include "app/router/router.h"
#include "db/sqlite/sqlite_connection.h"
#include "flows/application/run_sends_stopped.h"
#include "flows/presentation/flow_runs_pages.h"
#include "flows/presentation/flows_list_page.h"
#include "shared/domain/own_user_text.h"
#include "shared/logging/fire_and_forget.h"
#include "support/page_limit.h"
#include "support/shown_dialog.h"
#include "support/snack_bar_reading.h"
#include "whatsapp/domain/variable_source.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tallyra;
using test::FlowsRig;
using test::runTask;

// A run kept whole whose sending then meets a full disk: the window says what the run kept and
// where its messages stand, opens the run, and its "Reenviar los pendientes" finishes the job once
// there is room, without a second copy to anyone.

namespace {

constexpr int kMembers = 24;

// A monthly flow accruing a fee and sending a message to each of `kMembers` clients.
qint64 monthlyFlow(FlowsRig& rig)
{
    rig.linkWhatsApp();
    rig.addTemplate(QStringLiteral("t-1"), QStringLiteral("Tu abono de {{1}}"), std::nullopt,
                    QStringLiteral("abono_mes"));
    const qint64 service = rig.addService(QStringLiteral("Abono mensual"), 1500000);
    for (int i = 1; i <= kMembers; ++i) {
        const qint64 client = rig.addClient(QStringLiteral("Cliente %1").arg(i),
                                            QStringLiteral("+54 11 4000-00%1").arg(i, 2, 10, QLatin1Char('0')));
        rig.addAssignment(client, service);
    }
    const VariableMappings month{{1, VariableSource::period(QStringLiteral("currentMonth"))}};
    return rig.addFlow(QStringLiteral("Cobranza mensual"), TriggerSchedule::monthlyOnDay(5),
                       {test::accrualAction(1), test::whatsAppAction(QStringLiteral("t-1"), month, 2)});
}

// From this job on the file cannot grow: one job on the worker, so it comes before any write
// queued after it.
QCoro::Task<void> fillTheDisk(db::Executor& database)
{
    auto fill = database.run([](db::SqliteConnection& c) {
        const qint64 used = std::get<qint64>(c.query(QStringLiteral("PRAGMA page_count")).scalar());
        c.execute(QStringLiteral("PRAGMA max_page_count = ") + QString::number(used));
    });
    co_await fill;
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

OutboxCounts countsOf(FlowsRig& rig, qint64 runId)
{
    OutboxCounts counts;
    for (const OutgoingMessage& message :
         runTask(internals(rig.flows()).outgoingMessages()->listForRun(rig.db(), runId)))
        counts.add(message.state);
    return counts;
}

QString spanishCount(qint64 n, const char* one, const char* many)
{
    return n == 1 ? QString::fromUtf8(one) : QString::fromUtf8(many).arg(n);
}

// The monthly flow over a rig whose disk fills as its second message is sent; the 5th of April has
// passed, so March's and April's runs are missed.
void disksFillOnTheSecondSendOfTwoMissedRuns(FlowsRig& rig, int& requests)
{
    monthlyFlow(rig);
    rig.server.setHandler([&rig, &requests](const test::ReceivedRequest& request) {
        if (request.path.endsWith("/messages") && ++requests == 2)
            fireAndForget(fillTheDisk(rig.db()));
        return rig.answer(request);
    });
    rig.clock->set(test::atStudioTime(QDate(2025, 4, 6), QTime(9, 0)));
}

} // namespace

TEST(SendsStoppedTest, ARunWhoseSendsMeetAFullDiskSaysWhatItKeptOpensTheRunAndFinishesThere)
{
    FlowsRig rig;
    const qint64 flow = monthlyFlow(rig);
    // The disk fills once the run has committed, while its fourth message is on its way.
    const test::DisksWithoutRoom full;
    int requests = 0;
    rig.server.setHandler([&rig, &requests](const test::ReceivedRequest& request) {
        if (request.path.endsWith("/messages") && ++requests == 4)
            fireAndForget(fillTheDisk(rig.db()));
        return rig.answer(request);
    });

    Router router;
    std::unique_ptr<QWidget> list = openRoute(router, *rig.providers, QStringLiteral("/settings/flows"));
    ASSERT_NE(list, nullptr);
    auto* page = qobject_cast<FlowsListPage*>(list.get());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->view()->isVisible() && page->model()->rowCount() == 1; },
                                test::kPatienceMs));
    QMenu* menu = page->buildRowMenu(0, page);
    menu->findChild<QAction*>(QStringLiteral("runNowAction"))->trigger();
    menu->deleteLater();

    // The run's detail opens.
    const QString runs = QStringLiteral("/settings/flows/%1/runs/").arg(flow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return router.location().startsWith(runs); }, 30000))
        << router.location().toStdString();
    const qint64 runId = router.location().section(QLatin1Char('/'), -1).toLongLong();
    ASSERT_GT(runId, 0);

    // Every accrual and every message of the run stands; the fourth's outcome was not taken.
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM ledger_entry WHERE entry_type = 'fee_accrual' AND "
                                       "source_job_run_id = ?"),
                        {runId}),
              kMembers);
    const OutboxCounts stopped = countsOf(rig, runId);
    EXPECT_GE(stopped.sent, 3);
    EXPECT_EQ(stopped.sending, 1);
    EXPECT_EQ(stopped.failed + stopped.unknown, 0);
    EXPECT_EQ(stopped.sent + stopped.sending + stopped.toSend, kMembers);
    EXPECT_EQ(rig.sends.size(), stopped.sent + 1);

    const QString folder = QDir::toNativeSeparators(rig.home.productDir());
    const QString told =
        QStringLiteral("La ejecución de «Cobranza mensual» quedó guardada: %1 honorarios devengados y %1 mensajes en "
                       "cola. ")
            .arg(kMembers)
        + spanishCount(stopped.sent, "Se envió 1", "Se enviaron %1")
        + QStringLiteral(", 1 salió sin resultado registrado (puede haber llegado) y ")
        + spanishCount(stopped.toSend, "1 queda por enviar", "%1 quedan por enviar")
        + QStringLiteral(". El envío se detuvo porque no queda espacio libre en el disco de la carpeta de datos de "
                         "Tallyra (%1). Liberá espacio en ese disco (vaciá la papelera, borrá o mové archivos que no "
                         "uses) y después usá «Reenviar los pendientes» en este detalle de la ejecución.")
              .arg(folder);
    EXPECT_EQ(test::takeSnackBars(list.get()), QStringList{told});

    // The detail offers the rest once there is room; the held outcome is written, never sent again.
    std::unique_ptr<QWidget> shown = openRoute(router, *rig.providers, router.location());
    auto* detail = qobject_cast<FlowRunDetailPage*>(shown.get());
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return detail->shown() == FlowRunDetailPage::Shown::detail; }, test::kPatienceMs));
    ASSERT_TRUE(detail->resendPendingButton()->isEnabled());
    runTask(test::liftPageLimit(rig.db()));
    QSignalSpy finished(detail, &FlowRunDetailPage::resendFinished);
    detail->resendPendingButton()->click();
    QDialog* asked = test::waitForDialog(detail, QStringLiteral("resendPendingDialog"));
    ASSERT_NE(asked, nullptr);
    asked->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 30000));

    EXPECT_EQ(countsOf(rig, runId), (OutboxCounts{0, 0, kMembers, 0, 0}));
    EXPECT_EQ(rig.sends.size(), kMembers);
    QSet<std::string> recipients;
    for (const nlohmann::json& send : rig.sends)
        recipients.insert(send["to"].get<std::string>());
    EXPECT_EQ(recipients.size(), std::size_t(kMembers)) << "nobody got the message twice";
    EXPECT_FALSE(detail->resendPendingButton()->isEnabled());
}

// The start-up's missed runs tell the same: a run of the batch whose sending stopped was kept, and
// where to finish it.
TEST(SendsStoppedTest, AMissedRunWhoseSendsStopSaysWhatItKeptAtStartUp)
{
    FlowsRig rig;
    int requests = 0;
    const test::DisksWithoutRoom full;
    disksFillOnTheSecondSendOfTwoMissedRuns(rig, requests);
    ASSERT_EQ(runTask(rig.engine().evaluateAndQueueCatchups()).size(), 2);

    std::exception_ptr failure;
    try {
        runTask(rig.engine().runPending(CatchupStrategy::runAll));
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    const QString text = ownUserText(failure);
    EXPECT_TRUE(text.startsWith(QStringLiteral("La ejecución de «Cobranza mensual» quedó guardada: %1 honorarios "
                                               "devengados y %1 mensajes en cola. Se enviaron ")
                                    .arg(kMembers)))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("y después usá «Reenviar los pendientes» en el detalle de la ejecución "
                                             "(Ajustes → Flujos → Historial).")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("no se guardó nada"))) << text.toStdString();
    // The second run stays pending for the next start.
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM flow_run WHERE status = 'pending'")), 1);
}

// Told over the window at start-up: the dialog opens with what happened to the run (kept, and where
// its messages stand), as a run started by hand tells it, not with a failure to run the flows.
TEST(SendsStoppedTest, TheStartUpDialogOfAMissedRunWhoseSendsStopOpensWithTheRunKept)
{
    FlowsRig rig;
    int requests = 0;
    const test::DisksWithoutRoom full;
    disksFillOnTheSecondSendOfTwoMissedRuns(rig, requests);

    // The shell's start-up tasks with the application's catch-up, over a window.
    QWidget shell;
    shell.resize(1000, 700);
    shell.show();
    StartupTaskPorts ports;
    ports.catchupDialogShown = &rig.providers->runFlags().catchupDialogShown;
    ports.catchup = StartupTaskPorts::from(*rig.providers).catchup;
    fireAndForget(runStartupTasks(&shell, std::move(ports)));
    QDialog* prompt = test::waitForDialog(&shell, QStringLiteral("catchupDialog"));
    ASSERT_NE(prompt, nullptr);
    prompt->findChild<QPushButton*>(QStringLiteral("runAllButton"))->click();

    QDialog* told = test::waitForDialog(&shell, QStringLiteral("feedbackDialog"), 30000);
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->findChild<QLabel*>(QStringLiteral("feedbackDialogTitle"))->text(),
              QStringLiteral("Flujos pendientes"));
    const QString text = told->findChild<QLabel*>(QStringLiteral("feedbackDialogMessage"))->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("La ejecución de «Cobranza mensual» quedó guardada: %1 honorarios "
                                               "devengados y %1 mensajes en cola. Se enviaron ")
                                    .arg(kMembers)))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("No se pudieron correr"))) << text.toStdString();
    told->findChild<QPushButton*>(QStringLiteral("feedbackDialogAccept"))->click();
}
