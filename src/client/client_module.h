#pragma once

#include "categories/application/subcategoria_dependencies.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>
#include <memory>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

class ClientCascadeService;
class ClientConsentService;
class ClientEditService;
class ClientGroupService;
class ClientReader;
class ClientRepository;
class ClientService;
class ClientsListService;
class ClientWriter;
class Clock;
class SqliteClientRepository;
class EnableClientGroupsNotifier;
class EnableClientGroupsPreference;
class ServiceCatalogModule;
struct ClientStores;

// The client register: its store, the writer over it, the services and the client-groups
// switch. Each is built at its first use and the same one handed out for the rest of the run.
class ClientModule {
public:
    // What wraps the store's writes (the audit trail, which sits above this area).
    using WriteDecorator = std::function<std::shared_ptr<ClientWriter>(std::shared_ptr<ClientRepository> store)>;

    struct Deps {
        db::DatabaseConnection& database;
        std::shared_ptr<const Clock> clock;
        ServiceCatalogModule& catalogue;
        WriteDecorator decorateWrites;
        // The stored client-groups switch.
        std::shared_ptr<EnableClientGroupsPreference> groupsSwitch;
    };

    explicit ClientModule(Deps deps);
    ~ClientModule();
    ClientModule(const ClientModule&) = delete;
    ClientModule& operator=(const ClientModule&) = delete;

    // Reads go to the store; writes through the decorated writer.
    std::shared_ptr<ClientReader> reader();
    std::shared_ptr<ClientWriter> writer();
    ClientStores stores();
    std::shared_ptr<ClientService> service();
    std::shared_ptr<ClientsListService> listService();
    std::shared_ptr<ClientCascadeService> cascadeService();
    std::shared_ptr<ClientConsentService> consentService();
    std::shared_ptr<ClientGroupService> groupService();
    // The edit dialog's and the status actions' one-transaction save.
    std::shared_ptr<ClientEditService> editService();
    // Starts reading the stored switch at the first use; a failed read stays in its error state.
    EnableClientGroupsNotifier& enableClientGroups();

    // Every client, as the subcategorías switch needs them.
    QCoro::Task<QList<SubcategoriaDependentClient>> subcategoriaDependents();

private:
    Deps m_deps;
    std::shared_ptr<SqliteClientRepository> m_store;
    std::shared_ptr<ClientWriter> m_writer;
    std::shared_ptr<ClientService> m_service;
    std::shared_ptr<ClientsListService> m_listService;
    std::shared_ptr<ClientCascadeService> m_cascadeService;
    std::shared_ptr<ClientConsentService> m_consentService;
    std::shared_ptr<ClientGroupService> m_groupService;
    std::shared_ptr<ClientEditService> m_editService;
    std::unique_ptr<EnableClientGroupsNotifier> m_enableClientGroups;
};

} // namespace tallyra
