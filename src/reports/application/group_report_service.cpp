#include "reports/application/group_report_service.h"

#include "client/domain/client_repository.h"
#include "ledger/domain/ledger_repository.h"
#include "ledger/domain/ledger_rules.h"

#include <QHash>

#include <map>

namespace tallyra {

namespace {

// The balances SQL summed, and for an account whose rows it could not sum safely, the C++ sum
// of its entries as read (the rare row written by an older version). It holds the store itself:
// a report whose client read failed leaves this read to finish alone.
QCoro::Task<std::map<qint64, Money>> balancesOfAll(std::shared_ptr<LedgerRepository> ledger, db::Executor& database)
{
    auto summing = ledger->getBalancesByClient(database);
    BalancesByClient summed = co_await std::move(summing);
    if (!summed.unreadable.empty()) {
        const QList<qint64> ids(summed.unreadable.begin(), summed.unreadable.end());
        auto read = ledger->listByClientIds(database, ids);
        const EntriesByClient entries = co_await std::move(read);
        for (const auto& [clientId, list] : entries)
            summed.balances.insert_or_assign(clientId, balance(list));
    }
    co_return std::move(summed.balances);
}

Money balanceOf(const std::map<qint64, Money>& balances, qint64 clientId)
{
    const auto found = balances.find(clientId);
    return found == balances.end() ? Money(0) : found->second;
}

// An account as the report shows it: id, name and link; the register's other fields are not read.
Client accountOf(ClientLink&& link)
{
    ClientFields fields;
    fields.id = link.id;
    fields.businessName = std::move(link.businessName);
    fields.parentId = link.parentId;
    return Client(std::move(fields));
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
    // Only the columns the report shows, and both reads queued at once: the worker sums the
    // balances while the rows are laid out here.
    auto listing = m_clients->listClientLinks(*m_database);
    auto summing = balancesOfAll(m_ledger, *m_database);
    QList<ClientLink> links = co_await std::move(listing);
    if (links.isEmpty())
        co_return report;
    // The secondary accounts are among the accounts just read, in the same order (by name): no
    // second read with thousands of principal ids.
    QHash<qint64, QList<qsizetype>> childrenOf;
    qsizetype principals = 0;
    for (qsizetype i = 0; i < links.size(); ++i) {
        if (const std::optional<qint64> parent = links.at(i).parentId)
            childrenOf[*parent].append(i);
        else
            ++principals;
    }
    qsizetype grouped = 0;
    for (const ClientLink& link : std::as_const(links))
        grouped += !link.parentId && childrenOf.contains(link.id) ? 1 : 0;
    // Each account is made once, in the row that shows it, with its balance still zero: the rows
    // of thousands of accounts are written while the sums are still being read.
    report.groups.reserve(grouped);
    report.ungrouped.reserve(principals - grouped);
    for (ClientLink& link : links) {
        if (link.parentId)
            continue;
        const auto kids = childrenOf.constFind(link.id);
        if (kids == childrenOf.cend()) {
            report.ungrouped.append(UngroupedRow{accountOf(std::move(link))});
            continue;
        }
        GroupReportRow row{accountOf(std::move(link))};
        row.children.reserve(kids->size());
        for (const qsizetype child : *kids)
            row.children.append(ChildRow{accountOf(std::move(links[child]))});
        report.groups.append(std::move(row));
    }

    const std::map<qint64, Money> balances = co_await std::move(summing);
    for (GroupReportRow& row : report.groups) {
        row.ownBalance = balanceOf(balances, row.principal.id());
        row.total = row.ownBalance;
        for (ChildRow& child : row.children) {
            child.balance = balanceOf(balances, child.client.id());
            row.total = row.total + child.balance;
        }
        report.grandTotal = report.grandTotal + row.total;
    }
    for (UngroupedRow& row : report.ungrouped) {
        row.balance = balanceOf(balances, row.client.id());
        report.grandTotal = report.grandTotal + row.balance;
    }
    co_return report;
}

} // namespace tallyra
