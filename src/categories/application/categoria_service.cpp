/*
 * Forwards each request to a reader or writer store on one shared executor, adding a rule only
 * where the stores are not asked to decide alone. Plain operations return the store's task through
 * keptAlive. Deleting a categoría and saving a subcategoría need a read before the write, so they
 * run in the free coroutines below. A failed read or check throws before the write is started.
 */
#include "categories/application/categoria_service.h"

#include "categories/domain/categoria_exceptions.h"
#include "shared/lifecycle/kept_alive.h"

namespace tallyra {

// Each coroutine copies the stores it needs before its first suspension, so the work finishes
// even if the service goes away meanwhile; the database outlives every service.

namespace {

// A free function rather than a member: its parameters are copied into the coroutine frame, so
// nothing after a suspension goes through the service's `this`.
QCoro::Task<void> deleteUnlessBase(std::shared_ptr<CategoriaReader> categorias,
                                   std::shared_ptr<CategoriaWriter> categoriaWrites, db::Executor* database, qint64 id)
{
    auto get = categorias->get(*database, id);
    const Categoria categoria = co_await std::move(get);
    // `esBase` is taken from the stored row, not from the caller, and tested before remove() is
    // called, so a refused delete writes nothing.
    if (categoria.esBase())
        throw BaseCategoriaNotDeletableException(id);
    auto remove = categoriaWrites->remove(*database, id);
    co_await std::move(remove);
}

QCoro::Task<qint64> createUnderParent(std::shared_ptr<CategoriaReader> categorias,
                                      std::shared_ptr<SubcategoriaWriter> subcategoriaWrites, db::Executor* database,
                                      Subcategoria subcategoria)
{
    // Only the success of this read matters; its value is discarded. For a subcategoría with
    // categoriaId 7, get(7) is awaited first, and if it throws, create() is never called. The id
    // must be read here, before `subcategoria` is moved into the write.
    auto parent = categorias->get(*database, subcategoria.categoriaId());
    co_await std::move(parent);
    auto create = subcategoriaWrites->create(*database, std::move(subcategoria));
    const qint64 id = co_await std::move(create);
    co_return id;
}

QCoro::Task<void> updateUnderParent(std::shared_ptr<CategoriaReader> categorias,
                                    std::shared_ptr<SubcategoriaWriter> subcategoriaWrites, db::Executor* database,
                                    Subcategoria subcategoria)
{
    // The parent checked is the one in the new values, so moving a subcategoría from categoría 2
    // to 7 looks up 7, not 2.
    auto parent = categorias->get(*database, subcategoria.categoriaId());
    co_await std::move(parent);
    auto update = subcategoriaWrites->update(*database, std::move(subcategoria));
    co_await std::move(update);
}

} // namespace

CategoriaService::CategoriaService(std::shared_ptr<CategoriaReader> categorias,
                                   std::shared_ptr<CategoriaWriter> categoriaWrites,
                                   std::shared_ptr<SubcategoriaReader> subcategorias,
                                   std::shared_ptr<SubcategoriaWriter> subcategoriaWrites, db::Executor& database)
    : m_categorias(std::move(categorias)), m_categoriaWrites(std::move(categoriaWrites)),
      m_subcategorias(std::move(subcategorias)), m_subcategoriaWrites(std::move(subcategoriaWrites)),
      m_database(&database)
{
}

// The same object is passed twice because a repository converts to both the reader and the writer
// type; writes made this way pass through no separate decorator.
CategoriaService::CategoriaService(const std::shared_ptr<CategoriaRepository>& categorias,
                                   const std::shared_ptr<SubcategoriaRepository>& subcategorias,
                                   db::Executor& database)
    : CategoriaService(categorias, categorias, subcategorias, subcategorias, database)
{
}

QCoro::Task<QList<Categoria>> CategoriaService::listCategorias(bool includeInactive)
{
    // The store is handed over together with its own task, so the read does not depend on this
    // service still holding `m_categorias`.
    return keptAlive(m_categorias, m_categorias->list(*m_database, includeInactive));
}

QCoro::Task<qint64> CategoriaService::createCategoria(Categoria categoria)
{
    return keptAlive(m_categoriaWrites, m_categoriaWrites->create(*m_database, std::move(categoria)));
}

QCoro::Task<void> CategoriaService::updateCategoria(Categoria categoria)
{
    return keptAlive(m_categoriaWrites, m_categoriaWrites->update(*m_database, std::move(categoria)));
}

QCoro::Task<void> CategoriaService::deleteCategoria(qint64 id)
{
    // Needs both stores: the reader supplies the row to check and the writer removes it.
    return deleteUnlessBase(m_categorias, m_categoriaWrites, m_database, id);
}

QCoro::Task<QList<Subcategoria>> CategoriaService::listAllSubcategorias()
{
    return keptAlive(m_subcategorias, m_subcategorias->listAll(*m_database));
}

QCoro::Task<QList<Subcategoria>> CategoriaService::listSubcategoriasByCategoria(qint64 categoriaId,
                                                                                 bool includeInactive)
{
    return keptAlive(m_subcategorias, m_subcategorias->listByCategoria(*m_database, categoriaId, includeInactive));
}

QCoro::Task<qint64> CategoriaService::createSubcategoria(Subcategoria subcategoria)
{
    return createUnderParent(m_categorias, m_subcategoriaWrites, m_database, std::move(subcategoria));
}

QCoro::Task<void> CategoriaService::updateSubcategoria(Subcategoria subcategoria)
{
    return updateUnderParent(m_categorias, m_subcategoriaWrites, m_database, std::move(subcategoria));
}

QCoro::Task<void> CategoriaService::deleteSubcategoria(qint64 id)
{
    // No read comes first, unlike deleteCategoria(): the writer's remove() alone decides whether
    // the row may go.
    return keptAlive(m_subcategoriaWrites, m_subcategoriaWrites->remove(*m_database, id));
}

} // namespace tallyra
