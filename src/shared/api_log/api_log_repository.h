#pragma once

#include "shared/api_log/api_log_entry.h"
#include "shared/api_log/api_log_filter.h"
#include "shared/api_log/api_log_watch.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tallyra {

namespace db {
class DatabaseConnection;
class Executor;
} // namespace db

// The store of the API call log (table api_logs). Statements go to the executor given; a
// watch runs on the database given, which must outlive it.
class ApiLogRepository {
public:
    virtual ~ApiLogRepository() = default;
    // Completes when the row is written.
    virtual QCoro::Task<void> log(db::Executor& executor, ApiLogEntry entry) = 0;
    virtual std::unique_ptr<ApiLogEntriesWatch> watchFiltered(db::DatabaseConnection& database,
                                                              ApiLogFilter filter) = 0;
    virtual std::unique_ptr<ApiLogSourcesWatch> watchDistinctSources(db::DatabaseConnection& database) = 0;
    // Deletes every row.
    virtual QCoro::Task<void> clearAll(db::Executor& executor) = 0;
};

} // namespace tallyra
