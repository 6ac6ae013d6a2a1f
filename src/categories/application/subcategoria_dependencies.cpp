/*
 * Works out which clients and flows use subcategorías, in two steps. The first reads both sources,
 * filters and sorts them, and adds a snapshot of the known subcategorías; the second turns that
 * result into names for display without reading anything more.
 */
#include "categories/application/subcategoria_dependencies.h"

#include "shared/domain/spanish_text.h"

#include <algorithm>

namespace tallyra {

namespace {

// Spanish order: "álvarez" beside "Alvarez", before "Zapata".
bool spanishLess(const QString& a, const QString& b)
{
    return compareSpanish(a, b) < 0;
}

} // namespace

QCoro::Task<SubcategoriaDependencies> computeSubcategoriaDependencies(
    SubcategoriaDependencySources sources, std::function<std::optional<QList<Subcategoria>>()> knownSubcategorias)
{
    // The reads run one after the other, and an exception from either ends the computation with no
    // partial result. `sources` is taken by value, so its callbacks survive the suspensions.
    auto readClients = sources.listClients();
    const QList<SubcategoriaDependentClient> allClients = co_await std::move(readClients);
    auto readFlows = sources.listFlows();
    const QList<SubcategoriaDependentFlow> allFlows = co_await std::move(readFlows);

    SubcategoriaDependencies result;
    // Taken after the reads, without waiting: whatever the shared list holds at this moment.
    const std::optional<QList<Subcategoria>> known = knownSubcategorias ? knownSubcategorias() : std::nullopt;
    // Without a snapshot the map stays empty, but clients and flows are still collected. Should an
    // id occur twice, the later entry wins.
    if (known) {
        for (const Subcategoria& subcategoria : *known)
            result.subcategoriasById.insert_or_assign(subcategoria.id(), subcategoria);
    }
    for (const SubcategoriaDependentClient& client : allClients) {
        if (client.subcategoriaId)
            result.clients.append(client);
    }
    // Stable, so clients whose names compare equal keep the order in which they were read.
    std::stable_sort(result.clients.begin(), result.clients.end(),
                     [](const auto& a, const auto& b) { return spanishLess(a.businessName, b.businessName); });
    for (const SubcategoriaDependentFlow& flow : allFlows) {
        if (!flow.subcategoriaIds.isEmpty())
            result.flows.append(flow);
    }
    std::stable_sort(result.flows.begin(), result.flows.end(),
                     [](const auto& a, const auto& b) { return spanishLess(a.nombre, b.nombre); });
    co_return result;
}

// An unknown id costs only its name, never the entry. A flow with ids 4, 9 and 5, where 9 is not
// in the map, is listed with the names of 4 and 5 in that order; with an empty map it is listed
// with no names, and isEmpty() is still false.
SubcategoriaUsers namedSubcategoriaUsers(const SubcategoriaDependencies& dependencies)
{
    const auto nameOf = [&dependencies](qint64 id) -> std::optional<QString> {
        const auto found = dependencies.subcategoriasById.find(id);
        if (found == dependencies.subcategoriasById.end())
            return std::nullopt;
        return found->second.nombre();
    };
    SubcategoriaUsers users;
    for (const SubcategoriaDependentClient& client : dependencies.clients) {
        SubcategoriaUser user{client.id, client.businessName, {}};
        if (const std::optional<QString> name = client.subcategoriaId ? nameOf(*client.subcategoriaId) : std::nullopt)
            user.subcategorias.append(*name);
        users.clients.append(std::move(user));
    }
    for (const SubcategoriaDependentFlow& flow : dependencies.flows) {
        SubcategoriaUser user{flow.id, flow.nombre, {}};
        for (qint64 id : flow.subcategoriaIds)
            if (const std::optional<QString> name = nameOf(id))
                user.subcategorias.append(*name);
        users.flows.append(std::move(user));
    }
    return users;
}

} // namespace tallyra
