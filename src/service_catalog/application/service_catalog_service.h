#pragma once

#include "service_catalog/domain/service_catalog_repository.h"

#include <memory>
#include <optional>

namespace tallyra {

// What the catalogue screen calls: turns plain values (cents, "YYYY-MM-DD", ids) into
// catalogue values and forwards to the store port; the store's failures pass unchanged.
class ServiceCatalogService {
public:
    struct NewService {
        QString code;
        bool dependeDeCategoria = true;
        // Given: replaces the default eligibility (every base categoría) with exactly these ids.
        std::optional<QList<qint64>> eligibleCategoriaIds;
        QString name;
        Periodicity periodicity = Periodicity::monthly;
        ServiceTipo tipo = ServiceTipo::recurring;
    };

    struct ServiceChange {
        bool active = true;
        QString code;
        bool dependeDeCategoria = true;
        // Given: replaces the eligibility; absent: the eligibility stays.
        std::optional<QList<qint64>> eligibleCategoriaIds;
        qint64 id = 0;
        QString name;
        Periodicity periodicity = Periodicity::monthly;
        ServiceTipo tipo = ServiceTipo::recurring;
    };

    // Reads go to `reader`, writes to `writer` (the audited one in the application), all on `database`.
    ServiceCatalogService(std::shared_ptr<ServiceCatalogReader> reader, std::shared_ptr<ServiceCatalogWriter> writer,
                          db::Executor& database);
    // Reads and writes through the same store.
    ServiceCatalogService(const std::shared_ptr<ServiceCatalogRepository>& store, db::Executor& database);

    QCoro::Task<QList<Service>> listServices();
    QCoro::Task<QList<FeeEntry>> listFeeEntries(qint64 serviceId);
    QCoro::Task<QList<qint64>> listEligibilityForService(qint64 serviceId);
    // A new service is always active. Creation and eligibility are two separate writes.
    QCoro::Task<qint64> createService(NewService service);
    // A failed update skips the eligibility step.
    QCoro::Task<void> updateService(ServiceChange change);
    QCoro::Task<void> deactivateService(qint64 id);
    QCoro::Task<void> deleteService(qint64 id);
    // A malformed date fails with FormatException before the store is called.
    QCoro::Task<qint64> addPriceEntry(qint64 amountCents, qint64 categoriaId, QString date, qint64 serviceId);
    // Changes only the row's amount and date; never its categoría or service.
    QCoro::Task<void> updatePriceEntry(qint64 amountCents, QString date, qint64 priceRowId, qint64 serviceId);
    QCoro::Task<void> deletePriceEntry(qint64 priceRowId);

private:
    std::shared_ptr<ServiceCatalogReader> m_reader;
    std::shared_ptr<ServiceCatalogWriter> m_writer;
    db::Executor* m_database;
};

} // namespace tallyra
