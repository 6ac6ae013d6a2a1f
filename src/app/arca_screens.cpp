#include "app/arca_screens.h"

#include "app/providers.h"
#include "arca/application/delegation_pdf_service.h"
#include "arca/arca_module.h"
#include "documents/documents_module.h"
#include "settings/application/preference_notifiers.h"
#include "settings/settings_module.h"

namespace tallyra {

ArcaSectionDeps arcaSectionDeps(Providers& providers)
{
    ArcaSectionDeps deps;
    ArcaModule* arca = &providers.arca();
    deps.listDelegations = [arca](qint64 clientId) { return arca->delegations()->listForClient(clientId); };
    deps.generateInstructivo = [arca](qint64 clientId) { return arca->delegationPdfService()->generate(clientId); };
    ArcaProductionEnabledNotifier* production = &providers.settings().arcaProductionEnabled();
    production->load();
    deps.production = production;
    deps.openFile = providers.documents().openFileInOs();
    return deps;
}

} // namespace tallyra
