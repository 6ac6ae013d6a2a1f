#pragma once

#include "audit/domain/change_event.h"
#include "audit/domain/change_event_filter.h"
#include "audit/domain/change_event_watch.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace tallyra::db {
class DatabaseConnection;
class Executor;
} // namespace tallyra::db

namespace tallyra {

// The append-only store of the audit trail. Every list is newest first.
class ChangeEventRepository {
public:
    virtual ~ChangeEventRepository() = default;

    // Inserts one row (the event's id is ignored) and gives the new id. Through a caller's
    // transaction, the insert commits or rolls back with it.
    virtual QCoro::Task<qint64> append(db::Executor& executor, ChangeEvent event) = 0;

    // At most `limit` events of the filter, after skipping `offset` newer ones.
    virtual QCoro::Task<std::vector<ChangeEvent>> listAll(db::Executor& executor, ChangeEventFilter filter, int limit,
                                                          int offset) = 0;
    // Every event of one entity, without a limit.
    virtual QCoro::Task<std::vector<ChangeEvent>> listForEntity(db::Executor& executor, ChangeEventEntityType entityType,
                                                                qint64 entityId) = 0;
    // A started live list of listAll(filter, limit, offset) on `database`, loaded again after
    // every write to the trail. The database must outlive the watch.
    virtual std::unique_ptr<ChangeEventWatch> watchAll(db::DatabaseConnection& database, ChangeEventFilter filter,
                                                       int limit, int offset) = 0;
};

} // namespace tallyra
