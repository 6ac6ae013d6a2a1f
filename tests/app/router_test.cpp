/*
 * Checks how a location becomes a page on the screen: which page is built, which frame surrounds
 * it, which rail item is lit and whether there is a parent to go back to. The tests move with
 * Router::go(), pop() or real clicks and look at the frame directly afterwards, without waiting,
 * so the change must be complete when the call returns. The last test needs no window, as it
 * checks the plain function that maps a path to a settings section.
 */
#include "app/router/route_table.h"
#include "app/router/router.h"
#include "app/router/router_frame.h"
#include "app/router/settings_shell.h"
#include "app/shell/app_shell.h"
#include "app/shell/nav_sidebar.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace tallyra;

namespace {

// A frame with a shell that needs nothing from the composition root.
struct FrameFixture {
    // Declared before the window so that it is destroyed after it: the frame inside the window
    // refers to the router for as long as it lives.
    Router router;
    QWidget window;
    RouterFrame* frame;

    FrameFixture()
    {
        // Only the router is filled in, and the page context below stays empty. The pages of these
        // tests therefore have to be buildable without any providers.
        ShellDependencies deps;
        deps.router = &router;
        // The lambda holds its own copy of the dependencies, so it can still be called after this
        // constructor has returned.
        frame = new RouterFrame(router, [deps] { return deps; }, PageContext{}, &window);
        window.resize(1200, 800);
        frame->resize(1200, 800);
        window.show();
    }
};

// The id of the rail item drawn as selected; empty when none is.
QString highlightedRailItem(AppShell* shell)
{
    // Returns the first selected item in this order, so it would not notice a second one lit at
    // the same time. A new rail item has to be added here, or its pages will look as if none were
    // selected.
    for (const char* id : {"clients", "services", "documents", "reports", "settings"}) {
        if (shell->sidebar()->itemButton(id)->isSelected())
            return id;
    }
    return {};
}

// One row of the route table: a location and what must be seen after going there. The defaults
// describe a page directly in the shell, with no settings frame and no parent.
struct RouteCase {
    const char* location;
    const char* page; // empty: no route, the not-found page
    const char* rail = "";
    // When empty, the page must sit directly in the shell and no settings frame may exist.
    std::optional<SettingsSection> settingsSection = std::nullopt;
    bool canPop = false;
    // Only the properties listed here are compared; others on the page go unchecked.
    QVariantMap properties = {};
};

} // namespace

TEST(RouterTest, EveryLocationShowsItsPageInItsFrameWithItsRailItem)
{
    // An invalid QVariant, which is also what QObject::property() returns for a name that was
    // never set. A row with it says that the page got no value: "clientId=abc" is no number and
    // must end like a missing clientId.
    const QVariant none;
    // Some rows mark limits of the matching: "new" is not taken as a template id, forceDraft is on
    // only for the exact lower-case "true", and an extra segment after a client id matches no
    // route.
    const RouteCase cases[] = {
        {"/clients", "ClientsListPage", "clients"},
        {"/clients/42?tab=cuenta-corriente", "ClientDetailPage", "clients", std::nullopt, true,
         {{"clientId", qint64(42)}, {"tab", QStringLiteral("cuenta-corriente")}}},
        {"/clients/7", "ClientDetailPage", "clients", std::nullopt, true, {{"clientId", qint64(7)}, {"tab", none}}},
        {"/master-fee", "MasterFeePage", "services"},
        {"/reports", "ReportsPage", "reports"},
        {"/reports/aging", "AgingPage", "reports", std::nullopt, true},
        {"/reports/client-statement?clientId=abc", "ClientStatementPage", "reports", std::nullopt, true,
         {{"clientId", none}}},
        {"/reports/client-statement", "ClientStatementPage", "reports", std::nullopt, true, {{"clientId", none}}},
        {"/reports/client-statement?clientId=12", "ClientStatementPage", "reports", std::nullopt, true,
         {{"clientId", qint64(12)}}},
        {"/documents", "DocumentsHomePage", "documents"},
        {"/documents/client/5", "ClientDocumentsSection", "documents", std::nullopt, true, {{"clientId", qint64(5)}}},
        // The templates pages belong to no rail item.
        {"/templates", "TemplatesListPage", ""},
        {"/templates/new", "TemplateEditorPage", "", std::nullopt, true, {{"templateId", none}, {"forceDraft", false}}},
        {"/templates/abc?forceDraft=TRUE", "TemplateEditorPage", "", std::nullopt, true,
         {{"templateId", QStringLiteral("abc")}, {"forceDraft", false}}},
        {"/templates/abc?forceDraft=true", "TemplateEditorPage", "", std::nullopt, true,
         {{"templateId", QStringLiteral("abc")}, {"forceDraft", true}}},
        {"/settings", "SettingsPage", "settings", SettingsSection::studio, false,
         {{"section", QStringLiteral("studio")}}},
        {"/settings/backup", "SettingsPage", "settings", SettingsSection::backup, false,
         {{"section", QStringLiteral("backup")}}},
        {"/settings/flows", "SettingsPage", "settings", SettingsSection::flujos, false,
         {{"section", QStringLiteral("flujos")}}},
        {"/settings/flows/new", "FlowEditPage", "settings", SettingsSection::flujos, false, {{"flowId", none}}},
        // Sibling routes: the run page is not stacked above the flows section.
        {"/settings/flows/7/runs/3", "FlowRunDetailPage", "settings", SettingsSection::flujos, false,
         {{"runId", qint64(3)}}},
        {"/settings/arca", "ArcaSettingsPage", "settings", SettingsSection::arca},
        {"/settings/soporte", "SettingsPage", "settings", SettingsSection::support, false,
         {{"section", QStringLiteral("support")}}},
        {"/settings/nope", ""},
        {"/clients/42/extra", ""},
        {"/unknown?tab=x", ""},
    };

    FrameFixture fixture;
    // One fixture serves all rows, so each location is reached from the one before it. That also
    // shows that canPop() depends on the present location and not on the path walked: it is true
    // at "/clients/7" and false again at "/master-fee".
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.location);
        fixture.router.go(QString::fromUtf8(c.location));
        QWidget* page = fixture.frame->currentPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(fixture.router.canPop(), c.canPop);
        if (QString::fromUtf8(c.page).isEmpty()) {
            EXPECT_EQ(page->objectName(), QStringLiteral("notFoundPage"));
            EXPECT_EQ(fixture.frame->shell(), nullptr);
            // The not-found page stands outside the shell, so the checks below, which go through
            // the shell, cannot apply.
            continue;
        }
        EXPECT_EQ(page->property("routePage").toString(), QString::fromUtf8(c.page));
        ASSERT_NE(fixture.frame->shell(), nullptr);
        EXPECT_EQ(highlightedRailItem(fixture.frame->shell()), QString::fromUtf8(c.rail));
        if (c.settingsSection) {
            ASSERT_NE(fixture.frame->settingsShell(), nullptr);
            EXPECT_EQ(fixture.frame->settingsShell()->section(), *c.settingsSection);
            // In the settings the page belongs to the inner frame, so it is asked for there and
            // not from the shell.
            EXPECT_EQ(fixture.frame->settingsShell()->page(), page);
        } else {
            EXPECT_EQ(fixture.frame->settingsShell(), nullptr);
            EXPECT_EQ(fixture.frame->shell()->page(), page);
        }
        for (auto it = c.properties.cbegin(); it != c.properties.cend(); ++it)
            EXPECT_EQ(page->property(it.key().toUtf8().constData()), it.value()) << it.key().toStdString();
        // Nothing shows a blank page: a screen still to come says so under its title.
        EXPECT_FALSE(page->findChildren<QLabel*>().isEmpty());
    }
}

TEST(RouterTest, StartsOnTheClientsListAndGoesBackFromAChildPageToItsParent)
{
    FrameFixture fixture;
    EXPECT_EQ(fixture.router.location(), QStringLiteral("/clients"));
    EXPECT_EQ(fixture.frame->currentPage()->property("routePage").toString(), QStringLiteral("ClientsListPage"));
    AppShell* shell = fixture.frame->shell();

    // This page is reached from "/clients", yet pop() leads to "/reports": going back means the
    // parent route, not the location visited before.
    fixture.router.go(QStringLiteral("/reports/top-debtors"));
    fixture.router.pop();
    EXPECT_EQ(fixture.router.location(), QStringLiteral("/reports"));
    fixture.router.pop(); // nothing to leave
    EXPECT_EQ(fixture.router.location(), QStringLiteral("/reports"));

    // The shell stays while the location moves inside it, the settings frame too.
    fixture.router.go(QStringLiteral("/settings/general"));
    // Kept to compare pointers after the next move; a rebuilt frame would show the right section
    // but be a different object.
    SettingsShell* settings = fixture.frame->settingsShell();
    fixture.router.go(QStringLiteral("/settings/audit"));
    EXPECT_EQ(fixture.frame->shell(), shell);
    EXPECT_EQ(fixture.frame->settingsShell(), settings);
    EXPECT_EQ(settings->section(), SettingsSection::audit);

    // The settings navigation replaces the location.
    QTest::mouseClick(settings->findChild<QAbstractButton*>(QStringLiteral("settingsNav_general")), Qt::LeftButton);
    EXPECT_EQ(fixture.router.location(), QStringLiteral("/settings/general"));
    // Moving between sections leaves nothing to go back to, even after several of them.
    EXPECT_FALSE(fixture.router.canPop());
}

TEST(RouterTest, AnUnknownLocationShowsTheNotFoundPageOutsideTheShellWithAWayHome)
{
    FrameFixture fixture;
    fixture.router.go(QStringLiteral("/settings/nope?x=1"));
    QWidget* page = fixture.frame->currentPage();
    ASSERT_EQ(page->objectName(), QStringLiteral("notFoundPage"));
    EXPECT_EQ(fixture.frame->shell(), nullptr);
    // The whole location is shown with its query, not just the path.
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("notFoundText"))->text(),
              QStringLiteral("No pudimos encontrar la ruta:\n/settings/nope?x=1"));
    bool titled = false;
    // The title is found by its text, so any label on the page may carry it.
    for (QLabel* label : page->findChildren<QLabel*>())
        titled = titled || label->text() == QStringLiteral("Ruta no encontrada");
    EXPECT_TRUE(titled);

    auto* home = page->findChild<QPushButton*>(QStringLiteral("notFoundHome"));
    EXPECT_EQ(home->text(), QStringLiteral("Ir al inicio"));
    // The click leaves the not-found page, so neither the page nor its button is used after this
    // line.
    QTest::mouseClick(home, Qt::LeftButton);
    EXPECT_EQ(fixture.router.location(), QStringLiteral("/clients"));
    // The shell was gone on the not-found page and has to be there again for a known location.
    ASSERT_NE(fixture.frame->shell(), nullptr);

    // The arrow has no page to go back to, so it also leads home.
    fixture.router.go(QStringLiteral("/nowhere"));
    QTest::mouseClick(fixture.frame->currentPage()->findChild<QToolButton*>(QStringLiteral("notFoundBack")),
                      Qt::LeftButton);
    EXPECT_EQ(fixture.router.location(), QStringLiteral("/clients"));
}

TEST(RouterTest, SettingsSectionComesFromThePathPrefix)
{
    // Deeper paths keep the section of their prefix, so "/settings/flows/3/runs" gives flujos. An
    // unknown one falls back to studio here, although the router shows the not-found page for a
    // location such as "/settings/nope": this function does not decide whether a route exists.
    const std::pair<const char*, SettingsSection> cases[] = {
        {"/settings", SettingsSection::studio},
        {"/settings/whatsapp", SettingsSection::whatsapp},
        {"/settings/flows/3/runs", SettingsSection::flujos},
        {"/settings/terminos", SettingsSection::terminos},
        {"/settings/credenciales", SettingsSection::credenciales},
        {"/settings/other", SettingsSection::studio},
    };
    for (const auto& [path, section] : cases)
        EXPECT_EQ(settingsSectionFromPath(QString::fromUtf8(path)), section) << path;
}
