#pragma once

#include "categories/domain/subcategoria.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

namespace tallyra {

// A client as the subcategorías switch needs it (the client area maps its register's records).
struct SubcategoriaDependentClient {
    qint64 id = 0;
    QString businessName;
    std::optional<qint64> subcategoriaId;
    bool operator==(const SubcategoriaDependentClient&) const = default;
};

// An automation flow with the subcategoría ids its audience filter names.
struct SubcategoriaDependentFlow {
    qint64 id = 0;
    QString nombre;
    QList<qint64> subcategoriaIds;
    bool operator==(const SubcategoriaDependentFlow&) const = default;
};

// What still uses subcategorías; read before the switch may be turned off.
struct SubcategoriaDependencies {
    // Clients with a subcategoría, by lower-cased business name.
    QList<SubcategoriaDependentClient> clients;
    // Flows whose audience names a subcategoría, by lower-cased nombre.
    QList<SubcategoriaDependentFlow> flows;
    // The subcategorías the shared list held at that moment, for their names.
    std::map<qint64, Subcategoria> subcategoriasById;
};

// A client or a flow that still uses subcategorías, with the names of those it uses that the
// shared list knows (a client's one, a flow's in its filter's order).
struct SubcategoriaUser {
    qint64 id = 0;
    QString name;
    QStringList subcategorias;
    bool operator==(const SubcategoriaUser&) const = default;
};

// What the subcategorías switch must name before it may go off: nothing when both are empty.
struct SubcategoriaUsers {
    QList<SubcategoriaUser> clients;
    QList<SubcategoriaUser> flows;
    bool isEmpty() const { return clients.isEmpty() && flows.isEmpty(); }
};

// The dependencies with their subcategoría ids named; an id the list does not know is left out.
SubcategoriaUsers namedSubcategoriaUsers(const SubcategoriaDependencies& dependencies);

// Where the clients and the flows come from (read once per computation, not watched).
struct SubcategoriaDependencySources {
    std::function<QCoro::Task<QList<SubcategoriaDependentClient>>()> listClients;
    std::function<QCoro::Task<QList<SubcategoriaDependentFlow>>()> listFlows;
};

// Reads every client and every flow and keeps those that use subcategorías. `knownSubcategorias`
// is what the shared list holds right now (nothing while it has not loaded).
QCoro::Task<SubcategoriaDependencies> computeSubcategoriaDependencies(
    SubcategoriaDependencySources sources, std::function<std::optional<QList<Subcategoria>>()> knownSubcategorias);

} // namespace tallyra
