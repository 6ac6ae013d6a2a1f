/*
 * Checks the moves between the template list, the template editor and the WhatsApp settings by
 * clicking real widgets and reading where the router ends up. No frame runs here: a click only
 * changes the router's location, and the test then builds the page for that location itself. Each
 * test keeps one temporary home, one set of providers and one router for its whole run, so stored
 * rows and navigation state carry over from page to page. Pages that load from the database are
 * waited for before their contents are read.
 */
#include "app_test_support.h"
#include "app/providers.h"
#include "schema/tallyra_database.h"
#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "schema/tallyra_database.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/presentation/template_editor_page.h"
#include "whatsapp/presentation/template_tile.h"
#include "whatsapp/presentation/templates_list_page.h"
#include "whatsapp/presentation/templates_settings_panel.h"
#include "whatsapp/presentation/whatsapp_panel.h"
#include "whatsapp/whatsapp_module.h"
#include "whatsapp/whatsapp_module_internals.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace tallyra;

namespace {

// The page the router's current location builds, as the frame would build it.
std::unique_ptr<QWidget> currentPage(Router& router, Providers& providers)
{
    const std::optional<RouteMatch> match = matchRoute(router.location());
    // The ASSERT macros need a function returning void, so an unmatched location is recorded as a
    // failure here, with its text.
    EXPECT_TRUE(match.has_value()) << router.location().toStdString();
    // The caller owns the page. The context carries plain pointers to the router and the
    // providers, so both must outlive the page.
    return std::unique_ptr<QWidget>(buildRoutePage(*match, PageContext{&router, &providers}));
}

// One approved template. Its id becomes the last part of the editor's location, /templates/tpl-7,
// and its name is what the editor must show.
MessageTemplate routeTemplate()
{
    MessageTemplate::Fields f;
    f.id = QStringLiteral("tpl-7");
    f.name = QStringLiteral("aviso_vencimiento");
    f.language = QStringLiteral("es_AR");
    f.bodyText = QStringLiteral("Hola {{1}}");
    f.status = TemplateStatus::approved();
    f.createdAt = QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC);
    f.updatedAt = f.createdAt;
    return MessageTemplate(std::move(f));
}

TEST(TemplateRoutesTest, TheListOpensTheEditorAndTheEditorGoesBackToIt)
{
    test::TempHome home;
    Providers providers(overridesFor(home));
    // Stored before the list page is built, so that there is exactly one tile to wait for and
    // click.
    test::runTask(
        internals(providers.whatsApp()).templateRepository()->createTemplate(providers.database(), routeTemplate()));
    Router router;
    router.go(QStringLiteral("/templates"));
    std::unique_ptr<QWidget> list = currentPage(router, providers);
    auto* page = qobject_cast<TemplatesListPage*>(list.get());
    ASSERT_NE(page, nullptr);
    list->show();
    // The tiles arrive while the event loop runs, and front() below needs at least one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->catalogue()->tiles().size() == 1; }, test::kPatienceMs));
    QTest::mouseClick(page->catalogue()->tiles().front(), Qt::LeftButton);
    EXPECT_EQ(router.location(), QStringLiteral("/templates/tpl-7"));

    std::unique_ptr<QWidget> editorWidget = currentPage(router, providers);
    auto* editor = qobject_cast<TemplateEditorPage*>(editorWidget.get());
    ASSERT_NE(editor, nullptr);
    editorWidget->show();
    // The name field is read only once the editor has reached its editing state, when the stored
    // template is in it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return editor->shown() == TemplateEditorPage::Shown::editing; }, test::kPatienceMs));
    EXPECT_EQ(editor->findChild<QLineEdit*>(QStringLiteral("templateName"))->text(), QStringLiteral("aviso_vencimiento"));
    editor->findChild<QToolButton*>(QStringLiteral("templateEditorBack"))->click();
    EXPECT_EQ(router.location(), QStringLiteral("/templates"));

    // The first list page is still alive in its own pointer, so its button can be clicked without
    // building the page again.
    page->findChild<QPushButton*>(QStringLiteral("templatesNewButton"))->click();
    EXPECT_EQ(router.location(), QStringLiteral("/templates/new"));
    std::unique_ptr<QWidget> fresh = currentPage(router, providers);
    // "new" stands where a template id would, yet it must open an empty editor, which the title
    // tells apart from editing.
    auto* newEditor = qobject_cast<TemplateEditorPage*>(fresh.get());
    ASSERT_NE(newEditor, nullptr);
    EXPECT_EQ(newEditor->findChild<QLabel*>(QStringLiteral("templateEditorTitle"))->text(), QStringLiteral("Nuevo template"));
}

// The location is /settings/whatsapp both before and after the editor, but the first page opens on
// datos and the second on templates. The tab to return to is therefore remembered outside that
// text.
TEST(TemplateRoutesTest, TheEditorOpenedFromTheSettingsGoesBackToTheirTemplatesTab)
{
    test::TempHome home;
    Providers providers(overridesFor(home));
    Router router;
    router.go(QStringLiteral("/settings/whatsapp"));
    std::unique_ptr<QWidget> settings = currentPage(router, providers);
    auto* whatsApp = settings->findChild<WhatsAppPanel*>();
    // findChild looks only at descendants, so the cast covers the case where the page is itself
    // the panel.
    if (!whatsApp)
        whatsApp = qobject_cast<WhatsAppPanel*>(settings.get());
    ASSERT_NE(whatsApp, nullptr);
    EXPECT_EQ(whatsApp->currentTab(), WhatsAppPanel::Tab::datos);
    auto* panel = settings->findChild<TemplatesSettingsPanel*>();
    ASSERT_NE(panel, nullptr);
    // click() works on a button that is not visible, so the templates tab need not be the current
    // one.
    panel->findChild<QPushButton*>(QStringLiteral("templatesPanelNew"))->click();
    EXPECT_EQ(router.location(), QStringLiteral("/templates/new"));

    std::unique_ptr<QWidget> editorWidget = currentPage(router, providers);
    ASSERT_NE(qobject_cast<TemplateEditorPage*>(editorWidget.get()), nullptr);
    editorWidget->findChild<QToolButton*>(QStringLiteral("templateEditorBack"))->click();
    EXPECT_EQ(router.location(), QStringLiteral("/settings/whatsapp"));
    // A new page is built because the tab is chosen anew for it. The first settings page still
    // exists and is not looked at again.
    std::unique_ptr<QWidget> again = currentPage(router, providers);
    auto* reopened = again->findChild<WhatsAppPanel*>();
    if (!reopened)
        reopened = qobject_cast<WhatsAppPanel*>(again.get());
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->currentTab(), WhatsAppPanel::Tab::templates);
}

} // namespace
