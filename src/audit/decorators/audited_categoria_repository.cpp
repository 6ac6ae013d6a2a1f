/*
 * Writes categorías through an inner store and adds a "category" event for each change. The public
 * methods only open a transaction and pass its handle to a matching private body, which does the
 * reads, the write and the record on that one handle. An exception from any of these steps leaves
 * the body and fails the whole transaction. The object keeps no state of its own between calls,
 * just its two shared collaborators.
 */
#include "audit/decorators/audited_categoria_repository.h"

#include "audit/decorators/entity_snapshots.h"
#include "audit/domain/audit_service_port.h"
#include "audit/domain/canonical_json.h"
#include "db/sqlite/executor.h"

namespace tallyra {

AuditedCategoriaRepository::AuditedCategoriaRepository(std::shared_ptr<CategoriaRepository> inner,
                                                       std::shared_ptr<AuditServicePort> audit)
    : m_inner(std::move(inner)), m_audit(std::move(audit))
{
}

QCoro::Task<qint64> AuditedCategoriaRepository::create(db::Executor& executor, Categoria categoria)
{
    // The categoría is copied into the lambda because the body may run after create has returned.
    // The this pointer is only borrowed, so the decorator must outlive the returned task.
    return db::inTransaction(executor, [this, categoria](db::Executor& tx) {
        return createIn(tx, categoria);
    });
}

QCoro::Task<void> AuditedCategoriaRepository::update(db::Executor& executor, Categoria categoria)
{
    return db::inTransaction(executor, [this, categoria](db::Executor& tx) {
        return updateIn(tx, categoria);
    });
}

QCoro::Task<void> AuditedCategoriaRepository::remove(db::Executor& executor, qint64 id)
{
    return db::inTransaction(executor, [this, id](db::Executor& tx) { return removeIn(tx, id); });
}

QCoro::Task<qint64> AuditedCategoriaRepository::createIn(db::Executor& tx, Categoria categoria)
{
    auto create = m_inner->create(tx, std::move(categoria));
    const qint64 id = co_await std::move(create);
    // Read back so that the event shows the row as stored, not the object the caller passed in.
    auto read = m_inner->get(tx, id);
    const Categoria created = co_await std::move(read);
    RecordEventRequest request = RecordEventRequest::change(
        ChangeEventEntityType::category, id, ChangeEventType::created, std::nullopt, snapshotCategoria(created));
    co_await record(tx, std::move(request));
    co_return id;
}

QCoro::Task<void> AuditedCategoriaRepository::updateIn(db::Executor& tx, Categoria categoria)
{
    // Taken before the move below, after which the argument's id can't be relied on.
    const qint64 id = categoria.id();
    auto readBefore = m_inner->get(tx, id);
    const Categoria before = co_await std::move(readBefore);
    auto update = m_inner->update(tx, std::move(categoria));
    co_await std::move(update);
    auto readAfter = m_inner->get(tx, id);
    const Categoria after = co_await std::move(readAfter);
    const Payload beforeSnapshot = snapshotCategoria(before);
    const Payload afterSnapshot = snapshotCategoria(after);
    // The write is already made at this point: returning skips the event, and the update still
    // stands.
    if (!hasDiff(beforeSnapshot, afterSnapshot))
        co_return;
    RecordEventRequest request = RecordEventRequest::change(ChangeEventEntityType::category, id,
                                                            ChangeEventType::updated, beforeSnapshot, afterSnapshot);
    co_await record(tx, std::move(request));
}

QCoro::Task<void> AuditedCategoriaRepository::removeIn(db::Executor& tx, qint64 id)
{
    // Has to come before the delete, since afterwards there is no row left to snapshot.
    auto readBefore = m_inner->get(tx, id);
    const Categoria before = co_await std::move(readBefore);
    auto remove = m_inner->remove(tx, id);
    co_await std::move(remove);
    RecordEventRequest request = RecordEventRequest::change(
        ChangeEventEntityType::category, id, ChangeEventType::deleted, snapshotCategoria(before), std::nullopt);
    co_await record(tx, std::move(request));
}

QCoro::Task<void> AuditedCategoriaRepository::record(db::Executor& tx, RecordEventRequest request)
{
    auto task = m_audit->recordEventOn(tx, std::move(request));
    co_await std::move(task);
}

} // namespace tallyra
