/*
 * Drives the two template screens, the list page and the settings panel, as a user would: it puts
 * rows, opens the screen in a window, presses buttons, and reads tiles, dialogs and snack bars.
 * Both rigs share the catalogue helpers and hand the screen its dependencies, with navigation
 * replaced by a list of opened locations. Loading, syncing and deleting finish on the event loop,
 * so a test waits for the matching settle step before it looks at the result. Rows and settings
 * are changed before open(), and cached credentials are invalidated after a settings change. The
 * last test checks the sync error texts without a screen.
 */
#include "template_test_support.h"

#include "design_system/components/empty_state.h"
#include "design_system/components/pill.h"
#include "design_system/feedback/snack_bar.h"
#include "support/wait_until.h"
#include "support/shown_dialog.h"
#include "whatsapp/application/template_deletion_service.h"
#include "whatsapp/domain/meta_api_errors.h"
#include "whatsapp/infrastructure/whatsapp_cloud_api_client.h"
#include "whatsapp/presentation/template_tile.h"
#include "whatsapp/presentation/templates_list_page.h"
#include "whatsapp/presentation/templates_settings_panel.h"
#include "whatsapp/whatsapp_module_internals.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;

namespace {

MessageTemplate::Fields screenTemplate(const QString& id, const QString& name, TemplateStatus status,
                                       std::optional<QString> metaId = std::nullopt)
{
    MessageTemplate::Fields f = test::templateFields(id, name, std::move(status));
    f.metaId = std::move(metaId);
    // Keeps the separate reason field in step with the one inside the status. It reads f.status
    // because the status parameter has been moved from.
    if (f.status.isRejected())
        f.rejectionReason = f.status.reason();
    return f;
}

// One of the two catalogue screens over the linked messaging area and the provider's fake.
struct CatalogueScreenRig : test::TemplatesRig {
    // Parent of the screen under test. The helpers search from here, so they work for both
    // screens.
    QWidget window;
    // Locations the screen asked to open, in order. Nothing is really opened, so a test can
    // compare the whole path of clicks.
    QStringList opened;

    CatalogueScreenRig() { window.resize(1000, 700); }

    // Hands over a way to get the credentials, not the credentials themselves, so an invalidate()
    // before the next load takes effect. The pointer belongs to the module, which has to outlive
    // the screen.
    std::function<QCoro::Task<WhatsAppCredentials>()> credentialsLoader()
    {
        CachedFuture<WhatsAppCredentials>* credentials = &module->credentials();
        return [credentials] { return credentials->get(); };
    }
    // The callback writes into this rig, so the rig has to outlive the screen that holds it.
    std::function<void(const QString&)> opener()
    {
        return [this](const QString& location) { opened.append(location); };
    }
    // The window must be shown as well: a child widget reports isVisible() only when its parents
    // are visible, and several tests check that.
    void showIn(QWidget* screen)
    {
        screen->resize(window.size());
        window.show();
        screen->show();
    }
    // Null until a screen has been opened.
    TemplateCatalogueView* view() const { return window.findChild<TemplateCatalogueView*>(); }
    // Waits for any state other than loading. A failed or empty list counts as settled too, so the
    // test still has to check which one it got.
    bool settleList()
    {
        return test::waitUntil([&] { return view() && view()->shown() != TemplateCatalogueView::Shown::loading; });
    }
    QList<TemplateTile*> tiles() const { return view()->tiles(); }
    // Returns the first tile with this template name, or null when there is none, which tests use
    // to show that a row is left out. Needs an opened screen.
    TemplateTile* tile(const QString& name) const
    {
        for (TemplateTile* tile : tiles()) {
            if (tile->messageTemplate().name() == name)
                return tile;
        }
        return nullptr;
    }
    // The marker tells a label that is not there from one that is there with empty text; the
    // rejection tests rely on the difference.
    static QString textOf(QWidget* tile, const char* name)
    {
        auto* label = tile->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Empty when no snack bar is on show, so a test can also compare with an empty string to prove
    // silence.
    QString snack() const
    {
        auto* host = window.findChild<SnackBarHost*>();
        return host && host->current() ? host->current()->request().message : QString();
    }
    // Points into the snack bar on show, so read it at once and do not keep it. Null when there is
    // none.
    const SnackBarRequest* snackRequest() const
    {
        auto* host = window.findChild<SnackBarHost*>();
        return host && host->current() ? &host->current()->request() : nullptr;
    }
    // Null as long as no dialog of this name is on show, so it can be polled while waiting.
    QDialog* dialog(const char* name) const
    {
        return test::shownDialog(&window, QString::fromLatin1(name));
    }
    void answerDialog(const char* name, bool yes)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(test::waitUntil([&] { return dialog(name) != nullptr; }));
        dialog(name)->findChild<QPushButton*>(yes ? QStringLiteral("confirmAccept") : QStringLiteral("confirmCancel"))->click();
    }
    void unlinkToken()
    {
        // The qualified name is needed because the template repository in TemplatesRig is also
        // called store and hides the one meant here. Removing the token beneath the module leaves
        // its cached credentials in place, hence the invalidate() after it.
        runTask(test::WhatsAppRig::store->inner.remove(QStringLiteral("whatsapp.access_token")));
        module->credentials().invalidate();
    }
};

struct ListPageRig : CatalogueScreenRig {
    // Owned here and also a child of the window. Members of the derived rig are destroyed first,
    // so the page leaves the window before the window would delete it.
    std::unique_ptr<TemplatesListPage> page;

    // Builds the page, shows it and waits for the first load. Rows a test wants in that load must
    // be put before this call.
    TemplatesListPage& open()
    {
        TemplatesListPageDeps deps;
        deps.templates = &module->templatesList();
        deps.loadCredentials = credentialsLoader();
        deps.sync = module->templateSync();
        deps.open = opener();
        page = std::make_unique<TemplatesListPage>(std::move(deps), &window);
        showIn(page.get());
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(settleList());
        return *page;
    }
    // Call it after a sync was started; before that it returns at once.
    bool settleSync()
    {
        return test::waitUntil([&] { return !page->isSyncing(); });
    }
};

struct PanelRig : CatalogueScreenRig {
    std::unique_ptr<TemplatesSettingsPanel> panel;
    // Counts deleteSettled signals. These also come after a cancelled or failed deletion, so the
    // number says that an attempt is over, not that a row is gone.
    int deletions = 0;

    TemplatesSettingsPanel& open()
    {
        TemplatesSettingsPanelDeps deps;
        deps.templates = &module->templatesList();
        deps.loadCredentials = credentialsLoader();
        deps.sync = module->templateSync();
        // Built here from the rig's own repository, client and database, so a deletion changes the
        // rows that stored() reads and its requests reach the loopback server.
        deps.deletion = std::make_shared<TemplateDeletionService>(store, internals(*module).cloudApiClient(), db,
                                                                  credentialsLoader());
        deps.open = opener();
        panel = std::make_unique<TemplatesSettingsPanel>(std::move(deps), &window);
        QObject::connect(panel.get(), &TemplatesSettingsPanel::deleteSettled, [this] { ++deletions; });
        showIn(panel.get());
        EXPECT_TRUE(settleList());
        return *panel;
    }
    // Clicks delete on the named tile, answers the dialog, and waits until the attempt and any
    // list reload are over. The tile must exist.
    void deleteAnswering(const QString& name, bool yes)
    {
        // Taken before the click, so that the wait below ends with this attempt and not an earlier
        // one.
        const int before = deletions;
        tile(name)->findChild<QToolButton*>(QStringLiteral("templateTileDelete"))->click();
        answerDialog("deleteTemplateConfirm", yes);
        ASSERT_TRUE(test::waitUntil([&] { return deletions > before; }));
        ASSERT_TRUE(settleList());
    }
};

TEST(TemplatesListPageTest, AnEmptyCatalogueInvitesTheFirstTemplate)
{
    ListPageRig rig;
    rig.open();
    // An empty state is a result of its own, apart from loading and failed; the labels below are
    // looked up inside it.
    ASSERT_EQ(rig.view()->shown(), TemplateCatalogueView::Shown::empty);
    auto* empty = rig.view()->findChild<EmptyState*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("emptyStateTitle"))->text(), QStringLiteral("No hay templates todavía."));
    EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("emptyStateMessage"))->text(),
              QStringLiteral("Tocá \"Nuevo template\" para crear el primero."));
    auto* newButton = rig.page->findChild<QPushButton*>(QStringLiteral("templatesNewButton"));
    ASSERT_TRUE(newButton->isVisible());
    newButton->click();
    EXPECT_EQ(rig.opened, (QStringList{QStringLiteral("/templates/new")}));
}

TEST(TemplatesListPageTest, RowsShowStatusCategoryLanguageAndRejections)
{
    ListPageRig rig;
    MessageTemplate::Fields marketing = screenTemplate(QStringLiteral("t-m"), QStringLiteral("promo_mayo"),
                                                       TemplateStatus::approved());
    marketing.category = TemplateCategory::marketing;
    rig.put(marketing);
    rig.put(screenTemplate(QStringLiteral("t-d"), QStringLiteral("borrador"), TemplateStatus::draft()));
    rig.put(screenTemplate(QStringLiteral("t-p"), QStringLiteral("pendiente"), TemplateStatus::pending()));
    rig.put(screenTemplate(QStringLiteral("t-pa"), QStringLiteral("pausado"), TemplateStatus::paused()));
    rig.put(screenTemplate(QStringLiteral("t-di"), QStringLiteral("deshabilitado"), TemplateStatus::disabled()));
    rig.put(screenTemplate(QStringLiteral("t-r"), QStringLiteral("rechazado"),
                           TemplateStatus::rejected(QStringLiteral("Contenido promocional"))));
    MessageTemplate::Fields noReason = screenTemplate(QStringLiteral("t-r0"), QStringLiteral("sin_motivo"),
                                                      TemplateStatus::rejected());
    // Together with the UPDATE below this makes a rejected row with no reason at all, whatever
    // put() stored for the status.
    noReason.rejectionReason.reset();
    rig.put(noReason);
    rig.exec(QStringLiteral("UPDATE whatsapp_templates SET rejection_reason = NULL WHERE id = 't-r0'"));
    // A row without an id: it is stored, but must not get a tile.
    rig.put(screenTemplate(QString(), QStringLiteral("sin_id"), TemplateStatus::approved()));
    rig.open();

    // Expected badge for each status. Paused shares its variant with pending, and disabled with
    // draft; the outline tells them apart.
    const struct {
        const char* name;
        const char* label;
        PillVariant variant;
        bool outlined;
    } rows[] = {
        {"promo_mayo", "Aprobado", PillVariant::success, false},
        {"borrador", "Borrador", PillVariant::neutral, false},
        {"pendiente", "Pendiente", PillVariant::warning, false},
        {"pausado", "Pausado", PillVariant::warning, true},
        {"deshabilitado", "Deshabilitado", PillVariant::neutral, true},
        {"rechazado", "Rechazado", PillVariant::danger, false},
        {"sin_motivo", "Rechazado", PillVariant::danger, false},
    };
    // Eight rows were put and seven are shown, since the one without an id is left out.
    ASSERT_EQ(rig.tiles().size(), 7);
    EXPECT_EQ(rig.tile(QStringLiteral("sin_id")), nullptr);
    for (const auto& row : rows) {
        TemplateTile* tile = rig.tile(QString::fromLatin1(row.name));
        ASSERT_NE(tile, nullptr) << row.name;
        auto* badge = tile->findChild<Pill*>(QStringLiteral("templateStatusBadge"));
        EXPECT_EQ(badge->label(), QString::fromLatin1(row.label)) << row.name;
        EXPECT_EQ(badge->variant(), row.variant) << row.name;
        EXPECT_EQ(badge->outlined(), row.outlined) << row.name;
        const bool rejected = QString::fromLatin1(row.label) == QStringLiteral("Rechazado");
        // Only rejected templates offer to be sent again.
        EXPECT_EQ(tile->findChild<QPushButton*>(QStringLiteral("templateTileResubmit")) != nullptr, rejected) << row.name;
        // Deleting is offered in the settings panel, not on this page.
        EXPECT_EQ(tile->findChild<QToolButton*>(QStringLiteral("templateTileDelete")), nullptr);
    }
    EXPECT_EQ(ListPageRig::textOf(rig.tile(QStringLiteral("promo_mayo")), "templateTileSubtitle"),
              QStringLiteral("MARKETING · es_AR"));
    EXPECT_EQ(ListPageRig::textOf(rig.tile(QStringLiteral("borrador")), "templateTileSubtitle"),
              QStringLiteral("UTILITY · es_AR"));
    EXPECT_EQ(ListPageRig::textOf(rig.tile(QStringLiteral("rechazado")), "templateTileReason"),
              QStringLiteral("Motivo: Contenido promocional"));
    // With no stored reason the line is missing altogether.
    EXPECT_EQ(ListPageRig::textOf(rig.tile(QStringLiteral("sin_motivo")), "templateTileReason"), QStringLiteral("<none>"));

    // A click on the tile opens the template, and the resubmit button opens it as a draft. Exactly
    // two locations show that the button's click does not also count as a click on its tile.
    QTest::mouseClick(rig.tile(QStringLiteral("pendiente")), Qt::LeftButton);
    rig.tile(QStringLiteral("rechazado"))->findChild<QPushButton*>(QStringLiteral("templateTileResubmit"))->click();
    EXPECT_EQ(rig.opened, (QStringList{QStringLiteral("/templates/t-p"), QStringLiteral("/templates/t-r?forceDraft=true")}));
}

TEST(TemplatesListPageTest, ARejectionWithAnEmptyReasonShowsTheBareLine)
{
    ListPageRig rig;
    // The reason is empty but present, unlike the NULL in the test above, so the line is shown
    // with nothing after "Motivo: ".
    rig.put(screenTemplate(QStringLiteral("t-r"), QStringLiteral("rechazado"), TemplateStatus::rejected(QString())));
    rig.open();
    EXPECT_EQ(ListPageRig::textOf(rig.tile(QStringLiteral("rechazado")), "templateTileReason"), QStringLiteral("Motivo: "));
}

TEST(TemplatesListPageTest, ASyncRunsOnceAndReloadsTheList)
{
    ListPageRig rig;
    // One pending template the provider has approved and one it alone knows, for one update and
    // one addition.
    rig.put(screenTemplate(QStringLiteral("t-x"), QStringLiteral("aviso"), TemplateStatus::pending()));
    rig.provider.add("aviso_v1", "APPROVED", "es_AR", "HSM-A");
    rig.provider.add("nuevo_v1", "APPROVED", "es_AR", "HSM-N");
    TemplatesListPage& page = rig.open();
    auto* button = page.findChild<QPushButton*>(QStringLiteral("templatesSyncButton"));
    EXPECT_EQ(button->text(), QStringLiteral("Sincronizar templates"));
    button->click();
    // The sync state is set within the click itself, so it can be checked without waiting.
    EXPECT_TRUE(page.isSyncing());
    EXPECT_FALSE(button->isVisible());
    EXPECT_TRUE(page.findChild<QWidget*>(QStringLiteral("templatesSyncSpinner"))->isVisible());
    // A second press while the sync runs must do nothing; the single GET below proves it.
    page.syncPressed();
    ASSERT_TRUE(rig.settleSync());
    EXPECT_EQ(rig.requestsOf("GET").size(), 1);
    EXPECT_EQ(rig.snack(), QStringLiteral("Sincronización completa. Nuevos: 1, actualizados: 1."));
    EXPECT_TRUE(button->isVisible());
    // The reload of the list may end after the sync, so the new tile is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return rig.tiles().size() == 2; }));
    EXPECT_EQ(rig.tile(QStringLiteral("aviso"))->findChild<Pill*>()->label(), QStringLiteral("Aprobado"));

    // Nothing new and nothing changed still reports, with both counts 0.
    rig.provider.setStatus("nuevo_v1", "APPROVED");
    // Removes the first message, so the text read below belongs to the second sync.
    rig.window.findChild<SnackBarHost*>()->dismissCurrent();
    page.syncPressed();
    ASSERT_TRUE(rig.settleSync());
    EXPECT_TRUE(rig.snack().startsWith(QStringLiteral("Sincronización completa. Nuevos: 0, ")));
}

TEST(TemplatesListPageTest, MissingConnectionOrAccountIdNeverReachesTheProvider)
{
    // The second case lacks both the connection and the account id, and the message about the
    // connection wins. An empty id and NULL get the same text.
    const struct {
        const char* update;
        const char* snack;
    } cases[] = {
        {"UPDATE whatsapp_settings SET enabled = 0", "WhatsApp no está conectado. Configuralo en Ajustes → WhatsApp."},
        {"UPDATE whatsapp_settings SET enabled = 0, waba_id = NULL",
         "WhatsApp no está conectado. Configuralo en Ajustes → WhatsApp."},
        {"UPDATE whatsapp_settings SET waba_id = ''", "WABA ID no configurado. Revisá Ajustes → WhatsApp."},
        {"UPDATE whatsapp_settings SET waba_id = NULL", "WABA ID no configurado. Revisá Ajustes → WhatsApp."},
    };
    for (const auto& c : cases) {
        ListPageRig rig;
        rig.exec(QString::fromLatin1(c.update));
        // Has to come before open(), or the page might work with the credentials from before the
        // UPDATE.
        rig.module->credentials().invalidate();
        TemplatesListPage& page = rig.open();
        page.syncPressed();
        ASSERT_TRUE(rig.settleSync());
        EXPECT_EQ(rig.snack(), QString::fromUtf8(c.snack)) << c.update;
        // A missing setting is shown as a plain message, not as an error.
        EXPECT_EQ(rig.snackRequest()->kind, SnackBarKind::plain);
        EXPECT_TRUE(rig.server.requests().isEmpty()) << c.update;
    }
}

TEST(TemplatesListPageTest, AFailedSyncKeepsTheListAndSaysWhy)
{
    ListPageRig rig;
    rig.put(screenTemplate(QStringLiteral("t-x"), QStringLiteral("aviso"), TemplateStatus::pending()));
    // A blank id is not caught before the sync; the provider refuses it.
    rig.exec(QStringLiteral("UPDATE whatsapp_settings SET waba_id = '  '"));
    rig.module->credentials().invalidate();
    TemplatesListPage& page = rig.open();
    page.syncPressed();
    ASSERT_TRUE(rig.settleSync());
    // Two blanks pass the page's own check for an empty id, so this time a request does go out.
    EXPECT_EQ(rig.server.requests().size(), 1);
    EXPECT_TRUE(rig.snack().startsWith(QStringLiteral("Error al sincronizar: "))) << rig.snack().toStdString();
    EXPECT_EQ(rig.snackRequest()->kind, SnackBarKind::error);
    // The list page offers no button on its error, while the settings panel adds an "OK" to the
    // one tested further down.
    EXPECT_TRUE(rig.snackRequest()->actionLabel.isEmpty());
    // The failure is only reported; the rows already on show stay.
    EXPECT_EQ(rig.tiles().size(), 1);
}

TEST(TemplatesListPageTest, AListThatCannotBeReadShowsTheErrorAndKeepsTheActions)
{
    ListPageRig rig;
    rig.put(screenTemplate(QStringLiteral("t-x"), QStringLiteral("aviso"), TemplateStatus::pending()));
    // Writes a status the application does not know, so the row cannot be read and the whole list
    // fails to load.
    rig.exec(QStringLiteral("UPDATE whatsapp_templates SET status = 'archived'"));
    TemplatesListPage& page = rig.open();
    ASSERT_EQ(rig.view()->shown(), TemplateCatalogueView::Shown::failed);
    EXPECT_EQ(rig.view()->findChild<QLabel*>(QStringLiteral("templateCatalogueError"))->text(),
              QStringLiteral("Error al cargar templates: ")
                  + QStringLiteral("No se pudo completar la operación. Volvé a intentar; si se repite, escribinos "
                                   "desde Ajustes → Soporte."));
    // Neither action depends on a list that could be read.
    EXPECT_TRUE(page.findChild<QPushButton*>(QStringLiteral("templatesSyncButton"))->isEnabled());
    EXPECT_TRUE(page.findChild<QPushButton*>(QStringLiteral("templatesNewButton"))->isVisible());
}

TEST(TemplatesSettingsPanelTest, TilesShowTheVersionAndADeleteAction)
{
    PanelRig rig;
    MessageTemplate::Fields f = screenTemplate(QStringLiteral("t-r"), QStringLiteral("recordatorio"),
                                               TemplateStatus::rejected(QStringLiteral("Formato")), QStringLiteral("HSM-1"));
    // Set because the panel adds the version to the subtitle, here "v3"; the list page leaves it
    // out.
    f.version = 3;
    rig.put(f);
    rig.put(screenTemplate(QStringLiteral("t-a"), QStringLiteral("aprobado"), TemplateStatus::approved()));
    TemplatesSettingsPanel& panel = rig.open();
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("templatesPanelTitle"))->text(), QStringLiteral("Templates de WhatsApp"));
    TemplateTile* rejected = rig.tile(QStringLiteral("recordatorio"));
    ASSERT_NE(rejected, nullptr);
    EXPECT_EQ(PanelRig::textOf(rejected, "templateTileSubtitle"), QStringLiteral("UTILITY · es_AR · v3"));
    EXPECT_EQ(PanelRig::textOf(rejected, "templateTileReason"), QStringLiteral("Motivo: Formato"));
    EXPECT_EQ(rejected->findChild<QToolButton*>(QStringLiteral("templateTileDelete"))->toolTip(),
              QStringLiteral("Eliminar template"));
    rejected->findChild<QPushButton*>(QStringLiteral("templateTileResubmit"))->click();
    // As on the list page, a template that was not rejected has no resubmit button.
    EXPECT_EQ(rig.tile(QStringLiteral("aprobado"))->findChild<QPushButton*>(QStringLiteral("templateTileResubmit")), nullptr);
    QTest::mouseClick(rig.tile(QStringLiteral("aprobado")), Qt::LeftButton);
    panel.findChild<QPushButton*>(QStringLiteral("templatesPanelNew"))->click();
    // Three clicks, three locations in order: resubmit, the tile itself, and the button for a new
    // template.
    EXPECT_EQ(rig.opened, (QStringList{QStringLiteral("/templates/t-r?forceDraft=true"), QStringLiteral("/templates/t-a"),
                                       QStringLiteral("/templates/new")}));
}

TEST(TemplatesSettingsPanelTest, ATemplateNeverSentIsDeletedLocallyOnly)
{
    PanelRig rig;
    // A template without a provider id counts as never sent, so the dialog speaks of local storage
    // only.
    rig.put(screenTemplate(QStringLiteral("t-l"), QStringLiteral("local"), TemplateStatus::draft()));
    rig.open();
    rig.tile(QStringLiteral("local"))->findChild<QToolButton*>(QStringLiteral("templateTileDelete"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return rig.dialog("deleteTemplateConfirm") != nullptr; }));
    EXPECT_EQ(rig.dialog("deleteTemplateConfirm")->findChild<QLabel*>(QStringLiteral("confirmText"))->text(),
              QStringLiteral("Se eliminará \"local\" del almacenamiento local. No fue enviado a Meta."));
    rig.answerDialog("deleteTemplateConfirm", true);
    // The dialog closes before the work is done, so the end of the deletion is waited for, and
    // after it the reload.
    ASSERT_TRUE(test::waitUntil([&] { return rig.deletions == 1; }));
    ASSERT_TRUE(rig.settleList());
    EXPECT_FALSE(rig.stored(QStringLiteral("t-l")));
    // No request at all, since the provider has nothing to delete.
    EXPECT_TRUE(rig.server.requests().isEmpty());
    EXPECT_EQ(rig.eventCount(QStringLiteral("t-l"), QStringLiteral("deleted")), 1);
    EXPECT_EQ(rig.snack(), QStringLiteral("Template \"local\" eliminado."));
    // The only row is gone, so the panel falls back to the empty state.
    EXPECT_EQ(rig.view()->shown(), TemplateCatalogueView::Shown::empty);
}

TEST(TemplatesSettingsPanelTest, ASentTemplateIsDeletedAtTheProviderByItsVersionedName)
{
    PanelRig rig;
    MessageTemplate::Fields f =
        screenTemplate(QStringLiteral("t-s"), QStringLiteral("aviso"), TemplateStatus::approved(), QStringLiteral("HSM-9"));
    // No metaName is stored, so the name to delete is made from name and version: aviso and 2 give
    // aviso_v2.
    f.version = 2;
    rig.put(f);
    rig.provider.add("aviso_v2", "APPROVED", "es_AR", "HSM-9");
    rig.open();
    rig.tile(QStringLiteral("aviso"))->findChild<QToolButton*>(QStringLiteral("templateTileDelete"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return rig.dialog("deleteTemplateConfirm") != nullptr; }));
    // With a provider id the dialog warns that the template goes away at both places.
    EXPECT_EQ(rig.dialog("deleteTemplateConfirm")->findChild<QLabel*>(QStringLiteral("confirmText"))->text(),
              QStringLiteral("Se eliminará \"aviso\" tanto de Meta como del almacenamiento local. Después podrás crear "
                             "otro con el mismo nombre."));
    rig.answerDialog("deleteTemplateConfirm", true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.deletions == 1; }));
    const QList<test::ReceivedRequest> deletes = rig.requestsOf("DELETE");
    // Has to hold before front() is read.
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(test::TemplatesRig::queryOf(deletes.front(), QStringLiteral("name")), QStringLiteral("aviso_v2"));
    EXPECT_EQ(rig.provider.find("aviso_v2"), nullptr);
    EXPECT_FALSE(rig.stored(QStringLiteral("t-s")));
}

TEST(TemplatesSettingsPanelTest, DeletionWithoutATokenOrRefusedOrCancelled)
{
    {
        PanelRig rig;
        rig.put(screenTemplate(QStringLiteral("t-s"), QStringLiteral("aviso"), TemplateStatus::approved(),
                               QStringLiteral("HSM-9")));
        // Without a token the provider cannot be asked. The row is still deleted locally, although
        // it carries a provider id.
        rig.unlinkToken();
        rig.open();
        rig.deleteAnswering(QStringLiteral("aviso"), true);
        EXPECT_TRUE(rig.server.requests().isEmpty());
        EXPECT_FALSE(rig.stored(QStringLiteral("t-s")));
    }
    {
        PanelRig rig;
        rig.put(screenTemplate(QStringLiteral("t-s"), QStringLiteral("aviso"), TemplateStatus::approved(),
                               QStringLiteral("HSM-9")));
        // Every request now fails, so the provider refuses the deletion and the local row must
        // stay.
        rig.server.setResponder([](const test::ReceivedRequest&) {
            return LoopbackHttpServer::answer(500, R"({"error":{"code":2,"message":"Service temporarily unavailable"}})");
        });
        rig.open();
        rig.deleteAnswering(QStringLiteral("aviso"), true);
        EXPECT_TRUE(rig.stored(QStringLiteral("t-s")));
        EXPECT_TRUE(rig.snack().startsWith(QStringLiteral("Error al eliminar: "))) << rig.snack().toStdString();
        EXPECT_EQ(rig.snackRequest()->kind, SnackBarKind::error);
        // An error while deleting stays for eight seconds; the sync error tested below sets no
        // duration of its own.
        EXPECT_EQ(rig.snackRequest()->duration, std::chrono::milliseconds(8000));
        EXPECT_EQ(rig.tiles().size(), 1);
    }
    {
        PanelRig rig;
        rig.put(screenTemplate(QStringLiteral("t-l"), QStringLiteral("local"), TemplateStatus::draft()));
        rig.open();
        // Cancelling also ends the attempt, which is why the helper returns, but it leaves the row
        // and writes no event.
        rig.deleteAnswering(QStringLiteral("local"), false);
        EXPECT_TRUE(rig.stored(QStringLiteral("t-l")));
        EXPECT_EQ(rig.eventCount(QStringLiteral("t-l"), QStringLiteral("deleted")), 0);
    }
}

TEST(TemplatesSettingsPanelTest, SyncOutcomes)
{
    {
        PanelRig rig;
        rig.provider.add("nuevo_v1", "APPROVED", "es_AR", "HSM-N");
        TemplatesSettingsPanel& panel = rig.open();
        panel.syncPressed();
        EXPECT_TRUE(panel.findChild<QWidget*>(QStringLiteral("templatesPanelSyncSpinner"))->isVisible());
        // Pressed again while the first sync runs; as on the list page, just one GET may result.
        panel.syncPressed();
        ASSERT_TRUE(test::waitUntil([&] { return !panel.isSyncing(); }));
        EXPECT_EQ(rig.requestsOf("GET").size(), 1);
        EXPECT_EQ(rig.snack(), QStringLiteral("Sincronización completa. Nuevos: 1, actualizados: 0."));
        ASSERT_TRUE(test::waitUntil([&] { return rig.tiles().size() == 1; }));
    }
    {
        // Without an account id the sync ends without a word.
        PanelRig rig;
        rig.exec(QStringLiteral("UPDATE whatsapp_settings SET waba_id = NULL"));
        rig.module->credentials().invalidate();
        TemplatesSettingsPanel& panel = rig.open();
        panel.syncPressed();
        ASSERT_TRUE(test::waitUntil([&] { return !panel.isSyncing(); }));
        // The list page reports a missing account id, whereas the panel says nothing.
        EXPECT_EQ(rig.snack(), QString());
        EXPECT_TRUE(rig.server.requests().isEmpty());
    }
    {
        PanelRig rig;
        rig.exec(QStringLiteral("UPDATE whatsapp_settings SET enabled = 0"));
        rig.module->credentials().invalidate();
        TemplatesSettingsPanel& panel = rig.open();
        panel.syncPressed();
        ASSERT_TRUE(test::waitUntil([&] { return !panel.isSyncing(); }));
        // The wording differs slightly from that of the list page, so the two texts have to be
        // kept apart.
        EXPECT_EQ(rig.snack(), QStringLiteral("WhatsApp no está conectado. Conectalo en Ajustes → WhatsApp."));
    }
    {
        PanelRig rig;
        // Answers each request with the same provider error, whose code must appear in the
        // message.
        rig.server.setResponder([](const test::ReceivedRequest&) {
            return LoopbackHttpServer::answer(400, R"({"error":{"code":131000,"message":"Something went wrong"}})");
        });
        TemplatesSettingsPanel& panel = rig.open();
        panel.syncPressed();
        ASSERT_TRUE(test::waitUntil([&] { return !panel.isSyncing(); }));
        EXPECT_EQ(rig.snack(), QStringLiteral("Meta devolvió un error (código 131000). Si persiste, revisá los logs."));
        // Stops the test here if no snack bar is on show, since the lines below dereference it.
        ASSERT_NE(rig.snackRequest(), nullptr);
        EXPECT_EQ(rig.snackRequest()->actionLabel, QStringLiteral("OK"));
        // No duration is set in the request, in contrast to the failed deletion above.
        EXPECT_FALSE(rig.snackRequest()->duration.has_value());
    }
}

TEST(TemplatesSettingsPanelTest, SyncErrorsHaveTheirOwnTexts)
{
    // The generic parameter keeps the concrete error type. make_exception_ptr copies by that type,
    // so a common base class here would cut off what describeSyncError tells the errors apart by.
    const auto text = [](auto error) { return describeSyncError(std::make_exception_ptr(error)); };
    EXPECT_EQ(text(NetworkUnavailableError(QStringLiteral("x"))),
              QStringLiteral("Sin conexión a internet. Revisá tu red e intentá de nuevo."));
    EXPECT_EQ(text(NetworkTimeoutError(QStringLiteral("x"))),
              QStringLiteral("La sincronización tardó demasiado. Probá de nuevo en unos segundos."));
    EXPECT_EQ(text(GenericMetaError(131000)), QStringLiteral("Meta devolvió un error (código 131000). Si persiste, revisá los logs."));
    EXPECT_EQ(text(MissingPermissionError()),
              QStringLiteral("Tu access token no tiene permiso para gestionar templates. En Meta Business Manager generá "
                             "un token de Usuario del Sistema con el permiso \"whatsapp_business_management\" y guardalo "
                             "en Datos → Access Token."));
    EXPECT_EQ(text(InvalidWabaIdError()),
              QStringLiteral("El WABA ID es inválido. Verificalo en Meta Business Manager → WhatsApp → cuenta de "
                             "WhatsApp Business y guardalo en Datos."));
    EXPECT_EQ(text(InvalidAccessTokenError()),
              QStringLiteral("El access token venció o es inválido. Generá uno nuevo en Meta Business Manager y guardalo "
                             "en Datos."));
    // An error that is not one of the known kinds gets the general text. Its own message, "disco
    // lleno", is not shown to the user.
    EXPECT_EQ(text(StateError(QStringLiteral("disco lleno"))),
              QStringLiteral("Error al sincronizar: ")
                  + QStringLiteral("No se pudo completar la operación. Volvé a intentar; si se repite, escribinos "
                                   "desde Ajustes → Soporte."));
}

} // namespace
