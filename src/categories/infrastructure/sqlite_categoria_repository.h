#pragma once

#include "categories/domain/categoria_exceptions.h"
#include "categories/domain/categoria_repository.h"

#include <memory>

namespace tallyra {

class Clock;
template <typename Kind>
class SqliteCategoryStore;
namespace db {
class Executor;
}

// Categorías over the table categorias. It keeps no connection: every statement goes to the
// executor it is given, so the audit decorator can run a write, its reads and its record in one
// transaction.
class SqliteCategoriaRepository final : public CategoriaRepository {
public:
    // `clock` stamps updated_at (the system clock when none is given).
    explicit SqliteCategoriaRepository(std::shared_ptr<const Clock> clock = {});
    ~SqliteCategoriaRepository() override;

    QCoro::Task<QList<Categoria>> list(db::Executor& executor, bool includeInactive = false) override;
    QCoro::Task<Categoria> get(db::Executor& executor, qint64 id) override;
    QCoro::Task<qint64> create(db::Executor& executor, Categoria categoria) override;
    // Stamps updated_at with the store's clock.
    QCoro::Task<void> update(db::Executor& executor, Categoria categoria) override;
    // Refuses with CategoriaInUseException while anything refers to the categoría.
    QCoro::Task<void> remove(db::Executor& executor, qint64 id) override;

    // An absent or empty optional text is stored as NULL.
    static std::optional<QString> nullable(const std::optional<QString>& text);

private:
    struct Kind;
    std::unique_ptr<SqliteCategoryStore<Kind>> m_store;
};

} // namespace tallyra
