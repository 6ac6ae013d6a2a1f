/*
 * Saves one confirmed client edit by running the other client services in turn on a single
 * transaction. After the blank-name check, saveOn unlinks secondaries, applies the kind and
 * categoría cascades, updates the client and last sets the consent. Each step is handed the same
 * tx, so later steps read what earlier ones wrote.
 */
#include "client/application/client_edit_service.h"

#include "client/application/client_cascade_service.h"
#include "client/application/client_consent_service.h"
#include "client/application/client_group_service.h"
#include "client/domain/errors.h"
#include "db/sqlite/executor.h"

#include <functional>

namespace tallyra {

ClientEditService::ClientEditService(std::shared_ptr<ClientService> clients,
                                     std::shared_ptr<ClientCascadeService> cascade,
                                     std::shared_ptr<ClientGroupService> groups,
                                     std::shared_ptr<ClientConsentService> consent, db::Executor& executor)
    : m_clients(std::move(clients))
    , m_cascade(std::move(cascade))
    , m_groups(std::move(groups))
    , m_consent(std::move(consent))
    , m_executor(&executor)
{
}

QCoro::Task<void> ClientEditService::save(ClientEdit edit)
{
    // The cascade writes the client too: a name the update would refuse must stop it first.
    if (edit.update.businessName.trimmed().isEmpty())
        throw InvalidBusinessNameException();
    auto task = db::inTransaction(*m_executor, [this, edit](db::Executor& tx) { return saveOn(tx, edit); });
    co_await std::move(task);
}

QCoro::Task<void> ClientEditService::saveOn(db::Executor& tx, ClientEdit edit)
{
    const qint64 id = edit.update.id;
    if (edit.unlinkSecondaries) {
        auto unlink = m_groups->unlinkAllChildrenOfOn(tx, id);
        co_await std::move(unlink);
    }
    if (edit.tipoChanged) {
        auto tipo = m_cascade->confirmarCambioTipoClienteOn(tx, id, edit.update.tipo);
        co_await std::move(tipo);
    }
    // With both flags set, this preview is read after the first cascade has ended its assignments;
    // those now have an end date and are not ended twice.
    if (edit.categoriaChanged) {
        auto categoria =
            m_cascade->confirmarCambioCategoriaClienteOn(tx, id, edit.update.categoriaId, edit.update.subcategoriaId);
        co_await std::move(categoria);
    }
    // Runs whether or not a cascade did. It copies the consent from the stored client, so a new
    // consent has to go through the step below.
    auto update = m_clients->updateClientOn(tx, edit.update);
    co_await std::move(update);
    if (edit.consent) {
        auto consent = m_consent->setConsentOn(tx, id, *edit.consent);
        co_await std::move(consent);
    }
}

} // namespace tallyra
