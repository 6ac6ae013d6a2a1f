#pragma once

#include "db/sqlite/sqlite_connection.h"

#include <QString>

#include <functional>

namespace tallyra {

class Clock;

namespace db {
struct ColumnInfo;
class TableInfo;
} // namespace db

// Brings a database file to the current schema version. Runs on the database worker, inside
// the first statement of an opening, before anything else is served.
class SchemaMigrator {
public:
    static constexpr int kSchemaVersion = 53;

    // Told before each upgrade step: the version found, the target version and the version
    // the step in progress leads to. Called on the worker.
    using Progress = std::function<void(int from, int to, int step)>;

    // The clock stamps the entries that an upgrade soft-deletes; the system clock when none.
    explicit SchemaMigrator(db::SqliteConnection& connection, const Clock* clock = nullptr, Progress progress = {});

    // Reads the stored version, then creates or upgrades. Each upgrade step is one transaction
    // that also stores its version. A file of a later version is refused untouched
    // (SchemaTooNewException): an older program must not take over a newer file.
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

    // Fills the categoría references of clients and price rows from their legacy text codes.
    void backfillCategoriaIdsFromLegacyCodes();

    // The upgrade steps; each turns a file of one version into the next.
    void upgradeFromV1ToV2();
    void upgradeFromV2ToV3();
    void upgradeFromV3ToV4();
    void upgradeFromV4ToV5();
    void upgradeFromV5ToV6();
    void upgradeFromV6ToV7();
    void upgradeFromV7ToV8();
    void upgradeFromV8ToV9();
    void upgradeFromV9ToV10();
    void upgradeFromV10ToV11();
    void upgradeFromV11ToV12();
    void upgradeFromV12ToV13();
    void upgradeFromV13ToV14();
    void upgradeFromV14ToV15();
    void upgradeFromV15ToV16();
    void upgradeFromV16ToV17();
    void upgradeFromV17ToV18();
    void upgradeFromV18ToV19();
    void upgradeFromV19ToV20();
    void upgradeFromV20ToV21();
    void upgradeFromV21ToV22();
    void upgradeFromV22ToV23();
    void upgradeFromV23ToV24();
    void upgradeFromV24ToV25();
    void upgradeFromV25ToV26();
    void upgradeFromV26ToV27();
    void upgradeFromV27ToV28();
    void upgradeFromV28ToV29();
    void upgradeFromV29ToV30();
    void upgradeFromV30ToV31();
    void upgradeFromV31ToV32();
    void upgradeFromV32ToV33();
    void upgradeFromV33ToV34();
    void upgradeFromV34ToV35();
    void upgradeFromV35ToV36();
    void upgradeFromV36ToV37();
    void upgradeFromV37ToV38();
    void upgradeFromV38ToV39();
    void upgradeFromV39ToV40();
    void upgradeFromV40ToV41();
    // The steps from here on also run over a new file.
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
    void runStepInTransaction(int target);
    void setForeignKeys(bool on);
    // Adds a declared column with its current declaration, without probing first.
    void addColumnTyped(const db::TableInfo& table, const QString& column);

    // The table rebuilds of steps 8 and 9.
    void dropLegacyClientsCategoryColumn();
    void dropLegacyMasterFeeClientCategoryColumn();
    void recreateMasterFeeForT6();
    qint64 noAplicaIdFor(const QString& rowsWithoutCategoria);
    void copyStudioProfileNameAndEmail();

    db::SqliteConnection& m_connection;
    const Clock& m_clock;
    Progress m_progress;
};

} // namespace tallyra
