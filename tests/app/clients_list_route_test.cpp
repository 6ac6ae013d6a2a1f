#include "app/providers.h"
#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "app/run_state.h"
#include "client/application/client_service.h"
#include "client/presentation/clients_list_model.h"
#include "client/presentation/clients_list_page.h"
#include "platform/in_memory_secure_store.h"
#include "platform/url_opener.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

using namespace tallyra;

namespace {

class NoUrls : public UrlOpener {
public:
    bool openUrl(const QUrl&) override { return true; }
};

Providers::Overrides overridesFor(const test::TempHome& home)
{
    Providers::Overrides overrides;
    overrides.paths = home.sharedPaths();
    overrides.urlOpener = std::make_shared<NoUrls>();
    overrides.secureStore = std::make_shared<InMemorySecureStore>();
    return overrides;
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
