#include "backup_test_support.h"

#include "db/schema_version.h"
#include "db/pending_restore.h"
#include "settings/backup/domain/backup_errors.h"
#include "settings/backup/infrastructure/sqlite_vault_presence_detector.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::BackupHarness;
using tallyra::test::fileBytes;
using tallyra::test::fileNames;
using tallyra::test::makeDatabaseFile;
using tallyra::test::markerOf;
using tallyra::test::runTask;
using tallyra::test::scalarOf;
using tallyra::test::TempHome;
using tallyra::test::writeFileBytes;

namespace {

// A minimal SQLite file whose header carries the given user_version.
QByteArray sqliteFileWithVersion(const QString& scratch, int version)
{
    QFile::remove(scratch);
    db::SqliteConnection connection;
    connection.open(scratch);
    connection.executeScript(QStringLiteral("CREATE TABLE t (x)"));
    connection.setUserVersion(version);
    connection.close();
    return fileBytes(scratch);
}

struct Restorer {
    BackupHarness h;
    std::shared_ptr<SqliteVaultPresenceDetector> detector;
    std::unique_ptr<BackupService> service;

    Restorer()
    {
        h.open();
        runTask(h.database->execute(QStringLiteral("CREATE TABLE marker (v TEXT)")));
        runTask(h.database->execute(QStringLiteral("INSERT INTO marker (v) VALUES ('live')")));
        detector = std::make_shared<SqliteVaultPresenceDetector>(h.databaseFile());
        service = std::make_unique<BackupService>(*h.database, h.paths, h.folder, h.preferences, h.clock, detector);
    }

    QString sidecar() const { return pendingRestorePath(h.databaseFile()); }
    QString backupDir() const { return service->defaultBackupDir(); }
};

} // namespace

TEST(BackupRestoreTest, RefusesFilesThatAreNotUsableBackups)
{
    Restorer r;
    const QString scratch = r.h.home.root() + QStringLiteral("/scratch.sqlite");
    const QByteArray valid = sqliteFileWithVersion(scratch, 53);
    ASSERT_GE(valid.size(), 100);

    auto withByte = [&](int offset, char value) {
        QByteArray bytes = valid;
        bytes[offset] = value;
        return bytes;
    };
    const QString invalidV0 =
        QStringLiteral("El backup tiene una versión de esquema inválida (v0). Es posible que el archivo esté corrupto.");

    struct Case {
        const char* label;
        std::optional<QByteArray> bytes; // none: the file does not exist
        QString expectedType;
        QString expectedText; // empty: the NotASqliteFile text
    };
    const std::vector<Case> cases = {
        {"missing file", std::nullopt, QStringLiteral("NotASqliteFile"), {}},
        {"99 bytes", valid.left(99), QStringLiteral("NotASqliteFile"), {}},
        {"100 bytes without header", QByteArray(100, '\0'), QStringLiteral("NotASqliteFile"), {}},
        {"first header byte differs", withByte(0, 's'), QStringLiteral("NotASqliteFile"), {}},
        {"header blank differs", withByte(6, '_'), QStringLiteral("NotASqliteFile"), {}},
        {"header terminator differs", withByte(15, ' '), QStringLiteral("NotASqliteFile"), {}},
        {"user_version 0", sqliteFileWithVersion(scratch, 0), QStringLiteral("RestoreSchemaInvalid"), invalidV0},
        {"user_version one above", sqliteFileWithVersion(scratch, db::kSchemaVersion + 1),
         QStringLiteral("RestoreSchemaTooNew"),
         QStringLiteral("El backup tiene una versión de esquema más nueva (v%1) que la app actual (v%2). "
                        "Actualizá la app antes de restaurar este archivo.")
             .arg(db::kSchemaVersion + 1)
             .arg(db::kSchemaVersion)},
        {"user_version bytes FF FF FF FF", valid.left(60) + QByteArray(4, '\xff') + valid.mid(64),
         QStringLiteral("RestoreSchemaInvalid"),
         QStringLiteral(
             "El backup tiene una versión de esquema inválida (v-1). Es posible que el archivo esté corrupto.")},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = r.h.home.root() + QStringLiteral("/elegido.db");
        QFile::remove(file);
        if (c.bytes) {
            ASSERT_TRUE(writeFileBytes(file, *c.bytes));
        }
        try {
            runTask(r.service->restoreFromFile(file));
            ADD_FAILURE() << "expected " << c.expectedType.toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.typeName(), c.expectedType);
            const QString text = c.expectedText.isEmpty()
                                     ? QStringLiteral("El archivo seleccionado no es una base SQLite válida: ") + file
                                     : c.expectedText;
            EXPECT_EQ(e.toString(), text);
        }
        EXPECT_FALSE(QFileInfo::exists(r.sidecar()));
        EXPECT_FALSE(QFileInfo::exists(r.backupDir()));
    }
}

TEST(BackupRestoreTest, AcceptsTheLowestAndTheCurrentSchemaVersion)
{
    Restorer r;
    for (int version : {1, 53, 54}) {
        SCOPED_TRACE(version);
        const QString file = r.h.home.root() + QStringLiteral("/v%1.sqlite").arg(version);
        const QByteArray bytes = sqliteFileWithVersion(file, version);
        r.h.clock->advanceSeconds(60);
        runTask(r.service->restoreFromFile(file));
        EXPECT_EQ(fileBytes(r.sidecar()), bytes);
    }
}

TEST(BackupRestoreTest, AGoodFileIsStagedAfterASnapshotAndReplacesTheDatabaseAtTheNextStart)
{
    Restorer r;
    TempHome elsewhere;
    const QString chosen = makeDatabaseFile(elsewhere, QStringLiteral("restored"));

    const RestoreResult result = runTask(r.service->restoreFromFile(chosen));

    EXPECT_EQ(result.snapshotFile, r.backupDir() + QStringLiteral("/pre-restore_20250307-140509.db"));
    EXPECT_EQ(scalarOf(result.snapshotFile, QStringLiteral("PRAGMA integrity_check")),
              db::SqlValue(QStringLiteral("ok")));
    EXPECT_EQ(markerOf(result.snapshotFile), QStringLiteral("live"));
    EXPECT_EQ(fileBytes(r.sidecar()), fileBytes(chosen));
    EXPECT_EQ(fileNames(r.h.home.productDir()), (QStringList{QStringLiteral("tallyra.db"),
                                                             QStringLiteral("tallyra.db.pending-restore")}));
    // The running application keeps working on its own file.
    EXPECT_EQ(std::get<QString>(runTask(r.h.database->select(QStringLiteral("SELECT v FROM marker"))).scalar()),
              QStringLiteral("live"));

    r.h.database->close();
    TallyraDatabase nextStart(openOnDiskDatabase(r.h.paths));
    runTask(nextStart.select(QStringLiteral("SELECT 1")));
    EXPECT_EQ(std::get<QString>(runTask(nextStart.select(QStringLiteral("SELECT v FROM marker"))).scalar()),
              QStringLiteral("restored"));
    EXPECT_FALSE(QFileInfo::exists(r.sidecar()));
}

TEST(BackupRestoreTest, AVaultInTheChosenFileNeedsConfirmation)
{
    Restorer r;
    TempHome elsewhere;
    const QString chosen = makeDatabaseFile(elsewhere, QStringLiteral("with vault"), true);

    try {
        runTask(r.service->restoreFromFile(chosen));
        FAIL() << "expected VaultWarningRequiredException";
    } catch (const VaultWarningRequiredException& e) {
        EXPECT_EQ(e.presence(), VaultPresence::present);
        EXPECT_EQ(e.toString(), QStringLiteral("VaultWarningRequiredException: vault presence=VaultPresence.present "
                                               "— show confirmation dialog before staging restore."));
    }
    EXPECT_FALSE(QFileInfo::exists(r.sidecar()));
    EXPECT_FALSE(QFileInfo::exists(r.backupDir()));

    runTask(r.service->restoreFromFile(chosen, true));
    EXPECT_EQ(fileBytes(r.sidecar()), fileBytes(chosen));
}

TEST(BackupRestoreTest, TheLiveFileAsksForConfirmationAndIsStagedAsASnapshot)
{
    Restorer r;
    try {
        runTask(r.service->restoreFromFile(r.h.databaseFile()));
        FAIL() << "expected VaultWarningRequiredException";
    } catch (const VaultWarningRequiredException& e) {
        EXPECT_EQ(e.presence(), VaultPresence::unknown);
        EXPECT_EQ(e.toString(), QStringLiteral("VaultWarningRequiredException: vault presence=VaultPresence.unknown "
                                               "— show confirmation dialog before staging restore."));
    }
    EXPECT_FALSE(QFileInfo::exists(r.sidecar()));

    runTask(r.service->restoreFromFile(r.h.databaseFile(), true));
    EXPECT_EQ(scalarOf(r.sidecar(), QStringLiteral("PRAGMA integrity_check")), db::SqlValue(QStringLiteral("ok")));
    EXPECT_EQ(markerOf(r.sidecar()), QStringLiteral("live"));
}

TEST(BackupRestoreTest, TwoRestoresLeaveTheSecondFileStagedAndTwoSnapshots)
{
    Restorer r;
    TempHome first;
    TempHome second;
    const QString firstFile = makeDatabaseFile(first, QStringLiteral("first"));
    const QString secondFile = makeDatabaseFile(second, QStringLiteral("second"));

    runTask(r.service->restoreFromFile(firstFile));
    r.h.clock->advanceSeconds(90);
    runTask(r.service->restoreFromFile(secondFile));

    EXPECT_EQ(markerOf(r.sidecar()), QStringLiteral("second"));
    EXPECT_EQ(fileNames(r.backupDir()), (QStringList{QStringLiteral("pre-restore_20250307-140509.db"),
                                                     QStringLiteral("pre-restore_20250307-140639.db")}));
}
