#include "reports/application/group_report_service.h"

#include "client/domain/client_repository.h"
#include "ledger/domain/ledger_repository.h"
#include "ledger/domain/ledger_rules.h"

#include <QHash>

namespace tallyra {

namespace {

QHash<qint64, Money> balancesOf(const EntriesByClient& entries)
{
    QHash<qint64, Money> balances;
    for (const auto& [clientId, list] : entries)
        balances.insert(clientId, balance(list));
    return balances;
}

} // namespace

GroupReportService::GroupReportService(std::shared_ptr<ClientReader> clients, std::shared_ptr<LedgerRepository> ledger,
                                       db::Executor& database)
    : m_clients(std::move(clients)), m_ledger(std::move(ledger)), m_database(&database)
{
}

QCoro::Task<GroupReport> GroupReportService::buildReport(QDateTime asOf)
{
    GroupReport report;
    report.asOf = asOf;
    auto listClients = m_clients->listClients(*m_database);
    const QList<Client> clients = co_await std::move(listClients);
    if (clients.isEmpty())
        co_return report;
    QList<qint64> principalIds;
    QList<Client> principals;
    for (const Client& client : clients) {
        if (!client.parentId()) {
            principals.append(client);
            principalIds.append(client.id());
        }
    }
    auto findChildren = m_clients->findAllChildrenIn(*m_database, principalIds);
    const std::vector<std::pair<qint64, QList<Client>>> children = co_await std::move(findChildren);
    QHash<qint64, QList<Client>> childrenOf;
    for (const auto& [principalId, list] : children)
        childrenOf.insert(principalId, list);

    QList<Client> ungrouped;
    for (const Client& principal : principals) {
        const QList<Client> kids = childrenOf.value(principal.id());
        if (kids.isEmpty()) {
            ungrouped.append(principal);
            continue;
        }
        // One ledger read per group.
        QList<qint64> ids{principal.id()};
        for (const Client& child : kids)
            ids.append(child.id());
        auto read = m_ledger->listByClientIds(*m_database, ids);
        const EntriesByClient entries = co_await std::move(read);
        const QHash<qint64, Money> balances = balancesOf(entries);
        GroupReportRow row{principal, balances.value(principal.id(), Money(0))};
        row.total = row.ownBalance;
        for (const Client& child : kids) {
            const Money childBalance = balances.value(child.id(), Money(0));
            row.children.append(ChildRow{child, childBalance});
            row.total = row.total + childBalance;
        }
        report.grandTotal = report.grandTotal + row.total;
        report.groups.append(std::move(row));
    }
    if (!ungrouped.isEmpty()) {
        QList<qint64> ids;
        for (const Client& client : ungrouped)
            ids.append(client.id());
        auto read = m_ledger->listByClientIds(*m_database, ids);
        const EntriesByClient entries = co_await std::move(read);
        const QHash<qint64, Money> balances = balancesOf(entries);
        for (const Client& client : ungrouped) {
            const Money own = balances.value(client.id(), Money(0));
            report.ungrouped.append(UngroupedRow{client, own});
            report.grandTotal = report.grandTotal + own;
        }
    }
    co_return report;
}

} // namespace tallyra
