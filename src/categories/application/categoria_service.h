#pragma once

#include "categories/domain/categoria_repository.h"
#include "categories/domain/subcategoria_repository.h"

#include <memory>

namespace tallyra {

// What the settings screens call to change categorías and subcategorías. Every failure
// (validation, duplicates, not found, in use) reaches the caller unchanged.
class CategoriaService {
public:
    CategoriaService(std::shared_ptr<CategoriaRepository> categorias, std::shared_ptr<SubcategoriaRepository> subcategorias);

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
    std::shared_ptr<CategoriaRepository> m_categorias;
    std::shared_ptr<SubcategoriaRepository> m_subcategorias;
};

} // namespace tallyra
