#pragma once

#include "service_catalog/domain/fee_entry.h"
#include "service_catalog/domain/service.h"
#include "service_catalog/domain/service_with_eligibility.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace tallyra {

namespace db {
class Executor;
}

// The catalogue port: services, their price rows (master fee) and the categorías eligible
// for each service. Failures are the catalogue exceptions (service_catalog_exceptions.h).
class ServiceCatalogRepository {
public:
    virtual ~ServiceCatalogRepository() = default;

    // ServiceNotFoundException when no row has the id.
    virtual QCoro::Task<Service> getService(qint64 id) = 0;
    virtual QCoro::Task<ServiceWithEligibility> getServiceWithEligibility(qint64 id) = 0;
    // Every service, active or not, by code ascending.
    virtual QCoro::Task<QList<Service>> listServices() = 0;
    // The services whose id is in the list, in no particular order; unknown ids are skipped.
    virtual QCoro::Task<QList<Service>> listServicesByIds(QList<qint64> ids) = 0;
    // Eligible categoría ids, ascending.
    virtual QCoro::Task<QList<qint64>> listEligibility(qint64 serviceId) = 0;
    // Replaces the service's eligibility with the distinct ids, atomically.
    virtual QCoro::Task<void> setEligibility(qint64 serviceId, QList<qint64> categoriaIds) = 0;
    // Validates, inserts and makes the service eligible for every base categoría; the new id.
    virtual QCoro::Task<qint64> createService(Service service) = 0;
    virtual QCoro::Task<void> updateService(Service service) = 0;
    virtual QCoro::Task<void> deactivateService(qint64 id) = 0;
    // ServiceHasReferencesException while price rows, assignments or ledger entries name it.
    virtual QCoro::Task<void> deleteService(qint64 id) = 0;
    // By categoría ascending, then date ascending (the order MasterFee expects).
    virtual QCoro::Task<QList<FeeEntry>> listFeeEntries(qint64 serviceId) = 0;
    virtual QCoro::Task<qint64> addFeeEntry(FeeEntry entry) = 0;
    // Changes only amount and date of the row with the entry's id.
    virtual QCoro::Task<void> updateFeeEntry(FeeEntry entry) = 0;
    virtual QCoro::Task<void> deleteFeeEntry(qint64 id) = 0;

    // Reads through the caller's executor, for callers that hold a transaction (an automation
    // run, a cascade): a read issued on the database itself would wait for that transaction.
    virtual QCoro::Task<Service> getServiceWithin(db::Executor& executor, qint64 id) = 0;
    virtual QCoro::Task<QList<qint64>> listEligibilityWithin(db::Executor& executor, qint64 serviceId) = 0;
    virtual QCoro::Task<QList<FeeEntry>> listFeeEntriesWithin(db::Executor& executor, qint64 serviceId) = 0;
};

} // namespace tallyra
