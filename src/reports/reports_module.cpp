/*
 * Builds the report services and hands them out. Every accessor follows the same pattern: if its
 * shared pointer is empty it makes the object, stores it and returns it, so later callers share
 * the first one. Some services sit on others made here: several read through the one repository(),
 * and projectionReports() wraps projectionService(). The null check takes no lock, so two threads
 * must not race for the first use of a service.
 */
#include "reports/reports_module.h"

#include "audit/application/audit_service.h"
#include "audit/audit_module.h"
#include "db/sqlite/executor.h"
#include "db/sqlite/table_watch.h"
#include "documents/documents_module.h"
#include "ledger/ledger_module.h"
#include "platform/product_paths.h"
#include "reports/application/aging_report_service.h"
#include "reports/application/audit_trail_service.h"
#include "client/client_module.h"
#include "reports/application/client_statement_service.h"
#include "reports/application/group_report_service.h"
#include "reports/application/projection_reports.h"
#include "reports/application/projection_service.h"
#include "service_catalog/service_catalog_module.h"
#include "reports/application/report_services.h"
#include "reports/infrastructure/sqlite_projection_reader.h"
#include "reports/infrastructure/sqlite_reports_repository.h"
#include "ledger/ledger_module_internals.h"

namespace tallyra {

// Deps holds references to the database and the other modules, so these have to outlive this
// object.
ReportsModule::ReportsModule(Deps deps)
    : m_deps(std::move(deps))
{
}

ReportsModule::~ReportsModule() = default;

std::shared_ptr<ClientStatementService> ReportsModule::statementService()
{
    if (!m_statementService)
        m_statementService =
            std::make_shared<ClientStatementService>(internals(m_deps.ledger).repository(), m_deps.database);
    return m_statementService;
}

// One store serves the balances, monthly, aging and monthly summary services.
std::shared_ptr<ReportsRepository> ReportsModule::repository()
{
    if (!m_repository)
        m_repository = std::make_shared<SqliteReportsRepository>(m_deps.database);
    return m_repository;
}

std::shared_ptr<BalancesReportService> ReportsModule::balancesService()
{
    if (!m_balancesService)
        m_balancesService = std::make_shared<BalancesReportService>(repository());
    return m_balancesService;
}

std::shared_ptr<MonthlyReportService> ReportsModule::monthlyReportService()
{
    if (!m_monthlyReportService)
        m_monthlyReportService = std::make_shared<MonthlyReportService>(repository());
    return m_monthlyReportService;
}

std::shared_ptr<AgingReportService> ReportsModule::agingService()
{
    if (!m_agingService) {
        std::shared_ptr<ReportsRepository> reports = repository();
        // The lambda keeps its own shared pointer to the repository, so the repository lives at
        // least as long as the service, even after this module is gone. Only the date is passed on
        // to it.
        m_agingService =
            std::make_shared<AgingReportService>([reports](QDateTime asOf, QList<int>) { return reports->aging(asOf); },
                                                 AgingReportService::studioBoundaries());
    }
    return m_agingService;
}

std::shared_ptr<MonthlySummaryService> ReportsModule::monthlySummaryService()
{
    if (!m_monthlySummaryService)
        m_monthlySummaryService = std::make_shared<MonthlySummaryService>(repository());
    return m_monthlySummaryService;
}

std::shared_ptr<AuditTrailService> ReportsModule::auditTrailService()
{
    if (!m_auditTrailService)
        m_auditTrailService = std::make_shared<AuditTrailService>(m_deps.audit.service());
    return m_auditTrailService;
}

std::shared_ptr<GroupReportService> ReportsModule::groupReportService()
{
    if (!m_groupReportService)
        m_groupReportService = std::make_shared<GroupReportService>(
            m_deps.clients.reader(), internals(m_deps.ledger).repository(), m_deps.database);
    return m_groupReportService;
}

std::shared_ptr<ProjectionService> ReportsModule::projectionService()
{
    if (!m_projectionService)
        m_projectionService = std::make_shared<ProjectionService>(
            std::make_shared<SqliteProjectionReader>(m_deps.database), m_deps.clock);
    return m_projectionService;
}

std::shared_ptr<ProjectionReports> ReportsModule::projectionReports()
{
    if (!m_projectionReports) {
        std::shared_ptr<ProjectionService> service = projectionService();
        // A plain pointer copied into the lambda: it avoids capturing this, but the database must
        // still outlive the ProjectionReports.
        db::DatabaseConnection* database = &m_deps.database;
        m_projectionReports = std::make_shared<ProjectionReports>(
            [service](int horizon) { return service->generate(horizon); },
            [database](CachedFutureBase& kept) {
                // Ties the kept projections to the tables that the projection reader reads, so a
                // change in one of them drops the kept results.
                db::dropOnChange(*database, SqliteProjectionReader::tablesRead(), kept);
            },
            [service] { return service->currentMonth(); });
    }
    return m_projectionReports;
}

std::shared_ptr<DocumentsPathResolver> ReportsModule::pathResolver()
{
    if (!m_pathResolver) {
        std::shared_ptr<const ProductPaths> paths = m_deps.paths;
        // The resolver gets a function, not a folder: documentsDir() is read whenever the resolver
        // calls it. The shared copy of paths keeps that call valid.
        m_pathResolver =
            makeDocumentsPathResolver(QStringLiteral("tallyra"), [paths] { return paths->documentsDir(); });
    }
    return m_pathResolver;
}

} // namespace tallyra
