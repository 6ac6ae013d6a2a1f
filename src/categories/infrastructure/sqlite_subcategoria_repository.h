#pragma once

#include "categories/domain/categoria_exceptions.h"
#include "categories/domain/subcategoria_repository.h"

#include <memory>

namespace tallyra {

class Clock;
template <typename Kind>
class SqliteCategoryStore;
namespace db {
class Executor;
}

// Subcategorías over the table subcategorias; like the categoría store it keeps no connection.
class SqliteSubcategoriaRepository final : public SubcategoriaRepository {
public:
    explicit SqliteSubcategoriaRepository(std::shared_ptr<const Clock> clock = {});
    ~SqliteSubcategoriaRepository() override;

    QCoro::Task<QList<Subcategoria>> listAll(db::Executor& executor) override;
    QCoro::Task<QList<Subcategoria>> listByCategoria(db::Executor& executor, qint64 categoriaId,
                                                     bool includeInactive = false) override;
    QCoro::Task<Subcategoria> get(db::Executor& executor, qint64 id) override;
    QCoro::Task<qint64> create(db::Executor& executor, Subcategoria subcategoria) override;
    QCoro::Task<void> update(db::Executor& executor, Subcategoria subcategoria) override;
    // Refuses with SubcategoriaInUseException while clients, price rows or ledger entries refer to it.
    QCoro::Task<void> remove(db::Executor& executor, qint64 id) override;

private:
    struct Kind;
    std::unique_ptr<SqliteCategoryStore<Kind>> m_store;
};

} // namespace tallyra
