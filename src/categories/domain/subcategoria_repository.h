#pragma once

#include "categories/domain/subcategoria.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace tallyra {

// The port through which subcategorías are read and written.
class SubcategoriaRepository {
public:
    virtual ~SubcategoriaRepository() = default;

    // Every active subcategoría of every categoría, by categoria_id, then orden.
    virtual QCoro::Task<QList<Subcategoria>> listAll() = 0;
    // The categoría's subcategorías (active only unless includeInactive), by orden, then lower-cased nombre.
    virtual QCoro::Task<QList<Subcategoria>> listByCategoria(qint64 categoriaId, bool includeInactive = false) = 0;
    // SubcategoriaNotFoundException when no row has the id.
    virtual QCoro::Task<Subcategoria> get(qint64 id) = 0;
    virtual QCoro::Task<qint64> create(Subcategoria subcategoria) = 0;
    // SubcategoriaNotFoundException when no row has the entity's id.
    virtual QCoro::Task<void> update(Subcategoria subcategoria) = 0;
    // SubcategoriaNotFoundException when nothing was deleted; SubcategoriaInUseException while
    // clients, price rows or ledger entries refer to it.
    virtual QCoro::Task<void> remove(qint64 id) = 0;
};

} // namespace tallyra
