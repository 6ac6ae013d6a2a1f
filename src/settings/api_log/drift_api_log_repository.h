#pragma once

#include "shared/api_log/api_log_repository.h"

#include <QString>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

// The API call log over the database (table api_logs).
class DriftApiLogRepository final : public ApiLogRepository {
public:
    explicit DriftApiLogRepository(db::DatabaseConnection& database);

    QCoro::Task<void> log(ApiLogEntry entry) override;
    std::unique_ptr<ApiLogEntriesWatch> watchFiltered(ApiLogFilter filter) override;
    std::unique_ptr<ApiLogSourcesWatch> watchDistinctSources() override;
    QCoro::Task<void> clearAll() override;

    // One run of the filtered query, newest first.
    QCoro::Task<QList<ApiLogEntry>> listFiltered(ApiLogFilter filter);
    QCoro::Task<QStringList> listDistinctSources();

private:
    db::DatabaseConnection& m_database;
};

} // namespace tallyra
