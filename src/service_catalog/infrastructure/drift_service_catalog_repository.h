#pragma once

#include "service_catalog/domain/service_catalog_repository.h"

namespace tallyra {

class TallyraDatabase;
namespace db {
class Executor;
}

// The catalogue over the tables services, master_fee and service_category_eligibility.
// Every operation also has an `...On(executor, ...)` form, so a decorator can run it with its
// own reads and audit record inside one transaction; multi-statement writes open a
// transaction on the executor they get (a savepoint inside the caller's one).
class DriftServiceCatalogRepository final : public ServiceCatalogRepository {
public:
    explicit DriftServiceCatalogRepository(TallyraDatabase& database);

    QCoro::Task<Service> getService(qint64 id) override;
    QCoro::Task<ServiceWithEligibility> getServiceWithEligibility(qint64 id) override;
    QCoro::Task<QList<Service>> listServices() override;
    QCoro::Task<QList<Service>> listServicesByIds(QList<qint64> ids) override;
    QCoro::Task<QList<qint64>> listEligibility(qint64 serviceId) override;
    QCoro::Task<void> setEligibility(qint64 serviceId, QList<qint64> categoriaIds) override;
    QCoro::Task<qint64> createService(Service service) override;
    QCoro::Task<void> updateService(Service service) override;
    QCoro::Task<void> deactivateService(qint64 id) override;
    QCoro::Task<void> deleteService(qint64 id) override;
    QCoro::Task<QList<FeeEntry>> listFeeEntries(qint64 serviceId) override;
    QCoro::Task<Service> getServiceWithin(db::Executor& executor, qint64 id) override;
    QCoro::Task<QList<qint64>> listEligibilityWithin(db::Executor& executor, qint64 serviceId) override;
    QCoro::Task<QList<FeeEntry>> listFeeEntriesWithin(db::Executor& executor, qint64 serviceId) override;
    QCoro::Task<qint64> addFeeEntry(FeeEntry entry) override;
    QCoro::Task<void> updateFeeEntry(FeeEntry entry) override;
    QCoro::Task<void> deleteFeeEntry(qint64 id) override;

    static QCoro::Task<Service> getServiceOn(db::Executor& executor, qint64 id);
    static QCoro::Task<ServiceWithEligibility> getServiceWithEligibilityOn(db::Executor& executor, qint64 id);
    static QCoro::Task<QList<Service>> listServicesOn(db::Executor& executor);
    static QCoro::Task<QList<Service>> listServicesByIdsOn(db::Executor& executor, QList<qint64> ids);
    static QCoro::Task<QList<qint64>> listEligibilityOn(db::Executor& executor, qint64 serviceId);
    static QCoro::Task<void> setEligibilityOn(db::Executor& executor, qint64 serviceId, QList<qint64> categoriaIds);
    static QCoro::Task<qint64> createServiceOn(db::Executor& executor, Service service);
    static QCoro::Task<void> updateServiceOn(db::Executor& executor, Service service);
    static QCoro::Task<void> deactivateServiceOn(db::Executor& executor, qint64 id);
    static QCoro::Task<void> deleteServiceOn(db::Executor& executor, qint64 id);
    static QCoro::Task<QList<FeeEntry>> listFeeEntriesOn(db::Executor& executor, qint64 serviceId);
    static QCoro::Task<qint64> addFeeEntryOn(db::Executor& executor, FeeEntry entry);
    static QCoro::Task<void> updateFeeEntryOn(db::Executor& executor, FeeEntry entry);
    static QCoro::Task<void> deleteFeeEntryOn(db::Executor& executor, qint64 id);

    // The service-code pattern: one or more of a-z, 0-9 and "-", nothing else.
    static bool isValidCode(const QString& code);
    // Blank name: InvalidServiceNameException; bad code: InvalidServiceCodeException.
    static void validateService(const Service& service);

private:
    TallyraDatabase* m_database;
};

} // namespace tallyra
