#include "schema/program_schema.h"

#include "core/error.h"
#include "db/sqlite/sqlite_connection.h"
#include "schema/schema_migrator.h"

namespace tallyra {

namespace {

void upgradeToThisVersion(db::SqliteConnection& connection)
{
    SchemaMigrator(connection).run();
}

db::KnownSchema madeInMemory()
{
    db::SqliteConnection connection;
    connection.openInMemory();
    SchemaMigrator(connection).create();
    QString problem;
    std::optional<db::SchemaShape> shape = db::readSchemaShape(connection.handle(), &problem);
    connection.close();
    if (!shape)
        throw StateError(QStringLiteral("The schema of a new file could not be read: ") + problem);

    db::KnownSchema known;
    known.version = SchemaMigrator::kSchemaVersion;
    known.shape = std::move(*shape);

    // What a file upgraded from an earlier version holds differently from a new one (the upgrade
    // tests compare the two): step 9 added depende_de_categoria without its boolean check, step
    // 51 declared the consent date DATETIME, and only step 21 makes the api log's timestamp index.
    known.upgradedMayLack[QStringLiteral("services")] << QStringLiteral("check depende_de_categoria in ( 0 , 1 )");
    for (const QString& line : known.shape.tables.value(QStringLiteral("clients"))) {
        if (line.startsWith(QLatin1String("column whatsapp_consent_date "))) {
            known.upgradedMayLack[QStringLiteral("clients")] << line;
            known.upgradedMayHave[QStringLiteral("clients")]
                << QString(line).replace(QLatin1String(" type=INTEGER "), QLatin1String(" type=DATETIME "));
        }
    }
    known.upgradedIndexes.insert(
        QStringLiteral("idx_api_logs_timestamp"),
        db::normalisedSql(QStringLiteral("CREATE INDEX idx_api_logs_timestamp ON api_logs(timestamp DESC)")));
    // A file of an earlier version is compared as these steps leave it.
    known.upgrade = &upgradeToThisVersion;
    return known;
}

} // namespace

const db::KnownSchema& programSchema()
{
    static const db::KnownSchema known = madeInMemory();
    return known;
}

} // namespace tallyra
