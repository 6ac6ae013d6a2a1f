#include "app_test_support.h"
#include "app/providers.h"
#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "app/router/router_frame.h"
#include "app/shell/app_shell.h"
#include "app/run_state.h"
#include "client/application/client_service.h"
#include "client/presentation/clients_list_model.h"
#include "client/presentation/client_page.h"
#include "client/presentation/clients_list_page.h"
#include "platform/in_memory_secure_store.h"
#include "platform/url_opener.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <memory>

using namespace tallyra;

namespace {

qint64 addClient(Providers& providers, const QString& name)
{
    NewClientInput input;
    input.businessName = name;
    input.categoriaId = 1;
    return test::runTask(providers.clientService()->createClient(input));
}

ShellDependencies shellDeps(Router& router)
{
    ShellDependencies deps;
    deps.router = &router;
    deps.loadClients = []() -> QCoro::Task<QList<Client>> { co_return QList<Client>{}; };
    return deps;
}

bool waitClientLoaded(ClientPage& page)
{
    return QTest::qWaitFor([&] { return page.data().has_value(); }, 10000);
}

} // namespace

// The page of "/clients" is the real list over the composition root, and every raise of the
// clients-list refresh counter (what other screens do after changing a client) reloads it.
TEST(ClientsListRouteTest, TheClientsRouteReloadsWhenTheRefreshCounterMoves)
{
    test::TempHome home;
    Providers providers(overridesFor(home));
    Router router;
    const std::optional<RouteMatch> match = matchRoute(QStringLiteral("/clients"));
    ASSERT_TRUE(match.has_value());
    std::unique_ptr<QWidget> widget(buildRoutePage(*match, PageContext{&router, &providers}));
    auto* page = qobject_cast<ClientsListPage*>(widget.get());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isLoading(); }, 10000));
    EXPECT_EQ(page->model()->rowCount(), 0);

    NewClientInput input;
    input.businessName = QStringLiteral("Alfa");
    input.categoriaId = 1;
    const qint64 id = test::runTask(providers.clientService()->createClient(input));
    providers.clientsListRefresh().increment();
    EXPECT_EQ(page->generation(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isLoading(); }, 10000));
    ASSERT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->model()->rows().first().client.id(), id);
    widget.reset();
    providers.clientsListRefresh().increment(); // no page any more: nothing happens
}

// A new address for the client page already shown moves its tab, or loads the other client
// keeping the tab; the page is not built again.
TEST(ClientsListRouteTest, TheClientPageShownFollowsTheAddressWithoutBeingRebuilt)
{
    test::TempHome home;
    Providers providers(overridesFor(home));
    const qint64 alfa = addClient(providers, QStringLiteral("Alfa"));
    const qint64 beta = addClient(providers, QStringLiteral("Beta"));
    Router router;
    const ShellDependencies deps = shellDeps(router);
    RouterFrame frame(router, [deps] { return deps; }, PageContext{&router, &providers});
    router.go(QStringLiteral("/clients/%1?tab=servicios").arg(alfa));
    QPointer<ClientPage> page = qobject_cast<ClientPage*>(frame.currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitClientLoaded(*page));
    int loads = 0;
    QObject::connect(page, &ClientPage::loaded, [&loads] { ++loads; });
    auto tabBar = [&] { return page->findChild<QTabBar*>(QStringLiteral("clientPageTabs")); };

    struct Step {
        QString location;
        qint64 client;
        int tab;
        int loads;
    };
    const Step steps[] = {
        {QStringLiteral("/clients/%1?tab=cuenta-corriente").arg(alfa), alfa, ClientPage::cuentaCorriente, 0},
        // Another client with the same tab value: loaded, on the same tab.
        {QStringLiteral("/clients/%1?tab=cuenta-corriente").arg(beta), beta, ClientPage::cuentaCorriente, 1},
        // The tab value removed: back to Datos, nothing read.
        {QStringLiteral("/clients/%1").arg(beta), beta, ClientPage::datos, 1},
        {QStringLiteral("/clients/%1?tab=documentos").arg(beta), beta, ClientPage::documentos, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.location.toStdString());
        router.go(step.location);
        ASSERT_EQ(frame.currentPage(), page.data());
        ASSERT_TRUE(QTest::qWaitFor([&] { return loads == step.loads && page->data().has_value(); }, 10000));
        EXPECT_EQ(page->clientId(), step.client);
        EXPECT_EQ(page->data()->client.id(), step.client);
        EXPECT_EQ(page->currentTab(), step.tab);
        EXPECT_EQ(tabBar()->currentIndex(), step.tab);
        EXPECT_EQ(page->property("clientId").toLongLong(), step.client);
    }

    // A tab chosen on the bar stays when the address names only another client.
    router.go(QStringLiteral("/clients/%1").arg(beta));
    tabBar()->setCurrentIndex(ClientPage::servicios);
    router.go(QStringLiteral("/clients/%1").arg(alfa));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads == 2 && page->data().has_value(); }, 10000));
    EXPECT_EQ(page->data()->client.id(), alfa);
    EXPECT_EQ(page->currentTab(), ClientPage::servicios);

    router.go(QStringLiteral("/clients"));
    EXPECT_NE(qobject_cast<ClientsListPage*>(frame.currentPage()), nullptr);
}

// After a reload of the client page (what every registered change does) the keyboard focus is
// back on the page: Ctrl+K and Escape work without a click.
TEST(ClientsListRouteTest, AReloadedClientPageKeepsTheKeyboardWorking)
{
    test::TempHome home;
    Providers providers(overridesFor(home));
    const qint64 alfa = addClient(providers, QStringLiteral("Alfa"));
    Router router;
    const ShellDependencies deps = shellDeps(router);
    QWidget window;
    window.resize(1000, 700);
    auto* frame = new RouterFrame(router, [deps] { return deps; }, PageContext{&router, &providers}, &window);
    frame->resize(1000, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    AppShell* shell = frame->shell();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->isReady(); }, 5000));
    router.go(QStringLiteral("/clients/%1").arg(alfa));
    auto* page = qobject_cast<ClientPage*>(frame->currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitClientLoaded(*page));

    // The focus on a widget of the tab that the reload replaces.
    auto* inside = page->findChild<QTabBar*>(QStringLiteral("clientPageTabs"));
    ASSERT_NE(inside, nullptr);
    inside->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), inside);
    page->refresh();
    ASSERT_TRUE(waitClientLoaded(*page));
    QCoreApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(page->isAncestorOf(focus));
    EXPECT_NE(focus, inside);

    QTest::keyClick(focus, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->palette() != nullptr; }, 2000));
    shell->palette()->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(router.location(), QStringLiteral("/clients"));
}
