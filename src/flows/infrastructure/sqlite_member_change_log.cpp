/*
 * Tells which clients may have changed since an earlier moment. A mark is a pair of high-water
 * numbers, the largest ledger entry id and the largest number in a temporary table that triggers
 * fill; a later query collects the clients of everything above both. Taking a mark is also what
 * installs the table and its triggers, so it has to come first on a connection. Without them the
 * answer is that everyone changed.
 */
#include "flows/infrastructure/sqlite_member_change_log.h"

#include "db/sqlite/executor.h"
#include "db/sqlite/sqlite_connection.h"
#include "db/sqlite/temp_tables.h"

namespace tallyra {

namespace {

// Row values of the noted client; NULL stands for every client.
const QString kNoting = QStringLiteral(
    "CREATE TEMP TABLE IF NOT EXISTS flow_member_change (seq INTEGER PRIMARY KEY, client_id INTEGER);"
    "CREATE TEMP TRIGGER IF NOT EXISTS flow_member_change_entry_update AFTER UPDATE ON main.ledger_entry "
    "BEGIN INSERT INTO flow_member_change (client_id) VALUES (OLD.client_id), (NEW.client_id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS flow_member_change_entry_delete AFTER DELETE ON main.ledger_entry "
    "BEGIN INSERT INTO flow_member_change (client_id) VALUES (OLD.client_id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS flow_member_change_client_update AFTER UPDATE ON main.clients "
    "BEGIN INSERT INTO flow_member_change (client_id) VALUES (OLD.id), (NEW.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS flow_member_change_client_delete AFTER DELETE ON main.clients "
    "BEGIN INSERT INTO flow_member_change (client_id) VALUES (OLD.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS flow_member_change_assignment_insert AFTER INSERT ON main.service_assignment "
    "BEGIN INSERT INTO flow_member_change (client_id) VALUES (NEW.client_id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS flow_member_change_assignment_update AFTER UPDATE ON main.service_assignment "
    "BEGIN INSERT INTO flow_member_change (client_id) VALUES (OLD.client_id), (NEW.client_id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS flow_member_change_assignment_delete AFTER DELETE ON main.service_assignment "
    "BEGIN INSERT INTO flow_member_change (client_id) VALUES (OLD.client_id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS flow_member_change_price_insert AFTER INSERT ON main.master_fee "
    "BEGIN INSERT INTO flow_member_change (client_id) VALUES (NULL); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS flow_member_change_price_update AFTER UPDATE ON main.master_fee "
    "BEGIN INSERT INTO flow_member_change (client_id) VALUES (NULL); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS flow_member_change_price_delete AFTER DELETE ON main.master_fee "
    "BEGIN INSERT INTO flow_member_change (client_id) VALUES (NULL); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS flow_member_change_service_update AFTER UPDATE ON main.services "
    "BEGIN INSERT INTO flow_member_change (client_id) VALUES (NULL); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS flow_member_change_service_delete AFTER DELETE ON main.services "
    "BEGIN INSERT INTO flow_member_change (client_id) VALUES (NULL); END;");

// IFNULL turns an empty table into 0, so that a first row numbered 1 still lies above the mark.
const QString kMark = QStringLiteral(
    "SELECT (SELECT IFNULL(MAX(id), 0) FROM main.ledger_entry), (SELECT IFNULL(MAX(seq), 0) FROM flow_member_change)");

// Nothing here deletes from this table, so seq keeps rising and older marks stay usable.
const QString kNoted = QStringLiteral("flow_member_change");

// ?1 is the mark's entry id and ?2 its change number. From a mark of 120 and 7, new entry 121
// gives its client, and an entry moved from client 4 to client 9 gives both, as changes 8 and 9.
// Repeated clients are not filtered out.
const QString kChangedSince = QStringLiteral("SELECT client_id FROM main.ledger_entry WHERE id > ?1 "
                                             "UNION ALL SELECT client_id FROM flow_member_change WHERE seq > ?2");

} // namespace

QCoro::Task<MemberChangeLog::Mark> SqliteMemberChangeLog::mark(db::Executor& executor)
{
    auto call = executor.run(
        [](db::SqliteConnection& c) {
            // Has to run before kMark, which reads the table. The table's presence stands for the
            // triggers too, as one script creates them all.
            if (!db::hasTempTable(c, kNoted))
                c.executeScript(kNoting);
            db::SqliteRows row = c.rows(kMark);
            Mark mark;
            if (row.next()) {
                mark.ledgerEntry = row.integer(0);
                mark.change = row.integer(1);
            }
            return mark;
        },
        kMark);
    co_return co_await call;
}

// Reading clears nothing, so the same mark can be asked again and then also covers what came in
// between.
QCoro::Task<MemberChangeLog::Changed> SqliteMemberChangeLog::changedSince(db::Executor& executor, Mark mark)
{
    auto call = executor.run(
        [mark](db::SqliteConnection& c) {
            Changed changed;
            // A connection opened again since the mark (a restore) noted nothing of the time between.
            if (!db::hasTempTable(c, kNoted)) {
                // No client is listed in this case, so a caller has to look at `everyone` before
                // `clientIds`.
                changed.everyone = true;
                return changed;
            }
            db::SqliteRows rows = c.rows(kChangedSince, {mark.ledgerEntry, mark.change});
            while (rows.next()) {
                // NULL comes from a price or service change, and equally from a row that has no
                // client. The loop goes on after it, so `clientIds` may be filled while `everyone`
                // is set.
                if (rows.isNull(0))
                    changed.everyone = true;
                else
                    changed.clientIds.insert(rows.integer(0));
            }
            return changed;
        },
        kChangedSince);
    co_return co_await call;
}

} // namespace tallyra
