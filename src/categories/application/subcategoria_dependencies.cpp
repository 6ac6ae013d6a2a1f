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
    auto readClients = sources.listClients();
    const QList<SubcategoriaDependentClient> allClients = co_await std::move(readClients);
    auto readFlows = sources.listFlows();
    const QList<SubcategoriaDependentFlow> allFlows = co_await std::move(readFlows);

    SubcategoriaDependencies result;
    // Taken after the reads, without waiting: whatever the shared list holds at this moment.
    const std::optional<QList<Subcategoria>> known = knownSubcategorias ? knownSubcategorias() : std::nullopt;
    if (known) {
        for (const Subcategoria& subcategoria : *known)
            result.subcategoriasById.insert_or_assign(subcategoria.id(), subcategoria);
    }
    for (const SubcategoriaDependentClient& client : allClients) {
        if (client.subcategoriaId)
            result.clients.append(client);
    }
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

} // namespace tallyra
