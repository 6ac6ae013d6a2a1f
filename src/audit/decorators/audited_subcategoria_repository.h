#pragma once

#include "audit/decorators/audit_name_lookup.h"
#include "categories/domain/subcategoria_repository.h"

#include <memory>

namespace tallyra {

class AuditServicePort;
struct RecordEventRequest;

// The subcategoría writes with their audit trail: each write, its reads, the categoría-name
// lookup and its "subcategory" event run in one transaction of the executor given (a savepoint
// when it already is one). The description is "<nombre> (<categoría>)"; when the categoría's
// name cannot be found it is the audit trail's standard sentence. An update that changes
// nothing records nothing. Reads are not wrapped.
class AuditedSubcategoriaRepository final : public SubcategoriaWriter {
public:
    AuditedSubcategoriaRepository(std::shared_ptr<SubcategoriaRepository> inner,
                                  std::shared_ptr<AuditServicePort> audit, AuditNameLookup categoriaName);

    QCoro::Task<qint64> create(db::Executor& executor, Subcategoria subcategoria) override;
    QCoro::Task<void> update(db::Executor& executor, Subcategoria subcategoria) override;
    QCoro::Task<void> remove(db::Executor& executor, qint64 id) override;

private:
    QCoro::Task<qint64> createIn(db::Executor& tx, Subcategoria subcategoria);
    QCoro::Task<void> updateIn(db::Executor& tx, Subcategoria subcategoria);
    QCoro::Task<void> removeIn(db::Executor& tx, qint64 id);
    // "<nombre> (<categoría nombre>)", or nothing when the categoría's name cannot be found.
    QCoro::Task<std::optional<QString>> descriptor(db::Executor& tx, Subcategoria subcategoria);
    QCoro::Task<void> record(db::Executor& tx, RecordEventRequest request);

    std::shared_ptr<SubcategoriaRepository> m_inner;
    std::shared_ptr<AuditServicePort> m_audit;
    AuditNameLookup m_categoriaName;
};

} // namespace tallyra
