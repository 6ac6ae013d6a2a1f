#pragma once

#include "categories/domain/categoria_exceptions.h"
#include "categories/domain/categoria_repository.h"

#include <memory>

namespace tallyra {

class Clock;
class TallyraDatabase;
namespace db {
class Executor;
}

// Categorías over the table categorias. Each operation has an `...On(executor, ...)` form so
// the audit decorator can run it, its reads and its record inside one transaction.
class DriftCategoriaRepository final : public CategoriaRepository {
public:
    // `clock` stamps updated_at (the system clock when none is given).
    explicit DriftCategoriaRepository(TallyraDatabase& database, std::shared_ptr<const Clock> clock = {});

    QCoro::Task<QList<Categoria>> list(bool includeInactive = false) override;
    QCoro::Task<Categoria> get(qint64 id) override;
    QCoro::Task<qint64> create(Categoria categoria) override;
    QCoro::Task<void> update(Categoria categoria) override;
    QCoro::Task<void> remove(qint64 id) override;

    QCoro::Task<QList<Categoria>> listOn(db::Executor& executor, bool includeInactive = false) const;
    QCoro::Task<Categoria> getOn(db::Executor& executor, qint64 id) const;
    QCoro::Task<qint64> createOn(db::Executor& executor, Categoria categoria) const;
    // Stamps updated_at with the store's clock.
    QCoro::Task<void> updateOn(db::Executor& executor, Categoria categoria) const;
    // Refuses with CategoriaInUseException while anything refers to the categoría.
    QCoro::Task<void> removeOn(db::Executor& executor, qint64 id) const;
    // What refers to the categoría: clients, subcategorías, price rows, ledger entries.
    QCoro::Task<CategoriaUsage> usageOn(db::Executor& executor, qint64 id) const;

    // An absent or empty optional text is stored as NULL.
    static std::optional<QString> nullable(const std::optional<QString>& text);

private:
    TallyraDatabase* m_database;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
