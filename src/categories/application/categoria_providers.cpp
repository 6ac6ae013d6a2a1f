/*
 * Hands out lazily built caches over CategoriaService: the first call of a provider method builds
 * its cache and later calls return the same object, so callers share one read. The list loaders
 * hold the service rather than this object. List caches are passed to `m_follow` as they are made.
 * The dependency result is not, so subcategoriaUsers() drops it by hand before it reads.
 */
#include "categories/application/categoria_providers.h"

#include "core/error.h"
#include "shared/logging/logger.h"

namespace tallyra {

CategoriaProviders::CategoriaProviders(std::shared_ptr<CategoriaService> service,
                                       std::shared_ptr<EnableSubcategoriasPreference> preference,
                                       SubcategoriaDependencySources dependencySources, Follow follow)
    : m_service(std::move(service))
    , m_preference(std::move(preference))
    , m_dependencySources(std::move(dependencySources))
    , m_follow(std::move(follow))
{
}

CategoriaProviders::~CategoriaProviders() = default;

CachedFuture<QList<Categoria>>& CategoriaProviders::categoriasProvider()
{
    if (!m_categorias) {
        // A local copy lets the loader capture the shared pointer itself; naming `m_service` in
        // the lambda would capture `this` instead.
        std::shared_ptr<CategoriaService> service = m_service;
        m_categorias = std::make_unique<CategoriaList>([service] { return service->listCategorias(false); });
        // Inside the creation branch, so `m_follow` sees a list once, however often the provider
        // is asked for.
        followed(*m_categorias);
    }
    return *m_categorias;
}

CachedFuture<QList<Categoria>>& CategoriaProviders::categoriasIncludingInactiveProvider()
{
    if (!m_categoriasIncludingInactive) {
        std::shared_ptr<CategoriaService> service = m_service;
        m_categoriasIncludingInactive =
            std::make_unique<CategoriaList>([service] { return service->listCategorias(true); });
        followed(*m_categoriasIncludingInactive);
    }
    return *m_categoriasIncludingInactive;
}

CachedFuture<QList<Subcategoria>>& CategoriaProviders::subcategoriasProvider()
{
    if (!m_subcategorias) {
        std::shared_ptr<CategoriaService> service = m_service;
        m_subcategorias = std::make_unique<SubcategoriaList>([service] { return service->listAllSubcategorias(); });
        followed(*m_subcategorias);
    }
    return *m_subcategorias;
}

CachedFuture<QList<Subcategoria>>& CategoriaProviders::subcategoriasByCategoriaProvider(qint64 categoriaId)
{
    // operator[] inserts a null pointer for an id not seen before, and that null marks a list
    // still to be built. `slot` refers into the hash, so nothing may insert into `m_byCategoria`
    // before the method returns.
    SubcategoriaList*& slot = m_byCategoria[categoriaId];
    if (!slot) {
        std::shared_ptr<CategoriaService> service = m_service;
        // `m_owner` is the QObject parent and deletes the list; the hash only points to it. Since
        // the hash stores pointers, a list already handed out keeps its address when the hash
        // grows.
        slot = new SubcategoriaList(
            [service, categoriaId] { return service->listSubcategoriasByCategoria(categoriaId, false); }, &m_owner);
        followed(*slot);
    }
    return *slot;
}

CachedFuture<QList<Subcategoria>>& CategoriaProviders::subcategoriasByCategoriaIncludingInactiveProvider(
    qint64 categoriaId)
{
    // A separate hash from `m_byCategoria`: categoría 3 can have one list here and another there,
    // each with its own cached result.
    SubcategoriaList*& slot = m_byCategoriaIncludingInactive[categoriaId];
    if (!slot) {
        std::shared_ptr<CategoriaService> service = m_service;
        slot = new SubcategoriaList(
            [service, categoriaId] { return service->listSubcategoriasByCategoria(categoriaId, true); }, &m_owner);
        followed(*slot);
    }
    return *slot;
}

EnableSubcategoriasNotifier& CategoriaProviders::enableSubcategoriasProvider()
{
    if (!m_enableSubcategorias) {
        m_enableSubcategorias = std::make_unique<EnableSubcategoriasNotifier>(m_preference);
        // A failed first read stays in the notifier's error state; nobody awaits it here.
        auto load = [](EnableSubcategoriasNotifier* notifier) -> QCoro::Task<void> {
            try {
                // The task is named first and then awaited; an exception from the read surfaces at
                // the co_await and ends in the handler below.
                auto build = notifier->build();
                co_await std::move(build);
            } catch (...) {
                Logger::get(QStringLiteral("tallyra.categories.providers"))
                    .fine(QStringLiteral("subcategorías switch not read: ") + exceptionText(std::current_exception()));
            }
        };
        // The returned task is dropped on purpose: a QCoro task starts running when called, so the
        // load proceeds while the caller gets the notifier at once. The lambda captures nothing
        // and takes the notifier as a parameter, which lives in the coroutine frame after the
        // lambda object is gone.
        load(m_enableSubcategorias.get());
    }
    return *m_enableSubcategorias;
}

CachedFuture<SubcategoriaDependencies>& CategoriaProviders::subcategoriaDependenciesProvider()
{
    if (!m_dependencies) {
        // This raw pointer stays valid for the loader because `m_subcategorias` is never reset and
        // is declared before `m_dependencies`, hence destroyed after it. Keep that member order.
        SubcategoriaList* subcategorias = &subcategoriasProvider();
        SubcategoriaDependencySources sources = m_dependencySources;
        m_dependencies = std::make_unique<CachedFuture<SubcategoriaDependencies>>([sources, subcategorias] {
            // Peeking takes what the list already holds, so an unloaded list leaves the
            // dependencies without names but still complete.
            std::function<std::optional<QList<Subcategoria>>()> known = [subcategorias] { return subcategorias->peek(); };
            return computeSubcategoriaDependencies(sources, std::move(known));
        });
    }
    return *m_dependencies;
}

QCoro::Task<SubcategoriaUsers> CategoriaProviders::subcategoriaUsers()
{
    CachedFuture<SubcategoriaDependencies>& provider = subcategoriaDependenciesProvider();
    // Must come before get(); otherwise a result cached by an earlier call could be returned,
    // missing clients or flows changed since.
    provider.invalidate();
    auto read = provider.get();
    const SubcategoriaDependencies dependencies = co_await std::move(read);
    co_return namedSubcategoriaUsers(dependencies);
}

void CategoriaProviders::invalidateCategoriaLists()
{
    if (m_categorias)
        m_categorias->invalidate();
    if (m_categoriasIncludingInactive)
        m_categoriasIncludingInactive->invalidate();
    if (m_subcategorias)
        m_subcategorias->invalidate();
    // as_const keeps the loop from detaching the hash. Lists are invalidated rather than deleted,
    // so references handed out earlier remain usable.
    for (SubcategoriaList* list : std::as_const(m_byCategoria))
        list->invalidate();
    for (SubcategoriaList* list : std::as_const(m_byCategoriaIncludingInactive))
        list->invalidate();
}

} // namespace tallyra
