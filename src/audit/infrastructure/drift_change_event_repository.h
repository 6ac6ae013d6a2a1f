#pragma once

#include "audit/domain/change_event_repository.h"

namespace tallyra {

namespace db {
class DatabaseConnection;
}
struct ChangeEventRow;

// The audit trail in the table change_events. Payloads are stored as compact JSON in the
// order their keys were built; lists are newest first, ordered to the microsecond whether a
// stored time has three or six fraction digits.
class DriftChangeEventRepository final : public ChangeEventRepository {
public:
    // `database` is where the watches run; every other statement goes to the executor given.
    explicit DriftChangeEventRepository(db::DatabaseConnection& database);

    QCoro::Task<qint64> append(db::Executor& executor, ChangeEvent event) override;
    QCoro::Task<std::vector<ChangeEvent>> listAll(db::Executor& executor, ChangeEventFilter filter, int limit,
                                                  int offset) override;
    QCoro::Task<std::vector<ChangeEvent>> listForEntity(db::Executor& executor, ChangeEventEntityType entityType,
                                                        qint64 entityId) override;
    std::unique_ptr<ChangeEventWatch> watchAll(ChangeEventFilter filter, int limit, int offset) override;

    // One stored row as an event. Throws on an unknown type text, a bad time or payload, or
    // a row the event refuses.
    static ChangeEvent toDomain(const ChangeEventRow& row);

private:
    db::DatabaseConnection& m_database;
};

} // namespace tallyra
