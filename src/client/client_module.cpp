/*
 * Wires the client area together: an accessor creates its object on the first call, keeps it in a
 * member and asks the other accessors for what it depends on, so callers may ask in any order.
 * Services that write get the store for reading and the decorated writer for writing, paired as
 * ClientStores. The database and the catalogue are held by reference and must outlive the module.
 */
#include "client/client_module.h"

#include "client/application/client_cascade_service.h"
#include "client/application/client_consent_service.h"
#include "client/application/client_edit_service.h"
#include "client/application/client_group_service.h"
#include "client/application/client_service.h"
#include "client/application/clients_list_service.h"
#include "client/application/enable_client_groups_notifier.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "core/error.h"
#include "db/sqlite/executor.h"
#include "service_catalog/service_catalog_module.h"
#include "shared/logging/logger.h"

namespace tallyra {

namespace {

// The shared pointer is taken by value so that the coroutine itself keeps the store alive while
// suspended; the database is a bare pointer and must outlast the task.
QCoro::Task<QList<SubcategoriaDependentClient>> dependentClients(std::shared_ptr<ClientReader> clients,
                                                                 db::Executor* database)
{
    auto list = clients->listClients(*database);
    const QList<Client> all = co_await std::move(list);
    QList<SubcategoriaDependentClient> result;
    result.reserve(all.size());
    for (const Client& client : all) {
        SubcategoriaDependentClient dependent;
        dependent.id = client.id();
        dependent.businessName = client.businessName();
        dependent.subcategoriaId = client.subcategoriaId();
        result.append(std::move(dependent));
    }
    co_return result;
}

// A failed first read stays in the notifier's error state; nobody awaits it here.
QCoro::Task<void> buildQuietly(EnableClientGroupsNotifier* notifier)
{
    try {
        auto build = notifier->build();
        // If this suspends, enableClientGroups returns and the rest runs later, so the notifier
        // must still exist then.
        co_await std::move(build);
    } catch (...) {
        Logger::get(QStringLiteral("tallyra.client"))
            .fine(QStringLiteral("client groups switch not read: ") + exceptionText(std::current_exception()));
    }
}

} // namespace

ClientModule::ClientModule(Deps deps)
    : m_deps(std::move(deps))
{
}

// Defined here because destroying the notifier's unique_ptr needs the complete type, which the
// header only forward-declares.
ClientModule::~ClientModule() = default;

std::shared_ptr<ClientReader> ClientModule::reader()
{
    if (!m_store)
        m_store = std::make_shared<SqliteClientRepository>();
    return m_store;
}

std::shared_ptr<ClientWriter> ClientModule::writer()
{
    if (!m_writer) {
        // Called for its effect on m_store: without it, a first call to writer() would hand the
        // decorator a null store.
        reader();
        m_writer = m_deps.decorateWrites(m_store);
    }
    return m_writer;
}

ClientStores ClientModule::stores()
{
    // Either argument may be evaluated first: whichever call comes first creates the store and the
    // other finds it.
    return ClientStores(reader(), writer());
}

std::shared_ptr<ClientService> ClientModule::service()
{
    if (!m_service)
        m_service = std::make_shared<ClientService>(stores(), m_deps.database);
    return m_service;
}

std::shared_ptr<ClientsListService> ClientModule::listService()
{
    if (!m_listService)
        m_listService = std::make_shared<ClientsListService>(reader(), m_deps.database);
    return m_listService;
}

std::shared_ptr<ClientCascadeService> ClientModule::cascadeService()
{
    if (!m_cascadeService)
        m_cascadeService =
            std::make_shared<ClientCascadeService>(stores(), m_deps.catalogue.reader(), m_deps.database, m_deps.clock);
    return m_cascadeService;
}

std::shared_ptr<ClientConsentService> ClientModule::consentService()
{
    if (!m_consentService)
        m_consentService = std::make_shared<ClientConsentService>(stores(), m_deps.database, m_deps.clock);
    return m_consentService;
}

std::shared_ptr<ClientEditService> ClientModule::editService()
{
    // These are the same instances the other accessors hand out, created now if nobody has asked
    // for them yet.
    if (!m_editService)
        m_editService = std::make_shared<ClientEditService>(service(), cascadeService(), groupService(),
                                                            consentService(), m_deps.database);
    return m_editService;
}

std::shared_ptr<ClientGroupService> ClientModule::groupService()
{
    if (!m_groupService)
        m_groupService = std::make_shared<ClientGroupService>(stores(), m_deps.database);
    return m_groupService;
}

EnableClientGroupsNotifier& ClientModule::enableClientGroups()
{
    if (!m_enableClientGroups) {
        m_enableClientGroups = std::make_unique<EnableClientGroupsNotifier>(m_deps.groupsSwitch);
        // The returned task is dropped and the read carries on by itself. The caller gets the
        // notifier at once, perhaps before the stored value has arrived.
        buildQuietly(m_enableClientGroups.get());
    }
    return *m_enableClientGroups;
}

QCoro::Task<QList<SubcategoriaDependentClient>> ClientModule::subcategoriaDependents()
{
    // Not a coroutine itself: the task gets the store and the database's address, so it does not
    // refer back to this module.
    return dependentClients(reader(), &m_deps.database);
}

} // namespace tallyra
