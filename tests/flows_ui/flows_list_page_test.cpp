/*
 * Drives the flows list page through clicks on row areas, menu actions, dialogs and snack bars,
 * and checks the result in the page's model, the store, the recorded navigations and the recorded
 * engine calls. Tests usually seed flows through the fixture, then show the page and wait for it
 * to leave its loading state. Loads and runs finish in the event loop, so their outcomes are
 * awaited with waitUntil before they are checked. A script in the fixture stands in for the
 * engine, letting a test hold a run open, queue errors during it or make it throw.
 */
#include "flows_ui_fixture.h"

#include "platform/studio_day.h"

#include "design_system/feedback/snack_bar.h"
#include "design_system/theme/theme.h"
#include "flows/domain/errors.h"
#include "flows/presentation/catchup_dialogs.h"
#include "flows/presentation/flows_list_page.h"
#include "support/run_task.h"
#include "support/wait_until.h"
#include "support/shown_dialog.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using test::FlowsUiFixture;
using test::waitUntil;

// The order of the members matters: they are destroyed in reverse, so the window, and the page it
// owns, goes before the fixture whose dependencies the page was built with.
struct ListRig {
    FlowsUiFixture fx;
    QWidget window;
    // Owned by the window as its child; null until open() or the test itself creates it.
    FlowsListPage* page = nullptr;

    // Call it once, after seeding whatever the first load should find. It returns when loading is
    // over, which may leave the page empty or with a list, so tests check which one they got. A
    // timeout is recorded as a failure but doesn't stop the caller.
    void open()
    {
        window.resize(900, 600);
        page = new FlowsListPage(fx.deps(), &window);
        page->resize(900, 600);
        window.show();
        EXPECT_TRUE(waitUntil([&] { return page->shown() != FlowsListPage::Shown::loading; }));
    }
    // In viewport coordinates, the ones click() expects. The row must exist, as an invalid index
    // yields an empty rectangle.
    QRect rowRect(int row) const { return page->view()->visualRect(page->model()->index(row)); }
    // The event goes to the viewport because that is the widget of a scroll area that receives the
    // mouse; sent to the view, the point would be measured from another origin.
    void click(const QPoint& at) { QTest::mouseClick(page->view()->viewport(), Qt::LeftButton, {}, at); }
    QStringList names() const
    {
        QStringList list;
        for (int row = 0; row < page->model()->rowCount(); ++row)
            list << page->model()->flowAt(row).nombre();
        return list;
    }
};

TEST(FlowsListPage, EmptyTableOffersTheFirstFlow)
{
    ListRig rig;
    rig.open();
    ASSERT_EQ(rig.page->shown(), FlowsListPage::Shown::empty);
    auto* create = rig.page->findChild<QPushButton*>(QStringLiteral("createFlowButton"));
    ASSERT_NE(create, nullptr);
    create->click();
    // Navigations are recorded, so the page is still there for the second button. Two equal
    // entries show that each button asked for the route.
    rig.page->findChild<QPushButton*>(QStringLiteral("newFlowButton"))->click();
    EXPECT_EQ(rig.fx.navigations(), (QStringList{"/settings/flows/new", "/settings/flows/new"}));
}

TEST(FlowsListPage, RowsFollowTheStoreAndTheirControls)
{
    ListRig rig;
    // Longer than a row is likely to show in full; the names are compared whole, so the model must
    // hand it back uncut.
    const QString longName = QStringLiteral("Devengamiento mensual de honorarios recurrentes de todos los clientes "
                                            "monotributistas y responsables inscriptos del estudio");
    const qint64 first = rig.fx.addFlow(longName, TriggerSchedule::monthlyOnDay(7));
    const qint64 second = rig.fx.addFlow(QStringLiteral("Recordatorio de pago"), TriggerSchedule::monthlyLastDay(), {}, false);
    rig.open();
    ASSERT_EQ(rig.page->shown(), FlowsListPage::Shown::list);
    EXPECT_EQ(rig.names(), (QStringList{longName, QStringLiteral("Recordatorio de pago")}));

    // The switch of the disabled row enables it in the store, and the row then shows it.
    rig.click(FlowRowDelegate::switchRect(rig.rowRect(1)).center());
    // The row count is tested first so that flowAt(1) isn't asked of a model that holds fewer rows
    // during a reload.
    ASSERT_TRUE(waitUntil([&] { return rig.page->model()->rowCount() == 2 && rig.page->model()->flowAt(1).enabled(); }));
    // Read from the store as well, since a change made in the model alone would satisfy the wait
    // above.
    EXPECT_TRUE(test::runTask(rig.fx.flows().getById(rig.fx.database(), second)).enabled());
    // The click on the switch must not also count as a tap on the row.
    EXPECT_TRUE(rig.fx.navigations().isEmpty());

    // A tap elsewhere opens the editor, the round icon of an enabled flow included (it only shows
    // the state: nothing runs); the menu's "Historial" the history.
    rig.click(rig.rowRect(0).center());
    rig.click(FlowRowDelegate::iconRect(rig.rowRect(0)).center());
    EXPECT_FALSE(rig.page->isRunning(first));
    QMenu* menu = rig.page->buildRowMenu(0, rig.page);
    menu->findChild<QAction*>(QStringLiteral("historyAction"))->trigger();
    EXPECT_EQ(rig.fx.navigations(),
              (QStringList{QStringLiteral("/settings/flows/%1").arg(first), QStringLiteral("/settings/flows/%1").arg(first),
                           QStringLiteral("/settings/flows/%1/runs").arg(first)}));
    EXPECT_TRUE(rig.fx.runOneCalls.isEmpty());
}

// The row's menu opens under its button and leftwards, as a toolbar's does, at every interface
// size and in both themes: the switch beside the button stays in view (opened at the click, the
// menu spread over it, more so at the large size). With TALLYRA_SHOTS_DIR the screen is pictured
// with the menu open.
TEST(FlowsListPage, TheRowMenuOpensUnderItsButtonClearOfTheSwitch)
{
    // Each round builds its own rig, so no page or menu laid out for another size or theme is
    // reused.
    for (const InterfaceSize size : {InterfaceSize::small, InterfaceSize::medium, InterfaceSize::large}) {
        for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
            // Names the failing round: a size of value 2 with a brightness of value 1 reads 21.
            SCOPED_TRACE(int(size) * 10 + int(brightness));
            // Applied before the page exists, so its rows are laid out at this size from the
            // start.
            buildBrivantTheme(brightness, ThemePalette::warm, size).apply(*qApp);
            ListRig rig;
            rig.fx.addFlow(QStringLiteral("Devengamiento mensual de honorarios"));
            // open() isn't used here because it fixes a 900 by 600 window; this one is narrower
            // and shorter.
            rig.window.resize(700, 400);
            rig.page = new FlowsListPage(rig.fx.deps(), &rig.window);
            rig.page->resize(700, 400);
            rig.window.show();
            // Waits for the list itself, as the rectangles below need a laid out row.
            ASSERT_TRUE(waitUntil([&] { return rig.page->shown() == FlowsListPage::Shown::list; }));
            QWidget* viewport = rig.page->view()->viewport();
            const QRect button = FlowRowDelegate::menuRect(rig.rowRect(0));
            // Mapped to the screen because the menu is a window of its own and its geometry() is
            // in screen coordinates. The button's rectangle stays in viewport coordinates for the
            // click and is mapped afterwards.
            const QRect toggle(viewport->mapToGlobal(FlowRowDelegate::switchRect(rig.rowRect(0)).topLeft()),
                               FlowRowDelegate::switchRect(rig.rowRect(0)).size());
            rig.click(button.center());
            QMenu* menu = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                menu = rig.page->findChild<QMenu*>(QStringLiteral("flowRowMenu"));
                return menu && menu->isVisible();
            }));
            const QRect shown = menu->geometry();
            // QRect's bottomRight() is the last pixel inside the rectangle. With a corner at (680,
            // 99) the menu must start at y 100 or lower, and its right edge may reach x 681, one
            // pixel of tolerance.
            const QPoint corner = viewport->mapToGlobal(button.bottomRight());
            EXPECT_FALSE(shown.intersects(toggle)) << "the menu covers the switch";
            EXPECT_GT(shown.top(), corner.y());
            EXPECT_LE(shown.right(), corner.x() + 1);
            EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("runNowAction"))->isEnabled());
            if (const QString folder = qEnvironmentVariable("TALLYRA_SHOTS_DIR"); !folder.isEmpty()) {
                // The screen itself where there is one (Xvfb); else the window with the menu over it.
                const QRect area = rig.window.frameGeometry().united(shown);
                // Gives the window and the menu time to be painted before the screen is grabbed.
                QTest::qWait(100);
                // A null pixmap on the offscreen platform leads to the composed picture below, and
                // so does a grab that returns nothing.
                QPixmap picture = QGuiApplication::platformName() == QStringLiteral("offscreen")
                    ? QPixmap()
                    : QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
                if (picture.isNull()) {
                    picture = QPixmap(area.size());
                    picture.fill(Qt::transparent);
                    QPainter painter(&picture);
                    // Turns screen positions into picture positions: with the area at (100, 50), a
                    // window at (110, 80) is drawn at (10, 30). The menu is drawn second so that
                    // it lies on top.
                    painter.drawPixmap(rig.window.geometry().topLeft() - area.topLeft(), rig.window.grab());
                    painter.drawPixmap(shown.topLeft() - area.topLeft(), menu->grab());
                }
                picture.save(
                    folder
                    + QStringLiteral("/flows-row-menu-%1-%2.png")
                          .arg(int(size))
                          .arg(brightness == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark")));
            }
            // Closed while the rig is still alive, so the next round doesn't start with a popup
            // open.
            menu->close();
        }
    }
    // The theme belongs to the application and outlives the rigs; without this, later tests in the
    // process would inherit the last round's large dark one.
    buildBrivantTheme(Brightness::light, ThemePalette::warm, InterfaceSize::medium).apply(*qApp);
}

TEST(FlowsListPage, AWriteElsewhereReloadsTheList)
{
    ListRig rig;
    rig.fx.addFlow(QStringLiteral("Primero"));
    rig.open();
    // Written through the fixture with no call on the page, so the second row can only appear if
    // the page notices the change itself.
    rig.fx.addFlow(QStringLiteral("Segundo"));
    EXPECT_TRUE(waitUntil([&] { return rig.page->model()->rowCount() == 2; }));
}

TEST(FlowsListPage, RunNowRunsOnceDatedTodayAndOpensTheRun)
{
    ListRig rig;
    const qint64 flow = rig.fx.addFlow(QStringLiteral("Devengamiento"));
    test::RunGate gate;
    // The script records the id itself, then hands back a task that stays unfinished until
    // gate.open(). That keeps the run in progress for all the checks in between.
    rig.fx.runOneScript = [&](qint64 runId) {
        rig.fx.runOneCalls << runId;
        return gate.wait();
    };
    rig.open();
    QMenu* menu = rig.page->buildRowMenu(0, rig.page);
    menu->findChild<QAction*>(QStringLiteral("runNowAction"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return rig.fx.runOneCalls.size() == 1; }));
    // While it runs the window shows the progress and still serves its events; the row's entry
    // is off and a second request starts nothing.
    auto* progress = rig.window.findChild<FlowRunProgressDialog*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->flowNameText(), QStringLiteral("Devengamiento"));
    EXPECT_EQ(progress->countText(), QStringLiteral("0 / 0"));
    // A Qt progress bar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // share.
    EXPECT_EQ(progress->bar()->maximum(), 0) << "no value before the run knows its members";
    // The engine's count of members done moves the bar.
    ASSERT_NE(rig.fx.runProgress, nullptr);
    // The empty name in this report must leave the flow's name as it was. The count is written
    // with a dot for thousands, so 1000 reads "1.000".
    rig.fx.runProgress->set(FlowEngineProgress{250, 1000, QString()});
    EXPECT_EQ(progress->countText(), QStringLiteral("250 / 1.000"));
    EXPECT_EQ(progress->flowNameText(), QStringLiteral("Devengamiento"));
    // Compared as a share, 250 / 1000 = 0.25, so the test doesn't depend on the scale the bar
    // uses.
    EXPECT_NEAR(double(progress->bar()->value()) / progress->bar()->maximum(), 0.25, 0.01);
    bool served = false;
    // A queued call runs only when the event loop gets to it, so the flag proves the loop still
    // turns during the run.
    QMetaObject::invokeMethod(&rig.window, [&] { served = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(waitUntil([&] { return served; }));
    EXPECT_TRUE(rig.page->isRunning(flow));
    EXPECT_FALSE(rig.page->buildRowMenu(0, rig.page)->findChild<QAction*>(QStringLiteral("runNowAction"))->isEnabled());
    // Goes past the disabled menu entry straight to the page; the call count checked after the
    // gate opens shows that no second run began.
    rig.page->runNow(flow);
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !rig.page->isRunning(flow); }));
    EXPECT_EQ(rig.fx.runOneCalls.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return rig.window.findChild<FlowRunProgressDialog*>() == nullptr; }));

    // The run is stored before the engine is called, and the engine receives that stored id. Today
    // comes from the fixture's clock, not from the machine's date.
    const QList<FlowRun> runs = test::runTask(rig.fx.runs().listForFlow(rig.fx.database(), flow));
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.first().id(), rig.fx.runOneCalls.first());
    EXPECT_EQ(runs.first().scheduledFor().date(), studioToday(rig.fx.clock()));
    EXPECT_EQ(runs.first().status(), FlowRunStatus::pending); // the stand-in engine wrote nothing
    EXPECT_EQ(rig.fx.navigations(), QStringList{QStringLiteral("/settings/flows/%1/runs/%2").arg(flow).arg(runs.first().id())});
}

// "Ejecutar ahora" asks whom to send to only when the flow's message of this month (and of the
// template it sends now) already reached someone; the answer goes to the run.
TEST(FlowsListPage, RunNowAsksFirstOnlyWhenTheMonthsMessageReachedSomeone)
{
    ListRig rig;
    const qint64 reached = rig.fx.addFlow(QStringLiteral("Aviso"), TriggerSchedule::monthlyOnDay(5),
                                          {test::whatsAppAction(1, QStringLiteral("t-1"))});
    const qint64 march = rig.fx.addRun(reached, QDate(2025, 3, 5), FlowRunStatus::succeeded);
    // Four separate clients, though they share a name: two sent, one unknown and one failed. These
    // are the 2 of 4, the 1 in doubt and the 1 not reached in the dialog's text.
    for (const OutgoingState state :
         {OutgoingState::sent, OutgoingState::sent, OutgoingState::unknown, OutgoingState::failed})
        rig.fx.addMessage(march, rig.fx.addClient(QStringLiteral("Cliente")), state);
    // Only failures this month, a success last month, and one of another template: nobody has it.
    const qint64 notReached = rig.fx.addFlow(QStringLiteral("Recordatorio"), TriggerSchedule::monthlyOnDay(5),
                                             {test::whatsAppAction(1, QStringLiteral("t-1"))});
    const qint64 failedRun = rig.fx.addRun(notReached, QDate(2025, 3, 5), FlowRunStatus::succeeded);
    const qint64 february = rig.fx.addRun(notReached, QDate(2025, 2, 5), FlowRunStatus::succeeded);
    const qint64 ana = rig.fx.addClient(QStringLiteral("Ana"));
    rig.fx.addMessage(failedRun, ana, OutgoingState::failed);
    rig.fx.addMessage(february, ana, OutgoingState::sent);
    // Sent this month, but with template t-viejo while the flow now sends t-1, so it doesn't count
    // as reached.
    rig.fx.addMessage(failedRun, rig.fx.addClient(QStringLiteral("Bruno")), OutgoingState::sent, std::nullopt, 1,
                      QStringLiteral("t-viejo"));
    // The return type is spelled out because a coroutine's can't be deduced from its co_return.
    rig.fx.runOneScript = [&](qint64 runId) -> QCoro::Task<void> {
        rig.fx.runOneCalls << runId;
        co_return;
    };
    rig.open();
    // Looks the dialog up afresh at each call, so it serves both to check that none is shown and
    // to wait for one.
    const auto dialog = [&] { return test::shownDialog(rig.page, QStringLiteral("rerunDialog")); };

    rig.page->runNow(notReached);
    ASSERT_TRUE(waitUntil([&] { return !rig.page->isRunning(notReached); }));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(rig.fx.runRecipients, QList<RunRecipients>{RunRecipients::everyone});

    rig.page->runNow(reached);
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    QDialog* asked = dialog();
    EXPECT_EQ(asked->findChild<QLabel*>(QStringLiteral("confirmTitle"))->text(), QStringLiteral("Ejecutar ahora"));
    const QString text = asked->findChild<QLabel*>(QStringLiteral("rerunText"))->text();
    // Only the beginning is compared; whatever the dialog says after these counts is left free.
    EXPECT_TRUE(text.startsWith(QStringLiteral("En marzo 2025 este flujo ya le envió el mensaje a 2 de 4 clientes. De 1 "
                                               "cliente no se sabe si le llegó: puede que ya lo tenga. A 1 cliente no "
                                               "le llegó.")))
        << text.toStdString();
    // The one call is that of the first flow, which ran without a question.
    EXPECT_EQ(rig.fx.runOneCalls.size(), 1) << "nothing runs before the answer";
    asked->findChild<QRadioButton*>(QStringLiteral("rerunEveryone"))->click();
    asked->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    ASSERT_TRUE(waitUntil([&] { return !rig.page->isRunning(reached); }));
    // One entry for each run: the first without asking, the second from the option chosen in the
    // dialog.
    EXPECT_EQ(rig.fx.runRecipients, (QList<RunRecipients>{RunRecipients::everyone, RunRecipients::everyone}));
    EXPECT_EQ(rig.fx.runOneCalls.size(), 2);
}

TEST(FlowsListPage, ErrorsQueuedByTheRunShowAfterItWithTheirPaymentLink)
{
    ListRig rig;
    const qint64 flow = rig.fx.addFlow(QStringLiteral("Recordatorio"));
    // Left over from an earlier catch-up run: the manual run empties the queue first.
    rig.fx.metaErrors << GenericMetaError(131026);
    rig.fx.wabaId = QStringLiteral("1234567");
    rig.fx.runOneScript = [&](qint64) -> QCoro::Task<void> {
        // Queued while the run is in progress, so these two must survive the clearing at its start
        // and appear in this order.
        rig.fx.metaErrors << GenericMetaError(131048) << GenericMetaError(131000);
        co_return;
    };
    rig.open();
    rig.page->runNow(flow);
    ASSERT_TRUE(waitUntil([&] { return !rig.page->isRunning(flow); }));
    EXPECT_TRUE(rig.fx.metaErrors.isEmpty());

    SnackBarHost* host = SnackBarHost::of(rig.page);
    ASSERT_NE(host->current(), nullptr);
    // The leftover 131026 would have come first had it stayed in the queue. The host shows one
    // message at a time, and dismissing it brings up the next.
    EXPECT_EQ(host->current()->request().message, GenericMetaError(131048).humanMessage());
    EXPECT_EQ(host->current()->request().actionLabel, QStringLiteral("Configurar pago"));
    host->dismissCurrent();
    ASSERT_NE(host->current(), nullptr);
    EXPECT_EQ(host->current()->request().message, GenericMetaError(131000).humanMessage());
    EXPECT_TRUE(host->current()->request().actionLabel.isEmpty());
    host->dismissCurrent();
    EXPECT_EQ(host->current(), nullptr);
}

TEST(FlowsListPage, AFailedStartIsShownAndTheRowCanRunAgain)
{
    ListRig rig;
    const qint64 flow = rig.fx.addFlow(QStringLiteral("Devengamiento"));
    rig.fx.runOneScript = [&](qint64) -> QCoro::Task<void> {
        throw FlowNotFoundException(flow);
        // Never reached, but it makes the lambda a coroutine: the exception is then kept in the
        // task and surfaces when that is awaited, instead of leaving the call itself.
        co_return;
    };
    rig.open();
    rig.page->runNow(flow);
    ASSERT_TRUE(waitUntil([&] { return !rig.page->isRunning(flow); }));
    EXPECT_EQ(test::takeSnackBars(rig.page),
              QStringList{QStringLiteral("No se pudo ejecutar: ")
                          + QStringLiteral("Lo que querías usar ya no existe: puede que se haya borrado en otra "
                                           "pantalla. Actualizá la pantalla y volvé a intentar.")});
    // A run that failed to start must not open a run's page.
    EXPECT_TRUE(rig.fx.navigations().isEmpty());
    EXPECT_TRUE(rig.page->buildRowMenu(0, rig.page)->findChild<QAction*>(QStringLiteral("runNowAction"))->isEnabled());
}

TEST(FlowsListPage, TestModeBannerFollowsTheMessagePort)
{
    ListRig rig;
    rig.fx.testMode = true;
    rig.open();
    EXPECT_TRUE(rig.page->bannerShown());
    rig.page->findChild<QPushButton*>(QStringLiteral("modoPruebaConfigurar"))->click();
    EXPECT_EQ(rig.fx.navigations(), QStringList{QStringLiteral("/settings/whatsapp")});
    rig.fx.testMode = false;
    // Changing the flag tells nobody; the signal makes the page read it again. The check below
    // doesn't wait, so the banner has to go within this call.
    rig.fx.testModeSignal.invalidate();
    EXPECT_FALSE(rig.page->bannerShown());
}

} // namespace
} // namespace tallyra
