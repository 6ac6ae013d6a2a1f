/*
 * Wraps a categoría read in a callable that yields its nombre, turning an exception from that read
 * into an empty optional.
 */
#include "categories/application/categoria_name_lookup.h"

namespace tallyra {

namespace {

QCoro::Task<std::optional<QString>> lookUpNombre(std::shared_ptr<CategoriaReader> categorias, db::Executor* database,
                                                 qint64 id)
{
    try {
        auto get = categorias->get(*database, id);
        const Categoria categoria = co_await std::move(get);
        co_return std::optional<QString>(categoria.nombre());
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

CategoriaNameLookup makeCategoriaNameLookup(std::shared_ptr<CategoriaReader> categorias, db::Executor& database)
{
    // Holds only the address of `database`, so the executor must outlive the returned callable and
    // each lookup it starts.
    return [categorias, database = &database](qint64 id) { return lookUpNombre(categorias, database, id); };
}

} // namespace tallyra
