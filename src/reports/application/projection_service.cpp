#include "reports/application/projection_service.h"

#include "client/domain/client_repository.h"
#include "platform/clock.h"
#include "service_catalog/domain/master_fee.h"
#include "service_catalog/domain/service_catalog_repository.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace tallyra {

ProjectionService::ProjectionService(std::shared_ptr<ClientReader> clients,
                                     std::shared_ptr<ServiceCatalogReader> catalogue,
                                     std::shared_ptr<const Clock> clock, db::Executor& database)
    : m_clients(std::move(clients)), m_catalogue(std::move(catalogue)), m_clock(std::move(clock)), m_database(&database)
{
}

QCoro::Task<ProjectionReport> ProjectionService::generate(int horizon)
{
    ProjectionReport report;
    report.horizonMonths = horizon;
    const QDateTime now = m_clock->nowUtc();
    auto listClients = m_clients->listClients(*m_database);
    const QList<Client> clients = co_await std::move(listClients);
    QHash<qint64, Client> recurring;
    for (const Client& client : clients) {
        if (client.tipo() == ClientTipo::recurring)
            recurring.insert(client.id(), client);
    }
    if (recurring.isEmpty())
        co_return report;
    auto listAssignments = m_clients->listAllAssignments(*m_database);
    const QList<ServiceAssignment> assignments = co_await std::move(listAssignments);

    QList<ReportMonth> months;
    ReportMonth month = ReportMonth::fromDate(now.date());
    for (int j = 0; j < horizon; ++j) {
        month = month.next();
        months.append(month);
    }
    QList<qint64> serviceIds;
    QSet<qint64> seen;
    for (const ServiceAssignment& assignment : assignments) {
        if (!seen.contains(assignment.serviceId())) {
            seen.insert(assignment.serviceId());
            serviceIds.append(assignment.serviceId());
        }
    }
    auto listServices = m_catalogue->listServicesByIds(*m_database, serviceIds);
    const QList<Service> services = co_await std::move(listServices);
    QHash<qint64, Service> serviceById;
    for (const Service& service : services)
        serviceById.insert(service.id(), service);
    // Each service's price history is read once.
    QHash<qint64, MasterFee> fees;

    for (const ServiceAssignment& assignment : assignments) {
        const auto client = recurring.constFind(assignment.clientId());
        const auto service = serviceById.constFind(assignment.serviceId());
        if (client == recurring.constEnd() || service == serviceById.constEnd())
            continue;
        if (!assignment.overrideAmount() && !fees.contains(service->id())) {
            auto read = m_catalogue->listFeeEntries(*m_database, service->id());
            QList<FeeEntry> entries = co_await std::move(read);
            fees.insert(service->id(), MasterFee(std::move(entries)));
        }
        for (const ReportMonth& projected : months) {
            const QDateTime start = projected.firstInstantUtc();
            const bool active = !(start < assignment.startDate())
                && !(assignment.endDate() && !(start < *assignment.endDate()));
            if (!active)
                continue;
            std::optional<Money> amount = assignment.overrideAmount();
            if (!amount) {
                const std::optional<FeeEntry> price = fees.value(service->id()).priceAtFor(*service, client->categoriaId(), start);
                if (price)
                    amount = price->amount();
            }
            if (!amount || *amount == Money(0))
                continue;
            report.rows.append(ProjectionRow{client->id(), client->businessName(), service->id(), service->name(),
                                             projected.code(), *amount});
        }
    }
    std::stable_sort(report.rows.begin(), report.rows.end(), [](const ProjectionRow& a, const ProjectionRow& b) {
        if (a.monthCode != b.monthCode)
            return a.monthCode < b.monthCode;
        if (a.clientName != b.clientName)
            return a.clientName < b.clientName;
        return a.serviceName < b.serviceName;
    });
    co_return report;
}

} // namespace tallyra
