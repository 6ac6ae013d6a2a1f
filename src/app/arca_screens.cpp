#include "app/arca_screens.h"

#include "app/providers.h"
#include "arca/application/delegation_pdf_service.h"
#include "arca/application/fiscal_status_service.h"
#include "arca/arca_module.h"
#include "documents/documents_module.h"
#include "settings/application/preference_notifiers.h"
#include "settings/settings_module.h"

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
    deps.listDelegations = [arca](qint64 clientId) { return arca->delegations()->listForClient(clientId); };
    deps.readFiscalStatus = [arca](qint64 clientId) { return arca->fiscalStatuses()->getForClient(clientId); };
    deps.pullFiscalStatus = [arca](qint64 clientId) { return pullFiscalStatus(arca, clientId); };
    deps.storeClaveFiscal = [arca](qint64 clientId, QString clave) {
        return arca->claveFiscal()->store(clientId, std::move(clave));
    };
    deps.generateInstructivo = [arca](qint64 clientId) { return arca->delegationPdfService()->generate(clientId); };
    ArcaProductionEnabledNotifier* production = &providers.settings().arcaProductionEnabled();
    production->load();
    deps.production = production;
    deps.openFile = providers.documents().openFileInOs();
    return deps;
}

} // namespace tallyra
