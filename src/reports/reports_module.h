#pragma once

#include <memory>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

class AgingReportService;
class AuditModule;
class AuditTrailService;
class BalancesReportService;
class ClientModule;
class ClientStatementService;
class Clock;
class DocumentsPathResolver;
class GroupReportService;
class LedgerModule;
class MonthlyReportService;
class MonthlySummaryService;
class ProductPaths;
class ProjectionReports;
class ProjectionService;
class ReportsRepository;
class ServiceCatalogModule;

// The reports: the store of their reads, the statement and report services, and the resolver
// of the documents folder the exports go to. Each is built at its first use and the same one
// handed out for the rest of the run.
class ReportsModule {
public:
    struct Deps {
        db::DatabaseConnection& database;
        std::shared_ptr<const ProductPaths> paths;
        std::shared_ptr<const Clock> clock;
        ClientModule& clients;
        ServiceCatalogModule& catalogue;
        LedgerModule& ledger;
        AuditModule& audit;
    };

    explicit ReportsModule(Deps deps);
    ~ReportsModule();
    ReportsModule(const ReportsModule&) = delete;
    ReportsModule& operator=(const ReportsModule&) = delete;

    std::shared_ptr<ClientStatementService> statementService();
    std::shared_ptr<BalancesReportService> balancesService();
    std::shared_ptr<MonthlyReportService> monthlyReportService();
    std::shared_ptr<MonthlySummaryService> monthlySummaryService();
    // The aging report in the studio's brackets.
    std::shared_ptr<AgingReportService> agingService();
    std::shared_ptr<AuditTrailService> auditTrailService();
    std::shared_ptr<GroupReportService> groupReportService();
    std::shared_ptr<ProjectionService> projectionService();
    // Each horizon's projection, kept once computed until its data or the month changes.
    std::shared_ptr<ProjectionReports> projectionReports();
    // Every exported document's path (also the clients list's and the statements').
    std::shared_ptr<DocumentsPathResolver> pathResolver();

private:
    friend class ReportsModuleInternals;
    // What only the wiring reaches, through ReportsModuleInternals.
    std::shared_ptr<ReportsRepository> repository();

    Deps m_deps;
    std::shared_ptr<ClientStatementService> m_statementService;
    std::shared_ptr<ReportsRepository> m_repository;
    std::shared_ptr<BalancesReportService> m_balancesService;
    std::shared_ptr<MonthlyReportService> m_monthlyReportService;
    std::shared_ptr<AgingReportService> m_agingService;
    std::shared_ptr<MonthlySummaryService> m_monthlySummaryService;
    std::shared_ptr<AuditTrailService> m_auditTrailService;
    std::shared_ptr<GroupReportService> m_groupReportService;
    std::shared_ptr<ProjectionService> m_projectionService;
    std::shared_ptr<ProjectionReports> m_projectionReports;
    std::shared_ptr<DocumentsPathResolver> m_pathResolver;
};

} // namespace tallyra
