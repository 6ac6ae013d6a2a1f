#pragma once

#include "db/sqlite/sqlite_connection.h"

#include <QString>

namespace tallyra {

namespace db {
struct ColumnInfo;
class TableInfo;
} // namespace db

// Brings a database file to the current schema version. Runs on the database worker, inside
// the first statement of an opening, before anything else is served.
class SchemaMigrator {
public:
    static constexpr int kSchemaVersion = 53;

    explicit SchemaMigrator(db::SqliteConnection& connection);

    // Reads the stored version, then creates or upgrades; sets the version to 53 at the end.
    void run();

    // Creation of a new (version 0) file, as one transaction: a failure leaves an empty file
    // that the next start creates again.
    void create();

    // Seeds that creation and the category upgrade share; each adds only what is missing.
    void seedBaseCategorias();
    void seedMonotributoSubcategorias();
    void seedDefaultEligibility();

    // Adds a column unless the table already has one of that name.
    void safeAddColumnRaw(const QString& table, const QString& column, const QString& declaration);
    void safeAddColumnTyped(const db::TableInfo& table, const QString& column);
    bool hasColumn(const QString& table, const QString& column);
    bool hasTable(const QString& table);

    void createTable(const db::TableInfo& table);

    // The upgrade steps that also run over a new file.
    void upgradeFromV41ToV42();
    void upgradeFromV42ToV43();
    void upgradeFromV43ToV44();
    void upgradeFromV44ToV45();
    void upgradeFromV45ToV46();
    void upgradeFromV46ToV47();
    void upgradeFromV47ToV48();
    void upgradeFromV48ToV49();
    void upgradeFromV49ToV50();
    void upgradeFromV50ToV51();
    void upgradeFromV51ToV52();
    void upgradeFromV52ToV53();

private:
    void exec(const QString& sql);
    void runStepsFrom(int from);

    db::SqliteConnection& m_connection;
};

} // namespace tallyra
