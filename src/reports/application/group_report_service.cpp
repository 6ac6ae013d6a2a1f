#include "reports/application/group_report_service.h"

#include "client/domain/client_repository.h"
#include "ledger/domain/ledger_repository.h"
#include "ledger/domain/ledger_rules.h"

#include <QHash>

namespace tallyra {

namespace {

// The balances SQL summed, and for an account whose rows it could not sum safely, the C++ sum
// of its entries as read (the rare row written by an older version).
QCoro::Task<QHash<qint64, Money>> balancesOfAll(LedgerRepository& ledger, db::Executor& database)
{
    auto summing = ledger.getBalancesByClient(database);
    const BalancesByClient summed = co_await std::move(summing);
    QHash<qint64, Money> balances;
    balances.reserve(qsizetype(summed.balances.size() + summed.unreadable.size()));
    for (const auto& [clientId, amount] : summed.balances)
        balances.insert(clientId, amount);
    if (!summed.unreadable.empty()) {
        const QList<qint64> ids(summed.unreadable.begin(), summed.unreadable.end());
        auto read = ledger.listByClientIds(database, ids);
        const EntriesByClient entries = co_await std::move(read);
        for (const auto& [clientId, list] : entries)
            balances.insert(clientId, balance(list));
    }
    co_return balances;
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
    // Every account's balance from one grouped sum, queued right behind the clients' read: the
    // worker goes on with it while the clients are sorted out here.
    auto summing = balancesOfAll(*m_ledger, *m_database);
    QList<Client> clients = co_await std::move(listClients);
    // The secondary accounts are among the clients just read, in the same order (by name): no
    // second read with thousands of principal ids. Positions, not copies: each client is moved
    // once into the row that shows it.
    QList<qsizetype> principals;
    QHash<qint64, QList<qsizetype>> childrenOf;
    for (qsizetype i = 0; i < clients.size(); ++i) {
        const Client& client = clients.at(i);
        if (!client.parentId())
            principals.append(i);
        else
            childrenOf[*client.parentId()].append(i);
    }
    const QHash<qint64, Money> balances = co_await std::move(summing);
    if (clients.isEmpty())
        co_return report;
    for (const qsizetype at : std::as_const(principals)) {
        Client& principal = clients[at];
        const Money own = balances.value(principal.id(), Money(0));
        const auto kids = childrenOf.constFind(principal.id());
        if (kids == childrenOf.cend()) {
            report.ungrouped.append(UngroupedRow{std::move(principal), own});
            report.grandTotal = report.grandTotal + own;
            continue;
        }
        GroupReportRow row{std::move(principal), own};
        row.total = own;
        row.children.reserve(kids->size());
        for (const qsizetype child : *kids) {
            const Money childBalance = balances.value(clients.at(child).id(), Money(0));
            row.children.append(ChildRow{std::move(clients[child]), childBalance});
            row.total = row.total + childBalance;
        }
        report.grandTotal = report.grandTotal + row.total;
        report.groups.append(std::move(row));
    }
    co_return report;
}

} // namespace tallyra
