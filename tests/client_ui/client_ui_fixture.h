#pragma once

#include "categories/application/categoria_providers.h"
#include "client/application/client_consent_service.h"
#include "client/application/client_service.h"
#include "client/application/clients_list_service.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "client/presentation/clients_list_page.h"
#include "schema/tallyra_database.h"
#include "ledger/application/ledger_service.h"
#include "platform/clock.h"
#include "support/temp_home.h"

#include <QStringList>

#include <memory>

namespace tallyra::test {

// A real database file with the client, ledger and categoría services the clients screens use,
// a manual clock, and a record of where the screens navigated.
class ClientUiFixture {
public:
    ClientUiFixture();
    ~ClientUiFixture();

    TallyraDatabase& database() { return *m_database; }
    ManualClock& clock() { return *m_clock; }
    CategoriaProviders& categorias() { return *m_categorias; }
    ClientService& clientService() { return *m_clientService; }
    const QStringList& navigations() const { return m_navigations; }

    ClientsListPageDeps pageDeps();
    CreateClientDialogDeps dialogDeps();
    // Replaces what the registry lookup yields (none: not configured).
    void setPadronLookup(std::shared_ptr<PadronLookupPort> service) { m_padron = std::move(service); }

    // The id of the active categoría with that name (the seeded ones included).
    qint64 categoriaId(const QString& nombre);
    qint64 addCategoria(const QString& nombre, bool activa = true);
    qint64 addClient(const QString& name, qint64 categoriaId, ClientStatus status = ClientStatus::active,
                     std::optional<QString> cuit = std::nullopt, ClientTipo tipo = ClientTipo::recurring,
                     std::optional<qint64> subcategoriaId = std::nullopt);
    // A manual fee (positive: the client owes) or a payment (negative cents).
    void addBalance(qint64 clientId, qint64 cents);
    QList<Client> storedClients();

private:
    TempHome m_home;
    std::unique_ptr<TallyraDatabase> m_database;
    std::shared_ptr<ManualClock> m_clock;
    std::shared_ptr<SqliteClientRepository> m_clients;
    std::shared_ptr<ClientService> m_clientService;
    std::shared_ptr<ClientsListService> m_clientsList;
    std::shared_ptr<ClientConsentService> m_consent;
    std::shared_ptr<LedgerService> m_ledger;
    std::unique_ptr<CategoriaProviders> m_categorias;
    std::shared_ptr<PadronLookupPort> m_padron;
    QStringList m_navigations;
};

// Processes events until the page's current load has reached the screen.
bool waitLoaded(ClientsListPage& page);

} // namespace tallyra::test
