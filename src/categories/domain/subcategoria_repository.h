#pragma once

#include "categories/domain/subcategoria.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace tallyra {

namespace db {
class Executor;
}

// Reads of subcategorías, on the executor given (the database or a caller's transaction).
class SubcategoriaReader {
public:
    virtual ~SubcategoriaReader() = default;

    // Every active subcategoría of every categoría, by categoria_id, then orden.
    virtual QCoro::Task<QList<Subcategoria>> listAll(db::Executor& executor) = 0;
    // The categoría's subcategorías (active only unless includeInactive), by orden, then lower-cased nombre.
    virtual QCoro::Task<QList<Subcategoria>> listByCategoria(db::Executor& executor, qint64 categoriaId,
                                                             bool includeInactive = false) = 0;
    // SubcategoriaNotFoundException when no row has the id.
    virtual QCoro::Task<Subcategoria> get(db::Executor& executor, qint64 id) = 0;
};

// Writes of subcategorías, on the executor given.
class SubcategoriaWriter {
public:
    virtual ~SubcategoriaWriter() = default;

    virtual QCoro::Task<qint64> create(db::Executor& executor, Subcategoria subcategoria) = 0;
    // SubcategoriaNotFoundException when no row has the entity's id.
    virtual QCoro::Task<void> update(db::Executor& executor, Subcategoria subcategoria) = 0;
    // SubcategoriaNotFoundException when nothing was deleted; SubcategoriaInUseException while
    // clients, price rows or ledger entries refer to it.
    virtual QCoro::Task<void> remove(db::Executor& executor, qint64 id) = 0;
};

// The whole store: what a decorator of the writes wraps.
class SubcategoriaRepository : public SubcategoriaReader, public SubcategoriaWriter {};

} // namespace tallyra
