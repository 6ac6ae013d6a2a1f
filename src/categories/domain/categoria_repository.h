#pragma once

#include "categories/domain/categoria.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace tallyra {

// The port through which categorías are read and written.
class CategoriaRepository {
public:
    virtual ~CategoriaRepository() = default;

    // Active categorías (every one with includeInactive), by orden, then lower-cased nombre.
    virtual QCoro::Task<QList<Categoria>> list(bool includeInactive = false) = 0;
    // CategoriaNotFoundException when no row has the id.
    virtual QCoro::Task<Categoria> get(qint64 id) = 0;
    // Ignores the entity's id and timestamps; DuplicateCategoriaException when the nombre is taken.
    virtual QCoro::Task<qint64> create(Categoria categoria) = 0;
    // Overwrites every field and stamps updated_at; CategoriaNotFoundException, DuplicateCategoriaException.
    virtual QCoro::Task<void> update(Categoria categoria) = 0;
    // CategoriaNotFoundException when nothing was deleted; CategoriaInUseException while
    // clients, subcategorías, price rows or ledger entries refer to it.
    virtual QCoro::Task<void> remove(qint64 id) = 0;
};

} // namespace tallyra
