#pragma once

#include "audit/domain/change_event_repository.h"

namespace tallyra {

struct ChangeEventRow;

// The audit trail in the table change_events. Payloads are stored as compact JSON in the
// order their keys were built; lists are newest first, ordered to the microsecond whether a
// stored time has three or six fraction digits.
class SqliteChangeEventRepository final : public ChangeEventRepository {
public:
    QCoro::Task<qint64> append(db::Executor& executor, ChangeEvent event) override;
    QCoro::Task<std::vector<ChangeEvent>> listAll(db::Executor& executor, ChangeEventFilter filter, int limit,
                                                  int offset) override;
    QCoro::Task<std::vector<ChangeEvent>> listForEntity(db::Executor& executor, ChangeEventEntityType entityType,
                                                        qint64 entityId) override;
    std::unique_ptr<ChangeEventWatch> watchAll(db::DatabaseConnection& database, ChangeEventFilter filter, int limit,
                                               int offset) override;

    // One stored row as an event. Throws on an unknown type text, a bad time or payload, or
    // a row the event refuses.
    static ChangeEvent toDomain(const ChangeEventRow& row);
};

} // namespace tallyra
