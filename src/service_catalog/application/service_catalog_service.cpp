/*
 * Builds Service and FeeEntry values from plain arguments and hands them, with the database
 * executor, to a reader or a writer store. An operation that is a single store call wraps the
 * store's task in keptAlive; one that must build a value, check input or chain two writes goes
 * through a file-local coroutine. The public methods are plain functions that return the task, so
 * no coroutine frame here holds the service's `this`. The service's pointers are set at
 * construction and not reassigned here.
 */
#include "service_catalog/application/service_catalog_service.h"

#include "shared/domain/amount_range.h"
#include "shared/domain/date_functions.h"
#include "shared/lifecycle/kept_alive.h"

namespace tallyra {

// The coroutines below take the stores by shared pointer, so the work finishes even if the
// service goes away while it waits; the database outlives every service.

namespace {

using Writer = std::shared_ptr<ServiceCatalogWriter>;

// The arguments are taken by value because they must live in the coroutine frame across both
// awaits. The eligibility write needs the id that the first await yields, so the two cannot be
// swapped or run side by side.
QCoro::Task<qint64> createWithEligibility(Writer writer, db::Executor* database, ServiceCatalogService::NewService args)
{
    Service service(0, args.code, args.name, args.periodicity, true, args.tipo, args.dependeDeCategoria);
    auto create = writer->createService(*database, std::move(service));
    const qint64 id = co_await std::move(create);
    // Tests whether a list was given, not whether it has entries: an empty list still reaches
    // setEligibility, and only an absent one skips it.
    if (args.eligibleCategoriaIds) {
        auto eligibility = writer->setEligibility(*database, id, *args.eligibleCategoriaIds);
        co_await std::move(eligibility);
    }
    co_return id;
}

QCoro::Task<void> updateWithEligibility(Writer writer, db::Executor* database, ServiceCatalogService::ServiceChange args)
{
    Service service(args.id, args.code, args.name, args.periodicity, args.active, args.tipo, args.dependeDeCategoria);
    auto update = writer->updateService(*database, std::move(service));
    co_await std::move(update);
    if (args.eligibleCategoriaIds) {
        auto eligibility = writer->setEligibility(*database, args.id, *args.eligibleCategoriaIds);
        co_await std::move(eligibility);
    }
}

QCoro::Task<qint64> addPrice(Writer writer, db::Executor* database, qint64 amountCents, qint64 categoriaId, QString date,
                             qint64 serviceId)
{
    // A malformed date or an amount out of range fails here, before the store is called.
    requireAmountInRange(amountCents);
    // Id 0 stands for a row not stored yet. Service and categoría change places between the two
    // signatures, and both are qint64, so a mix-up would compile: categoriaId 3 with serviceId 7
    // becomes FeeEntry(0, 7, 3, ...).
    FeeEntry entry(0, serviceId, categoriaId, Money(amountCents), parseDateOnly(date));
    auto add = writer->addFeeEntry(*database, std::move(entry));
    co_return co_await std::move(add);
}

QCoro::Task<void> updatePrice(Writer writer, db::Executor* database, qint64 amountCents, QString date,
                              qint64 priceRowId, qint64 serviceId)
{
    // Runs before the date is parsed, so when both are bad the amount's error is the one reported.
    // It surfaces when the returned task is awaited, not at the call.
    requireAmountInRange(amountCents);
    // Categoría 0: the store changes only amount and date, whatever categoría the caller means.
    FeeEntry entry(priceRowId, serviceId, 0, Money(amountCents), parseDateOnly(date));
    auto update = writer->updateFeeEntry(*database, std::move(entry));
    co_await std::move(update);
}

} // namespace

ServiceCatalogService::ServiceCatalogService(std::shared_ptr<ServiceCatalogReader> reader,
                                             std::shared_ptr<ServiceCatalogWriter> writer, db::Executor& database)
    : m_reader(std::move(reader)), m_writer(std::move(writer)), m_database(&database)
{
}

// Both pointers share ownership of the one store, which converts to the reader and the writer
// interface.
ServiceCatalogService::ServiceCatalogService(const std::shared_ptr<ServiceCatalogRepository>& store,
                                             db::Executor& database)
    : ServiceCatalogService(store, store, database)
{
}

QCoro::Task<QList<Service>> ServiceCatalogService::listServices()
{
    return keptAlive(m_reader, m_reader->listServices(*m_database));
}

QCoro::Task<QList<FeeEntry>> ServiceCatalogService::listFeeEntries(qint64 serviceId)
{
    return keptAlive(m_reader, m_reader->listFeeEntries(*m_database, serviceId));
}

QCoro::Task<QList<qint64>> ServiceCatalogService::listEligibilityForService(qint64 serviceId)
{
    return keptAlive(m_reader, m_reader->listEligibility(*m_database, serviceId));
}

QCoro::Task<qint64> ServiceCatalogService::createService(NewService service)
{
    return createWithEligibility(m_writer, m_database, std::move(service));
}

QCoro::Task<void> ServiceCatalogService::updateService(ServiceChange change)
{
    return updateWithEligibility(m_writer, m_database, std::move(change));
}

QCoro::Task<void> ServiceCatalogService::deactivateService(qint64 id)
{
    return keptAlive(m_writer, m_writer->deactivateService(*m_database, id));
}

QCoro::Task<void> ServiceCatalogService::deleteService(qint64 id)
{
    return keptAlive(m_writer, m_writer->deleteService(*m_database, id));
}

QCoro::Task<qint64> ServiceCatalogService::addPriceEntry(qint64 amountCents, qint64 categoriaId, QString date,
                                                         qint64 serviceId)
{
    // The writer pointer is copied into the coroutine's own parameter and the date is moved, so
    // the task depends on neither this object nor the caller's string.
    return addPrice(m_writer, m_database, amountCents, categoriaId, std::move(date), serviceId);
}

QCoro::Task<void> ServiceCatalogService::updatePriceEntry(qint64 amountCents, QString date, qint64 priceRowId,
                                                          qint64 serviceId)
{
    return updatePrice(m_writer, m_database, amountCents, std::move(date), priceRowId, serviceId);
}

QCoro::Task<void> ServiceCatalogService::deletePriceEntry(qint64 priceRowId)
{
    return keptAlive(m_writer, m_writer->deleteFeeEntry(*m_database, priceRowId));
}

} // namespace tallyra
