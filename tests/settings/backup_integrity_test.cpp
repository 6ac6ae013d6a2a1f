/*
 * Checks that a backup is either whole under its final name or not there at all, and that a failed
 * or refused run leaves the right traces behind. The killed-backup tests run the copy in a child
 * process, since SIGKILL would end the test runner too, then open the same home here and run the
 * next backup over what the child left. The other tests drive a BackupService made by
 * BackupHarness, setting its files, clock and preferences first and then looking at folders, modes
 * and log records.
 */
#include "backup_test_support.h"

#include "db/database_file_check.h"
#include "db/pending_restore.h"
#include "settings/backup/domain/backup_errors.h"
#include "shared/logging/scoped_log_capture.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <functional>

#include <sys/stat.h>

using namespace tallyra;
using tallyra::test::BackupHarness;
using tallyra::test::fileBytes;
using tallyra::test::fileNames;
using tallyra::test::makeDatabaseFile;
using tallyra::test::runTask;
using tallyra::test::TempHome;

namespace {

// The mask keeps only the permission bits, so a regular file with st_mode 0100600 gives 0600. A
// path that cannot be read gives -1, which equals no expected mode, so a missing file fails the
// comparison.
int modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Files in `folder` under a name a backup would carry.
QStringList backupNamedFiles(const QString& folder)
{
    QStringList found;
    // An unfinished copy such as auto_20250101-000000.db.partial does not end in .db, so it is not
    // counted as a backup here.
    for (const QString& name : fileNames(folder, QStringLiteral("*.db"))) {
        if (name.startsWith(QStringLiteral("tallyra_")) || name.startsWith(QStringLiteral("auto_"))
            || name.startsWith(QStringLiteral("pre-restore_")))
            found << name;
    }
    return found;
}

// Both strings go to the child as its last two arguments and also form the test's name, so they
// may hold only characters GoogleTest accepts there: letters, digits and underscores.
struct KillPoint {
    const char* operation; // "manual" or "auto"
    const char* point;     // a checkpoint of the copy
};

class BackupKilledTest : public ::testing::TestWithParam<KillPoint> {};

// Kills the child with SIGKILL once it reports that it reached the point.
void runChildAndKillAt(const TempHome& home, const KillPoint& at)
{
    QProcess child;
    // Keeps stderr out of the text searched for the marker, and leaves it to be printed if the
    // marker never comes.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QStringLiteral(TALLYRA_BACKUP_KILL_CHILD),
                {home.paths().applicationSupportDir(), home.paths().documentsDir(), home.paths().temporaryDir(),
                 QString::fromLatin1(at.operation), QString::fromLatin1(at.point)});
    ASSERT_TRUE(child.waitForStarted(10000));
    const QByteArray expected = QByteArray("at ") + at.point;
    QByteArray output;
    // The marker may arrive split over several reads, so output is gathered until it holds, for
    // example, "at copied". The loop also ends when the child exits or stays silent for 20
    // seconds; the assertion after it tells these cases apart.
    while (!output.contains(expected) && child.state() == QProcess::Running) {
        if (!child.waitForReadyRead(20000))
            break;
        output += child.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains(expected)) << output.toStdString() << child.readAllStandardError().toStdString();
    // SIGKILL cannot be handled, so the child runs no cleanup of its own. Waiting for its end
    // makes sure that it holds no file or lock when the caller opens the same database.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
}

} // namespace

TEST_P(BackupKilledTest, LeavesNoFileUnderABackupNameAndTheNextRunCleansUp)
{
    const KillPoint at = GetParam();
    TempHome home;
    runChildAndKillAt(home, at);

    // Uses the directories the child was given, so this process sees the child's database and its
    // leftovers.
    BackupHarness h(home.sharedPaths());
    BackupService service = h.makeService();
    // The std::string makes == compare text; two const char* would be compared by address.
    const QString folder = std::string(at.operation) == "auto" ? service.autoBackupDir() : service.defaultBackupDir();
    EXPECT_EQ(backupNamedFiles(folder), QStringList()) << "a killed backup must leave nothing under a backup name";
    EXPECT_EQ(fileNames(folder, QStringLiteral("*.partial")).size(), 1) << "its temporary file is what remains";

    // The next backup in the same folder removes the leftover and writes a sound copy.
    h.open();
    if (std::string(at.operation) == "auto")
        runTask(service.autoBackupOnStartup());
    else
        runTask(service.backupNow());
    EXPECT_EQ(fileNames(folder, QStringLiteral("*.partial")), QStringList());
    // SQLite names a rollback journal by adding "-journal" to the database file's name, so a
    // killed copy can leave this second file beside the first.
    EXPECT_EQ(fileNames(folder, QStringLiteral("*.partial-journal")), QStringList()) << "nor its journal";
    const QStringList written = backupNamedFiles(folder);
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(checkDatabaseFile(QDir(folder).filePath(written.first())).ok());
}

// The lambda turns KillPoint{"auto", "copied"} into the suffix auto_copied, so a failure names the
// operation and the point.
INSTANTIATE_TEST_SUITE_P(Points, BackupKilledTest,
                         ::testing::Values(KillPoint{"manual", "started"}, KillPoint{"manual", "copied"},
                                           KillPoint{"manual", "checked"}, KillPoint{"auto", "started"},
                                           KillPoint{"auto", "copied"}, KillPoint{"auto", "checked"}),
                         [](const auto& info) { return std::string(info.param.operation) + "_" + info.param.point; });

TEST(BackupIntegrityTest, AMalformedButPlausibleBackupIsRefusedBeforeAnythingIsStaged)
{
    struct Damage {
        const char* name;
        std::function<void(QFile&)> apply;
    };
    const std::vector<Damage> damages = {
        {"cut in half", [](QFile& file) { file.resize(file.size() / 2); }},
        {"pages overwritten",
         [](QFile& file) {
             // ReadWrite does not truncate, so only bytes 8192 to 20479 become zero; the header
             // and the file's length stay as they were.
             file.open(QIODevice::ReadWrite);
             file.seek(4096 * 2);
             file.write(QByteArray(4096 * 3, '\x00'));
             file.close();
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        TempHome other;
        const QString source = makeDatabaseFile(other, QStringLiteral("otra"));
        {
            // Enough rows for the damage to fall on data pages; the header keeps version 53.
            db::SqliteConnection connection;
            connection.open(source);
            // Each row holds 200 digits of text, so 3000 rows take at least 600,000 bytes, far
            // beyond the range that the second damage overwrites.
            connection.executeScript(QStringLiteral(
                "CREATE TABLE filler (n INTEGER, text TEXT);"
                "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 3000) "
                "INSERT INTO filler SELECT n, printf('%0200d', n) FROM c;"));
            // Closed before the copy, because QFile::copy takes the main file only and would miss
            // pages still held in a side file.
            connection.close();
        }
        const QString chosen = other.root() + QStringLiteral("/elegido.db");
        ASSERT_TRUE(QFile::copy(source, chosen));
        QFile file(chosen);
        damage.apply(file);
        // Proves that the damage left the signature whole, so looking at the first 16 bytes is not
        // enough to refuse the file. The length is given because the signature's last byte is a
        // NUL.
        ASSERT_EQ(fileBytes(chosen).mid(0, 16), QByteArray("SQLite format 3\0", 16));

        BackupHarness h;
        h.open();
        BackupService service = h.makeService();
        try {
            runTask(service.restoreFromFile(chosen, true));
            // Unlike FAIL, this does not return, so the remaining damages are still tried.
            ADD_FAILURE() << "the damaged file was accepted";
        } catch (const NotASqliteFile& refusal) {
            EXPECT_EQ(refusal.toString(), QStringLiteral("El archivo seleccionado no es una base SQLite válida: ") + chosen);
        }
        EXPECT_FALSE(QFileInfo::exists(pendingRestorePath(h.databaseFile())));
        EXPECT_EQ(fileNames(service.defaultBackupDir()), QStringList()) << "no snapshot before the refusal";
    }
}

TEST(BackupIntegrityTest, BackupsAndTheirFoldersAreTheUsersAlone)
{
    BackupHarness h;
    h.open();
    BackupService service = h.makeService();
    const QString manual = runTask(service.backupNow());
    runTask(service.autoBackupOnStartup());
    const QStringList autos = fileNames(service.autoBackupDir());
    ASSERT_EQ(autos.size(), 1);

    // With the common umask of 022 new files would be 0644 and new folders 0755, so these values
    // need modes set explicitly. Folders keep the execute bit because their owner cannot enter
    // them without it.
    EXPECT_EQ(modeOf(manual), 0600);
    EXPECT_EQ(modeOf(service.defaultBackupDir()), 0700);
    EXPECT_EQ(modeOf(QDir(service.autoBackupDir()).filePath(autos.first())), 0600);
    EXPECT_EQ(modeOf(service.autoBackupDir()), 0700);
    EXPECT_EQ(modeOf(h.databaseFile()), 0600);
    EXPECT_EQ(modeOf(h.paths->productDir()), 0700);
}

TEST(BackupIntegrityTest, ADatabaseThatDidNotOpenSkipsTheAutomaticBackupWithoutASecondSevereEntry)
{
    BackupHarness h;
    // 4096 letters carry no SQLite signature, so the file exists but cannot be opened as a
    // database.
    ASSERT_TRUE(test::writeFileBytes(h.databaseFile(), QByteArray(4096, 'x')));
    BackupService service = h.makeService();

    ScopedLogCapture log;
    EXPECT_NO_THROW(runTask(service.autoBackupOnStartup()));
    const QList<LogRecord> records = log.recordsOf(QStringLiteral("tallyra.settings.backup_service"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].level, LogLevel::info);
    EXPECT_EQ(records[0].message, QStringLiteral("auto backup skipped: the database did not open"));
    // A skipped run must not count as a backup, or the next one would be put off.
    EXPECT_FALSE(h.preferences->state.lastAutoBackupAt.has_value());
}

TEST(BackupIntegrityTest, LeftoversOfAKilledBackupGoAtTheNextStartEvenWhenNoBackupIsDue)
{
    BackupHarness h;
    h.open();
    BackupService service = h.makeService();
    // The last backup lies one minute before the harness's clock, so none is due and the cleaning
    // has to happen regardless of that decision.
    h.preferences->state.lastAutoBackupAt = h.clock->nowLocal().addSecs(-60);
    const QStringList leftovers = {
        QDir(service.autoBackupDir()).filePath(QStringLiteral("auto_20250101-000000.db.partial")),
        QDir(service.defaultBackupDir()).filePath(QStringLiteral("tallyra_2025-01-01T00-00-00-000.db.partial")),
        QDir(service.defaultBackupDir()).filePath(QStringLiteral("pre-restore_20250101-000000.db.partial")),
        QDir(service.autoBackupDir()).filePath(QStringLiteral("auto_20250101-000000.db.partial-journal")),
        QDir(service.defaultBackupDir()).filePath(QStringLiteral("tallyra_2025-01-02T00-00-00-000.db.partial-journal")),
    };
    for (const QString& path : leftovers)
        ASSERT_TRUE(test::writeFileBytes(path, QByteArray("medio archivo")));
    // Has the suffix of a leftover but not the prefix of a backup, so cleaning by suffix alone
    // would delete a user's file.
    const QString unrelated = QDir(service.defaultBackupDir()).filePath(QStringLiteral("notas.db.partial"));
    ASSERT_TRUE(test::writeFileBytes(unrelated, QByteArray("del usuario")));
    const QString unrelatedJournal =
        QDir(service.defaultBackupDir()).filePath(QStringLiteral("notas.db.partial-journal"));
    ASSERT_TRUE(test::writeFileBytes(unrelatedJournal, QByteArray("del usuario")));

    runTask(service.autoBackupOnStartup());
    for (const QString& path : leftovers)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(unrelated)) << "only what a backup would have named is removed";
    EXPECT_TRUE(QFileInfo::exists(unrelatedJournal));
    EXPECT_EQ(fileNames(service.autoBackupDir(), QStringLiteral("*.db")), QStringList()) << "no backup was due";
}
