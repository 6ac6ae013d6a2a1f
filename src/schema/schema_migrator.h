#pragma once

#include "db/migration/schema_upgrade.h"
#include "db/schema_version.h"
#include "db/sqlite/sqlite_connection.h"

#include <functional>

namespace tallyra {

class Clock;

// Brings a database file to the current schema version. Runs on the database worker, inside
// the first statement of an opening, before anything else is served. The areas declare their
// tables; the upgrade steps are one ordered sequence (schema_migrator.cpp), one per version.
class SchemaMigrator {
public:
    static constexpr int kSchemaVersion = db::kSchemaVersion;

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

private:
    void runStepsFrom(int from);
    void runStepInTransaction(const db::UpgradeStep& step);
    void setForeignKeys(bool on);

    db::SchemaUpgrade m_upgrade;
    Progress m_progress;
};

} // namespace tallyra
