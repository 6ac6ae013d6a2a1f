#pragma once

#include "categories/application/subcategoria_dependencies.h"

#include <functional>
#include <memory>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

class CategoriaProviders;
class CategoriaReader;
class CategoriaRepository;
class CategoriaWriter;
class Clock;
class EnableSubcategoriasPreference;
class SubcategoriaRepository;
class SubcategoriaWriter;

// The categorías and subcategorías: their stores, the service over them and the shared lists,
// built together at the first use and kept for the run.
class CategoriesModule {
public:
    // What wraps the stores' writes (the audit trail, which sits above this area); reads go to
    // the stores themselves.
    struct WriteDecorators {
        std::function<std::shared_ptr<CategoriaWriter>(std::shared_ptr<CategoriaRepository> store)> categorias;
        // `categorias` names a subcategoría's parent in what the decorator records.
        std::function<std::shared_ptr<SubcategoriaWriter>(std::shared_ptr<SubcategoriaRepository> store,
                                                          std::shared_ptr<CategoriaReader> categorias)>
            subcategorias;
    };

    struct Deps {
        db::DatabaseConnection& database;
        std::shared_ptr<const Clock> clock;
        WriteDecorators decorators;
        // The stored subcategorías switch.
        std::shared_ptr<EnableSubcategoriasPreference> subcategoriasSwitch;
        // The clients and flows that may use subcategorías (areas above this one).
        SubcategoriaDependencySources dependents;
    };

    explicit CategoriesModule(Deps deps);
    ~CategoriesModule();
    CategoriesModule(const CategoriesModule&) = delete;
    CategoriesModule& operator=(const CategoriesModule&) = delete;

    CategoriaProviders& categoriaProviders();

private:
    Deps m_deps;
    std::unique_ptr<CategoriaProviders> m_categoriaProviders;
};

} // namespace tallyra
