/*
 * Opens the flows pages by their routes, without the main window, over real providers in a
 * temporary home, and checks what the user sees there. One test runs a stored flow from the list's
 * row menu and records the progress bar until the router moves on to the run's page. The other
 * adds and removes actions in the editor and turns account groups off and on, watching when the
 * message heading shows. The pages hold pointers to the router and the providers, so both are
 * declared before the page's widget and outlive it.
 */
#include "app_test_support.h"
#include "app/providers.h"
#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "flows/domain/flow.h"
#include "flows/domain/flow_action.h"
#include "flows/domain/repository.h"
#include "flows/flows_module.h"
#include "flows/presentation/catchup_dialogs.h"
#include "flows/presentation/flow_edit_page.h"
#include "flows/presentation/flows_list_page.h"
#include "schema/tallyra_database.h"
#include "client/application/enable_client_groups_notifier.h"
#include "settings/application/feature_switch_notifier.h"
#include "schema/tallyra_database.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"
#include "flows/flows_module_internals.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QTest>

#include <functional>
#include <memory>
#include <set>

using namespace tallyra;

namespace {

// Returns null after recording a failure when no route matches, so callers check the pointer. The
// router is moved first, so its location already agrees with the page being built. Later
// navigation changes only that location: nothing here swaps the widget, which the caller owns.
std::unique_ptr<QWidget> openRoute(Providers& providers, Router& router, const QString& location)
{
    const std::optional<RouteMatch> match = matchRoute(location);
    EXPECT_TRUE(match.has_value());
    if (!match)
        return nullptr;
    router.go(location);
    std::unique_ptr<QWidget> widget(buildRoutePage(*match, PageContext{&router, &providers}));
    widget->resize(1200, 800);
    // isVisible() is true only when every ancestor is shown too, so the visibility checks in the
    // tests depend on this.
    widget->show();
    return widget;
}

// Tells of each child widget of the watched object as it is polished, before it shows.
class ChildShown final : public QObject {
public:
    explicit ChildShown(std::function<void(QObject*)> seen) : m_seen(std::move(seen)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // ChildAdded would come too early: it can be sent while the child is still under
        // construction, when a qobject_cast to its final class fails. ChildPolished goes to the
        // direct parent only, so the watched object must be the parent of the awaited widget.
        if (event->type() == QEvent::ChildPolished)
            m_seen(static_cast<QChildEvent*>(event)->child());
        // The event is only observed, and the watched object still receives it.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QObject*)> m_seen;
};

} // namespace

// "Ejecutar ahora" in a flow's menu runs it, and the progress shown follows the members the run
// is done with, not its single run.
TEST(FlowRunsRouteTest, RunNowFromTheRowMenuRunsTheFlowAndTheBarFollowsItsMembers)
{
    test::TempHome home;
    Providers providers(test::overridesFor(home));
    // An even count, so that the half falls on a whole member: 12 of 24 is exactly 500
    // thousandths.
    constexpr int members = 24;
    for (int i = 0; i < members; ++i) {
        NewClientInput input;
        input.businessName = QStringLiteral("Cliente %1").arg(i + 1, 2, 10, QChar('0'));
        input.categoriaId = 1;
        test::runTask(providers.clients().service()->createClient(input));
    }
    FlowFields fields;
    fields.nombre = QStringLiteral("Devengamiento mensual");
    fields.createdAt = QDateTime::currentDateTimeUtc();
    fields.updatedAt = fields.createdAt;
    // Stored straight through the repository, without the editor. The id that comes back builds
    // the address of the flow's runs below.
    const qint64 flow = test::runTask(
        internals(providers.flows())
            .repository()
            ->create(providers.database(), Flow(fields),
                     {FlowAction(0, 1, FlowActionKind::accrueRecurringFees, AccrueRecurringFeesParams{})}));

    Router router;
    std::unique_ptr<QWidget> widget = openRoute(providers, router, QStringLiteral("/settings/flows"));
    ASSERT_NE(widget, nullptr);
    FlowsListPage* page = nullptr;
    // The route may give the list page itself or a frame around it, so both are tried.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page = qobject_cast<FlowsListPage*>(widget.get());
            return page || (page = widget->findChild<FlowsListPage*>()) != nullptr;
        },
        test::kPatienceMs));
    auto* view = page->findChild<QListView*>(QStringLiteral("flowsView"));
    ASSERT_NE(view, nullptr);
    // The menu below is built for row 0, which exists only once the list has loaded.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->isVisible() && view->model()->rowCount() == 1; }, test::kPatienceMs));

    // The bar is followed from the moment its dialog shows.
    std::set<int> values;
    // Guarded, because the dialog may be gone by the time the run ends.
    QPointer<FlowRunProgressDialog> progress;
    ChildShown watch([&](QObject* child) {
        // Only the first progress dialog is followed. With the dialog as the connection's context,
        // the link ends when the dialog is destroyed.
        if (auto* dialog = qobject_cast<FlowRunProgressDialog*>(child); dialog && !progress) {
            progress = dialog;
            QObject::connect(dialog->bar(), &QProgressBar::valueChanged, dialog,
                             [&](int value) { values.insert(value); });
        }
    });
    // Installed before the action is triggered, or the dialog could show unnoticed and the first
    // steps of the bar be lost.
    page->installEventFilter(&watch);
    QMenu* menu = page->buildRowMenu(0, page);
    menu->findChild<QAction*>(QStringLiteral("runNowAction"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.isNull(); }, test::kPatienceMs));
    EXPECT_EQ(router.location(), QStringLiteral("/settings/flows"));

    // Only the start of the address is compared, as the run's own id is not known here.
    const QString runs = QStringLiteral("/settings/flows/%1/runs/").arg(flow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return router.location().startsWith(runs); }, test::kPatienceMs))
        << router.location().toStdString();
    // Every member moved the bar (in thousandths): more steps than the one run, through the half,
    // ending full.
    EXPECT_GE(values.size(), std::size_t(members / 2));
    // 12 * 1000 / 24 = 500. The set keeps each value once, so the count is 0 or 1 however often
    // the bar stood there.
    EXPECT_EQ(values.count(500), 1u) << "12 of 24 members";
    // rbegin() of an empty set must not be read. The set is ordered, so its last element is the
    // highest value the bar reached.
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(*values.rbegin(), 1000);
}

// The editor asks how messages go out only for a flow that sends one, and never shows the
// question over an empty selector.
TEST(FlowRunsRouteTest, TheMessageHeadingShowsOnlyOverAShownSelectorOfAMessageFlow)
{
    test::TempHome home;
    Providers providers(test::overridesFor(home));
    FeatureSwitchNotifier& groups = providers.clients().enableClientGroups();
    // Account groups start on, so at first only the flow's actions decide whether the heading
    // shows.
    test::runTask(groups.set(true));

    Router router;
    std::unique_ptr<QWidget> widget = openRoute(providers, router, QStringLiteral("/settings/flows/new"));
    ASSERT_NE(widget, nullptr);
    auto* page = qobject_cast<FlowEditPage*>(widget.get());
    ASSERT_NE(page, nullptr);
    QLabel* heading = nullptr;
    // The heading may be built after the page itself, so it is waited for. The selector is then
    // looked up at once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (heading = page->findChild<QLabel*>(QStringLiteral("messageHeading"))) != nullptr; },
        test::kPatienceMs));
    auto* selector = page->findChild<QWidget*>(QStringLiteral("recipientModeSelector"));
    ASSERT_NE(selector, nullptr);

    EXPECT_FALSE(heading->isVisible()) << "no action yet";
    // The checks after each change do not wait, so the page must update its visibility within the
    // call.
    page->addAction(FlowActionKind::accrueRecurringFees);
    EXPECT_FALSE(heading->isVisible()) << "an accrual sends no message";
    EXPECT_FALSE(selector->isVisible());
    page->addAction(FlowActionKind::sendWhatsAppMessage);
    EXPECT_TRUE(heading->isVisible());
    EXPECT_TRUE(selector->isVisible());

    // The flow still has its message action here, so the heading hides because of the switch
    // alone, and the page must follow the switch while it is open.
    test::runTask(groups.set(false));
    EXPECT_FALSE(heading->isVisible()) << "the selector shows nothing with account groups off";
    test::runTask(groups.set(true));
    EXPECT_TRUE(heading->isVisible());

    // Index 1 is the message, the second action added. The accrual that remains sends nothing, so
    // both widgets hide even with account groups on.
    page->removeAction(1);
    EXPECT_FALSE(heading->isVisible());
    EXPECT_FALSE(selector->isVisible());
}
