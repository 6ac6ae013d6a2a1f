#pragma once

#include "categories/domain/categoria_repository.h"
#include "categories/domain/subcategoria_repository.h"

#include <memory>

namespace tallyra {

// What the settings screens call to change categorías and subcategorías. Every failure
// (validation, duplicates, not found, in use) reaches the caller unchanged.
class CategoriaService {
public:
    // Reads go to the readers, writes to the writers (the audited ones in the application), all
    // on `database`.
    CategoriaService(std::shared_ptr<CategoriaReader> categorias, std::shared_ptr<CategoriaWriter> categoriaWrites,
                     std::shared_ptr<SubcategoriaReader> subcategorias,
                     std::shared_ptr<SubcategoriaWriter> subcategoriaWrites, db::Executor& database);
    // Reads and writes through the same stores.
    CategoriaService(const std::shared_ptr<CategoriaRepository>& categorias,
                     const std::shared_ptr<SubcategoriaRepository>& subcategorias, db::Executor& database);

    QCoro::Task<QList<Categoria>> listCategorias(bool includeInactive = false);
    QCoro::Task<qint64> createCategoria(Categoria categoria);
    QCoro::Task<void> updateCategoria(Categoria categoria);
    // CategoriaNotFoundException; BaseCategoriaNotDeletableException for a base categoría.
    QCoro::Task<void> deleteCategoria(qint64 id);

    QCoro::Task<QList<Subcategoria>> listAllSubcategorias();
    QCoro::Task<QList<Subcategoria>> listSubcategoriasByCategoria(qint64 categoriaId, bool includeInactive = false);
    // The parent must exist (CategoriaNotFoundException); an inactive parent is accepted.
    QCoro::Task<qint64> createSubcategoria(Subcategoria subcategoria);
    QCoro::Task<void> updateSubcategoria(Subcategoria subcategoria);
    QCoro::Task<void> deleteSubcategoria(qint64 id);

private:
    std::shared_ptr<CategoriaReader> m_categorias;
    std::shared_ptr<CategoriaWriter> m_categoriaWrites;
    std::shared_ptr<SubcategoriaReader> m_subcategorias;
    std::shared_ptr<SubcategoriaWriter> m_subcategoriaWrites;
    db::Executor* m_database;
};

} // namespace tallyra
