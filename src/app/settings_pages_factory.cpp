/*
 * Builds the page widget for a settings section, drawing services from the providers and passing
 * them on as dependency structs, callbacks and pointers. Most pages are created complete in one
 * call; the backup page first shows a progress bar and fills itself once the settings are read.
 * The general page receives checks that run later as coroutines. Many callbacks capture plain
 * pointers to objects reached through the providers, so the providers must outlive the pages.
 */
#include "settings/presentation/settings_pages.h"

#include "app/audit_diff_names.h"
#include "app/onboarding_sources.h"
#include "app/providers.h"
#include "app/support_sources.h"
#include "audit/audit_module.h"
#include "audit/domain/change_event_repository.h"
#include "audit/presentation/audit_panel.h"
#include "app/template_screens.h"
#include "app/vault_screens.h"
#include "categories/application/categoria_providers.h"
#include "categories/categories_module.h"
#include "categories/presentation/categorias_panel.h"
#include "client/application/client_group_service.h"
#include "client/application/enable_client_groups_notifier.h"
#include "client/client_module.h"
#include "onboarding/account_services.h"
#include "onboarding/onboarding_module.h"
#include "onboarding/presentation/email_change_confirmation_modal.h"
#include "onboarding/presentation/support_page.h"
#include "onboarding/presentation/terms_page.h"
#include "schema/tallyra_database.h"
#include "settings/presentation/theme_selector.h"
#include "platform/ui/file_picker.h"
#include "settings/application/auto_backup_config_provider.h"
#include "settings/application/preference_notifiers.h"
#include "settings/application/studio_settings_service.h"
#include "settings/backup/application/backup_service.h"
#include "settings/presentation/api_log_panel.h"
#include "settings/presentation/appearance_page.h"
#include "settings/presentation/backup_panel.h"
#include "settings/presentation/general_page.h"
#include "settings/presentation/page_feedback.h"
#include "settings/presentation/studio_data_page.h"
#include "core/error.h"
#include "settings/settings_module.h"
#include "shared/lifecycle/running_marker.h"
#include "design_system/feedback/screen_write.h"
#include "shared/logging/logger.h"
#include "platform/url_opener.h"
#include "shared/application/cached_future.h"
#include "whatsapp/presentation/whatsapp_connection_screen.h"
#include "whatsapp/presentation/whatsapp_panel.h"
#include "whatsapp/presentation/whatsapp_phone_info_notifier.h"
#include "whatsapp/whatsapp_module.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tallyra {

using namespace settingsui;

namespace {

// The page has no parent yet, so the caller must take it over.
QWidget* placeholderPage(SettingsSection section)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPlaceholder"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(titleLabel(settingsNavItem(section).label, 1.3));
    layout->addWidget(mutedLabel(QStringLiteral("Esta sección todavía no está disponible.")));
    layout->addStretch();
    return page;
}

// Finds what stands in the way of switching client groups off; none means that no account is
// linked. The service is taken by value, so the coroutine's own copy keeps it alive while the read
// is pending.
QCoro::Task<std::optional<SwitchOffBlocker>> linkedAccountsCheck(std::shared_ptr<ClientGroupService> groups)
{
    auto read = groups->linkedChildrenWithParents();
    const QList<LinkedChildEntry> links = co_await std::move(read);
    if (links.isEmpty())
        co_return std::nullopt;
    QList<LinkedAccountView> accounts;
    for (const LinkedChildEntry& link : links)
        accounts.append({link.child.id(), link.child.businessName(), link.parent.businessName()});
    co_return linkedAccountsBlocker(accounts);
}

// The provider is a plain pointer used by a pending read, so it must stay alive until the task
// ends. Whether the users found amount to a blocker is decided by subcategoriasBlockerFor.
QCoro::Task<std::optional<SwitchOffBlocker>> subcategoriasCheck(CategoriaProviders* categorias)
{
    auto reading = categorias->subcategoriaUsers();
    const SubcategoriaUsers users = co_await std::move(reading);
    co_return subcategoriasBlockerFor(users);
}

// The backup panel starts from the stored backup folder, so it waits for the settings.
class BackupPanelHost : public QWidget {
public:
    explicit BackupPanelHost(Providers& providers)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* progress = new QProgressBar;
        // An equal minimum and maximum of zero makes the bar a busy indicator without a
        // percentage.
        progress->setRange(0, 0);
        progress->setMaximumWidth(160);
        layout->addWidget(progress, 0, Qt::AlignCenter);
        // Nobody waits for this task, so it can still be running after the widget is closed; build
        // guards against that itself.
        runDetached(build(this, &providers));
    }

private:
    // Static, so that no hidden this pointer is used after the wait: the widget is reached only
    // through the guarded pointer. The providers pointer has no such guard and must outlive the
    // read.
    static QCoro::Task<void> build(QPointer<BackupPanelHost> self, Providers* providers)
    {
        auto load = providers->settings().studioSettings().get();
        // No stored folder to show when the read fails: the panel starts empty and the service
        // uses its default.
        auto reading = runScreenRead(QStringLiteral("BackupPanelHost.backupFolder"), std::move(load), LogLevel::fine);
        const ScreenRead<StudioSettings> settings = co_await std::move(reading);
        // The user may have left the section during the read; the widget is then gone and there is
        // nothing to fill.
        if (!self)
            co_return;
        // None covers two cases alike: the read failed, or it succeeded and no folder is stored.
        const std::optional<QString> backupDir = settings.value ? settings.value->backupDir : std::nullopt;
        self->show(*providers, backupDir);
    }

    void show(Providers& providers, std::optional<QString> backupDir)
    {
        // takeAt hands over the layout item but does not delete its widget, so both are deleted
        // here. This removes the progress bar before the panel takes its place.
        while (QLayoutItem* item = layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // Read again on each opening: a backup since the last one moved its date.
        AutoBackupConfigProvider* config = &providers.settings().autoBackupConfig();
        config->refresh();
        BackupPanelDeps deps;
        deps.studioSettings = providers.settings().studioSettingsService();
        deps.backups = &providers.settings().backupService();
        deps.filePicker = std::make_shared<QtFilePicker>();
        deps.autoBackupConfig = config;
        // Drops the cached settings, so the next get() does not return the values from before a
        // change.
        deps.invalidateStudioSettings = [settings = &providers.settings().studioSettings()] { settings->invalidate(); };
        auto* panel = new BackupPanel(backupDir, std::move(deps));
        // A deliberate exit: the marker goes first so the next start does not report a crash.
        QObject::connect(panel, &BackupPanel::closeAppRequested, panel, [providers = &providers] {
            // The marker can be absent, and quitting must work without it too.
            if (RunningMarker* marker = providers->runningMarker())
                marker->release();
            providers->quitApplication();
        });
        layout()->addWidget(panel);
    }

};

QWidget* whatsAppPage(Providers& providers, std::function<void(const QString&)> open)
{
    WhatsAppModule& whatsApp = providers.whatsApp();
    // The screen loads and invalidates through this one cached object, so an invalidation here
    // also reaches other users of the same credentials.
    CachedFuture<WhatsAppCredentials>* credentials = &whatsApp.credentials();
    const std::shared_ptr<UrlOpener> opener = providers.sharedUrlOpener();
    WhatsAppConnectionScreenDeps deps;
    deps.connection = whatsApp.connectionService();
    deps.loadCredentials = [credentials] { return credentials->get(); };
    deps.invalidateCredentials = [credentials] { credentials->invalidate(); };
    deps.signUpSession = WhatsAppModule::signUpSessions(opener, providers.endpoints().makerAdmin.host());
    // A factory, not a finished notifier: each call makes a new one, and the captured service is
    // copied into its dependencies.
    deps.phoneInfo = [service = whatsApp.linkedPhoneInfo()] {
        PhoneInfoDeps info;
        info.service = service;
        return new WhatsAppPhoneInfoNotifier(std::move(info));
    };
    deps.urlOpener = opener;
    deps.businessBase = providers.endpoints().messagingBusiness;
    deps.invalidateTemplates = [list = &whatsApp.templatesList()] { list->invalidate(); };
    // The navigation callback is moved into the templates panel, its one user here, so it must not
    // be called below this line.
    auto* templates = new TemplatesSettingsPanel(templatesSettingsPanelDeps(providers, std::move(open)));
    return new WhatsAppPanel(new WhatsAppConnectionScreen(std::move(deps)), templates);
}

QWidget* auditPage(Providers& providers)
{
    auto* log = new ApiLogPanel(providers.settings().apiLogService(), providers.clock());
    AuditPanelDeps deps;
    deps.trail = providers.audit().trail();
    // The workspace gets the clock as a plain pointer, so the clock has to outlive it; the log
    // panel above receives the handle itself.
    deps.clock = providers.clock().get();
    deps.names = auditDiffNames(providers);
    auto* workspace = new AuditWorkspace(std::move(deps), log);
    // Connected only once both widgets exist, so a count signalled while the log panel was being
    // constructed would not arrive here.
    QObject::connect(log, &ApiLogPanel::countChanged, workspace, &AuditWorkspace::setIntegrationsCount);
    return workspace;
}

} // namespace

// Each call builds a new page without a parent, and the caller becomes its owner. The open
// callback is used by the whatsapp section alone; the other sections ignore it.
QWidget* buildSettingsSectionPage(SettingsSection section, Providers& providers,
                                  std::function<void(const QString&)> open)
{
    switch (section) {
    case SettingsSection::studio: {
        StudioDataPageDeps deps;
        CachedFuture<StudioSettings>* settings = &providers.settings().studioSettings();
        deps.loadSettings = [settings] { return settings->get(); };
        deps.invalidateSettings = [settings] { settings->invalidate(); };
        deps.filePicker = std::make_shared<QtFilePicker>();
        AccountServices& account = providers.onboarding().account();
        deps.studioData = account.studioDataService();
        deps.profile = account.profileUpdateService();
        deps.pendingEmail = &account.pendingEmailChange();
        // Copies the profile service out of deps, so deps.profile must be assigned before this
        // line, otherwise the callback would hold an empty value. The copy also stays valid after
        // deps is moved into the page.
        deps.confirmEmailChange = [profile = deps.profile](QWidget* parent, QString newEmail) {
            return EmailChangeConfirmationModal::show(parent, profile, std::move(newEmail));
        };
        return new StudioDataPage(std::move(deps));
    }
    case SettingsSection::support:
        return new SupportPage(supportScreenSources(providers));
    case SettingsSection::whatsapp:
        return whatsAppPage(providers, std::move(open));
    case SettingsSection::backup:
        // Returns at once with the progress bar showing; the panel itself appears after the
        // settings read.
        return new BackupPanelHost(providers);
    case SettingsSection::audit:
        return auditPage(providers);
    case SettingsSection::categorias:
        return new CategoriasPanel(&providers.categories().categoriaProviders(), providers.clock());
    case SettingsSection::credenciales:
        return new VaultSettingsPanel(vaultPanelDeps(providers));
    case SettingsSection::apariencia:
        return new AppearancePage(
            &providers.settings().uiSize(),
            new ThemeSelector(&providers.settings().palette(), &providers.settings().themeMode()));
    case SettingsSection::terminos:
        return new TermsPage(termsScreenSources(providers.onboarding(), QStringLiteral("tallyra"), providers.clock()));
    case SettingsSection::general: {
        // The two lambdas only call the check functions and are no coroutines themselves. The
        // checks copy their argument into their own frame, so a pending check does not depend on
        // the lambda's captures still existing.
        std::shared_ptr<ClientGroupService> groups = providers.clients().groupService();
        CategoriaProviders* categorias = &providers.categories().categoriaProviders();
        return new GeneralPage(clientGroupsCardConfig(&providers.clients().enableClientGroups(),
                                                      [groups] { return linkedAccountsCheck(groups); }),
                               subcategoriasCardConfig(&categorias->enableSubcategoriasProvider(),
                                                       [categorias] { return subcategoriasCheck(categorias); }));
    }
    // Reached by flujos and arca, which have no case above. A section added to the enumeration
    // later also lands here, and because of the default the compiler does not warn about its
    // missing case.
    default:
        return placeholderPage(section);
    }
}

} // namespace tallyra
