/*
 * Exercises the backup taken at application start: when it is due, what it writes, which old
 * copies it removes and how it reports failure. BackupHarness supplies the database, a settable
 * clock and preferences held in memory, and makeService builds the service on top of them. Most
 * tests set up that state, run autoBackupOnStartup and then look at the folder and at
 * lastAutoBackupAt. That stored time decides whether the next start makes a copy.
 */
#include "backup_test_support.h"

#include "db/schema_version.h"
#include "settings/backup/domain/backup_errors.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

using namespace tallyra;
using tallyra::test::BackupHarness;
using tallyra::test::fileNames;
using tallyra::test::runTask;
using tallyra::test::scalarOf;

namespace {

const QString kLogger = QStringLiteral("tallyra.settings.backup_service");

// Builds the name the service is expected to use, in local time and to the second: midnight on 5
// January 2024 gives auto_20240105-000000.db.
QString autoName(const QDateTime& local)
{
    return QStringLiteral("auto_") + local.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".db");
}

// The modification time is set after the content is written, because writing would move it to the
// present. The ASSERT macros need a void function, and a failure leaves this helper but not the
// calling test.
void plantBackup(const QString& path, const QDateTime& modified)
{
    ASSERT_TRUE(test::writeFileBytes(path, QByteArray("planted")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

TEST(BackupAutoTest, RunsAtMostOnceEvery18Hours)
{
    BackupHarness h;
    h.open();
    BackupService service = h.makeService();
    const QString folder = service.autoBackupDir();
    EXPECT_EQ(folder, h.home.productDir() + QStringLiteral("/backups/auto"));

    const QDateTime first = h.clock->nowLocal();
    runTask(service.autoBackupOnStartup());
    ASSERT_EQ(fileNames(folder), QStringList{autoName(first)});
    // The file name uses local time, while the stored time is in UTC.
    EXPECT_EQ(h.preferences->state.lastAutoBackupAt, first.toUTC());
    // A consistent copy of the live database, not an empty file.
    const QString copy = QDir(folder).filePath(autoName(first));
    EXPECT_EQ(scalarOf(copy, QStringLiteral("PRAGMA integrity_check")), db::SqlValue(QStringLiteral("ok")));
    EXPECT_EQ(scalarOf(copy, QStringLiteral("PRAGMA user_version")), db::SqlValue(qint64(db::kSchemaVersion)));

    struct Case {
        qint64 secondsAfterFirst;
        bool writes;
    };
    // Exactly 18 hours is still too soon; one more second makes the copy due.
    const Case cases[] = {{17 * 3600, false}, {18 * 3600, false}, {18 * 3600 + 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsAfterFirst);
        const QStringList before = fileNames(folder);
        // Each offset counts from the first backup, not from the previous case, so the skipped
        // runs must not have moved the stored time.
        h.clock->set(first.addSecs(c.secondsAfterFirst));
        runTask(service.autoBackupOnStartup());
        const QStringList after = fileNames(folder);
        EXPECT_EQ(after.size(), before.size() + (c.writes ? 1 : 0));
        EXPECT_EQ(h.preferences->state.lastAutoBackupAt, c.writes ? h.clock->nowUtc() : first.toUTC());
        if (c.writes) {
            EXPECT_TRUE(after.contains(autoName(h.clock->nowLocal())));
        }
    }
}

TEST(BackupAutoTest, AServiceGoneBeforeItsStartUpBackupStepsOnStopsWithoutTouchingIt)
{
    BackupHarness h;
    h.open();
    // Built in place (the service cannot be copied).
    std::unique_ptr<BackupService> service(new BackupService(h.makeService()));
    // Fetched now because the service is gone by the time the folder is checked.
    const QString folder = service->autoBackupDir();
    // Started, then the application goes away while the first read is still out.
    QCoro::Task<void> running = service->autoBackupOnStartup();
    service.reset();
    // Keeps the event loop turning so the suspended task can resume and finish after its service
    // has been destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&running] { return running.isReady(); }, test::kPatienceMs));
    EXPECT_FALSE(h.preferences->state.lastAutoBackupAt.has_value());
    EXPECT_TRUE(fileNames(folder).isEmpty());
}

TEST(BackupAutoTest, ALastBackupInTheFutureCountsAsRecent)
{
    BackupHarness h;
    h.open();
    // This can happen when the system clock is set back. The run must not create even the folder.
    h.preferences->state.lastAutoBackupAt = h.clock->nowUtc().addDays(3);
    BackupService service = h.makeService();
    runTask(service.autoBackupOnStartup());
    EXPECT_FALSE(QFileInfo::exists(service.autoBackupDir()));
}

TEST(BackupAutoTest, PrunesTheOldestModifiedCopiesAndNothingElse)
{
    BackupHarness h;
    h.open();
    h.preferences->state.retention = 3;
    BackupService service = h.makeService();
    const QDir folder(service.autoBackupDir());

    // Names run against the modification times, so sorting by name would pick the wrong ones.
    const QDateTime base(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
    // Position 0 has the latest name but the earliest modification time, 1 January, and position 4
    // has the reverse.
    const QStringList planted{QStringLiteral("auto_20240105-000000.db"), QStringLiteral("auto_20240104-000000.db"),
                              QStringLiteral("auto_20240103-000000.db"), QStringLiteral("auto_20240102-000000.db"),
                              QStringLiteral("auto_20240101-000000.db")};
    for (int i = 0; i < planted.size(); ++i)
        plantBackup(folder.filePath(planted[i]), base.addDays(i)); // oldest first
    const QStringList untouchable{QStringLiteral("auto_notes.txt"), QStringLiteral("pre-restore_20250101-000000.db"),
                                  QStringLiteral("tallyra_2025-01-01T00-00-00-000.db")};
    // These are five years older than the planted copies, so age alone would remove them first.
    // Each lacks either the auto_ prefix or the .db ending.
    for (const QString& name : untouchable)
        plantBackup(folder.filePath(name), base.addYears(-5));
    // A directory whose name fits the pattern must survive as well.
    ASSERT_TRUE(folder.mkpath(QStringLiteral("auto_folder.db")));

    runTask(service.autoBackupOnStartup());

    QStringList expected = untouchable;
    // Retention is 3 and the new copy counts towards it, so of the five planted files the two most
    // recently modified stay.
    expected << autoName(h.clock->nowLocal()) << planted[3] << planted[4];
    expected.sort();
    EXPECT_EQ(fileNames(folder.path()), expected);
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("auto_folder.db"))).isDir());
}

TEST(BackupAutoTest, AFailedCopyIsLoggedSaysWhyAndLeavesTheLastTimeForTheNextStart)
{
    BackupHarness h;
    h.open();
    BackupService service = h.makeService();
    // A file already holds the copy's name.
    const QString occupied = QDir(service.autoBackupDir()).filePath(autoName(h.clock->nowLocal()));
    // The clock stands still, so the service arrives at this same name. It has to report the clash
    // instead of overwriting the file.
    ASSERT_TRUE(test::writeFileBytes(occupied, QByteArray("occupied")));

    ScopedLogCapture log;
    try {
        runTask(service.autoBackupOnStartup());
        ADD_FAILURE() << "no copy was made and nothing said so";
    } catch (const AutoBackupNotMade& notMade) {
        EXPECT_EQ(notMade.cause(), AutoBackupNotMade::Cause::other);
        EXPECT_EQ(notMade.folder(), service.autoBackupDir());
        EXPECT_EQ(notMade.toString(),
                  QStringLiteral("No se hizo la copia de seguridad automática: falló al escribirla en la carpeta %1. "
                                 "Ya existe una copia \"%2\". Tus datos no cambiaron; la copia se vuelve a intentar "
                                 "la próxima vez que abras Tallyra.")
                      .arg(service.autoBackupDir(), occupied));
    }
    // With no time recorded, the next start still sees a backup as due.
    EXPECT_FALSE(h.preferences->state.lastAutoBackupAt.has_value());
    const QList<LogRecord> records = log.recordsOf(kLogger);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].level, LogLevel::severe);
    EXPECT_EQ(records[0].message, QStringLiteral("auto backup on startup failed"));
    EXPECT_TRUE(records[0].hasError());
}

TEST(BackupAutoTest, WithoutPreferencesItIsRefused)
{
    BackupHarness h;
    // Built by hand to pass null for the preferences. The harness database is not opened either,
    // so the refusal must not depend on it.
    BackupService service(*h.database, h.paths, h.folder, nullptr, h.clock);
    try {
        runTask(service.autoBackupOnStartup());
        FAIL() << "expected UnimplementedError";
    } catch (const UnimplementedError& e) {
        EXPECT_EQ(e.toString(),
                  QStringLiteral("UnimplementedError: BackupService.autoBackupOnStartup requires appPreferences, "
                                 "autoBackupDir and vacuumInto to be wired at construction time."));
    }
}
