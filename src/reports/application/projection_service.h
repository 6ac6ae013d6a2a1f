#pragma once

#include "reports/domain/report_results.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tallyra::db {
class Executor;
}

namespace tallyra {

class ClientReader;
class Clock;
class ServiceCatalogReader;

// The fees each recurring client is expected to be charged over the next months ("Proyección"),
// one per active assignment and month, from the assignment's own amount or the catalogue price
// in force on the month's first day. Reads no ledger data.
class ProjectionService {
public:
    ProjectionService(std::shared_ptr<ClientReader> clients, std::shared_ptr<ServiceCatalogReader> catalogue,
                      std::shared_ptr<const Clock> clock, db::Executor& database);

    // The months after the current UTC month, `horizon` of them.
    QCoro::Task<ProjectionReport> generate(int horizon);

private:
    std::shared_ptr<ClientReader> m_clients;
    std::shared_ptr<ServiceCatalogReader> m_catalogue;
    std::shared_ptr<const Clock> m_clock;
    db::Executor* m_database;
};

} // namespace tallyra
