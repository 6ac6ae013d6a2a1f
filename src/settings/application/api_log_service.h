#pragma once

#include "shared/api_log/api_log_filter.h"
#include "shared/api_log/api_log_watch.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

class ApiLogRepository;

// The API call log as its viewer reads and empties it. The database must outlive the service
// and every watch it gives.
class ApiLogService {
public:
    ApiLogService(std::shared_ptr<ApiLogRepository> repository, db::DatabaseConnection& database);

    // A started live list of the calls of the filter, newest first.
    std::unique_ptr<ApiLogEntriesWatch> watchCalls(ApiLogFilter filter);
    // A started live list of the sources that logged a call, ascending.
    std::unique_ptr<ApiLogSourcesWatch> watchSources();
    // Deletes every logged call.
    QCoro::Task<void> clearAll();

private:
    std::shared_ptr<ApiLogRepository> m_repository;
    db::DatabaseConnection* m_database;
};

} // namespace tallyra
