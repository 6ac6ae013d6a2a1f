#include "categories/application/categoria_service.h"

#include "categories/domain/categoria_exceptions.h"

namespace tallyra {

// Each coroutine copies the repositories it needs before its first suspension, so the
// work finishes even if the service goes away meanwhile.

namespace {

QCoro::Task<void> deleteUnlessBase(std::shared_ptr<CategoriaRepository> categorias, qint64 id)
{
    auto get = categorias->get(id);
    const Categoria categoria = co_await std::move(get);
    if (categoria.esBase())
        throw BaseCategoriaNotDeletableException(id);
    auto remove = categorias->remove(id);
    co_await std::move(remove);
}

QCoro::Task<qint64> createUnderParent(std::shared_ptr<CategoriaRepository> categorias,
                                      std::shared_ptr<SubcategoriaRepository> subcategorias, Subcategoria subcategoria)
{
    auto parent = categorias->get(subcategoria.categoriaId());
    co_await std::move(parent);
    auto create = subcategorias->create(std::move(subcategoria));
    const qint64 id = co_await std::move(create);
    co_return id;
}

QCoro::Task<void> updateUnderParent(std::shared_ptr<CategoriaRepository> categorias,
                                    std::shared_ptr<SubcategoriaRepository> subcategorias, Subcategoria subcategoria)
{
    auto parent = categorias->get(subcategoria.categoriaId());
    co_await std::move(parent);
    auto update = subcategorias->update(std::move(subcategoria));
    co_await std::move(update);
}

QCoro::Task<QList<Categoria>> listCategoriasOf(std::shared_ptr<CategoriaRepository> categorias, bool includeInactive)
{
    auto list = categorias->list(includeInactive);
    co_return co_await std::move(list);
}

QCoro::Task<qint64> createCategoriaIn(std::shared_ptr<CategoriaRepository> categorias, Categoria categoria)
{
    auto create = categorias->create(std::move(categoria));
    co_return co_await std::move(create);
}

QCoro::Task<void> updateCategoriaIn(std::shared_ptr<CategoriaRepository> categorias, Categoria categoria)
{
    auto update = categorias->update(std::move(categoria));
    co_await std::move(update);
}

QCoro::Task<QList<Subcategoria>> listAllOf(std::shared_ptr<SubcategoriaRepository> subcategorias)
{
    auto list = subcategorias->listAll();
    co_return co_await std::move(list);
}

QCoro::Task<QList<Subcategoria>> listByCategoriaOf(std::shared_ptr<SubcategoriaRepository> subcategorias,
                                                   qint64 categoriaId, bool includeInactive)
{
    auto list = subcategorias->listByCategoria(categoriaId, includeInactive);
    co_return co_await std::move(list);
}

QCoro::Task<void> deleteSubcategoriaIn(std::shared_ptr<SubcategoriaRepository> subcategorias, qint64 id)
{
    auto remove = subcategorias->remove(id);
    co_await std::move(remove);
}

} // namespace

CategoriaService::CategoriaService(std::shared_ptr<CategoriaRepository> categorias,
                                   std::shared_ptr<SubcategoriaRepository> subcategorias)
    : m_categorias(std::move(categorias)), m_subcategorias(std::move(subcategorias))
{
}

QCoro::Task<QList<Categoria>> CategoriaService::listCategorias(bool includeInactive)
{
    return listCategoriasOf(m_categorias, includeInactive);
}

QCoro::Task<qint64> CategoriaService::createCategoria(Categoria categoria)
{
    return createCategoriaIn(m_categorias, std::move(categoria));
}

QCoro::Task<void> CategoriaService::updateCategoria(Categoria categoria)
{
    return updateCategoriaIn(m_categorias, std::move(categoria));
}

QCoro::Task<void> CategoriaService::deleteCategoria(qint64 id)
{
    return deleteUnlessBase(m_categorias, id);
}

QCoro::Task<QList<Subcategoria>> CategoriaService::listAllSubcategorias()
{
    return listAllOf(m_subcategorias);
}

QCoro::Task<QList<Subcategoria>> CategoriaService::listSubcategoriasByCategoria(qint64 categoriaId,
                                                                                 bool includeInactive)
{
    return listByCategoriaOf(m_subcategorias, categoriaId, includeInactive);
}

QCoro::Task<qint64> CategoriaService::createSubcategoria(Subcategoria subcategoria)
{
    return createUnderParent(m_categorias, m_subcategorias, std::move(subcategoria));
}

QCoro::Task<void> CategoriaService::updateSubcategoria(Subcategoria subcategoria)
{
    return updateUnderParent(m_categorias, m_subcategorias, std::move(subcategoria));
}

QCoro::Task<void> CategoriaService::deleteSubcategoria(qint64 id)
{
    return deleteSubcategoriaIn(m_subcategorias, id);
}

} // namespace tallyra
