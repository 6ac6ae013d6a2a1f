#include "audit/decorators/audit_name_lookup.h"

#include "categories/infrastructure/drift_categoria_repository.h"
#include "client/domain/client_repository.h"
#include "service_catalog/infrastructure/drift_service_catalog_repository.h"
#include "core/error.h"
#include "shared/logging/logger.h"

namespace tallyra {

namespace {

QCoro::Task<std::optional<QString>> serviceName(db::Executor& executor, qint64 id)
{
    auto get = DriftServiceCatalogRepository::getServiceOn(executor, id);
    const Service service = co_await std::move(get);
    co_return std::optional<QString>(service.name());
}

QCoro::Task<std::optional<QString>> clientName(std::shared_ptr<ClientRepository> clients, db::Executor& executor,
                                               qint64 id)
{
    auto get = clients->getClient(executor, id);
    const Client client = co_await std::move(get);
    co_return std::optional<QString>(client.businessName());
}

QCoro::Task<std::optional<QString>> categoriaName(std::shared_ptr<const DriftCategoriaRepository> categorias,
                                                  db::Executor& executor, qint64 id)
{
    auto get = categorias->getOn(executor, id);
    const Categoria categoria = co_await std::move(get);
    co_return std::optional<QString>(categoria.nombre());
}

} // namespace

AuditNameLookup serviceNameLookupOn()
{
    return [](db::Executor& executor, qint64 id) { return serviceName(executor, id); };
}

AuditNameLookup clientNameLookupOn(std::shared_ptr<ClientRepository> clients)
{
    return [clients](db::Executor& executor, qint64 id) { return clientName(clients, executor, id); };
}

AuditNameLookup categoriaNameLookupOn(std::shared_ptr<const DriftCategoriaRepository> categorias)
{
    return [categorias](db::Executor& executor, qint64 id) { return categoriaName(categorias, executor, id); };
}

QCoro::Task<std::optional<QString>> lookUpName(const AuditNameLookup& lookup, db::Executor& executor, qint64 id)
{
    if (!lookup)
        co_return std::nullopt;
    try {
        auto task = lookup(executor, id);
        const std::optional<QString> name = co_await std::move(task);
        co_return name;
    } catch (...) {
        // The change is still recorded, under its id alone.
        Logger::get(QStringLiteral("tallyra.audit")).warning(
            QStringLiteral("Audit: the name of #%1 could not be read: ").arg(id) + exceptionText(std::current_exception()));
        co_return std::nullopt;
    }
}

} // namespace tallyra
