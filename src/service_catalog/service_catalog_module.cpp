/*
 * Wires the catalogue on demand: the list provider asks for the service, which asks for the reader
 * and the writer, and both of those rest on one store. The null checks take no lock, so calls must
 * not run concurrently.
 */
#include "service_catalog/service_catalog_module.h"

#include "db/sqlite/executor.h"
#include "db/sqlite/table_watch.h"
#include "service_catalog/application/service_catalog_service.h"
#include "service_catalog/application/services_provider.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"

namespace tallyra {

ServiceCatalogModule::ServiceCatalogModule(Deps deps)
    : m_deps(std::move(deps))
{
}

// Defined here because the header only forward-declares CachedFuture, and unique_ptr needs the
// complete type to delete it.
ServiceCatalogModule::~ServiceCatalogModule() = default;

std::shared_ptr<ServiceCatalogReader> ServiceCatalogModule::reader()
{
    if (!m_store)
        m_store = std::make_shared<SqliteServiceCatalogRepository>();
    return m_store;
}

std::shared_ptr<ServiceCatalogWriter> ServiceCatalogModule::writer()
{
    if (!m_writer) {
        // Called for its side effect: m_store is still null when the writer is requested first.
        reader();
        m_writer = m_deps.decorateWrites(m_store);
    }
    return m_writer;
}

std::shared_ptr<ServiceCatalogService> ServiceCatalogModule::service()
{
    if (!m_service)
        m_service = std::make_shared<ServiceCatalogService>(reader(), writer(), m_deps.database);
    return m_service;
}

CachedFuture<QList<Service>>& ServiceCatalogModule::servicesProvider()
{
    if (!m_servicesProvider) {
        m_servicesProvider = makeServicesProvider(service());
        db::dropOnChange(m_deps.database, {QStringLiteral("services")}, *m_servicesProvider);
    }
    return *m_servicesProvider;
}

} // namespace tallyra
