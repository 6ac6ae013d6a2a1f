#pragma once

#include "audit/application/audit_service.h"
#include "audit/domain/canonical_json.h"
#include "audit/infrastructure/sqlite_change_event_repository.h"
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "audit/schema/change_events_table.h"
#include "db/table/typed_ops.h"
#include "platform/clock.h"
#include "core/error.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <functional>
#include <memory>

namespace tallyra::test {

// An audit store that fails. With `recordFirst` it stores the event on the caller's
// executor and fails afterwards, so the event row must be undone as well.
class FailingAuditService final : public AuditServicePort {
public:
    explicit FailingAuditService(std::shared_ptr<AuditServicePort> real = {}) : m_real(std::move(real)) {}

    QCoro::Task<qint64> recordEvent(RecordEventRequest) override
    {
        throw StateError(QStringLiteral("audit store unavailable"));
        co_return 0;
    }

    QCoro::Task<qint64> recordEventOn(db::Executor& executor, RecordEventRequest request) override
    {
        if (m_real) {
            auto record = m_real->recordEventOn(executor, std::move(request));
            co_await std::move(record);
        }
        throw StateError(QStringLiteral("audit store unavailable"));
    }

    QCoro::Task<std::vector<ChangeEvent>> listAll(ChangeEventFilter) override { co_return {}; }
    QCoro::Task<std::vector<ChangeEvent>> listForEntity(ChangeEventEntityType, qint64) override { co_return {}; }

private:
    std::shared_ptr<AuditServicePort> m_real;
};

// A fresh on-disk database with the real audit service over it.
class AuditedDatabase {
public:
    AuditedDatabase() : database(openOnDiskDatabase(home.sharedPaths())) {}
    ~AuditedDatabase() { database.close(); }

    TempHome home;
    TallyraDatabase database;
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(QDateTime(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC));
    std::shared_ptr<AuditService> audit =
        std::make_shared<AuditService>(std::make_shared<SqliteChangeEventRepository>(), clock, database);

    db::ExecResult exec(const QString& sql, db::SqlParams params = {})
    {
        return runTask(database.execute(sql, std::move(params)));
    }

    db::SqlValue scalar(const QString& sql, db::SqlParams params = {})
    {
        const db::QueryResult result = runTask(database.select(sql, std::move(params)));
        return result.isEmpty() ? db::SqlValue() : result.scalar();
    }

    qint64 count(const QString& sql, db::SqlParams params = {})
    {
        return std::get<qint64>(scalar(sql, std::move(params)));
    }

    // Every stored event, oldest first.
    std::vector<ChangeEvent> events()
    {
        const std::vector<ChangeEventRow> rows =
            runTask(db::selectAll(database, changeEventsTable(), QStringLiteral("ORDER BY id ASC")));
        std::vector<ChangeEvent> stored;
        for (const ChangeEventRow& row : rows)
            stored.push_back(SqliteChangeEventRepository::toDomain(row));
        return stored;
    }

    qint64 eventCount() { return count(QStringLiteral("SELECT COUNT(*) FROM change_events")); }
};

inline QString canonical(const std::optional<Payload>& payload)
{
    return canonicalJson(payload);
}

// The value under `key` of a payload, as compact JSON ("<absent>" without a payload).
QString payloadValue(const std::optional<Payload>& payload, const char* key);

// The text form of the error `action` throws; fails the test when it throws nothing.
QString thrownText(const std::function<void()>& action);

} // namespace tallyra::test
