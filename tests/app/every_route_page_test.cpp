/*
 * Walks the route table in one window and checks that each route opens the page class named for
 * it. locationOf() turns a pattern into a concrete address, the router opens it, and the page the
 * frame then shows is tested by the Screen predicate found under the same pattern. Separately, the
 * window is searched for placeholder pages and labels. The data the pages need, a client and the
 * account groups setting, is put in place before the walk, and all routes share the same
 * providers, router and window. Most mismatches are recorded without stopping, so one run can list
 * several.
 */
#include "app_test_support.h"
#include "app/providers.h"
#include "arca/presentation/arca_settings_page.h"
#include "audit/presentation/audit_panel.h"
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
#include "client/presentation/client_page.h"
#include "client/presentation/clients_list_page.h"
#include "categories/presentation/categorias_panel.h"
#include "documents/presentation/document_preview_page.h"
#include "documents/presentation/documents_home_page.h"
#include "flows/presentation/flow_edit_page.h"
#include "flows/presentation/flow_runs_pages.h"
#include "flows/presentation/flows_list_page.h"
#include "onboarding/presentation/support_page.h"
#include "onboarding/presentation/terms_page.h"
#include "reports/presentation/pages/aging_page.h"
#include "reports/presentation/pages/audit_trail_page.h"
#include "reports/presentation/pages/balances_pages.h"
#include "reports/presentation/pages/client_statement_page.h"
#include "reports/presentation/pages/group_report_page.h"
#include "reports/presentation/pages/monthly_report_pages.h"
#include "reports/presentation/pages/monthly_summary_page.h"
#include "reports/presentation/pages/projection_page.h"
#include "reports/presentation/pages/reports_pages.h"
#include "service_catalog/presentation/master_fee_page.h"
#include "settings/presentation/appearance_page.h"
#include "settings/presentation/backup_panel.h"
#include "settings/presentation/general_page.h"
#include "settings/presentation/studio_data_page.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"
#include "vault/presentation/vault_settings_panel.h"
#include "whatsapp/presentation/template_editor_page.h"
#include "whatsapp/presentation/templates_list_page.h"
#include "whatsapp/presentation/whatsapp_panel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>
#include <QLabel>
#include <QSet>
#include <QTest>

#include <functional>
#include <memory>

using namespace tallyra;

namespace {

// A location of the route with each path parameter given `value`.
QString locationOf(const RouteDef& route, const QString& value)
{
    // The leading slash yields an empty first segment, which join() turns back into a slash. With
    // the value "1", "/settings/flows/:id/runs/:runId" becomes "/settings/flows/1/runs/1".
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
    // Searches all depths below the window, but counts only visible pages, so a hidden one does
    // not fail the route on display.
    for (const PlaceholderPage* page : window->findChildren<PlaceholderPage*>()) {
        if (page->isVisible())
            return true;
    }
    // Catches a page that shows the placeholder's line in a label of its own without being a
    // PlaceholderPage. The text must match exactly.
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == PlaceholderPage::comingLine)
            return true;
    }
    return false;
}

// What the screen of a route is: the page itself is a `Page`, or, for a page that builds its panel
// once its data is read, it holds one.
struct Screen {
    // Used only in failure messages. The pointer is not owned, so it must refer to text that lives
    // on, as the string literals passed below do.
    const char* name;
    // Expects a page that is not null: the predicate made by holding() dereferences it at once.
    // The test asserts this before calling.
    std::function<bool(QWidget*)> shows;
};

template <typename Page>
Screen is(const char* name)
{
    // Also true for a class derived from `Page`, since dynamic_cast accepts subclasses.
    return {name, [](QWidget* page) { return dynamic_cast<Page*>(page) != nullptr; }};
}

template <typename Panel>
Screen holding(const char* name)
{
    // Looks at all descendants but not at the page itself. It stays false until the panel has been
    // built, which is why the test polls it instead of asking once.
    return {name, [](QWidget* page) { return page->findChild<Panel*>() != nullptr; }};
}

// The screen each route opens, by its pattern. Routes that share a builder (the report pages, the
// settings sections, the documents and the flow pages) each name their own.
QHash<QString, Screen> screenOfEachRoute()
{
    // Each key must equal the route's pattern to the letter, parameter names included, because the
    // lookup uses the pattern and not the filled-in address. The test walks the route table and
    // not this map, so an entry whose route has been removed goes unnoticed and has to be deleted
    // by hand. The same class may stand under two patterns, as the editors do for a new item and
    // an existing one.
    return {
        {QStringLiteral("/clients"), is<ClientsListPage>("ClientsListPage")},
        {QStringLiteral("/clients/:id"), is<ClientPage>("ClientPage")},
        {QStringLiteral("/master-fee"), is<MasterFeePage>("MasterFeePage")},
        {QStringLiteral("/reports"), is<ReportsPage>("ReportsPage")},
        {QStringLiteral("/reports/catalog"), is<ReportsCatalogPage>("ReportsCatalogPage")},
        {QStringLiteral("/reports/collections"), is<CollectionsPage>("CollectionsPage")},
        {QStringLiteral("/reports/accruals"), is<AccrualsPage>("AccrualsPage")},
        {QStringLiteral("/reports/balances"), is<BalancesPage>("BalancesPage")},
        {QStringLiteral("/reports/top-debtors"), is<TopDebtorsPage>("TopDebtorsPage")},
        {QStringLiteral("/reports/client-statement"), is<ClientStatementPage>("ClientStatementPage")},
        {QStringLiteral("/reports/monthly-summary"), is<MonthlySummaryPage>("MonthlySummaryPage")},
        {QStringLiteral("/reports/aging"), is<AgingPage>("AgingPage")},
        {QStringLiteral("/reports/audit-trail"), is<AuditTrailPage>("AuditTrailPage")},
        {QStringLiteral("/reports/projection"), is<ProjectionPage>("ProjectionPage")},
        {QStringLiteral("/reports/group-report"), is<GroupReportPage>("GroupReportPage")},
        {QStringLiteral("/documents"), is<DocumentsHomePage>("DocumentsHomePage")},
        {QStringLiteral("/documents/client/:clientId"), is<ClientDocumentsPage>("ClientDocumentsPage")},
        {QStringLiteral("/documents/preview"), is<DocumentPreviewPage>("DocumentPreviewPage")},
        {QStringLiteral("/templates"), is<TemplatesListPage>("TemplatesListPage")},
        {QStringLiteral("/templates/new"), is<TemplateEditorPage>("TemplateEditorPage")},
        {QStringLiteral("/templates/:id"), is<TemplateEditorPage>("TemplateEditorPage")},
        {QStringLiteral("/settings"), is<StudioDataPage>("StudioDataPage")},
        {QStringLiteral("/settings/whatsapp"), is<WhatsAppPanel>("WhatsAppPanel")},
        {QStringLiteral("/settings/apariencia"), is<AppearancePage>("AppearancePage")},
        {QStringLiteral("/settings/general"), is<GeneralPage>("GeneralPage")},
        {QStringLiteral("/settings/backup"), holding<BackupPanel>("BackupPanel")},
        {QStringLiteral("/settings/categorias"), is<CategoriasPanel>("CategoriasPanel")},
        {QStringLiteral("/settings/audit"), is<AuditWorkspace>("AuditWorkspace")},
        {QStringLiteral("/settings/credenciales"), is<VaultSettingsPanel>("VaultSettingsPanel")},
        {QStringLiteral("/settings/terminos"), is<TermsPage>("TermsPage")},
        {QStringLiteral("/settings/arca"), is<ArcaSettingsPage>("ArcaSettingsPage")},
        {QStringLiteral("/settings/flows"), is<FlowsListPage>("FlowsListPage")},
        {QStringLiteral("/settings/flows/new"), is<FlowEditPage>("FlowEditPage")},
        {QStringLiteral("/settings/flows/:id"), is<FlowEditPage>("FlowEditPage")},
        {QStringLiteral("/settings/flows/:id/runs"), is<FlowRunsListPage>("FlowRunsListPage")},
        {QStringLiteral("/settings/flows/:id/runs/:runId"), is<FlowRunDetailPage>("FlowRunDetailPage")},
        {QStringLiteral("/settings/soporte"), is<SupportPage>("SupportPage")},
    };
}

} // namespace

// Every route of the route table opens its own screen in the window the program builds: the
// composition root over a fresh file, the router and its frame with the shell. A route without a
// screen named below fails, so a new route says what it opens.
TEST(EveryRoutePageTest, EveryRouteOpensItsScreenAndNoneShowsThePlaceholder)
{
    // The routes whose screen a later version brings: none.
    const QSet<QString> stillPending;

    // Declared first and so destroyed last, after the providers that work in this directory.
    test::TempHome home;
    Providers providers(test::overridesFor(home));
    Router router;
    QWidget window;
    // The shell's dependencies are made by a lambda that the frame can call later, so it captures
    // plain pointers by value. They stay valid because the window, which owns the frame as its
    // child, is declared after the providers and the router and is therefore destroyed before
    // them.
    Providers* root = &providers;
    Router* routerPointer = &router;
    auto* frame = new RouterFrame(router, [root, routerPointer] { return ShellDependencies::from(*root, *routerPointer); },
                                  PageContext{&router, root}, &window);
    window.resize(1280, 800);
    frame->resize(1280, 800);
    // Children of a window that is not shown are not visible in Qt, so without this
    // showsPlaceholder() would find nothing on any route.
    window.show();

    // One client, so that the routes with an id open a real one.
    const QList<Categoria> seeded =
        test::runTask(providers.categories().categoriaProviders().categoriaService().listCategorias());
    // first() below requires a list that is not empty.
    ASSERT_FALSE(seeded.isEmpty());
    NewClientInput input;
    input.businessName = QStringLiteral("Estudio de prueba SA");
    input.categoriaId = seeded.first().id();
    const qint64 clientId = test::runTask(providers.clients().service()->createClient(input));
    // The group report leaves for "/reports" while account groups are off.
    test::runTask(providers.clients().enableClientGroups().set(true));

    const QHash<QString, Screen> screens = screenOfEachRoute();
    // Collected over the whole walk and judged once at the end, so the message names all the
    // affected addresses together.
    QStringList placeholders;
    for (const RouteDef& route : routeTable()) {
        // A pattern in the set is skipped altogether: it is not opened and needs no entry in the
        // map.
        if (stillPending.contains(route.pattern))
            continue;
        // The client's number fills every path parameter, including the ids of templates, flows
        // and runs, for which nothing is created here. What is checked is the class of page that
        // opens, not the record it shows.
        const QString location = locationOf(route, QString::number(clientId));
        router.go(location);
        QCoreApplication::processEvents();
        QWidget* page = frame->currentPage();
        // Fatal, unlike the checks that follow, because they all dereference the page.
        ASSERT_NE(page, nullptr) << location.toStdString();
        const auto screen = screens.constFind(route.pattern);
        if (screen == screens.constEnd()) {
            // Not fatal, so the remaining routes are still tried and the checks for the not-found
            // page and the placeholder still run for this one.
            ADD_FAILURE() << "no screen named for the route " << route.pattern.toStdString();
        } else {
            // Polls because a page may add its panel only after its data is read. For a predicate
            // made by is() the answer depends on the page's class alone, so waiting cannot change
            // it.
            EXPECT_TRUE(test::waitUntil([&] { return screen->shows(page); }))
                << location.toStdString() << " does not show a " << screen->name << " but a "
                << page->metaObject()->className();
        }
        EXPECT_NE(page->objectName(), QStringLiteral("notFoundPage")) << location.toStdString();
        // The cast recognises the page by its class even if it is not visible, whereas the search
        // covers the whole window, shell included, but only what is visible.
        if (qobject_cast<PlaceholderPage*>(page) || showsPlaceholder(&window))
            placeholders << location;
    }
    EXPECT_TRUE(placeholders.isEmpty()) << placeholders.join(QStringLiteral(", ")).toStdString();
}
