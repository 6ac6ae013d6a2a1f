#include "service_catalog/application/service_catalog_service.h"

#include "shared/domain/amount_range.h"
#include "shared/domain/date_functions.h"

namespace tallyra {

// The coroutines below take the repository by shared pointer, so the work finishes even if
// the service goes away while it waits.

namespace {

using Repository = std::shared_ptr<ServiceCatalogRepository>;

QCoro::Task<qint64> createWithEligibility(Repository repository, ServiceCatalogService::NewService args)
{
    Service service(0, args.code, args.name, args.periodicity, true, args.tipo, args.dependeDeCategoria);
    auto create = repository->createService(std::move(service));
    const qint64 id = co_await std::move(create);
    if (args.eligibleCategoriaIds) {
        auto eligibility = repository->setEligibility(id, *args.eligibleCategoriaIds);
        co_await std::move(eligibility);
    }
    co_return id;
}

QCoro::Task<void> updateWithEligibility(Repository repository, ServiceCatalogService::ServiceChange args)
{
    Service service(args.id, args.code, args.name, args.periodicity, args.active, args.tipo, args.dependeDeCategoria);
    auto update = repository->updateService(std::move(service));
    co_await std::move(update);
    if (args.eligibleCategoriaIds) {
        auto eligibility = repository->setEligibility(args.id, *args.eligibleCategoriaIds);
        co_await std::move(eligibility);
    }
}

QCoro::Task<qint64> addPrice(Repository repository, qint64 amountCents, qint64 categoriaId, QString date,
                             qint64 serviceId)
{
    // A malformed date or an amount out of range fails here, before the store is called.
    requireAmountInRange(amountCents);
    FeeEntry entry(0, serviceId, categoriaId, Money(amountCents), parseDateOnly(date));
    auto add = repository->addFeeEntry(std::move(entry));
    co_return co_await std::move(add);
}

QCoro::Task<void> updatePrice(Repository repository, qint64 amountCents, QString date, qint64 priceRowId,
                              qint64 serviceId)
{
    requireAmountInRange(amountCents);
    // Categoría 0: the store changes only amount and date, whatever categoría the caller means.
    FeeEntry entry(priceRowId, serviceId, 0, Money(amountCents), parseDateOnly(date));
    auto update = repository->updateFeeEntry(std::move(entry));
    co_await std::move(update);
}

} // namespace

ServiceCatalogService::ServiceCatalogService(std::shared_ptr<ServiceCatalogRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<QList<Service>> ServiceCatalogService::listServices()
{
    return m_repository->listServices();
}

QCoro::Task<QList<FeeEntry>> ServiceCatalogService::listFeeEntries(qint64 serviceId)
{
    return m_repository->listFeeEntries(serviceId);
}

QCoro::Task<QList<qint64>> ServiceCatalogService::listEligibilityForService(qint64 serviceId)
{
    return m_repository->listEligibility(serviceId);
}

QCoro::Task<qint64> ServiceCatalogService::createService(NewService service)
{
    return createWithEligibility(m_repository, std::move(service));
}

QCoro::Task<void> ServiceCatalogService::updateService(ServiceChange change)
{
    return updateWithEligibility(m_repository, std::move(change));
}

QCoro::Task<void> ServiceCatalogService::deactivateService(qint64 id)
{
    return m_repository->deactivateService(id);
}

QCoro::Task<void> ServiceCatalogService::deleteService(qint64 id)
{
    return m_repository->deleteService(id);
}

QCoro::Task<qint64> ServiceCatalogService::addPriceEntry(qint64 amountCents, qint64 categoriaId, QString date,
                                                         qint64 serviceId)
{
    return addPrice(m_repository, amountCents, categoriaId, std::move(date), serviceId);
}

QCoro::Task<void> ServiceCatalogService::updatePriceEntry(qint64 amountCents, QString date, qint64 priceRowId,
                                                          qint64 serviceId)
{
    return updatePrice(m_repository, amountCents, std::move(date), priceRowId, serviceId);
}

QCoro::Task<void> ServiceCatalogService::deletePriceEntry(qint64 priceRowId)
{
    return m_repository->deleteFeeEntry(priceRowId);
}

} // namespace tallyra
