/*
 * Passes the log viewer's requests on to the repository, adding the one database that every call
 * runs on. It keeps no entries or filter of its own; the repository is co-owned, the database only
 * pointed to.
 */
#include "settings/application/api_log_service.h"

#include "db/sqlite/executor.h"
#include "shared/api_log/api_log_repository.h"

namespace tallyra {

ApiLogService::ApiLogService(std::shared_ptr<ApiLogRepository> repository, db::DatabaseConnection& database)
    : m_repository(std::move(repository)), m_database(&database)
{
}

std::unique_ptr<ApiLogEntriesWatch> ApiLogService::watchCalls(ApiLogFilter filter)
{
    return m_repository->watchFiltered(*m_database, std::move(filter));
}

std::unique_ptr<ApiLogSourcesWatch> ApiLogService::watchSources()
{
    return m_repository->watchDistinctSources(*m_database);
}

QCoro::Task<void> ApiLogService::clearAll()
{
    return m_repository->clearAll(*m_database);
}

} // namespace tallyra
