/*
 * Runs each subcategoría write together with the reads and the audit record that belong to it. The
 * public methods only open the transaction and hand over to their In counterparts, which work on
 * the transaction's executor throughout. Those call the wrapped store, take snapshots of the rows
 * it returns rather than of the caller's object, ask descriptor for a text and pass the request to
 * record. Nothing is caught here, so an exception from any step leaves the transaction's body.
 */
#include "audit/decorators/audited_subcategoria_repository.h"

#include "audit/decorators/entity_snapshots.h"
#include "audit/domain/audit_service_port.h"
#include "audit/domain/canonical_json.h"
#include "db/sqlite/executor.h"

namespace tallyra {

AuditedSubcategoriaRepository::AuditedSubcategoriaRepository(std::shared_ptr<SubcategoriaRepository> inner,
                                                             std::shared_ptr<AuditServicePort> audit,
                                                             AuditNameLookup categoriaName)
    : m_inner(std::move(inner))
    , m_audit(std::move(audit))
    , m_categoriaName(std::move(categoriaName))
{
}

QCoro::Task<qint64> AuditedSubcategoriaRepository::create(db::Executor& executor, Subcategoria subcategoria)
{
    // The entity is captured by copy because this function's own parameter is gone once it
    // returns, while the task it returns may still be running. The same holds for the captures in
    // update and remove.
    return db::inTransaction(executor, [this, subcategoria](db::Executor& tx) {
        return createIn(tx, subcategoria);
    });
}

QCoro::Task<void> AuditedSubcategoriaRepository::update(db::Executor& executor, Subcategoria subcategoria)
{
    return db::inTransaction(executor, [this, subcategoria](db::Executor& tx) {
        return updateIn(tx, subcategoria);
    });
}

QCoro::Task<void> AuditedSubcategoriaRepository::remove(db::Executor& executor, qint64 id)
{
    return db::inTransaction(executor, [this, id](db::Executor& tx) { return removeIn(tx, id); });
}

QCoro::Task<qint64> AuditedSubcategoriaRepository::createIn(db::Executor& tx, Subcategoria subcategoria)
{
    auto create = m_inner->create(tx, std::move(subcategoria));
    const qint64 id = co_await std::move(create);
    // Reading the row back under the new id makes the snapshot show what the store kept, not what
    // the caller passed in.
    auto read = m_inner->get(tx, id);
    const Subcategoria created = co_await std::move(read);
    auto describe = descriptor(tx, created);
    std::optional<QString> description = co_await std::move(describe);
    RecordEventRequest request =
        RecordEventRequest::change(ChangeEventEntityType::subcategory, id, ChangeEventType::created, std::nullopt,
                                   snapshotSubcategoria(created), std::move(description));
    co_await record(tx, std::move(request));
    co_return id;
}

QCoro::Task<void> AuditedSubcategoriaRepository::updateIn(db::Executor& tx, Subcategoria subcategoria)
{
    // The id must be taken now: the entity is moved into the store's update below and cannot be
    // relied on after that.
    const qint64 id = subcategoria.id();
    // This read has to come before the update, or both snapshots would show the new state and no
    // change would ever be found.
    auto readBefore = m_inner->get(tx, id);
    const Subcategoria before = co_await std::move(readBefore);
    auto update = m_inner->update(tx, std::move(subcategoria));
    co_await std::move(update);
    auto readAfter = m_inner->get(tx, id);
    const Subcategoria after = co_await std::move(readAfter);
    const Payload beforeSnapshot = snapshotSubcategoria(before);
    const Payload afterSnapshot = snapshotSubcategoria(after);
    // Returning here skips the description lookup and the event, but the store's update has
    // already run and stays in the transaction.
    if (!hasDiff(beforeSnapshot, afterSnapshot))
        co_return;
    // The description is built from the row after the update, so a renamed subcategoría appears
    // under its new name.
    auto describe = descriptor(tx, after);
    std::optional<QString> description = co_await std::move(describe);
    RecordEventRequest request =
        RecordEventRequest::change(ChangeEventEntityType::subcategory, id, ChangeEventType::updated, beforeSnapshot,
                                   afterSnapshot, std::move(description));
    co_await record(tx, std::move(request));
}

QCoro::Task<void> AuditedSubcategoriaRepository::removeIn(db::Executor& tx, qint64 id)
{
    // The row must be read before it is removed, since it is the only source for the event's
    // snapshot and description.
    auto readBefore = m_inner->get(tx, id);
    const Subcategoria before = co_await std::move(readBefore);
    auto remove = m_inner->remove(tx, id);
    co_await std::move(remove);
    // This works although the row is gone: descriptor needs only the copy in before and the name
    // of its categoría.
    auto describe = descriptor(tx, before);
    std::optional<QString> description = co_await std::move(describe);
    RecordEventRequest request =
        RecordEventRequest::change(ChangeEventEntityType::subcategory, id, ChangeEventType::deleted,
                                   snapshotSubcategoria(before), std::nullopt, std::move(description));
    co_await record(tx, std::move(request));
}

QCoro::Task<std::optional<QString>> AuditedSubcategoriaRepository::descriptor(db::Executor& tx,
                                                                              Subcategoria subcategoria)
{
    auto lookup = lookUpName(m_categoriaName, tx, subcategoria.categoriaId());
    const std::optional<QString> categoriaName = co_await std::move(lookup);
    // An empty result leaves the request without a description of its own, so a failed name lookup
    // does not stop the write. With both names known, "Norte" in "Zonas" gives "Norte (Zonas)".
    if (!categoriaName)
        co_return std::nullopt;
    co_return subcategoria.nombre() + QStringLiteral(" (") + *categoriaName + QLatin1Char(')');
}

QCoro::Task<void> AuditedSubcategoriaRepository::record(db::Executor& tx, RecordEventRequest request)
{
    // The id of the recorded event is dropped, as no write here returns it.
    auto task = m_audit->recordEventOn(tx, std::move(request));
    co_await std::move(task);
}

} // namespace tallyra
