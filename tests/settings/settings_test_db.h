#pragma once

#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "platform/clock.h"
#include "support/detached_work.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <memory>

namespace tallyra::test {

// A real database file in a throwaway home, created with the full schema at the first
// statement, and a clock the test moves by hand.
struct SettingsTestDb {
    TempHome home;
    TallyraDatabase db{openOnDiskDatabase(home.sharedPaths())};
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0, 250), Qt::UTC));

    db::QueryResult query(const QString& sql, db::SqlParams params = {})
    {
        return runTask(db.select(sql, std::move(params)));
    }
    void exec(const QString& sql, db::SqlParams params = {}) { runTask(db.execute(sql, std::move(params))); }

    ~SettingsTestDb() { finishDetachedWork(); }
};

} // namespace tallyra::test
