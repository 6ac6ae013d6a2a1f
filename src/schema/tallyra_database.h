#pragma once

#include "db/sqlite/executor.h"
#include "schema/schema_migrator.h"

#include <mutex>

namespace tallyra {

// The one database object: a lazily opened connection on its worker, the schema version and the
// change rules between tables; the areas declare the tables themselves. Building it opens
// nothing; the first statement opens the file and creates or upgrades the schema before
// anything else runs.
class TallyraDatabase : public db::DatabaseConnection {
    Q_OBJECT
public:
    static constexpr int kSchemaVersion = SchemaMigrator::kSchemaVersion;

    // An upgrade of an older file in progress: the version found, the target and the version
    // the running step leads to. Empty (from == 0) when no upgrade runs.
    struct UpgradeProgress {
        int from = 0;
        int to = 0;
        int step = 0;
        bool running() const { return from != 0 && step != 0; }
    };

    explicit TallyraDatabase(db::DatabaseWorker::Opener opener, QObject* parent = nullptr);
    ~TallyraDatabase() override;

    // The upgrade as last reported by the worker; safe on any thread.
    UpgradeProgress upgradeProgress() const;

Q_SIGNALS:
    // Emitted on the UI thread before each upgrade step and once more (not running) at its end.
    void upgradeProgressChanged(tallyra::TallyraDatabase::UpgradeProgress progress);

private:
    void reportUpgrade(UpgradeProgress progress);

    mutable std::mutex m_progressMutex;
    UpgradeProgress m_progress;
};

} // namespace tallyra
