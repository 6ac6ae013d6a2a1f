/*
 * Takes a manual backup, an automatic one and a restore with its snapshot through folders whose
 * names would break a statement put together from text, then opens the copies to see that they are
 * sound.
 */
#include "backup_test_support.h"

#include "db/pending_restore.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::BackupHarness;
using tallyra::test::fileBytes;
using tallyra::test::fileNames;
using tallyra::test::makeDatabaseFile;
using tallyra::test::runTask;
using tallyra::test::scalarOf;
using tallyra::test::TempHome;

// Backup paths go to SQLite as bound values, so a quote in a folder name is just a character.
TEST(BackupPathsTest, FoldersWithAnApostropheTakeEveryKindOfCopy)
{
    TempHome outer;
    const QString root = outer.root() + QStringLiteral("/O'Brien's home");
    // Puts the apostrophe into the data, documents and temporary folders alike, so the database's
    // own path has it too.
    auto paths = std::make_shared<FixedProductPaths>(root + QStringLiteral("/data"), root + QStringLiteral("/Documents"),
                                                     root + QStringLiteral("/tmp"));
    BackupHarness h(paths);
    h.open();
    // Inside a quoted SQL string the second apostrophe would close it and the rest would run as a
    // statement.
    const QString studioFolder = root + QStringLiteral("/Estudio d'Alessandro'; DROP TABLE clients; --");
    h.folder->folder = studioFolder;
    BackupService service = h.makeService();

    const QString manual = runTask(service.backupNow());
    EXPECT_EQ(QFileInfo(manual).absolutePath(), studioFolder);
    EXPECT_EQ(scalarOf(manual, QStringLiteral("PRAGMA integrity_check")), db::SqlValue(QStringLiteral("ok")));

    runTask(service.autoBackupOnStartup());
    const QStringList autos = fileNames(service.autoBackupDir());
    ASSERT_EQ(autos.size(), 1);
    EXPECT_TRUE(service.autoBackupDir().contains(QStringLiteral("O'Brien's")));

    TempHome elsewhere;
    const QString chosen = makeDatabaseFile(elsewhere, QStringLiteral("restored"));
    const RestoreResult result = runTask(service.restoreFromFile(chosen));
    EXPECT_EQ(QFileInfo(result.snapshotFile).absolutePath(), studioFolder);
    // The count succeeds only if the table is still there; it is 0 because no client was added.
    EXPECT_EQ(scalarOf(result.snapshotFile, QStringLiteral("SELECT COUNT(*) FROM clients")), db::SqlValue(qint64(0)));
    // The marker tells the staged file from the live database, which was not given this one.
    EXPECT_EQ(test::markerOf(pendingRestorePath(h.databaseFile())), QStringLiteral("restored"));
}
