#include "app/arca_screens.h"

#include "app/providers.h"
#include "app/vault_screens.h"
#include "arca/arca_module.h"
#include "arca/presentation/arca_settings_page.h"
#include "arca/presentation/cert_tutorial_dialog.h"
#include "platform/ui/file_picker.h"
#include "schema/tallyra_database.h"
#include "settings/application/preference_notifiers.h"
#include "settings/settings_module.h"
#include "vault/presentation/vault_dialogs.h"
#include "vault/vault_module.h"

namespace tallyra {

QWidget* buildArcaSettingsPage(Providers& providers)
{
    ArcaModule& arca = providers.arca();
    ArcaSettingsPageDeps deps;
    deps.production = &providers.settings().arcaProductionEnabled();
    deps.vault = &providers.vault().state();
    const VaultDialogDeps vaultDeps = vaultDialogDeps(providers);
    deps.setUpVault = [vaultDeps](QWidget* context) { return showVaultSetupDialog(context, vaultDeps); };
    deps.unlockVault = [vaultDeps](QWidget* context) { return showUnlockDialog(context, vaultDeps); };
    deps.loadCredentials = [&arca] { return arca.credentials()->get(); };
    deps.certificateService = [&arca] { return arca.certificateService(); };
    deps.csrOnboarding = [&arca] { return arca.csrOnboarding(); };
    deps.openWizard = [urls = providers.sharedUrlOpener()](QWidget* context,
                                                           std::shared_ptr<CertificateService> certificates,
                                                           std::shared_ptr<CsrOnboardingService> onboarding) {
        return showCertTutorialDialog(context, CertWizardDeps{.certificates = std::move(certificates),
                                                              .onboarding = std::move(onboarding),
                                                              .files = std::make_shared<QtFilePicker>(),
                                                              .urls = urls});
    };
    deps.clock = providers.clock();
    auto* page = new ArcaSettingsPage(std::move(deps));
    new db::TableWatch(providers.database(), {QStringLiteral("arca_credentials")}, [page] { page->reloadCredentials(); },
                       page);
    return page;
}

} // namespace tallyra
