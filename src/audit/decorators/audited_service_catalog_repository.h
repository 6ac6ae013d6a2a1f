#pragma once

#include "service_catalog/domain/service_catalog_repository.h"

#include <memory>
#include <optional>

namespace tallyra {

class AuditServicePort;
class Payload;
struct RecordEventRequest;

// The catalogue writes with their audit trail. Each write runs its reads, the write and its
// audit record in one transaction of the executor given (a savepoint inside the caller's), so
// the change and its event are stored together or not at all. Every event is a "service" event
// of the service concerned, described by the audit trail's standard sentences, with the actor
// "system". Reads are not wrapped: callers read through the store itself.
class AuditedServiceCatalogRepository final : public ServiceCatalogWriter {
public:
    AuditedServiceCatalogRepository(std::shared_ptr<ServiceCatalogRepository> inner,
                                    std::shared_ptr<AuditServicePort> audit);

    // Updated only when the eligibility snapshot changed; a missing service fails first.
    QCoro::Task<void> setEligibility(db::Executor& executor, qint64 serviceId, QList<qint64> categoriaIds) override;
    QCoro::Task<qint64> createService(db::Executor& executor, Service service) override;
    // Updated only when the snapshot changed.
    QCoro::Task<void> updateService(db::Executor& executor, Service service) override;
    // Deactivated always, also for a service that was already inactive.
    QCoro::Task<void> deactivateService(db::Executor& executor, qint64 id) override;
    QCoro::Task<void> deleteService(db::Executor& executor, qint64 id) override;
    // Price rows: updated for the row's service, always (the snapshot holds no prices).
    QCoro::Task<qint64> addFeeEntry(db::Executor& executor, FeeEntry entry) override;
    QCoro::Task<void> updateFeeEntry(db::Executor& executor, FeeEntry entry) override;
    // Updated for the service that lists the row; nothing recorded when no service does.
    QCoro::Task<void> deleteFeeEntry(db::Executor& executor, qint64 id) override;

private:
    QCoro::Task<void> setEligibilityIn(db::Executor& tx, qint64 serviceId, QList<qint64> categoriaIds);
    QCoro::Task<qint64> createServiceIn(db::Executor& tx, Service service);
    QCoro::Task<void> updateServiceIn(db::Executor& tx, Service service);
    QCoro::Task<void> deactivateServiceIn(db::Executor& tx, qint64 id);
    QCoro::Task<void> deleteServiceIn(db::Executor& tx, qint64 id);
    QCoro::Task<qint64> addFeeEntryIn(db::Executor& tx, FeeEntry entry);
    QCoro::Task<void> updateFeeEntryIn(db::Executor& tx, FeeEntry entry);
    QCoro::Task<void> deleteFeeEntryIn(db::Executor& tx, qint64 id);

    // The service's snapshot as the catalogue lists it, or nothing when no service has the id.
    QCoro::Task<std::optional<Payload>> readServiceById(db::Executor& tx, qint64 id);
    QCoro::Task<void> record(db::Executor& tx, RecordEventRequest request);

    std::shared_ptr<ServiceCatalogRepository> m_inner;
    std::shared_ptr<AuditServicePort> m_audit;
};

} // namespace tallyra
