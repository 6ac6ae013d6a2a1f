/*
 * Passes service, eligibility and price writes to an inner catalogue store and records each
 * against the service concerned, as a "service" event. Public methods open the transaction and the
 * private bodies do the reads, the write and the record on its handle. Except for eligibility, the
 * before and after states come from readServiceById, which searches the full service list and may
 * find nothing, so those states are optional. Eligibility and service updates are recorded only
 * when the snapshots differ; the other writes record without comparing, apart from a price
 * deletion whose owner can't be found.
 */
#include "audit/decorators/audited_service_catalog_repository.h"

#include "audit/decorators/entity_snapshots.h"
#include "audit/domain/audit_service_port.h"
#include "audit/domain/canonical_json.h"
#include "db/sqlite/executor.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tallyra {

AuditedServiceCatalogRepository::AuditedServiceCatalogRepository(std::shared_ptr<ServiceCatalogRepository> inner,
                                                                 std::shared_ptr<AuditServicePort> audit)
    : m_inner(std::move(inner)), m_audit(std::move(audit))
{
}

// Each write one transaction of the executor (a savepoint inside the caller's).

QCoro::Task<void> AuditedServiceCatalogRepository::setEligibility(db::Executor& executor, qint64 serviceId,
                                                                  QList<qint64> categoriaIds)
{
    // Copies the id list into the lambda, since the body may run after this method has returned.
    // The decorator is reached through this and must outlive the task, here and in the writes
    // below.
    return db::inTransaction(executor, [this, serviceId, categoriaIds](db::Executor& tx) {
        return setEligibilityIn(tx, serviceId, categoriaIds);
    });
}

QCoro::Task<qint64> AuditedServiceCatalogRepository::createService(db::Executor& executor, Service service)
{
    return db::inTransaction(executor, [this, service](db::Executor& tx) {
        return createServiceIn(tx, service);
    });
}

QCoro::Task<void> AuditedServiceCatalogRepository::updateService(db::Executor& executor, Service service)
{
    return db::inTransaction(executor, [this, service](db::Executor& tx) {
        return updateServiceIn(tx, service);
    });
}

QCoro::Task<void> AuditedServiceCatalogRepository::deactivateService(db::Executor& executor, qint64 id)
{
    return db::inTransaction(executor, [this, id](db::Executor& tx) {
        return deactivateServiceIn(tx, id);
    });
}

QCoro::Task<void> AuditedServiceCatalogRepository::deleteService(db::Executor& executor, qint64 id)
{
    return db::inTransaction(executor, [this, id](db::Executor& tx) {
        return deleteServiceIn(tx, id);
    });
}

QCoro::Task<qint64> AuditedServiceCatalogRepository::addFeeEntry(db::Executor& executor, FeeEntry entry)
{
    return db::inTransaction(executor, [this, entry](db::Executor& tx) {
        return addFeeEntryIn(tx, entry);
    });
}

QCoro::Task<void> AuditedServiceCatalogRepository::updateFeeEntry(db::Executor& executor, FeeEntry entry)
{
    return db::inTransaction(executor, [this, entry](db::Executor& tx) {
        return updateFeeEntryIn(tx, entry);
    });
}

QCoro::Task<void> AuditedServiceCatalogRepository::deleteFeeEntry(db::Executor& executor, qint64 id)
{
    return db::inTransaction(executor, [this, id](db::Executor& tx) {
        return deleteFeeEntryIn(tx, id);
    });
}

// Bodies, run on the transaction's handle only.

QCoro::Task<void> AuditedServiceCatalogRepository::setEligibilityIn(db::Executor& tx, qint64 serviceId,
                                                                    QList<qint64> categoriaIds)
{
    // Uses the read that includes eligibility, because readServiceById snapshots the service alone
    // and the change made here could not be seen in it.
    auto readBefore = m_inner->getServiceWithEligibility(tx, serviceId);
    const ServiceWithEligibility before = co_await std::move(readBefore);
    auto write = m_inner->setEligibility(tx, serviceId, std::move(categoriaIds));
    co_await std::move(write);
    auto readAfter = m_inner->getServiceWithEligibility(tx, serviceId);
    const ServiceWithEligibility after = co_await std::move(readAfter);
    const Payload beforeSnapshot = snapshotServiceWithEligibility(before);
    const Payload afterSnapshot = snapshotServiceWithEligibility(after);
    // Setting the eligibility a service already has still runs the write, but ends here without an
    // event.
    if (!hasDiff(beforeSnapshot, afterSnapshot))
        co_return;
    RecordEventRequest request = RecordEventRequest::change(ChangeEventEntityType::service, serviceId,
                                                            ChangeEventType::updated, beforeSnapshot, afterSnapshot);
    co_await record(tx, std::move(request));
}

QCoro::Task<qint64> AuditedServiceCatalogRepository::createServiceIn(db::Executor& tx, Service service)
{
    auto create = m_inner->createService(tx, std::move(service));
    const qint64 id = co_await std::move(create);
    auto read = readServiceById(tx, id);
    std::optional<Payload> after = co_await std::move(read);
    // The service was created but the listing doesn't show it. The event then carries just the id,
    // for example {"id": 12}, so that a created event still has an after state.
    if (!after) {
        nlohmann::ordered_json onlyId = nlohmann::ordered_json::object();
        onlyId["id"] = id;
        after = Payload(std::move(onlyId));
    }
    RecordEventRequest request = RecordEventRequest::change(ChangeEventEntityType::service, id,
                                                            ChangeEventType::created, std::nullopt, std::move(after));
    co_await record(tx, std::move(request));
    co_return id;
}

QCoro::Task<void> AuditedServiceCatalogRepository::updateServiceIn(db::Executor& tx, Service service)
{
    // Must be read before the service is moved into the update, as the later read and the event
    // use it.
    const qint64 id = service.id();
    auto readBefore = readServiceById(tx, id);
    const std::optional<Payload> before = co_await std::move(readBefore);
    auto update = m_inner->updateService(tx, std::move(service));
    co_await std::move(update);
    auto readAfter = readServiceById(tx, id);
    const std::optional<Payload> after = co_await std::move(readAfter);
    // Either side may be empty if the listing lacks the service. The update has been made by now;
    // only the event is skipped.
    if (!hasDiff(before, after))
        co_return;
    RecordEventRequest request =
        RecordEventRequest::change(ChangeEventEntityType::service, id, ChangeEventType::updated, before, after);
    co_await record(tx, std::move(request));
}

QCoro::Task<void> AuditedServiceCatalogRepository::deactivateServiceIn(db::Executor& tx, qint64 id)
{
    auto readBefore = readServiceById(tx, id);
    const std::optional<Payload> before = co_await std::move(readBefore);
    auto deactivate = m_inner->deactivateService(tx, id);
    co_await std::move(deactivate);
    auto readAfter = readServiceById(tx, id);
    const std::optional<Payload> after = co_await std::move(readAfter);
    // There is no hasDiff check, so deactivating a service is recorded even when its snapshot
    // stays the same, provided the inner store accepts the call.
    RecordEventRequest request =
        RecordEventRequest::change(ChangeEventEntityType::service, id, ChangeEventType::deactivated, before, after);
    co_await record(tx, std::move(request));
}

QCoro::Task<void> AuditedServiceCatalogRepository::deleteServiceIn(db::Executor& tx, qint64 id)
{
    // Must run before the delete, which removes the service from the listing. If the id is not
    // listed, before stays empty, the delete is still tried, and an event without a before state
    // follows if it succeeds.
    auto readBefore = readServiceById(tx, id);
    const std::optional<Payload> before = co_await std::move(readBefore);
    auto remove = m_inner->deleteService(tx, id);
    co_await std::move(remove);
    RecordEventRequest request =
        RecordEventRequest::change(ChangeEventEntityType::service, id, ChangeEventType::deleted, before, std::nullopt);
    co_await record(tx, std::move(request));
}

QCoro::Task<qint64> AuditedServiceCatalogRepository::addFeeEntryIn(db::Executor& tx, FeeEntry entry)
{
    // Saved before the entry is moved away. The event is filed under this service id, while the id
    // returned to the caller is that of the new price row.
    const qint64 serviceId = entry.serviceId();
    auto readBefore = readServiceById(tx, serviceId);
    const std::optional<Payload> before = co_await std::move(readBefore);
    auto add = m_inner->addFeeEntry(tx, std::move(entry));
    const qint64 id = co_await std::move(add);
    auto readAfter = readServiceById(tx, serviceId);
    const std::optional<Payload> after = co_await std::move(readAfter);
    // The snapshot holds no prices: the event only marks that the service's prices changed.
    RecordEventRequest request =
        RecordEventRequest::change(ChangeEventEntityType::service, serviceId, ChangeEventType::updated, before, after);
    co_await record(tx, std::move(request));
    co_return id;
}

QCoro::Task<void> AuditedServiceCatalogRepository::updateFeeEntryIn(db::Executor& tx, FeeEntry entry)
{
    const qint64 serviceId = entry.serviceId();
    auto readBefore = readServiceById(tx, serviceId);
    const std::optional<Payload> before = co_await std::move(readBefore);
    auto update = m_inner->updateFeeEntry(tx, std::move(entry));
    co_await std::move(update);
    auto readAfter = readServiceById(tx, serviceId);
    const std::optional<Payload> after = co_await std::move(readAfter);
    // Recorded without a hasDiff check: as the snapshot holds no prices, a new price alone gives
    // equal snapshots and such a check would drop the event. The service is the one named by the
    // entry passed in.
    RecordEventRequest request =
        RecordEventRequest::change(ChangeEventEntityType::service, serviceId, ChangeEventType::updated, before, after);
    co_await record(tx, std::move(request));
}

// Only the row id is given, but the event belongs to a service, so the owner has to be found
// first. This must happen before the delete, because afterwards no service lists the row.
QCoro::Task<void> AuditedServiceCatalogRepository::deleteFeeEntryIn(db::Executor& tx, qint64 id)
{
    // The owner is the first service, by code, that lists the row.
    auto listServices = m_inner->listServices(tx);
    const QList<Service> services = co_await std::move(listServices);
    std::optional<qint64> ownerId;
    // Reads the price rows of one service at a time and stops at the first match. If service 1
    // lists rows 10 and 11 and service 2 lists row 12, deleting row 12 takes two reads and gives
    // owner 2. A row listed by none costs one read per service.
    for (const Service& service : services) {
        auto listRows = m_inner->listFeeEntries(tx, service.id());
        const QList<FeeEntry> rows = co_await std::move(listRows);
        const bool owns = std::any_of(rows.cbegin(), rows.cend(), [id](const FeeEntry& row) { return row.id() == id; });
        if (owns) {
            ownerId = service.id();
            break;
        }
    }
    // No service lists the row, so there is nothing to file an event under. The delete is still
    // passed on, leaving the inner store to decide how to treat the id, and nothing is recorded.
    if (!ownerId) {
        auto remove = m_inner->deleteFeeEntry(tx, id);
        co_await std::move(remove);
        co_return;
    }
    auto readBefore = readServiceById(tx, *ownerId);
    const std::optional<Payload> before = co_await std::move(readBefore);
    auto remove = m_inner->deleteFeeEntry(tx, id);
    co_await std::move(remove);
    auto readAfter = readServiceById(tx, *ownerId);
    const std::optional<Payload> after = co_await std::move(readAfter);
    // Before and after describe the owner, not the deleted row, so the event tells which service's
    // prices changed but not which price went.
    RecordEventRequest request =
        RecordEventRequest::change(ChangeEventEntityType::service, *ownerId, ChangeEventType::updated, before, after);
    co_await record(tx, std::move(request));
}

// Searches the whole list and returns nothing for an unlisted id instead of failing, so callers
// must handle an empty result. Each call reads the list again, which lets the same method serve
// for the state before and after a write.
QCoro::Task<std::optional<Payload>> AuditedServiceCatalogRepository::readServiceById(db::Executor& tx, qint64 id)
{
    auto list = m_inner->listServices(tx);
    const QList<Service> services = co_await std::move(list);
    for (const Service& service : services) {
        if (service.id() == id)
            co_return std::optional<Payload>(snapshotService(service));
    }
    co_return std::nullopt;
}

QCoro::Task<void> AuditedServiceCatalogRepository::record(db::Executor& tx, RecordEventRequest request)
{
    // Uses the transaction's handle, so the event is stored with the write. An exception from here
    // goes back through the body and the write is not kept either.
    auto task = m_audit->recordEventOn(tx, std::move(request));
    co_await std::move(task);
}

} // namespace tallyra
