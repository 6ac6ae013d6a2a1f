#pragma once

#include "service_catalog/domain/service_catalog_repository.h"

namespace tallyra {

namespace db {
class Executor;
}

// The catalogue over the tables services, master_fee and service_category_eligibility. It keeps
// no connection: every statement goes to the executor it is given, so a decorator can run a
// write with its own reads and audit record inside one transaction; multi-statement writes open
// a transaction on the executor they get (a savepoint inside the caller's one).
class SqliteServiceCatalogRepository final : public ServiceCatalogRepository {
public:
    QCoro::Task<Service> getService(db::Executor& executor, qint64 id) override;
    QCoro::Task<ServiceWithEligibility> getServiceWithEligibility(db::Executor& executor, qint64 id) override;
    QCoro::Task<QList<Service>> listServices(db::Executor& executor) override;
    QCoro::Task<QList<Service>> listServicesByIds(db::Executor& executor, QList<qint64> ids) override;
    QCoro::Task<QList<qint64>> listEligibility(db::Executor& executor, qint64 serviceId) override;
    QCoro::Task<QList<FeeEntry>> listFeeEntries(db::Executor& executor, qint64 serviceId) override;
    QCoro::Task<QList<FeeEntry>> listFeeEntriesOf(db::Executor& executor, QList<qint64> serviceIds) override;

    QCoro::Task<void> setEligibility(db::Executor& executor, qint64 serviceId, QList<qint64> categoriaIds) override;
    QCoro::Task<qint64> createService(db::Executor& executor, Service service) override;
    QCoro::Task<void> updateService(db::Executor& executor, Service service) override;
    QCoro::Task<void> deactivateService(db::Executor& executor, qint64 id) override;
    QCoro::Task<void> deleteService(db::Executor& executor, qint64 id) override;
    QCoro::Task<qint64> addFeeEntry(db::Executor& executor, FeeEntry entry) override;
    QCoro::Task<void> updateFeeEntry(db::Executor& executor, FeeEntry entry) override;
    QCoro::Task<void> deleteFeeEntry(db::Executor& executor, qint64 id) override;

    // The service-code pattern: one or more of a-z, 0-9 and "-", nothing else.
    static bool isValidCode(const QString& code);
    // Blank name: InvalidServiceNameException; bad code: InvalidServiceCodeException.
    static void validateService(const Service& service);
};

} // namespace tallyra
