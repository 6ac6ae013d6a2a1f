#pragma once

#include "client/application/client_service.h"
#include "client/domain/whatsapp_consent.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

class ClientCascadeService;
class ClientConsentService;
class ClientGroupService;

// One save of the edit dialog or of a status action, as the user confirmed it.
struct ClientEdit {
    // The client's own fields as they are to be stored.
    ClientUpdateInput update;
    // A changed kind or categoría goes through the cascade first (it ends the assignments the
    // change makes incompatible); the categoría's subcategoría is update.subcategoriaId.
    bool tipoChanged = false;
    bool categoriaChanged = false;
    // A principal given baja: its secondary accounts are unlinked.
    bool unlinkSecondaries = false;
    // A consent the user changed.
    std::optional<WhatsAppConsentState> consent{};
};

// Writes a client edit as one whole: the unlinking, the cascades, the update and the consent
// share one transaction (each audited write a savepoint of it), so a failure anywhere leaves
// the client, its assignments and its links as they were.
class ClientEditService {
public:
    ClientEditService(std::shared_ptr<ClientService> clients, std::shared_ptr<ClientCascadeService> cascade,
                      std::shared_ptr<ClientGroupService> groups, std::shared_ptr<ClientConsentService> consent,
                      db::Executor& executor);

    // InvalidBusinessNameException for a blank name, before anything is written.
    QCoro::Task<void> save(ClientEdit edit);

private:
    QCoro::Task<void> saveOn(db::Executor& tx, ClientEdit edit);

    std::shared_ptr<ClientService> m_clients;
    std::shared_ptr<ClientCascadeService> m_cascade;
    std::shared_ptr<ClientGroupService> m_groups;
    std::shared_ptr<ClientConsentService> m_consent;
    db::Executor* m_executor;
};

} // namespace tallyra
