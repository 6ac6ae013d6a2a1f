#pragma once

#include "audit/domain/change_event_entity_type.h"
#include "audit/domain/change_event_filter.h"
#include "audit/domain/change_event_watch.h"

#include <memory>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

class ChangeEventRepository;

// The audit trail as the screens read it: live lists that load again after every commit that
// writes to the trail. The database must outlive the service and every watch it gives.
class AuditWatchService {
public:
    AuditWatchService(std::shared_ptr<ChangeEventRepository> repository, db::DatabaseConnection& database);

    // A started live page: at most `limit` events of the filter after `offset` newer ones.
    std::unique_ptr<ChangeEventWatch> watchPage(ChangeEventFilter filter, int limit, int offset);
    // A started live list of every event of one entity, newest first. A commit it already read
    // (one that landed before its last load began) does not load it again.
    std::unique_ptr<ChangeEventWatch> watchEntity(ChangeEventEntityType entityType, qint64 entityId);

private:
    std::shared_ptr<ChangeEventRepository> m_repository;
    db::DatabaseConnection* m_database;
};

} // namespace tallyra
