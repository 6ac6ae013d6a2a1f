#pragma once

#include "categories/domain/categoria_repository.h"

#include <memory>

namespace tallyra {

class AuditServicePort;
struct RecordEventRequest;

// The categoría writes with their audit trail: each write, its reads and its "category" event
// run in one transaction of the executor given (a savepoint when it already is one). Reads are
// not wrapped: callers read through the store itself. An update that changes nothing in the
// snapshot records nothing. Descriptions are the audit trail's standard sentences.
class AuditedCategoriaRepository final : public CategoriaWriter {
public:
    AuditedCategoriaRepository(std::shared_ptr<CategoriaRepository> inner, std::shared_ptr<AuditServicePort> audit);

    QCoro::Task<qint64> create(db::Executor& executor, Categoria categoria) override;
    QCoro::Task<void> update(db::Executor& executor, Categoria categoria) override;
    // A missing categoría fails with CategoriaNotFoundException before anything changes.
    QCoro::Task<void> remove(db::Executor& executor, qint64 id) override;

private:
    QCoro::Task<qint64> createIn(db::Executor& tx, Categoria categoria);
    QCoro::Task<void> updateIn(db::Executor& tx, Categoria categoria);
    QCoro::Task<void> removeIn(db::Executor& tx, qint64 id);
    QCoro::Task<void> record(db::Executor& tx, RecordEventRequest request);

    std::shared_ptr<CategoriaRepository> m_inner;
    std::shared_ptr<AuditServicePort> m_audit;
};

} // namespace tallyra
