#include "app_test_support.h"
#include "app/providers.h"
#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "app/router/router_frame.h"
#include "app/shell/app_shell.h"
#include "app/run_state.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/presentation/clients_list_model.h"
#include "client/presentation/client_page.h"
#include "client/presentation/clients_list_page.h"
#include "ledger/application/ledger_service.h"
#include "ledger/ledger_module.h"
#include "platform/in_memory_secure_store.h"
#include "platform/url_opener.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace tallyra;

namespace {

qint64 addClient(Providers& providers, const QString& name)
{
    NewClientInput input;
    input.businessName = name;
    input.categoriaId = 1;
    return test::runTask(providers.clients().service()->createClient(input));
}

ShellDependencies shellDeps(Router& router)
{
    ShellDependencies deps;
    deps.router = &router;
    deps.loadClients = []() -> QCoro::Task<QList<ClientIdentity>> { co_return QList<ClientIdentity>{}; };
    return deps;
}

bool waitClientLoaded(ClientPage& page)
{
    return QTest::qWaitFor([&] { return page.data().has_value(); }, 10000);
}

} // namespace

// The page of "/clients" is the real list over the composition root and follows the tables it
// shows: a write from anywhere reloads it, and a hidden list waits until it is shown again.
TEST(ClientsListRouteTest, TheClientsRouteReloadsAfterChangesToItsTables)
{
    test::TempHome home;
    Providers providers(overridesFor(home));
    Router router;
    const std::optional<RouteMatch> match = matchRoute(QStringLiteral("/clients"));
    ASSERT_TRUE(match.has_value());
    std::unique_ptr<QWidget> widget(buildRoutePage(*match, PageContext{&router, &providers}));
    auto* page = qobject_cast<ClientsListPage*>(widget.get());
    ASSERT_NE(page, nullptr);
    widget->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isLoading(); }, 30000));
    EXPECT_EQ(page->model()->rowCount(), 0);

    // Both writes are queued before either is awaited. Their notices usually land in one window of
    // the table watch and make one reload; on a busy machine the second commit can come after the
    // window closed, and then after the reload started, which reads once more. Never more than that.
    NewClientInput alfaInput;
    alfaInput.businessName = QStringLiteral("Alfa");
    alfaInput.categoriaId = 1;
    NewClientInput betaInput = alfaInput;
    betaInput.businessName = QStringLiteral("Beta");
    QCoro::Task<qint64> creatingAlfa = providers.clients().service()->createClient(alfaInput);
    QCoro::Task<qint64> creatingBeta = providers.clients().service()->createClient(betaInput);
    const qint64 alfa = test::runTask(std::move(creatingAlfa));
    const qint64 beta = test::runTask(std::move(creatingBeta));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->model()->rowCount() == 2 && !page->isLoading(); }, 30000));
    const int afterWrites = page->generation();
    EXPECT_GE(afterWrites, 1);
    EXPECT_LE(afterWrites, 2) << "two writes in a row, at most a reload each";
    EXPECT_EQ(page->model()->rows().first().client.id(), alfa);

    // A payment elsewhere changes a balance: the hidden list reloads only when shown again.
    widget->hide();
    test::runTask(providers.ledger().service()->registerPayment(150000, beta, QString(), QStringLiteral("2026-12-01")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isStale(); }, 30000));
    EXPECT_EQ(page->generation(), afterWrites) << "a hidden list does not read";
    widget->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->generation() == afterWrites + 1 && !page->isLoading(); }, 30000));

    // A shown list reloads by itself.
    addClient(providers, QStringLiteral("Gamma"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->model()->rowCount() == 3 && !page->isLoading(); }, 30000));
    EXPECT_EQ(page->generation(), afterWrites + 2);
}

// The client page reloads after a write made elsewhere (a flow, another screen).
TEST(ClientsListRouteTest, TheClientPageReloadsAfterAWriteMadeElsewhere)
{
    test::TempHome home;
    Providers providers(overridesFor(home));
    const qint64 alfa = addClient(providers, QStringLiteral("Alfa"));
    Router router;
    const std::optional<RouteMatch> match = matchRoute(QStringLiteral("/clients/%1").arg(alfa));
    ASSERT_TRUE(match.has_value());
    std::unique_ptr<QWidget> widget(buildRoutePage(*match, PageContext{&router, &providers}));
    auto* page = qobject_cast<ClientPage*>(widget.get());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitClientLoaded(*page));
    QSignalSpy loads(page, &ClientPage::loaded);

    test::runTask(providers.ledger().service()->registerPayment(150000, alfa, QString(), QStringLiteral("2026-12-01")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == 1; }, 10000));
    ASSERT_TRUE(page->data().has_value());
    EXPECT_EQ(page->data()->ledger.entries.size(), 1);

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

// After a reload of the client page (what every registered change does) the keyboard focus stays
// where it was: Ctrl+K and Escape work without a click.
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->isReady(); }, 30000));
    router.go(QStringLiteral("/clients/%1").arg(alfa));
    auto* page = qobject_cast<ClientPage*>(frame->currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitClientLoaded(*page));

    // The focus on a widget of the page; the reload hands the data to the same widgets.
    QPointer<QTabBar> inside = page->findChild<QTabBar*>(QStringLiteral("clientPageTabs"));
    ASSERT_NE(inside.data(), nullptr);
    inside->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), inside.data());
    // The page keeps its data while it reloads, so wait for the reload itself.
    QSignalSpy reloads(page, &ClientPage::loaded);
    page->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reloads.isEmpty(); }, 10000));
    QCoreApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus, inside.data());

    QTest::keyClick(focus, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->palette() != nullptr; }, 30000));
    shell->palette()->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(router.location(), QStringLiteral("/clients"));
}

namespace {

// The clients the list's selection holds, by id.
QSet<qint64> selectedClients(QTableView& table)
{
    QSet<qint64> ids;
    for (const QModelIndex& index : table.selectionModel()->selectedRows())
        ids.insert(index.data(ClientsListModel::clientIdRole).toLongLong());
    return ids;
}

qint64 currentClient(QTableView& table)
{
    return table.currentIndex().data(ClientsListModel::clientIdRole).toLongLong();
}

int rowOf(ClientsListModel& model, qint64 client)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, 0).data(ClientsListModel::clientIdRole).toLongLong() == client)
            return row;
    return -1;
}

} // namespace

// Changes of the data while the list is shown and worked on: the same table shows them in place.
// Another client's new balance, a renamed client moving to its new place and a new client leave
// the selected clients selected, the current row on its client, the keyboard on the table and,
// while no row comes or goes above, the scroll position where it was.
TEST(ClientsListRouteTest, TheShownListChangesInPlaceAndKeepsWhatTheUserDid)
{
    test::TempHome home;
    Providers providers(overridesFor(home));
    QList<qint64> ids;
    for (int i = 0; i < 80; ++i)
        ids.append(addClient(providers, QStringLiteral("Cliente %1").arg(i, 2, 10, QLatin1Char('0'))));
    Router router;
    const ShellDependencies deps = shellDeps(router);
    QWidget window;
    window.resize(1000, 700);
    auto* frame = new RouterFrame(router, [deps] { return deps; }, PageContext{&router, &providers}, &window);
    frame->resize(1000, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    router.go(QStringLiteral("/clients"));
    auto* page = qobject_cast<ClientsListPage*>(frame->currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isLoading() && page->model()->rowCount() == 80; }, 30000));
    const QPointer<QTableView> table = page->findChild<QTableView*>(QStringLiteral("clientsTable"));
    ASSERT_NE(table, nullptr);
    ClientsListModel& model = *page->model();

    QScrollBar* bar = table->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2);
    table->setFocus();
    table->setCurrentIndex(model.index(rowOf(model, ids.at(40)), 0));
    table->selectionModel()->select(model.index(rowOf(model, ids.at(41)), 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QSet<qint64> selected = selectedClients(*table);
    ASSERT_EQ(selected, (QSet<qint64>{ids.at(40), ids.at(41)}));
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    const auto settled = [&](const std::function<bool()>& shown) {
        return QTest::qWaitFor([&] { return !page->isLoading() && shown(); }, 30000);
    };
    test::runTask(providers.ledger().service()->registerPayment(150000, ids.at(5), QString(), QStringLiteral("2026-12-01")));
    ASSERT_TRUE(settled([&] {
        const int row = rowOf(model, ids.at(5));
        return row >= 0 && model.index(row, 0).data(ClientsListModel::balanceCentsRole).toLongLong() == -150000;
    })) << "the changed row shows the change";
    EXPECT_EQ(page->findChild<QTableView*>(QStringLiteral("clientsTable")), table.data());
    EXPECT_EQ(selectedClients(*table), selected);
    EXPECT_EQ(currentClient(*table), ids.at(40));
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(QApplication::focusWidget(), table.data());

    test::runTask(providers.database().execute(QStringLiteral("UPDATE clients SET business_name = ? WHERE id = ?"),
                                               {QStringLiteral("Zulema SRL"), ids.at(2)}));
    const qint64 added = addClient(providers, QStringLiteral("Cliente 41 bis"));
    ASSERT_TRUE(settled([&] { return model.rowCount() == 81 && rowOf(model, ids.at(2)) == 80; }));
    EXPECT_EQ(model.index(80, 0).data().toString(), QStringLiteral("Zulema SRL"));
    EXPECT_EQ(rowOf(model, added), rowOf(model, ids.at(41)) + 1);
    EXPECT_EQ(selectedClients(*table), selected);
    EXPECT_EQ(currentClient(*table), ids.at(40));
    EXPECT_EQ(QApplication::focusWidget(), table.data());
    EXPECT_EQ(resets.count(), 0) << "the rows were read again into a new model state";
}
