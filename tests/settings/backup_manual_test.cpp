/*
 * Runs manual backups against a live database and checks the file that results: its name and
 * folder, its replacement of an older file, the error when there is no database, and its
 * consistency under concurrent writes. The last check rests on coroutines sharing one connection:
 * a writer commits rows in pairs while the backup runs, and two counters taken around the backup
 * bound what the copy may hold. The harness's clock is fixed, so the expected file names can be
 * written out in full.
 */
#include "backup_test_support.h"

#include "db/schema_version.h"
#include "settings/backup/domain/backup_errors.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tallyra;
using tallyra::test::BackupHarness;
using tallyra::test::runTask;
using tallyra::test::scalarOf;

namespace {

// Adds two rows with the same pair number, so half a transaction would show up as a pair with one
// row. The payload is 64 KiB of one letter chosen by the number; pair 27 gives 'b'.
QCoro::Task<void> insertPair(db::Executor& transaction, qint64 pair)
{
    const QByteArray payload(64 * 1024, char('a' + pair % 26));
    for (int half = 0; half < 2; ++half) {
        db::SqlParams params;
        params.emplace_back(pair);
        params.emplace_back(payload);
        auto insert = transaction.execute(QStringLiteral("INSERT INTO churn (pair, payload) VALUES (?, ?)"),
                                          std::move(params));
        co_await std::move(insert);
    }
}

// Writes pairs of rows, each pair in one transaction, until told to stop.
QCoro::Task<void> keepWriting(db::DatabaseConnection* database, const bool* stop, qint64* written)
{
    while (!*stop) {
        const qint64 pair = *written;
        auto transaction = db::inTransaction(*database, [pair](db::Executor& tx) {
            return insertPair(tx, pair);
        });
        co_await std::move(transaction);
        ++*written;
    }
}

// Each awaited query hands control back to the event loop, which lets the writer go on in the
// meantime.
QCoro::Task<void> idle(db::DatabaseConnection* database, int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        auto select = database->select(QStringLiteral("SELECT 1"));
        co_await std::move(select);
    }
}

struct BackupDuringWrites {
    QString file;
    qint64 writtenBefore = 0;
    qint64 writtenTotal = 0;
};

QCoro::Task<BackupDuringWrites> backupWhileWriting(db::DatabaseConnection* database, BackupService* service)
{
    bool stop = false;
    qint64 written = 0;
    // A QCoro task starts when it is called, so the writer is already under way before anything
    // awaits it.
    auto writer = keepWriting(database, &stop, &written);
    auto warmUp = idle(database, 40);
    co_await std::move(warmUp);

    BackupDuringWrites result;
    result.writtenBefore = written;
    auto backup = service->backupNow();
    result.file = co_await std::move(backup);

    auto moreWrites = idle(database, 40);
    co_await std::move(moreWrites);
    // Must be set before the writer is awaited, otherwise its loop would not end. Awaiting it also
    // keeps `stop` and `written` alive for as long as it uses them.
    stop = true;
    co_await std::move(writer);
    result.writtenTotal = written;
    co_return result;
}

} // namespace

TEST(BackupManualTest, NamesTheCopyAfterTheLocalTimeInTheResolvedFolder)
{
    struct Case {
        const char* label;
        std::optional<QString> setting;
        bool usesDefault;
    };
    const Case cases[] = {
        {"no folder", std::nullopt, true},
        {"blank folder", QStringLiteral("   "), true},
        {"chosen folder, trimmed", QStringLiteral("  %1  "), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BackupHarness h;
        h.open();
        const QString chosen = h.home.root() + QStringLiteral("/elegida/backups");
        if (c.setting)
            h.folder->folder = QString(*c.setting).replace(QStringLiteral("%1"), chosen);
        BackupService service = h.makeService();

        const QString file = runTask(service.backupNow());

        const QString folder = c.usesDefault ? h.home.root() + QStringLiteral("/Documents/tallyra/backups") : chosen;
        EXPECT_EQ(file, folder + QStringLiteral("/tallyra_2025-03-07T14-05-09-123.db"));
        EXPECT_EQ(scalarOf(file, QStringLiteral("PRAGMA integrity_check")), db::SqlValue(QStringLiteral("ok")));
        EXPECT_EQ(scalarOf(file, QStringLiteral("SELECT COUNT(*) FROM app_preferences")), db::SqlValue(qint64(1)));
    }
}

TEST(BackupManualTest, ABackupOfTheSameNameIsReplaced)
{
    BackupHarness h;
    h.open();
    BackupService service = h.makeService();
    const QString target = service.defaultBackupDir() + QStringLiteral("/tallyra_2025-03-07T14-05-09-123.db");
    // Five bytes of text are no database, so reading user_version below succeeds only if the file
    // was replaced.
    ASSERT_TRUE(test::writeFileBytes(target, QByteArray("stale")));

    EXPECT_EQ(runTask(service.backupNow()), target);
    EXPECT_EQ(scalarOf(target, QStringLiteral("PRAGMA user_version")), db::SqlValue(qint64(db::kSchemaVersion)));
}

TEST(BackupManualTest, AMissingDatabaseFileIsABadState)
{
    BackupHarness h; // never opened: no file yet
    BackupService service = h.makeService();
    try {
        runTask(service.backupNow());
        FAIL() << "expected a state error";
    } catch (const StateError& e) {
        EXPECT_EQ(e.toString(),
                  QStringLiteral("Bad state: No se encontró el archivo de base de datos en ") + h.databaseFile());
    }
    // The refusal has to come before the backup folder is created.
    EXPECT_FALSE(QFileInfo::exists(service.defaultBackupDir()));
}

TEST(BackupManualTest, ACopyTakenWhileAnotherTaskWritesIsConsistent)
{
    BackupHarness h;
    runTask(h.database->execute(
        QStringLiteral("CREATE TABLE churn (id INTEGER PRIMARY KEY, pair INTEGER NOT NULL, payload BLOB)")));
    BackupService service = h.makeService();

    const BackupDuringWrites run = runTask(backupWhileWriting(h.database.get(), &service));

    ASSERT_GT(run.writtenBefore, 0);
    EXPECT_EQ(scalarOf(run.file, QStringLiteral("PRAGMA integrity_check")), db::SqlValue(QStringLiteral("ok")));
    // Every pair was written in one transaction: the copy holds whole pairs only.
    EXPECT_EQ(scalarOf(run.file,
                       QStringLiteral("SELECT COUNT(*) FROM (SELECT pair FROM churn GROUP BY pair HAVING COUNT(*) <> 2)")),
              db::SqlValue(qint64(0)));
    const auto copied = std::get<qint64>(scalarOf(run.file, QStringLiteral("SELECT COUNT(DISTINCT pair) FROM churn")));
    // With 30 pairs finished before the backup and 50 at the end, the copy may hold 30 to 49.
    EXPECT_GE(copied, run.writtenBefore);
    EXPECT_LT(copied, run.writtenTotal); // the writer went on after the copy
}
