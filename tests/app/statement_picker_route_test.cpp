/*
 * Checks the client picker of the statement report on a page built from its route, over a database
 * in a temporary home. Three clients are stored first, then the page is built and shown, and the
 * test waits for its client list to load before typing. Every search is judged twice, by the
 * clients the page reports and by what its list and empty-result label show.
 */
#include "app_test_support.h"
#include "app/providers.h"
#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "reports/presentation/pages/client_statement_page.h"
#include "shared/domain/cuit.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <memory>

using namespace tallyra;

namespace {

// Category 1 is taken to exist already, as nothing here creates it. Without a CUIT the field keeps
// its default, so the empty string is never parsed.
qint64 addClient(Providers& providers, const QString& name, const QString& cuit = {})
{
    NewClientInput input;
    input.businessName = name;
    input.categoriaId = 1;
    if (!cuit.isEmpty())
        input.cuit = Cuit::parse(cuit);
    return test::runTask(providers.clients().service()->createClient(input));
}

QStringList visibleNames(const ClientStatementPage& page)
{
    QStringList names;
    for (const Client& client : page.visibleClients())
        names << client.businessName();
    // Sorting makes the comparison independent of the page's own order. It goes by character code,
    // so "GONZÁLEZ HNOS SRL" comes before "González, Ana" ("O" sorts before "o"), and the expected
    // lists must be written in that order.
    names.sort();
    return names;
}

} // namespace

// The statement page as the window opens it: the picker finds a name typed without accents or
// capitals and a CUIT typed without dashes, and says so when nothing matches.
TEST(StatementPickerRouteTest, ThePickerMatchesLikeTheClientsListAndSaysWhenNothingMatches)
{
    test::TempHome home;
    Providers providers(test::overridesFor(home));
    addClient(providers, QStringLiteral("González, Ana"), QStringLiteral("27-23456789-1"));
    addClient(providers, QStringLiteral("GONZÁLEZ HNOS SRL"));
    addClient(providers, QStringLiteral("Peña Agro"));
    Router router;
    const std::optional<RouteMatch> match = matchRoute(QStringLiteral("/reports/client-statement"));
    ASSERT_TRUE(match.has_value());
    // Declared after the router and the providers it points to, so the page is destroyed before
    // them.
    std::unique_ptr<QWidget> widget(buildRoutePage(*match, PageContext{&router, &providers}));
    auto* page = qobject_cast<ClientStatementPage*>(widget.get());
    ASSERT_NE(page, nullptr);
    widget->resize(1200, 800);
    widget->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->clientListState() == ClientStatementPage::LoadState::data; },
                                test::kPatienceMs));

    auto* search = page->findChild<QLineEdit*>(QStringLiteral("pickerSearch"));
    auto* list = page->findChild<QListView*>(QStringLiteral("pickerList"));
    auto* empty = page->findChild<QLabel*>(QStringLiteral("pickerEmpty"));
    ASSERT_NE(search, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->isVisible());

    struct Case {
        QString typed;
        QStringList expected;
    };
    const QList<Case> cases = {
        {QStringLiteral("gonzalez"), {QStringLiteral("GONZÁLEZ HNOS SRL"), QStringLiteral("González, Ana")}},
        {QStringLiteral("pena"), {QStringLiteral("Peña Agro")}},
        {QStringLiteral("27234567891"), {QStringLiteral("González, Ana")}},
        {QStringLiteral("27-23456789"), {QStringLiteral("González, Ana")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Typing adds to what the field holds: without clearing, the second case would search for
        // "gonzalezpena".
        search->clear();
        QTest::keyClicks(search, c.typed);
        EXPECT_EQ(visibleNames(*page), c.expected);
        EXPECT_EQ(list->model()->rowCount(), c.expected.size());
        EXPECT_TRUE(list->isVisible());
        EXPECT_FALSE(empty->isVisible());
    }

    search->clear();
    // One wrong last letter after "gonzale", which two names do contain, so a match on part of the
    // typed text would fail here.
    QTest::keyClicks(search, QStringLiteral("gonzalex"));
    EXPECT_TRUE(page->visibleClients().isEmpty());
    EXPECT_TRUE(empty->isVisible());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("Sin coincidencias para \"gonzalex\"."));

    search->clear();
    EXPECT_EQ(page->visibleClients().size(), 3);
    EXPECT_FALSE(empty->isVisible());
}
