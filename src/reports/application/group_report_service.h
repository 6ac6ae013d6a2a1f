#pragma once

#include "reports/domain/group_report.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tallyra::db {
class Executor;
}

namespace tallyra {

class ClientReader;
class LedgerRepository;

// The balances of the account groups ("Reporte por grupo"): every principal with secondary
// accounts and the group's subtotal, the principals without any, and the grand total. The date
// is shown only: balances are always those of every live entry.
class GroupReportService {
public:
    GroupReportService(std::shared_ptr<ClientReader> clients, std::shared_ptr<LedgerRepository> ledger,
                       db::Executor& database);

    QCoro::Task<GroupReport> buildReport(QDateTime asOf);

private:
    std::shared_ptr<ClientReader> m_clients;
    std::shared_ptr<LedgerRepository> m_ledger;
    db::Executor* m_database;
};

} // namespace tallyra
