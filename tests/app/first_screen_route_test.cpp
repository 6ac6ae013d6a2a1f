// The window as the program opens it builds the clients list and nothing of the screens the rail
// leads to: each is built when the user first goes there, and works then.
#include "routed_window.h"
#include "app/router/router.h"
#include "app/router/settings_shell.h"
#include "app/shell/app_shell.h"
#include "app/shell/nav_sidebar.h"
#include "client/presentation/clients_list_page.h"
#include "reports/presentation/pages/reports_pages.h"
#include "settings/presentation/backup_panel.h"
#include "support/wait_until.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

using namespace tallyra;
using test::waitUntil;

namespace {

template <typename Page>
bool shownChild(const QWidget& window)
{
    const Page* page = window.findChild<Page*>();
    return page && page->isVisible();
}

} // namespace

TEST(FirstScreenRouteTest, OnlyTheClientsListIsBuiltAtStartAndTheRailBuildsTheRestWhenChosen)
{
    test::RoutedWindow routed;
    QWidget& window = routed.window;
    ASSERT_TRUE(waitUntil([&] { return window.findChild<ClientsListPage*>() != nullptr; }));
    auto* shell = window.findChild<AppShell*>();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(window.findChildren<ReportsPage*>().size(), 0);
    EXPECT_EQ(window.findChildren<SettingsShell*>().size(), 0);
    EXPECT_EQ(window.findChildren<BackupPanel*>().size(), 0);

    // The rail's "Reportes" builds the reports page in place of the list.
    ASSERT_TRUE(waitUntil([&] { return shell->isReady(); }));
    QAbstractButton* reports = shell->sidebar()->itemButton(QStringLiteral("reports"));
    ASSERT_NE(reports, nullptr);
    reports->click();
    // Built, then shown once the frame has switched to it.
    ASSERT_TRUE(waitUntil([&] { return shownChild<ReportsPage>(window); }));
    EXPECT_EQ(shell->page(), window.findChild<ReportsPage*>());
    EXPECT_EQ(routed.router.location(), QStringLiteral("/reports"));

    // A settings page, built only now, inside the settings frame.
    routed.router.go(QStringLiteral("/settings/backup"));
    ASSERT_TRUE(waitUntil([&] { return shownChild<BackupPanel>(window); }));
    EXPECT_NE(window.findChild<SettingsShell*>(), nullptr);
}
