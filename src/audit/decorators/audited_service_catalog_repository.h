#pragma once

#include "service_catalog/domain/service_catalog_repository.h"

#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

class AuditServicePort;
class DriftServiceCatalogRepository;
class Payload;
struct RecordEventRequest;

// The catalogue with its audit trail. Reads go straight to the inner store. Each write runs
// its reads, the write and its audit record in one transaction, so the change and its event
// are stored together or not at all. Every event is a "service" event of the service
// concerned, described by the audit trail's standard sentences, with the actor "system".
class AuditedServiceCatalogRepository final : public ServiceCatalogRepository {
public:
    // Writes run in transactions of `database`.
    AuditedServiceCatalogRepository(std::shared_ptr<DriftServiceCatalogRepository> inner,
                                    std::shared_ptr<AuditServicePort> audit, db::Executor& database);

    QCoro::Task<Service> getService(qint64 id) override;
    QCoro::Task<ServiceWithEligibility> getServiceWithEligibility(qint64 id) override;
    QCoro::Task<QList<Service>> listServices() override;
    QCoro::Task<QList<Service>> listServicesByIds(QList<qint64> ids) override;
    QCoro::Task<QList<qint64>> listEligibility(qint64 serviceId) override;
    QCoro::Task<QList<FeeEntry>> listFeeEntries(qint64 serviceId) override;
    QCoro::Task<Service> getServiceWithin(db::Executor& executor, qint64 id) override;
    QCoro::Task<QList<qint64>> listEligibilityWithin(db::Executor& executor, qint64 serviceId) override;
    QCoro::Task<QList<FeeEntry>> listFeeEntriesWithin(db::Executor& executor, qint64 serviceId) override;

    QCoro::Task<void> setEligibility(qint64 serviceId, QList<qint64> categoriaIds) override;
    QCoro::Task<qint64> createService(Service service) override;
    QCoro::Task<void> updateService(Service service) override;
    QCoro::Task<void> deactivateService(qint64 id) override;
    QCoro::Task<void> deleteService(qint64 id) override;
    QCoro::Task<qint64> addFeeEntry(FeeEntry entry) override;
    QCoro::Task<void> updateFeeEntry(FeeEntry entry) override;
    QCoro::Task<void> deleteFeeEntry(qint64 id) override;

    // The same writes inside a transaction the caller already opened (as a savepoint of it).
    // Updated only when the eligibility snapshot changed; a missing service fails first.
    QCoro::Task<void> setEligibilityOn(db::Executor& executor, qint64 serviceId, QList<qint64> categoriaIds);
    QCoro::Task<qint64> createServiceOn(db::Executor& executor, Service service);
    // Updated only when the snapshot changed.
    QCoro::Task<void> updateServiceOn(db::Executor& executor, Service service);
    // Deactivated always, also for a service that was already inactive.
    QCoro::Task<void> deactivateServiceOn(db::Executor& executor, qint64 id);
    QCoro::Task<void> deleteServiceOn(db::Executor& executor, qint64 id);
    // Price rows: updated for the row's service, always (the snapshot holds no prices).
    QCoro::Task<qint64> addFeeEntryOn(db::Executor& executor, FeeEntry entry);
    QCoro::Task<void> updateFeeEntryOn(db::Executor& executor, FeeEntry entry);
    // Updated for the service that lists the row; nothing recorded when no service does.
    QCoro::Task<void> deleteFeeEntryOn(db::Executor& executor, qint64 id);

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
    static QCoro::Task<std::optional<Payload>> readServiceById(db::Executor& tx, qint64 id);
    QCoro::Task<void> record(db::Executor& tx, RecordEventRequest request);

    std::shared_ptr<DriftServiceCatalogRepository> m_inner;
    std::shared_ptr<AuditServicePort> m_audit;
    db::Executor* m_database;
};

} // namespace tallyra
