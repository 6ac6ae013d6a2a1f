#pragma once

#include "categories/domain/categoria.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace tallyra {

namespace db {
class Executor;
}

// Reads of categorías. Every method takes the executor its statements go to: the database, or
// the handle of a transaction the caller opened.
class CategoriaReader {
public:
    virtual ~CategoriaReader() = default;

    // Active categorías (every one with includeInactive), by orden, then lower-cased nombre.
    virtual QCoro::Task<QList<Categoria>> list(db::Executor& executor, bool includeInactive = false) = 0;
    // CategoriaNotFoundException when no row has the id.
    virtual QCoro::Task<Categoria> get(db::Executor& executor, qint64 id) = 0;
};

// Writes of categorías, on the executor given (a savepoint of it where a write takes more than
// one statement).
class CategoriaWriter {
public:
    virtual ~CategoriaWriter() = default;

    // Ignores the entity's id and timestamps; DuplicateCategoriaException when the nombre is taken.
    virtual QCoro::Task<qint64> create(db::Executor& executor, Categoria categoria) = 0;
    // Overwrites every field and stamps updated_at; CategoriaNotFoundException, DuplicateCategoriaException.
    virtual QCoro::Task<void> update(db::Executor& executor, Categoria categoria) = 0;
    // CategoriaNotFoundException when nothing was deleted; CategoriaInUseException while
    // clients, subcategorías, price rows or ledger entries refer to it.
    virtual QCoro::Task<void> remove(db::Executor& executor, qint64 id) = 0;
};

// The whole store: what a decorator of the writes wraps.
class CategoriaRepository : public CategoriaReader, public CategoriaWriter {};

} // namespace tallyra
