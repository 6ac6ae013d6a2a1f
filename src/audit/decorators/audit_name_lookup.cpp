/*
 * Supplies the names that audit entries show for services, clients and categorias. Each factory
 * wraps a reader in a lookup that fetches the entity by id and returns its name. lookUpName() runs
 * such a lookup and turns most failures into a missing name.
 */
#include "audit/decorators/audit_name_lookup.h"

#include "categories/domain/categoria_repository.h"
#include "client/domain/client_repository.h"
#include "service_catalog/domain/service_catalog_repository.h"
#include "core/error.h"
#include "db/sqlite/storage_failure.h"
#include "shared/logging/logger.h"

namespace tallyra {

namespace {

// Takes the shared pointer by value so the reader stays alive in the coroutine while it is
// suspended.
QCoro::Task<std::optional<QString>> serviceName(std::shared_ptr<ServiceCatalogReader> catalogue, db::Executor& executor,
                                                qint64 id)
{
    auto get = catalogue->getService(executor, id);
    const Service service = co_await std::move(get);
    co_return std::optional<QString>(service.name());
}

QCoro::Task<std::optional<QString>> clientName(std::shared_ptr<ClientReader> clients, db::Executor& executor,
                                               qint64 id)
{
    auto get = clients->getClient(executor, id);
    const Client client = co_await std::move(get);
    co_return std::optional<QString>(client.businessName());
}

QCoro::Task<std::optional<QString>> categoriaName(std::shared_ptr<CategoriaReader> categorias, db::Executor& executor,
                                                  qint64 id)
{
    auto get = categorias->get(executor, id);
    const Categoria categoria = co_await std::move(get);
    co_return std::optional<QString>(categoria.nombre());
}

} // namespace

// The lookup shares ownership of the reader and hands a copy to each task, so a running task does
// not depend on the lookup itself. The executor is only referenced and must outlive the task.
AuditNameLookup serviceNameLookupOn(std::shared_ptr<ServiceCatalogReader> catalogue)
{
    return [catalogue](db::Executor& executor, qint64 id) { return serviceName(catalogue, executor, id); };
}

AuditNameLookup clientNameLookupOn(std::shared_ptr<ClientReader> clients)
{
    return [clients](db::Executor& executor, qint64 id) { return clientName(clients, executor, id); };
}

AuditNameLookup categoriaNameLookupOn(std::shared_ptr<CategoriaReader> categorias)
{
    return [categorias](db::Executor& executor, qint64 id) { return categoriaName(categorias, executor, id); };
}

QCoro::Task<std::optional<QString>> lookUpName(const AuditNameLookup& lookup, db::Executor& executor, qint64 id)
{
    // An unset lookup is a normal case: no name and no warning.
    if (!lookup)
        co_return std::nullopt;
    try {
        // Called inside the try, so a lookup that throws before it returns a task is handled like
        // one that fails while awaited.
        auto task = lookup(executor, id);
        const std::optional<QString> name = co_await std::move(task);
        co_return name;
    } catch (...) {
        // The change is still recorded, under its id alone; not when SQLite ended the transaction.
        db::rethrowIfTransactionAborted(std::current_exception());
        // Reached only when the check above did not rethrow. If reading id 7 fails, the warning
        // names #7 with the error text, and the caller gets no name.
        Logger::get(QStringLiteral("tallyra.audit")).warning(
            QStringLiteral("Audit: the name of #%1 could not be read: ").arg(id) + exceptionText(std::current_exception()));
        co_return std::nullopt;
    }
}

} // namespace tallyra
