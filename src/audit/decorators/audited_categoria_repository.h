#pragma once

#include "categories/domain/categoria_repository.h"

#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class AuditServicePort;
class DriftCategoriaRepository;
struct RecordEventRequest;

// Categorías with their audit trail: reads go straight to the inner store; each write, its
// reads and its "category" event run in one transaction. An update that changes nothing in the
// snapshot records nothing. Descriptions are the audit trail's standard sentences.
class AuditedCategoriaRepository final : public CategoriaRepository {
public:
    // Writes run in transactions of `database`.
    AuditedCategoriaRepository(std::shared_ptr<DriftCategoriaRepository> inner, std::shared_ptr<AuditServicePort> audit,
                               db::Executor& database);

    QCoro::Task<QList<Categoria>> list(bool includeInactive = false) override;
    QCoro::Task<Categoria> get(qint64 id) override;
    QCoro::Task<qint64> create(Categoria categoria) override;
    QCoro::Task<void> update(Categoria categoria) override;
    QCoro::Task<void> remove(qint64 id) override;

    // The same writes inside a transaction the caller already opened (as a savepoint of it).
    QCoro::Task<qint64> createOn(db::Executor& executor, Categoria categoria);
    QCoro::Task<void> updateOn(db::Executor& executor, Categoria categoria);
    // A missing categoría fails with CategoriaNotFoundException before anything changes.
    QCoro::Task<void> removeOn(db::Executor& executor, qint64 id);

private:
    QCoro::Task<qint64> createIn(db::Executor& tx, Categoria categoria);
    QCoro::Task<void> updateIn(db::Executor& tx, Categoria categoria);
    QCoro::Task<void> removeIn(db::Executor& tx, qint64 id);
    QCoro::Task<void> record(db::Executor& tx, RecordEventRequest request);

    std::shared_ptr<DriftCategoriaRepository> m_inner;
    std::shared_ptr<AuditServicePort> m_audit;
    db::Executor* m_database;
};

} // namespace tallyra
