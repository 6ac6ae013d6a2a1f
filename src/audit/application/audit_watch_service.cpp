/*
 * Creates live event lists over one database. Pages are left to the repository, while the entity
 * list is assembled here from a loader, a table watch and a first refresh.
 */
#include "audit/application/audit_watch_service.h"

#include "audit/domain/change_event_repository.h"
#include "audit/schema/change_events_table.h"
#include "db/sqlite/executor.h"

namespace tallyra {

AuditWatchService::AuditWatchService(std::shared_ptr<ChangeEventRepository> repository, db::DatabaseConnection& database)
    : m_repository(std::move(repository)), m_database(&database)
{
}

std::unique_ptr<ChangeEventWatch> AuditWatchService::watchPage(ChangeEventFilter filter, int limit, int offset)
{
    return m_repository->watchAll(*m_database, std::move(filter), limit, offset);
}

std::unique_ptr<ChangeEventWatch> AuditWatchService::watchEntity(ChangeEventEntityType entityType, qint64 entityId)
{
    // The loader outlives nothing it captures: the store is shared, the database outlives the watch.
    std::shared_ptr<ChangeEventRepository> repository = m_repository;
    db::DatabaseConnection* database = m_database;
    // Holds the change serial at the start of the last load, shared by loader and table watch. If
    // a load begins at 7 and a commit makes it 8, 8 > 7 loads again; a load that begins at 8 skips
    // that notice.
    auto readFrom = std::make_shared<quint64>(0);
    auto watch = std::make_unique<ChangeEventWatch>([repository, database, readFrom, entityType, entityId] {
        *readFrom = database->changeSerial();
        return repository->listForEntity(*database, entityType, entityId);
    });
    ChangeEventWatch* target = watch.get();
    new db::TableWatch(
        *database, {changeEventsTable().sqlName},
        [target, database, readFrom] {
            if (database->changeSerial() > *readFrom)
                target->refresh();
        },
        target);
    // Loads only after the table watch exists, so no commit falls between the two.
    watch->refresh();
    return watch;
}

} // namespace tallyra
