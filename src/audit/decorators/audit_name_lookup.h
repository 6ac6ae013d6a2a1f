#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

class ClientReader;
class CategoriaReader;
class ServiceCatalogReader;

// A name the audit decorators put into a description: given the id, the name, or nothing.
// It reads through the executor it is given, so it can run inside the decorator's
// transaction (a lookup that awaited the database itself there would never finish).
using AuditNameLookup = std::function<QCoro::Task<std::optional<QString>>(db::Executor& executor, qint64 id)>;

// The catalogue service's name.
AuditNameLookup serviceNameLookupOn(std::shared_ptr<ServiceCatalogReader> catalogue);
// The client's business name, read through the given store.
AuditNameLookup clientNameLookupOn(std::shared_ptr<ClientReader> clients);
// The categoría's nombre.
AuditNameLookup categoriaNameLookupOn(std::shared_ptr<CategoriaReader> categorias);

// Runs the lookup; any failure (a missing row included), or no lookup at all, gives nothing.
QCoro::Task<std::optional<QString>> lookUpName(const AuditNameLookup& lookup, db::Executor& executor, qint64 id);

} // namespace tallyra
