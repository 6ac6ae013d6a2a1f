/*
 * Declares a subcategoría store whose operations come in two forms, one without an executor and a
 * const one ending in On that takes it. The database and clock given at construction are held as
 * members for both forms.
 */
#pragma once

#include "categories/domain/categoria_exceptions.h"
#include "categories/domain/subcategoria_repository.h"

#include <memory>

namespace tallyra {

// The declarations use these types through references and pointers, so their names suffice and
// users of this header need not include their definitions.
class Clock;
class TallyraDatabase;
namespace db {
class Executor;
}

// Subcategorías over the table subcategorias, with `...On(executor, ...)` forms like the
// categoría store.
class DriftSubcategoriaRepository final : public SubcategoriaRepository {
public:
    explicit DriftSubcategoriaRepository(TallyraDatabase& database, std::shared_ptr<const Clock> clock = {});

    QCoro::Task<QList<Subcategoria>> listAll() override;
    QCoro::Task<QList<Subcategoria>> listByCategoria(qint64 categoriaId, bool includeInactive = false) override;
    QCoro::Task<Subcategoria> get(qint64 id) override;
    QCoro::Task<qint64> create(Subcategoria subcategoria) override;
    QCoro::Task<void> update(Subcategoria subcategoria) override;
    QCoro::Task<void> remove(qint64 id) override;

    // The executor is taken by reference and has to stay alive until the returned task has
    // finished.
    QCoro::Task<QList<Subcategoria>> listAllOn(db::Executor& executor) const;
    QCoro::Task<QList<Subcategoria>> listByCategoriaOn(db::Executor& executor, qint64 categoriaId,
                                                              bool includeInactive = false) const;
    QCoro::Task<Subcategoria> getOn(db::Executor& executor, qint64 id) const;
    QCoro::Task<qint64> createOn(db::Executor& executor, Subcategoria subcategoria) const;
    QCoro::Task<void> updateOn(db::Executor& executor, Subcategoria subcategoria) const;
    // Refuses with SubcategoriaInUseException while clients, price rows or ledger entries refer to it.
    QCoro::Task<void> removeOn(db::Executor& executor, qint64 id) const;
    // Returns the same struct that SubcategoriaInUseException takes, so the counts can be passed
    // on as they are.
    QCoro::Task<CategoriaUsage> usageOn(db::Executor& executor, qint64 id) const;

private:
    // A raw pointer that this class does not delete; the database has to outlive the store.
    TallyraDatabase* m_database;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
