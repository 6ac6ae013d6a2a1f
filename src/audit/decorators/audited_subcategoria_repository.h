#pragma once

#include "audit/decorators/audit_name_lookup.h"
#include "categories/domain/subcategoria_repository.h"

#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class AuditServicePort;
class DriftSubcategoriaRepository;
struct RecordEventRequest;

// Subcategorías with their audit trail: reads go straight to the inner store; each write, its
// reads, the categoría-name lookup and its "subcategory" event run in one transaction. The
// description is "<nombre> (<categoría>)"; when the categoría's name cannot be found it is the
// audit trail's standard sentence. An update that changes nothing records nothing.
class AuditedSubcategoriaRepository final : public SubcategoriaRepository {
public:
    // Writes run in transactions of `database`.
    AuditedSubcategoriaRepository(std::shared_ptr<DriftSubcategoriaRepository> inner,
                                  std::shared_ptr<AuditServicePort> audit, AuditNameLookup categoriaName,
                                  db::Executor& database);

    QCoro::Task<QList<Subcategoria>> listAll() override;
    QCoro::Task<QList<Subcategoria>> listByCategoria(qint64 categoriaId, bool includeInactive = false) override;
    QCoro::Task<Subcategoria> get(qint64 id) override;
    QCoro::Task<qint64> create(Subcategoria subcategoria) override;
    QCoro::Task<void> update(Subcategoria subcategoria) override;
    QCoro::Task<void> remove(qint64 id) override;

    // The same writes inside a transaction the caller already opened (as a savepoint of it).
    QCoro::Task<qint64> createOn(db::Executor& executor, Subcategoria subcategoria);
    QCoro::Task<void> updateOn(db::Executor& executor, Subcategoria subcategoria);
    QCoro::Task<void> removeOn(db::Executor& executor, qint64 id);

private:
    QCoro::Task<qint64> createIn(db::Executor& tx, Subcategoria subcategoria);
    QCoro::Task<void> updateIn(db::Executor& tx, Subcategoria subcategoria);
    QCoro::Task<void> removeIn(db::Executor& tx, qint64 id);
    // "<nombre> (<categoría nombre>)", or nothing when the categoría's name cannot be found.
    QCoro::Task<std::optional<QString>> descriptor(db::Executor& tx, Subcategoria subcategoria);
    QCoro::Task<void> record(db::Executor& tx, RecordEventRequest request);

    std::shared_ptr<DriftSubcategoriaRepository> m_inner;
    std::shared_ptr<AuditServicePort> m_audit;
    AuditNameLookup m_categoriaName;
    db::Executor* m_database;
};

} // namespace tallyra
