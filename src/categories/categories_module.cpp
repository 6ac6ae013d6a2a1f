/*
 * Wires the area together on first request: SQLite stores, the service over them, and the shared
 * lists that are dropped when their tables change. Later calls return the same providers.
 */
#include "categories/categories_module.h"

#include "categories/application/categoria_providers.h"
#include "categories/infrastructure/sqlite_categoria_repository.h"
#include "categories/infrastructure/sqlite_subcategoria_repository.h"
#include "db/sqlite/executor.h"
#include "db/sqlite/table_watch.h"

namespace tallyra {

CategoriesModule::CategoriesModule(Deps deps)
    : m_deps(std::move(deps))
{
}

// Defined here because the header only forward-declares CategoriaProviders, and unique_ptr needs
// the complete type to delete it.
CategoriesModule::~CategoriesModule() = default;

CategoriaProviders& CategoriesModule::categoriaProviders()
{
    if (!m_categoriaProviders) {
        auto categorias = std::make_shared<SqliteCategoriaRepository>(m_deps.clock);
        auto subcategorias = std::make_shared<SqliteSubcategoriaRepository>(m_deps.clock);
        // Reads use the bare stores, while writes go through whatever the decorators return around
        // those same stores.
        auto service = std::make_shared<CategoriaService>(
            categorias, m_deps.decorators.categorias(categorias), subcategorias,
            m_deps.decorators.subcategorias(subcategorias, categorias), m_deps.database);
        db::DatabaseConnection* database = &m_deps.database;
        // Captures the connection's address, not the module. A change to either table drops each
        // followed list, even one built from the other table alone.
        auto follow = [database](CachedFutureBase& list) {
            db::dropOnChange(*database, {QStringLiteral("categorias"), QStringLiteral("subcategorias")}, list);
        };
        m_categoriaProviders = std::make_unique<CategoriaProviders>(std::move(service), m_deps.subcategoriasSwitch,
                                                                    m_deps.dependents, std::move(follow));
    }
    return *m_categoriaProviders;
}

} // namespace tallyra
