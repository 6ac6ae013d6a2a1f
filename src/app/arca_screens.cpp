#include "app/arca_screens.h"

#include "app/providers.h"
#include "app/vault_screens.h"
#include "arca/application/delegation_pdf_service.h"
#include "arca/application/fiscal_status_service.h"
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
#include "arca/arca_module_internals.h"

namespace tallyra {

namespace {

// Reads the portal for the client; false, reading nothing, while no studio certificate is stored.
QCoro::Task<bool> pullFiscalStatus(ArcaModule* arca, qint64 clientId)
{
    QCoro::Task<std::shared_ptr<FiscalStatusService>> finding = arca->fiscalStatusService();
    const std::shared_ptr<FiscalStatusService> service = co_await std::move(finding);
    if (!service)
        co_return false;
    QCoro::Task<FiscalStatus> pulling = service->pull(clientId);
    co_await std::move(pulling);
    co_return true;
}

} // namespace

ArcaSectionDeps arcaSectionDeps(Providers& providers)
{
    ArcaSectionDeps deps;
    ArcaModule* arca = &providers.arca();
    deps.listDelegations = [arca](qint64 clientId) { return internals(*arca).delegations()->listForClient(clientId); };
    deps.readFiscalStatus = [arca](qint64 clientId) {
        return internals(*arca).fiscalStatuses()->getForClient(clientId);
    };
    deps.pullFiscalStatus = [arca](qint64 clientId) { return pullFiscalStatus(arca, clientId); };
    deps.storeClaveFiscal = [arca](qint64 clientId, SecretText clave) {
        return internals(*arca).claveFiscal()->store(clientId, std::move(clave));
    };
    deps.generateInstructivo = [arca](qint64 clientId) { return arca->delegationPdfService()->generate(clientId); };
    ArcaProductionEnabledNotifier* production = &providers.settings().arcaProductionEnabled();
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
    const VaultDialogDeps vaultDeps = vaultDialogDeps(providers);
    deps.setUpVault = [vaultDeps](QWidget* context) { return showVaultSetupDialog(context, vaultDeps); };
    deps.unlockVault = [vaultDeps](QWidget* context) {
        return showUnlockDialog(context, vaultDeps, UnlockPurpose::vault);
    };
    deps.loadCredentials = [&arca] { return internals(arca).credentials()->get(); };
    deps.certificateService = [&arca] { return arca.certificateService(); };
    deps.csrOnboarding = [&arca] { return arca.csrOnboarding(); };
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
    auto* page = new ArcaSettingsPage(std::move(deps));
    new db::TableWatch(providers.database(), {QStringLiteral("arca_credentials"), QStringLiteral("arca_csr_request")},
                       [page] { page->reloadCredentials(); }, page);
    return page;
}

} // namespace tallyra
