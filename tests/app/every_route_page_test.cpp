#include "app_test_support.h"
#include "app/providers.h"
#include "app/router/route_pages.h"
#include "app/router/route_table.h"
#include "app/router/router.h"
#include "app/router/router_frame.h"
#include "app/shell/app_shell.h"
#include "categories/application/categoria_providers.h"
#include "categories/application/categoria_service.h"
#include "categories/categories_module.h"
#include "categories/domain/categoria.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/application/enable_client_groups_notifier.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QSet>
#include <QTest>

#include <memory>

using namespace tallyra;

namespace {

// A location of the route with each path parameter given `value`.
QString locationOf(const RouteDef& route, const QString& value)
{
    QStringList segments = route.pattern.split(QLatin1Char('/'));
    for (QString& segment : segments) {
        if (segment.startsWith(QLatin1Char(':')))
            segment = value;
    }
    return segments.join(QLatin1Char('/'));
}

// Anything shown in the window that says the section is not there yet.
bool showsPlaceholder(const QWidget* window)
{
    for (const PlaceholderPage* page : window->findChildren<PlaceholderPage*>()) {
        if (page->isVisible())
            return true;
    }
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == PlaceholderPage::comingLine)
            return true;
    }
    return false;
}

} // namespace

// Every route of the route table opens its own screen in the window the program builds: the
// composition root over a fresh file, the router and its frame with the shell.
TEST(EveryRoutePageTest, EveryRouteOpensItsScreenAndNoneShowsThePlaceholder)
{
    // The routes whose screen a later version brings: none.
    const QSet<QString> stillPending;

    test::TempHome home;
    Providers providers(test::overridesFor(home));
    Router router;
    QWidget window;
    Providers* root = &providers;
    Router* routerPointer = &router;
    auto* frame = new RouterFrame(router, [root, routerPointer] { return ShellDependencies::from(*root, *routerPointer); },
                                  PageContext{&router, root}, &window);
    window.resize(1280, 800);
    frame->resize(1280, 800);
    window.show();

    // One client, so that the routes with an id open a real one.
    const QList<Categoria> seeded =
        test::runTask(providers.categories().categoriaProviders().categoriaService().listCategorias());
    ASSERT_FALSE(seeded.isEmpty());
    NewClientInput input;
    input.businessName = QStringLiteral("Estudio de prueba SA");
    input.categoriaId = seeded.first().id();
    const qint64 clientId = test::runTask(providers.clients().service()->createClient(input));
    // The group report leaves for "/reports" while account groups are off.
    test::runTask(providers.clients().enableClientGroups().set(true));

    QStringList placeholders;
    for (const RouteDef& route : routeTable()) {
        if (stillPending.contains(route.pattern))
            continue;
        const QString location = locationOf(route, QString::number(clientId));
        router.go(location);
        QCoreApplication::processEvents();
        QWidget* page = frame->currentPage();
        ASSERT_NE(page, nullptr) << location.toStdString();
        EXPECT_EQ(page->property("routePage").toString(), route.page) << location.toStdString();
        EXPECT_NE(page->objectName(), QStringLiteral("notFoundPage")) << location.toStdString();
        if (qobject_cast<PlaceholderPage*>(page) || showsPlaceholder(&window))
            placeholders << location;
    }
    EXPECT_TRUE(placeholders.isEmpty()) << placeholders.join(QStringLiteral(", ")).toStdString();
}
