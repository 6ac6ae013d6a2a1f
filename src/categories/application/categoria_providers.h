#pragma once

#include "shared/application/cached_future.h"
#include "categories/application/categoria_service.h"
#include "categories/application/enable_subcategorias_notifier.h"
#include "categories/application/subcategoria_dependencies.h"

#include <QHash>

#include <functional>
#include <memory>

namespace tallyra {

// The shared lists of categorías and subcategorías, the subcategorías switch and the list of
// what uses subcategorías. Each is created on first use and kept for the life of this object;
// a list is read once and held until invalidated: `follow` is set up on each list as it is made,
// so that a change to the categorías or subcategorías drops it.
class CategoriaProviders {
public:
    using Follow = std::function<void(CachedFutureBase& list)>;

    CategoriaProviders(std::shared_ptr<CategoriaService> service,
                       std::shared_ptr<EnableSubcategoriasPreference> preference,
                       SubcategoriaDependencySources dependencySources, Follow follow = {});
    ~CategoriaProviders();
    CategoriaProviders(const CategoriaProviders&) = delete;
    CategoriaProviders& operator=(const CategoriaProviders&) = delete;

    CategoriaService& categoriaService() { return *m_service; }
    std::shared_ptr<CategoriaService> categoriaServiceProvider() const { return m_service; }

    // The active categorías.
    CachedFuture<QList<Categoria>>& categoriasProvider();
    CachedFuture<QList<Categoria>>& categoriasIncludingInactiveProvider();
    // Every active subcategoría.
    CachedFuture<QList<Subcategoria>>& subcategoriasProvider();
    // The categoría's active subcategorías.
    CachedFuture<QList<Subcategoria>>& subcategoriasByCategoriaProvider(qint64 categoriaId);
    CachedFuture<QList<Subcategoria>>& subcategoriasByCategoriaIncludingInactiveProvider(qint64 categoriaId);
    // Starts loading the stored value at its first use.
    EnableSubcategoriasNotifier& enableSubcategoriasProvider();
    CachedFuture<SubcategoriaDependencies>& subcategoriaDependenciesProvider();
    // What uses subcategorías right now (read afresh), named: what the switch lists before it
    // may go off.
    QCoro::Task<SubcategoriaUsers> subcategoriaUsers();

    // What the categories panel calls after each change it makes.
    void invalidateCategoriaLists();

private:
    template <typename List>
    List& followed(List& list)
    {
        if (m_follow)
            m_follow(list);
        return list;
    }

    using CategoriaList = CachedFuture<QList<Categoria>>;
    using SubcategoriaList = CachedFuture<QList<Subcategoria>>;

    std::shared_ptr<CategoriaService> m_service;
    std::shared_ptr<EnableSubcategoriasPreference> m_preference;
    SubcategoriaDependencySources m_dependencySources;
    Follow m_follow;

    std::unique_ptr<CategoriaList> m_categorias;
    std::unique_ptr<CategoriaList> m_categoriasIncludingInactive;
    std::unique_ptr<SubcategoriaList> m_subcategorias;
    QHash<qint64, SubcategoriaList*> m_byCategoria;
    QHash<qint64, SubcategoriaList*> m_byCategoriaIncludingInactive;
    std::unique_ptr<EnableSubcategoriasNotifier> m_enableSubcategorias;
    std::unique_ptr<CachedFuture<SubcategoriaDependencies>> m_dependencies;
    QObject m_owner; // parent of the family members
};

} // namespace tallyra
