#pragma once

#include <QList>

#include <functional>
#include <memory>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

template <typename T>
class CachedFuture;

class SqliteServiceCatalogRepository;
class Service;
class ServiceCatalogReader;
class ServiceCatalogRepository;
class ServiceCatalogService;
class ServiceCatalogWriter;

// The service catalogue: its store, the writer over it, the service and the shared list of
// services (read again after the services change). Each is built at its first use and the same
// one handed out for the rest of the run.
class ServiceCatalogModule {
public:
    // What wraps the store's writes (the audit trail, which sits above this area).
    using WriteDecorator =
        std::function<std::shared_ptr<ServiceCatalogWriter>(std::shared_ptr<ServiceCatalogRepository> store)>;

    struct Deps {
        db::DatabaseConnection& database;
        WriteDecorator decorateWrites;
    };

    explicit ServiceCatalogModule(Deps deps);
    ~ServiceCatalogModule();
    ServiceCatalogModule(const ServiceCatalogModule&) = delete;
    ServiceCatalogModule& operator=(const ServiceCatalogModule&) = delete;

    // Reads go to the store; writes through the decorated writer.
    std::shared_ptr<ServiceCatalogReader> reader();
    std::shared_ptr<ServiceCatalogWriter> writer();
    std::shared_ptr<ServiceCatalogService> service();
    CachedFuture<QList<Service>>& servicesProvider();

private:
    Deps m_deps;
    std::shared_ptr<SqliteServiceCatalogRepository> m_store;
    std::shared_ptr<ServiceCatalogWriter> m_writer;
    std::shared_ptr<ServiceCatalogService> m_service;
    std::unique_ptr<CachedFuture<QList<Service>>> m_servicesProvider;
};

} // namespace tallyra
