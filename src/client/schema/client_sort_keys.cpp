#include "client/schema/client_sort_keys.h"

#include "db/migration/schema_upgrade.h"
#include "db/sqlite/sqlite_connection.h"
#include "shared/domain/spanish_text.h"

namespace tallyra {

namespace {

const QString kKeyEveryClient = QStringLiteral("UPDATE clients SET sort_key = spanish_sort_key(business_name)");

// The first byte string after every key that begins with `prefix`.
QByteArray pastPrefix(QByteArray prefix)
{
    while (!prefix.isEmpty()) {
        const auto last = static_cast<unsigned char>(prefix.back());
        if (last != 0xff) {
            prefix.back() = char(last + 1);
            return prefix;
        }
        prefix.chop(1);
    }
    return prefix;
}

} // namespace

void addClientSortKeys(db::SchemaUpgrade& upgrade)
{
    upgrade.safeAddColumnRaw(QStringLiteral("clients"), QStringLiteral("sort_key"), QStringLiteral("BLOB"));
    upgrade.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_clients_sort_key ON clients(sort_key)"));
    upgrade.exec(kKeyEveryClient);
}

void keepClientSortKeys(db::SqliteConnection& connection)
{
    // A file of another program's (a tool's, a test's) may have no clients or no keys.
    const db::QueryResult keyed = connection.query(
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM pragma_table_info('clients') WHERE name = 'sort_key')"));
    if (std::get<qint64>(keyed.scalar()) == 0)
        return;
    // A trigger's statements name no schema; the temporary one has no clients table, so they reach
    // the file's.
    connection.executeScript(QStringLiteral(
        "CREATE TEMP TRIGGER IF NOT EXISTS clients_sort_key_on_insert AFTER INSERT ON main.clients BEGIN "
        "UPDATE clients SET sort_key = spanish_sort_key(NEW.business_name) WHERE id = NEW.id; END; "
        "CREATE TEMP TRIGGER IF NOT EXISTS clients_sort_key_on_rename AFTER UPDATE OF business_name ON main.clients "
        "BEGIN UPDATE clients SET sort_key = spanish_sort_key(NEW.business_name) WHERE id = NEW.id; END;"));
    // Every current key lies in [prefix, past the prefix): three ranges of the index find the rest.
    const QByteArray prefix = spanishSortKeyPrefix();
    const QString stale = QStringLiteral(" WHERE sort_key IS NULL OR sort_key < ?1 OR sort_key >= ?2");
    const db::SqlParams bounds{prefix, pastPrefix(prefix)};
    const db::QueryResult any = connection.query(QStringLiteral("SELECT EXISTS (SELECT 1 FROM clients") + stale
                                                     + QStringLiteral(")"),
                                                 bounds);
    if (std::get<qint64>(any.scalar()) != 0)
        connection.execute(kKeyEveryClient + stale, bounds);
}

} // namespace tallyra
