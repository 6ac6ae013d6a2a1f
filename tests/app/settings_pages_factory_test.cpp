/*
 * Checks that the settings factory turns each navigation entry into the right page, then drives
 * two of those pages through a user's action. Each test builds its own Providers over a temporary
 * home and asks buildSettingsSectionPage for a widget, which the test owns. Some content arrives
 * after the page is built, so the tests poll with waitUntil before they look at it or act on it.
 * The home is declared before the providers and the page after them, so destruction runs page,
 * providers, home.
 */
#include "app_test_support.h"
#include "app/providers.h"
#include "audit/presentation/audit_panel.h"
#include "client/application/client_group_service.h"
#include "client/application/enable_client_groups_notifier.h"
#include "client/client_module.h"
#include "client/domain/client_repository.h"
#include "schema/tallyra_database.h"
#include "platform/in_memory_secure_store.h"
#include "platform/url_opener.h"
#include "categories/presentation/categorias_panel.h"
#include "onboarding/presentation/terms_page.h"
#include "settings/presentation/api_log_panel.h"
#include "settings/presentation/appearance_page.h"
#include "settings/presentation/backup_panel.h"
#include "settings/presentation/general_page.h"
#include "settings/presentation/settings_pages.h"
#include "settings/presentation/studio_data_page.h"
#include "onboarding/presentation/support_page.h"
#include "shared/lifecycle/running_marker.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"
#include "vault/presentation/vault_settings_panel.h"
#include "whatsapp/presentation/whatsapp_connection_screen.h"
#include "whatsapp/presentation/templates_settings_panel.h"
#include "whatsapp/presentation/whatsapp_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "vault/presentation/vault_settings_panel.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tallyra;
using test::runTask;
using test::waitUntil;

namespace {

// Stands in for the running marker so a test can count releases. claim() gives the same answer
// whatever happened before, and release() only adds to the count, so a second release would show
// as 2 rather than pass unnoticed.
class CountingMarker final : public RunningMarker {
public:
    bool claim() override { return false; }
    void release() override { ++releases; }
    int releases = 0;
};

TEST(SettingsPagesFactoryTest, EverySectionGetsItsPageOrATitledPlaceholder)
{
    test::TempHome home;
    Providers providers(overridesFor(home));
    EXPECT_EQ(settingsNavItems().size(), kSettingsSectionCount);
    // The position is part of the check: index 1 is the second entry, so reordering the navigation
    // fails here. The next check covers the section's text, which is its qualified name and not
    // the label.
    EXPECT_EQ(settingsNavItems().at(1).label, QStringLiteral("General"));
    EXPECT_EQ(settingsSectionText(SettingsSection::general), QStringLiteral("SettingsSection.general"));

    // A page is destroyed at the end of its turn, before the next one is built and while the
    // providers still exist.
    for (const SettingsNavItem& item : settingsNavItems()) {
        std::unique_ptr<QWidget> page(buildSettingsSectionPage(item.section, providers));
        ASSERT_NE(page, nullptr) << item.label.toStdString();
        switch (item.section) {
        case SettingsSection::studio:
            EXPECT_NE(qobject_cast<StudioDataPage*>(page.get()), nullptr);
            break;
        case SettingsSection::apariencia:
            EXPECT_NE(qobject_cast<AppearancePage*>(page.get()), nullptr);
            break;
        case SettingsSection::general:
            EXPECT_NE(qobject_cast<GeneralPage*>(page.get()), nullptr);
            break;
        case SettingsSection::audit:
            EXPECT_NE(qobject_cast<AuditWorkspace*>(page.get()), nullptr);
            EXPECT_NE(page->findChild<AuditPanel*>(), nullptr);
            EXPECT_NE(page->findChild<ApiLogPanel*>(), nullptr);
            // The call log's count reaches its segment.
            EXPECT_TRUE(waitUntil([&] {
                return page->findChild<QLabel*>(QStringLiteral("auditIntegrationsCount"))->text()
                    == QStringLiteral("0");
            }));
            break;
        case SettingsSection::categorias:
            EXPECT_NE(qobject_cast<CategoriasPanel*>(page.get()), nullptr);
            break;
        case SettingsSection::credenciales:
            EXPECT_NE(qobject_cast<VaultSettingsPanel*>(page.get()), nullptr);
            break;
        // The braces keep `panel` local to this case; without them the later case labels would
        // jump past its initialization, which C++ rejects.
        case SettingsSection::whatsapp: {
            auto* panel = qobject_cast<WhatsAppPanel*>(page.get());
            ASSERT_NE(panel, nullptr);
            EXPECT_EQ(panel->currentTab(), WhatsAppPanel::Tab::datos);
            EXPECT_NE(panel->findChild<WhatsAppConnectionScreen*>(), nullptr);
            EXPECT_NE(panel->findChild<TemplatesSettingsPanel*>(), nullptr);
            // Finding the templates panel is not enough: its placeholder must be absent too, so
            // the two can't be shown together.
            EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("whatsAppTemplatesPlaceholder")), nullptr);
            break;
        }
        case SettingsSection::terminos:
            EXPECT_NE(qobject_cast<TermsPage*>(page.get()), nullptr);
            break;
        case SettingsSection::support:
            EXPECT_NE(qobject_cast<SupportPage*>(page.get()), nullptr);
            break;
        case SettingsSection::backup:
            // Built once the stored backup folder has been read.
            EXPECT_TRUE(waitUntil([&] { return page->findChild<BackupPanel*>() != nullptr; }));
            break;
        // Takes each section without a case above. When such a section gets a real page, this
        // branch fails until a case is added for it. The labels are checked for emptiness first
        // because first() needs at least one element.
        default: {
            EXPECT_EQ(page->objectName(), QStringLiteral("settingsPlaceholder")) << item.label.toStdString();
            const QList<QLabel*> labels = page->findChildren<QLabel*>();
            ASSERT_FALSE(labels.isEmpty());
            EXPECT_EQ(labels.first()->text(), item.label);
        }
        }
    }
}

TEST(SettingsPagesFactoryTest, TheClientLinksSwitchListsTheLinkedAccountsOfTheRegister)
{
    test::TempHome home;
    Providers providers(overridesFor(home));
    TallyraDatabase& database = providers.database();
    auto repository = providers.clients().writer();
    const qint64 parent =
        runTask(repository->createClient(database, Client(ClientFields{.businessName = QStringLiteral("Madre SA"),
                                                                       .categoriaId = 1})));
    const qint64 child =
        runTask(repository->createClient(database, Client(ClientFields{.businessName = QStringLiteral("Hija SRL"),
                                                                       .categoriaId = 1})));
    // The secondary account comes first and the main one second. Swapping them would reverse the
    // link text and the path checked at the end.
    runTask(providers.clients().groupService()->linkAsChild(child, parent));
    runTask(providers.clients().enableClientGroups().set(true));

    std::unique_ptr<QWidget> widget(buildSettingsSectionPage(SettingsSection::general, providers));
    auto* page = qobject_cast<GeneralPage*>(widget.get());
    ASSERT_NE(page, nullptr);
    // isVisible() stays false for a child of a window that isn't shown, so the waits below depend
    // on this call.
    page->show();
    QCheckBox* box = page->clientGroupsCard()->switchBox();
    // The click toggles the box, so it must already be checked for the click to mean switching
    // off.
    ASSERT_TRUE(waitUntil([&] { return box->isVisible() && box->isChecked(); }));
    box->click();
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Hidden dialogs are skipped. The search runs after click() has returned, so the dialog
        // has to be open without blocking the click.
        for (QDialog* d : page->findChildren<QDialog*>())
            if (d->isVisible())
                dialog = d;
        return dialog != nullptr;
    }));
    auto* text = dialog->findChild<QLabel*>(QStringLiteral("dialogText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(),
              QStringLiteral("Hay 1 cuenta secundaria vinculada. Desvinculala antes de deshabilitar esta función."));
    auto* link = dialog->findChild<QPushButton*>(QStringLiteral("blockerLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->text().contains(QStringLiteral("secundaria de Madre SA")));
    // The link leads to the secondary account, not to Madre SA: a child with id 2 gives
    // "/clients/2".
    EXPECT_EQ(link->property("path").toString(), QStringLiteral("/clients/") + QString::number(child));
    // The click was refused: the stored setting stays on while a link exists.
    EXPECT_TRUE(providers.clients().enableClientGroups().isEnabled());
}

TEST(SettingsPagesFactoryTest, CloseAppAfterAStagedRestoreReleasesTheRunningMarker)
{
    // Ending the process without releasing the marker would make the next start, the one that
    // applies the restore, report a crash.
    test::TempHome home;
    Providers::Overrides overrides = overridesFor(home);
    // Shared with the overrides, so the test can still read the count after they are moved into
    // the providers.
    auto marker = std::make_shared<CountingMarker>();
    overrides.runningMarker = marker;
    int quits = 0;
    // Checks the order at the moment of quitting: release takes the count from 0 to 1, then this
    // callback sees 1. Quitting first would make it see 0, which a check after the event couldn't
    // tell apart.
    overrides.quitApplication = [&quits, marker] {
        EXPECT_EQ(marker->releases, 1) << "the marker is released before the application ends";
        ++quits;
    };
    Providers providers(std::move(overrides));
    std::unique_ptr<QWidget> page(buildSettingsSectionPage(SettingsSection::backup, providers));
    BackupPanel* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (panel = page->findChild<BackupPanel*>()) != nullptr; }));
    // Emits the panel's signal directly, with no restore staged. The counts are read right after
    // it without waiting, so the release and the quit must both happen during the emission, once
    // each.
    Q_EMIT panel->closeAppRequested();
    EXPECT_EQ(marker->releases, 1);
    EXPECT_EQ(quits, 1);
}

} // namespace
