/*
 * Connects the ARCA card of the client page and the ARCA settings page to the services reached
 * through Providers. Each function fills a struct of closures and pointers, which is all the
 * widgets get to work with. The card's closures share ownership of services fetched once, while
 * the settings page asks the module again at each call. Notifiers, vault state and module are held
 * by plain pointer or reference, so they must outlive the widgets.
 */
#include "app/arca_screens.h"

#include "app/providers.h"
#include "app/vault_screens.h"
#include "arca/application/arca_client_service.h"
#include "arca/application/certificate_service.h"
#include "arca/application/delegation_pdf_service.h"
#include "arca/arca_module.h"
#include "arca/presentation/arca_settings_page.h"
#include "arca/presentation/cert_tutorial_dialog.h"
#include "documents/documents_module.h"
#include "platform/product_paths.h"
#include "platform/ui/file_picker.h"
#include "schema/tallyra_database.h"
#include "settings/application/preference_notifiers.h"
#include "settings/settings_module.h"
#include "vault/presentation/vault_dialogs.h"
#include "vault/vault_module.h"

namespace tallyra {

ArcaSectionDeps arcaSectionDeps(Providers& providers)
{
    ArcaSectionDeps deps;
    // The closures below each hold a copy of this shared pointer, so the service lives as long as
    // any of them does.
    std::shared_ptr<ArcaClientService> client = providers.arca().clientService();
    deps.listDelegations = [client](qint64 clientId) { return client->delegations(clientId); };
    deps.readFiscalStatus = [client](qint64 clientId) { return client->fiscalStatus(clientId); };
    deps.pullFiscalStatus = [client](qint64 clientId) { return client->pullFiscalStatus(clientId); };
    deps.storeClaveFiscal = [client](qint64 clientId, SecretText clave) {
        return client->storeClaveFiscal(clientId, std::move(clave));
    };
    std::shared_ptr<DelegationPdfService> instructivo = providers.arca().delegationPdfService();
    deps.generateInstructivo = [instructivo](qint64 clientId) { return instructivo->generate(clientId); };
    ArcaProductionEnabledNotifier* production = &providers.settings().arcaProductionEnabled();
    // Loading is requested before the card receives the pointer; buildArcaSettingsPage passes the
    // same notifier without this call.
    production->load();
    deps.production = production;
    deps.openFile = providers.documents().openFileInOs();
    return deps;
}

QWidget* buildArcaSettingsPage(Providers& providers)
{
    ArcaModule& arca = providers.arca();
    ArcaSettingsPageDeps deps;
    deps.production = &providers.settings().arcaProductionEnabled();
    deps.vault = &providers.vault().state();
    // Both dialog closures copy this struct, because they run long after this function has
    // returned.
    const VaultDialogDeps vaultDeps = vaultDialogDeps(providers);
    deps.setUpVault = [vaultDeps](QWidget* context) { return showVaultSetupDialog(context, vaultDeps); };
    deps.unlockVault = [vaultDeps](QWidget* context) {
        return showUnlockDialog(context, vaultDeps, UnlockPurpose::vault);
    };
    // Capturing the local reference by reference binds to the module itself, so the closure stays
    // valid after this function returns, for as long as the module lives.
    deps.loadCredentials = [&arca] { return arca.certificateService()->storedCredentials(); };
    deps.certificateService = [&arca] { return arca.certificateService(); };
    deps.csrOnboarding = [&arca] { return arca.csrOnboarding(); };
    // The URL opener and the documents folder are fixed when the page is built. The services and
    // the environment arrive with each opening, and each opening gets a file picker of its own.
    deps.openWizard = [urls = providers.sharedUrlOpener(), documents = providers.paths().documentsDir()](
                          QWidget* context, std::shared_ptr<CertificateService> certificates,
                          std::shared_ptr<CsrOnboardingService> onboarding, ArcaEnvironment environment) {
        return showCertTutorialDialog(context,
                                      CertWizardDeps{.certificates = std::move(certificates),
                                                     .onboarding = std::move(onboarding),
                                                     .files = std::make_shared<QtFilePicker>(),
                                                     .urls = urls,
                                                     .environment = environment,
                                                     .documentsFolder = documents});
    };
    deps.clock = providers.clock();
    // The struct is moved from here, so every dependency must be set above this line. The page is
    // created without a parent, which leaves its placement and lifetime to the caller.
    auto* page = new ArcaSettingsPage(std::move(deps));
    // The callback holds a bare pointer to the page, so it must not fire once the page is gone. If
    // the card comes to show data of another table, that table has to join this list, or its
    // changes would not trigger a reload.
    new db::TableWatch(providers.database(), {QStringLiteral("arca_credentials"), QStringLiteral("arca_csr_request")},
                       [page] { page->reloadCredentials(); }, page);
    return page;
}

} // namespace tallyra
