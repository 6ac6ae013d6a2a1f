#pragma once

#include "shared/api_log/api_log_repository.h"

#include <QString>

namespace tallyra {

// The API call log over the database (table api_logs).
class SqliteApiLogRepository final : public ApiLogRepository {
public:
    QCoro::Task<void> log(db::Executor& executor, ApiLogEntry entry) override;
    std::unique_ptr<ApiLogEntriesWatch> watchFiltered(db::DatabaseConnection& database, ApiLogFilter filter) override;
    std::unique_ptr<ApiLogSourcesWatch> watchDistinctSources(db::DatabaseConnection& database) override;
    QCoro::Task<void> clearAll(db::Executor& executor) override;

    // One run of the filtered query, newest first.
    QCoro::Task<QList<ApiLogEntry>> listFiltered(db::Executor& executor, ApiLogFilter filter);
    QCoro::Task<QStringList> listDistinctSources(db::Executor& executor);
};

} // namespace tallyra
