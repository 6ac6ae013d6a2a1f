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

// Reads of the catalogue: services, their price rows (master fee) and the categorías eligible
// for each service. Every method takes the executor its statements go to: the database, or the
// handle of a transaction the caller opened (an automation run, a cascade). Failures are the
// catalogue exceptions (service_catalog_exceptions.h).
class ServiceCatalogReader {
public:
    virtual ~ServiceCatalogReader() = default;

    // ServiceNotFoundException when no row has the id.
    virtual QCoro::Task<Service> getService(db::Executor& executor, qint64 id) = 0;
    virtual QCoro::Task<ServiceWithEligibility> getServiceWithEligibility(db::Executor& executor, qint64 id) = 0;
    // Every service, active or not, by code ascending.
    virtual QCoro::Task<QList<Service>> listServices(db::Executor& executor) = 0;
    // The services whose id is in the list, in no particular order; unknown ids are skipped.
    virtual QCoro::Task<QList<Service>> listServicesByIds(db::Executor& executor, QList<qint64> ids) = 0;
    // Eligible categoría ids, ascending.
    virtual QCoro::Task<QList<qint64>> listEligibility(db::Executor& executor, qint64 serviceId) = 0;
    // By categoría ascending, then date ascending (the order MasterFee expects).
    virtual QCoro::Task<QList<FeeEntry>> listFeeEntries(db::Executor& executor, qint64 serviceId) = 0;
    // The price rows of every listed service in one read: by service, then as listFeeEntries
    // orders them. No query for an empty list.
    virtual QCoro::Task<QList<FeeEntry>> listFeeEntriesOf(db::Executor& executor, QList<qint64> serviceIds) = 0;
};

// Writes of the catalogue, on the executor given.
class ServiceCatalogWriter {
public:
    virtual ~ServiceCatalogWriter() = default;

    // Replaces the service's eligibility with the distinct ids, atomically.
    virtual QCoro::Task<void> setEligibility(db::Executor& executor, qint64 serviceId, QList<qint64> categoriaIds) = 0;
    // Validates, inserts and makes the service eligible for every base categoría; the new id.
    virtual QCoro::Task<qint64> createService(db::Executor& executor, Service service) = 0;
    virtual QCoro::Task<void> updateService(db::Executor& executor, Service service) = 0;
    virtual QCoro::Task<void> deactivateService(db::Executor& executor, qint64 id) = 0;
    // ServiceHasReferencesException while price rows, assignments or ledger entries name it.
    virtual QCoro::Task<void> deleteService(db::Executor& executor, qint64 id) = 0;
    virtual QCoro::Task<qint64> addFeeEntry(db::Executor& executor, FeeEntry entry) = 0;
    // Changes only amount and date of the row with the entry's id.
    virtual QCoro::Task<void> updateFeeEntry(db::Executor& executor, FeeEntry entry) = 0;
    virtual QCoro::Task<void> deleteFeeEntry(db::Executor& executor, qint64 id) = 0;
};

// The whole store: what a decorator of the writes wraps.
class ServiceCatalogRepository : public ServiceCatalogReader, public ServiceCatalogWriter {};

} // namespace tallyra
