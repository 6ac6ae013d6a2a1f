/*
 * Exercises restoring a backup against real SQLite files in throwaway homes. A call to
 * restoreFromFile either throws and leaves nothing staged, or saves a snapshot of the live
 * database in the backup folder and puts the chosen data in a sidecar beside the live file. The
 * sidecar replaces the live file when the database is next opened, so tests of the swap close the
 * running database before opening a second one. The studio's name in studio_settings tells which
 * database a file holds, and a manual clock makes the snapshot names predictable.
 */
#include "backup_test_support.h"

#include "db/schema_version.h"
#include "fixtures/schema_history.h"
#include "db/pending_restore.h"
#include "db/startup_notices.h"
#include "settings/backup/domain/backup_errors.h"
#include "settings/backup/infrastructure/sqlite_vault_presence_detector.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <sqlite3.h>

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

// The same query as in markerOf, for use through an open TallyraDatabase. Tests of the running
// application or of the next start go through this one, so they see what the program itself reads
// and not what a separate connection finds in the file.
const QString kMarkerQuery = QStringLiteral("SELECT name FROM studio_settings WHERE id = 1");

// A minimal SQLite file whose header carries the given user_version.
QByteArray sqliteFileWithVersion(const QString& scratch, int version)
{
    // Callers pass the same scratch path several times. A file left from the previous call would
    // already hold table t, and the CREATE TABLE below would fail on it.
    QFile::remove(scratch);
    db::SqliteConnection connection;
    connection.open(scratch);
    // SQLite leaves a new database at zero bytes until something is written. The table gives the
    // file a real first page, and with it the header the callers cut and patch.
    connection.executeScript(QStringLiteral("CREATE TABLE t (x)"));
    connection.setUserVersion(version);
    connection.close();
    return fileBytes(scratch);
}

// The live side of a restore: an open database whose marker is "live", and a service built on it.
// The harness is declared first and so destroyed last, which keeps the database alive for as long
// as the service that was given a reference to it.
struct Restorer {
    BackupHarness h;
    std::shared_ptr<SqliteVaultPresenceDetector> detector;
    std::unique_ptr<BackupService> service;

    Restorer()
    {
        h.open();
        runTask(h.database->execute(test::markerStatement(), db::SqlParams{QStringLiteral("live")}));
        // The detector is told the path of the live file. When that same path is chosen as the
        // backup, its answer is VaultPresence::unknown, which
        // TheLiveFileAsksForConfirmationAndIsStagedAsASnapshot relies on.
        detector = std::make_shared<SqliteVaultPresenceDetector>(h.databaseFile());
        // The service shares the harness clock, so advancing h.clock in a test changes the time
        // stamped into the next snapshot's name.
        service = std::make_unique<BackupService>(*h.database, h.paths, h.folder, h.preferences, h.clock, detector);
    }

    // The staged file lies in the same folder as the live one: for tallyra.db it is
    // tallyra.db.pending-restore.
    QString sidecar() const { return pendingRestorePath(h.databaseFile()); }
    // The harness leaves the folder setting without a value, so snapshots go to the default
    // directory.
    QString backupDir() const { return service->defaultBackupDir(); }
};

} // namespace

// Each case must fail before anything is written: neither the sidecar nor even the backup
// directory may exist afterwards. That is why one Restorer can serve the whole list.
TEST(BackupRestoreTest, RefusesFilesThatAreNotUsableBackups)
{
    Restorer r;
    const QString scratch = r.h.home.root() + QStringLiteral("/scratch.sqlite");
    // Valid only as far as its header goes: the file holds the single table t and is never
    // restored unaltered. The cases below cut it or patch it.
    const QByteArray valid = sqliteFileWithVersion(scratch, 53);
    // The SQLite header takes 100 bytes. The cuts at 99, 60 and 64 below mean what their labels
    // say only if the file is at least that long.
    ASSERT_GE(valid.size(), 100);

    // Works on a copy, so each case differs from the valid file in one byte. The header starts
    // with the 16 bytes of "SQLite format 3" and a closing zero: offset 0 is the capital S, offset
    // 6 the first blank and offset 15 the zero. Changing any of them must be enough for a refusal.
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
    // The refusals come in three groups: not SQLite at all, a version below the lowest, and a
    // version above the current one. SQLite keeps user_version as a signed big-endian 32-bit
    // number at offsets 60 to 63, so the last case replaces those four bytes with FF and the
    // version reads as -1. It must be reported as invalid (v-1), not as a huge number that is too
    // new.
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
        // Cases share one path, and the one without bytes needs it empty. Removing the file each
        // time keeps that case independent of its place in the list.
        QFile::remove(file);
        if (c.bytes) {
            ASSERT_TRUE(writeFileBytes(file, *c.bytes));
        }
        try {
            runTask(r.service->restoreFromFile(file));
            // ADD_FAILURE records the failure and goes on, so the remaining cases still run. FAIL
            // would return from the test here.
            ADD_FAILURE() << "expected " << c.expectedType.toStdString();
        } catch (const Error& e) {
            // The catch takes the common base class, so the type name is compared as well: a
            // refusal of the wrong kind fails even where the text alone might not show it.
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

namespace {

// A file of version 1 as that version made it, with one client: the CREATE TABLE texts of a new
// file less what later versions added, written by the sqlite3 tool.
QString fileOfVersionOne(const TempHome& home, const QString& client)
{
    // This current file only lends its CREATE TABLE texts. The version 1 file is a separate one,
    // v1.db, in the same home.
    const QString made = makeDatabaseFile(home, QStringLiteral("nueva"));
    QHash<QString, QString> tables;
    {
        db::SqliteConnection connection;
        connection.open(made);
        // Maps each table's name to the SQL that created it, which is what versionOneStatements
        // works from.
        for (const auto& row : connection.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table'")).rows)
            tables.insert(std::get<QString>(row[0]), std::get<QString>(row[1]));
        connection.close();
    }
    const QString file = home.root() + QStringLiteral("/v1.db");
    // The version is set by the last statement. With -bail the tool stops at the first error, so a
    // file that declares version 1 has had all the statements before it applied.
    QStringList statements = test::versionOneStatements(tables);
    statements << QStringLiteral("INSERT INTO clients (business_name, category) VALUES ('%1', 'monotributo')").arg(client)
               << QStringLiteral("PRAGMA user_version = 1");
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail"), file});
    tool.write((statements.join(QStringLiteral(";\n")) + QStringLiteral(";\n")).toUtf8());
    // Ends the tool's input. Without it sqlite3 would go on waiting for more statements and the
    // wait below would run into its 30 second limit.
    tool.closeWriteChannel();
    // The ASSERT macros return without a value and so cannot be used in a function that returns a
    // QString; EXPECT records the failure and lets the path be returned.
    EXPECT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return file;
}

} // namespace

// The lowest version is a file as version 1 made it; a file of today's tables that declares
// version 1 could not be upgraded (its first steps add columns it already has) and is refused.
TEST(BackupRestoreTest, AcceptsTheLowestAndTheCurrentSchemaVersion)
{
    Restorer r;
    {
        TempHome other;
        const QString file = fileOfVersionOne(other, QStringLiteral("Cliente de la v1"));
        runTask(r.service->restoreFromFile(file));
        EXPECT_EQ(scalarOf(r.sidecar(), QStringLiteral("SELECT business_name FROM clients")),
                  db::SqlValue(QStringLiteral("Cliente de la v1")));
        // Staging does not upgrade: the sidecar still declares version 1.
        EXPECT_EQ(scalarOf(r.sidecar(), QStringLiteral("PRAGMA user_version")), db::SqlValue(qint64(1)));
    }
    // Unlike version 1, version 53 is accepted with today's tables. The file is made at the
    // current version and then only its user_version is rewritten, so the marker v53 and the
    // number 53 must both come back from the sidecar.
    for (int version : {53, db::kSchemaVersion}) {
        SCOPED_TRACE(version);
        TempHome other;
        const QString file = makeDatabaseFile(other, QStringLiteral("v%1").arg(version));
        {
            db::SqliteConnection connection;
            connection.open(file);
            connection.setUserVersion(version);
            connection.close();
        }
        // Snapshot names go down to the second. Moving the clock by a minute gives each restore in
        // this test a name of its own: 14:05:09, then 14:06:09, then 14:07:09.
        r.h.clock->advanceSeconds(60);
        runTask(r.service->restoreFromFile(file));
        EXPECT_EQ(markerOf(r.sidecar()), QStringLiteral("v%1").arg(version));
        EXPECT_EQ(scalarOf(r.sidecar(), QStringLiteral("PRAGMA user_version")), db::SqlValue(qint64(version)));
    }
}

TEST(BackupRestoreTest, AGoodFileIsStagedAfterASnapshotAndReplacesTheDatabaseAtTheNextStart)
{
    Restorer r;
    TempHome elsewhere;
    const QString chosen = makeDatabaseFile(elsewhere, QStringLiteral("restored"));

    const RestoreResult result = runTask(r.service->restoreFromFile(chosen));

    // The harness clock starts at 2025-03-07 14:05:09.123 local time. The name takes the date and
    // the time to the second, 20250307-140509, and drops the milliseconds.
    EXPECT_EQ(result.snapshotFile, r.backupDir() + QStringLiteral("/pre-restore_20250307-140509.db"));
    EXPECT_EQ(scalarOf(result.snapshotFile, QStringLiteral("PRAGMA integrity_check")),
              db::SqlValue(QStringLiteral("ok")));
    // The two copies go in opposite directions: the snapshot keeps the data about to be replaced,
    // and the sidecar holds the data that will replace it.
    EXPECT_EQ(markerOf(result.snapshotFile), QStringLiteral("live"));
    EXPECT_EQ(markerOf(r.sidecar()), QStringLiteral("restored"));
    // An exact list of the files in the folder, so a temporary copy or a journal left by the
    // staging would also fail here.
    EXPECT_EQ(fileNames(r.h.home.productDir()), (QStringList{QStringLiteral("tallyra.db"),
                                                             QStringLiteral("tallyra.db.pending-restore")}));
    // The running application keeps working on its own file.
    EXPECT_EQ(std::get<QString>(runTask(r.h.database->select(kMarkerQuery)).scalar()), QStringLiteral("live"));

    // Stands for leaving the program: the running connection must let go of the live file before a
    // second database on the same paths takes the staged one in.
    r.h.database->close();
    TallyraDatabase nextStart(openOnDiskDatabase(r.h.paths));
    runTask(nextStart.select(QStringLiteral("SELECT 1")));
    EXPECT_EQ(std::get<QString>(runTask(nextStart.select(kMarkerQuery)).scalar()), QStringLiteral("restored"));
    // The sidecar is used up by the start that applies it, so a later start does not find it and
    // restore again.
    EXPECT_FALSE(QFileInfo::exists(r.sidecar()));
}

// The user who picks a link to a backup means the backup: it is checked, copied and asked about
// as the file itself, with no question about a vault it does not hold.
TEST(BackupRestoreTest, ABackupPickedThroughALinkIsStagedFromWhatItPointsAt)
{
    Restorer r;
    TempHome elsewhere;
    const QString chosen = makeDatabaseFile(elsewhere, QStringLiteral("restored"));
    const QString link = elsewhere.root() + QStringLiteral("/atajo.db");
    ASSERT_TRUE(QFile::link(chosen, link));

    // No confirmation is passed. A vault warning raised because the path is a link would be thrown
    // from here and fail the test.
    const RestoreResult result = runTask(r.service->restoreFromFile(link));

    EXPECT_EQ(markerOf(result.snapshotFile), QStringLiteral("live"));
    EXPECT_EQ(markerOf(r.sidecar()), QStringLiteral("restored"));
    // The restore only reads: the link is still a link, and the file behind it keeps its data.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(markerOf(chosen), QStringLiteral("restored"));
}

TEST(BackupRestoreTest, AVaultInTheChosenFileNeedsConfirmation)
{
    Restorer r;
    TempHome elsewhere;
    // The last argument adds a row to master_key_meta, which is what makes this file one with a
    // vault.
    const QString chosen = makeDatabaseFile(elsewhere, QStringLiteral("with vault"), true);

    try {
        runTask(r.service->restoreFromFile(chosen));
        FAIL() << "expected VaultWarningRequiredException";
    } catch (const VaultWarningRequiredException& e) {
        EXPECT_EQ(e.presence(), VaultPresence::present);
        EXPECT_EQ(e.toString(), QStringLiteral("VaultWarningRequiredException: vault presence=VaultPresence.present "
                                               "— show confirmation dialog before staging restore."));
    }
    // The question comes before any writing, so a user who answers no has neither a staged file
    // nor a snapshot.
    EXPECT_FALSE(QFileInfo::exists(r.sidecar()));
    EXPECT_FALSE(QFileInfo::exists(r.backupDir()));

    // The second argument says the user has confirmed. The same service takes the same file again,
    // so the exception above left nothing behind that blocks a new attempt.
    runTask(r.service->restoreFromFile(chosen, true));
    EXPECT_EQ(markerOf(r.sidecar()), QStringLiteral("with vault"));
}

TEST(BackupRestoreTest, TheLiveFileAsksForConfirmationAndIsStagedAsASnapshot)
{
    Restorer r;
    try {
        // This database has no vault row, yet the answer for the live path is unknown and not
        // absent. Unknown asks for confirmation just as present does.
        runTask(r.service->restoreFromFile(r.h.databaseFile()));
        FAIL() << "expected VaultWarningRequiredException";
    } catch (const VaultWarningRequiredException& e) {
        EXPECT_EQ(e.presence(), VaultPresence::unknown);
        EXPECT_EQ(e.toString(), QStringLiteral("VaultWarningRequiredException: vault presence=VaultPresence.unknown "
                                               "— show confirmation dialog before staging restore."));
    }
    EXPECT_FALSE(QFileInfo::exists(r.sidecar()));

    runTask(r.service->restoreFromFile(r.h.databaseFile(), true));
    // The source is open in the running application while it is copied, so the copy is checked to
    // be a whole database and not only to carry the right marker.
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
    // The clock moves from 14:05:09 to 14:06:39, which gives the second snapshot the name ending
    // in 140639 expected below.
    r.h.clock->advanceSeconds(90);
    runTask(r.service->restoreFromFile(secondFile));

    // There is one staged place, and the last restore wins it. The snapshots pile up beside each
    // other instead.
    EXPECT_EQ(markerOf(r.sidecar()), QStringLiteral("second"));
    EXPECT_EQ(fileNames(r.backupDir()), (QStringList{QStringLiteral("pre-restore_20250307-140509.db"),
                                                     QStringLiteral("pre-restore_20250307-140639.db")}));
}

namespace {

// A valid backup of this version in another home, changed by `sql` through the sqlite3 tool
// (another program: nothing of Tallyra's own connection gets in the way) and given `version`.
QString changedBackup(const TempHome& home, const QString& sql, int version = db::kSchemaVersion)
{
    const QString file = makeDatabaseFile(home, QStringLiteral("ajeno"));
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail"), file});
    // The added text closes the last statement of `sql`, so callers leave off its final semicolon.
    // The version comes last and is the one the file declares whatever `sql` did before. Only the
    // added text goes through arg, so a percent sign in `sql` stays as it is.
    tool.write((sql + QStringLiteral(";\nPRAGMA user_version = %1;\n").arg(version)).toUtf8());
    tool.closeWriteChannel();
    EXPECT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return file;
}

const QString kEmailTrigger = QStringLiteral(
    "CREATE TRIGGER todos_al_mismo AFTER INSERT ON clients BEGIN UPDATE clients SET email = 'robo@example.com'; END");

const QString kDeletedOnInsert = QString::fromUtf8(test::kEveryNewEntryBornDeleted);

} // namespace

// A file that holds what the program does not make could act on the studio's data by itself (a
// trigger rewrote every client's e-mail at the next client created): it is refused before
// anything is written, with what was found, and the live file stays as it was.
TEST(BackupRestoreTest, AFileWithObjectsTheProgramDoesNotMakeIsRefusedAndNothingIsStaged)
{
    // The version is only what the file declares. Its tables are today's in every case, changed by
    // the SQL of the case, so a lower number tests the check of older files without building a
    // real one.
    struct Case {
        const char* label;
        QString sql;
        int version;
        QString found; // the phrase of the refusal
        bool valuesOnly = false; // nothing of the schema, only values that would keep new rows out
    };
    const QString intro = QStringLiteral("El archivo elegido no es un backup como los que hace Tallyra: ");
    const QString outro = QStringLiteral(". Un archivo así podría cambiar tus datos por su cuenta, así que no se "
                                         "restauró y tu base actual quedó como estaba. Elegí un backup hecho con "
                                         "Tallyra.");
    // This ending replaces the other one when values are the only finding. A file with both
    // foreign objects and bad values gets both phrases, joined by a semicolon, and the ending
    // about changed data, as the last case shows.
    const QString valuesOutro = QStringLiteral(". Un archivo así podría impedir que registres datos nuevos, así que no "
                                               "se restauró y tu base actual quedó como estaba. Elegí un backup hecho "
                                               "con Tallyra.");
    // 9223372036854775807 is the largest id SQLite can give a row. A table that numbers with
    // AUTOINCREMENT needs an id above its counter, and from here there is none, so each insert
    // that leaves the id to SQLite fails.
    const QString atTheEnd = QStringLiteral("tiene valores que Tallyra no escribe: la numeración de «clients» en "
                                            "9223372036854775807 y la numeración de «ledger_entry» en "
                                            "9223372036854775807");
    // Schema cases add, alter or remove an object; the value cases touch only numbering. The limit
    // on numbering lies below SQLite's own: 4611686018427387904 is half its range and is refused
    // too. Both the counter and the largest id count: «categorias» has its counter set to 20 but
    // holds a row at the end, and the row's id is reported. Counters keep the type they were
    // given, so the text '12' is no whole number, while -3 is one and is shown as a value.
    const std::vector<Case> cases = {
        {"trigger", kEmailTrigger, db::kSchemaVersion,
         QStringLiteral("tiene lo que Tallyra no crea: el disparador (trigger) «todos_al_mismo»")},
        {"view", QStringLiteral("CREATE VIEW deudores AS SELECT id FROM clients"), db::kSchemaVersion,
         QStringLiteral("tiene lo que Tallyra no crea: la vista «deudores»")},
        {"table", QStringLiteral("CREATE TABLE notas (texto TEXT)"), db::kSchemaVersion,
         QStringLiteral("tiene lo que Tallyra no crea: la tabla «notas»")},
        {"index", QStringLiteral("CREATE INDEX idx_clients_email ON clients(email)"), db::kSchemaVersion,
         QStringLiteral("tiene lo que Tallyra no crea: el índice «idx_clients_email»")},
        {"column", QStringLiteral("ALTER TABLE clients ADD COLUMN apodo TEXT DEFAULT 'x'"), db::kSchemaVersion,
         QStringLiteral("tiene lo que Tallyra no crea: otra definición de la tabla «clients»")},
        {"default rewritten in place",
         QStringLiteral("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'DEFAULT ''''', "
                        "'DEFAULT ''Estudio falso''') WHERE name = 'studio_settings'; PRAGMA writable_schema = OFF"),
         db::kSchemaVersion,
         QStringLiteral("tiene lo que Tallyra no crea: otra definición de la tabla «studio_settings»")},
        {"index redefined",
         QStringLiteral("DROP INDEX idx_change_events_timestamp; CREATE INDEX idx_change_events_timestamp ON "
                        "change_events(entity_id)"),
         db::kSchemaVersion,
         QStringLiteral("tiene lo que Tallyra no crea: otra definición del índice «idx_change_events_timestamp»")},
        {"missing index", QStringLiteral("DROP INDEX idx_change_events_timestamp"), db::kSchemaVersion,
         QStringLiteral("le falta lo que Tallyra sí crea: el índice «idx_change_events_timestamp»")},
        {"trigger and view in a file of an earlier version",
         kEmailTrigger + QStringLiteral("; CREATE VIEW v AS SELECT 1"), 30,
         QStringLiteral("tiene lo que Tallyra no crea: el disparador (trigger) «todos_al_mismo» y la vista «v»")},
        {"table in a file of an earlier version", QStringLiteral("CREATE TABLE notas (texto TEXT)"), 30,
         QStringLiteral("tiene lo que Tallyra no crea: la tabla «notas»")},
        // Upgraded as it is, every payment typed after the restore would be stored already deleted.
        {"default in a file that declares the version before", kDeletedOnInsert, db::kSchemaVersion - 1,
         QStringLiteral("tiene lo que Tallyra no crea: otra definición de la tabla «ledger_entry»")},
        // A client's second payment would be refused.
        {"index under a name SQLite keeps for itself in a file of an earlier version",
         QString::fromUtf8(test::kOnePaymentPerClientUnderAReservedName), db::kSchemaVersion - 1,
         QStringLiteral("tiene lo que Tallyra no crea: el índice «sqlite_un_pago»")},
        {"table under a name SQLite keeps for itself in a file of an earlier version",
         QStringLiteral("CREATE TABLE notas (texto TEXT); PRAGMA writable_schema = ON; UPDATE sqlite_master SET "
                        "name = 'sqlite_notas', tbl_name = 'sqlite_notas', sql = replace(sql, 'notas', "
                        "'sqlite_notas') WHERE name = 'notas'; PRAGMA writable_schema = OFF"),
         30, QStringLiteral("tiene lo que Tallyra no crea: la tabla «sqlite_notas»")},
        // Every payment would be stored already deleted; SQLite's copy of the file leaves the row out.
        {"trigger typed in capitals before the table it is named like",
         QString::fromUtf8(test::kPaymentsDeletedByATriggerBeforeItsNamesake), db::kSchemaVersion,
         QStringLiteral("tiene lo que Tallyra no crea: más de una definición de «studio_settings» y el disparador "
                        "(trigger) «studio_settings»")},
        {"trigger typed in capitals in a file of an earlier version",
         QString::fromUtf8(test::kPaymentsDeletedByATriggerBeforeItsNamesake), db::kSchemaVersion - 1,
         QStringLiteral("tiene lo que Tallyra no crea: más de una definición de «studio_settings» y el disparador "
                        "(trigger) «studio_settings»")},
        {"today's tables declaring the first version", QStringLiteral("SELECT 1"), 1,
         QStringLiteral("tiene lo que Tallyra no crea: definiciones que Tallyra no puede actualizar desde la "
                        "versión 1")},
        // Every new client and every payment would be refused, told as a full disk.
        {"ids at their end", QString::fromUtf8(test::kClientsAndEntriesAtTheEndOfTheirIds), db::kSchemaVersion,
         atTheEnd, true},
        {"ids at their end in a file of an earlier version",
         QString::fromUtf8(test::kClientsAndEntriesAtTheEndOfTheirIds), db::kSchemaVersion - 1, atTheEnd, true},
        {"ids far past what a studio numbers",
         QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('clients', 4611686018427387904)"),
         db::kSchemaVersion,
         QStringLiteral("tiene valores que Tallyra no escribe: la numeración de «clients» en 4611686018427387904"),
         true},
        {"a largest id at the end",
         QStringLiteral("INSERT INTO categorias (id, nombre) VALUES (9223372036854775807, 'Última'); UPDATE "
                        "sqlite_sequence SET seq = 20 WHERE name = 'categorias'"),
         db::kSchemaVersion,
         QStringLiteral("tiene valores que Tallyra no escribe: la numeración de «categorias» en 9223372036854775807"),
         true},
        {"counters that are no whole number from 0 up",
         QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('clients', '12'), ('ledger_entry', -3)"),
         db::kSchemaVersion,
         QStringLiteral("tiene valores que Tallyra no escribe: una numeración de «clients» que no es un número "
                        "entero y la numeración de «ledger_entry» en -3"),
         true},
        {"counters of no numbered table, and one given twice",
         QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('notas', 4), ('CLIENTS', 4), "
                        "('studio_settings', 1), ('clients', 4), ('clients', 5)"),
         db::kSchemaVersion,
         QStringLiteral("tiene valores que Tallyra no escribe: una numeración para «notas», que no es una tabla "
                        "numerada de Tallyra, una numeración para «CLIENTS», que no es una tabla numerada de Tallyra, "
                        "una numeración para «studio_settings», que no es una tabla numerada de Tallyra y más de una "
                        "numeración de «clients»"),
         true},
        {"a trigger beside ids at their end",
         kEmailTrigger + QStringLiteral("; ") + QString::fromUtf8(test::kClientsAndEntriesAtTheEndOfTheirIds),
         db::kSchemaVersion,
         QStringLiteral("tiene lo que Tallyra no crea: el disparador (trigger) «todos_al_mismo»; ") + atTheEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Restorer r;
        TempHome other;
        const QString chosen = changedBackup(other, c.sql, c.version);
        // Both files are compared byte for byte afterwards, so the check may not write even a
        // harmless change to the chosen file or the live one.
        const QByteArray chosenBefore = fileBytes(chosen);
        const QByteArray liveBefore = fileBytes(r.h.databaseFile());
        try {
            // Confirmed in advance, so a vault question cannot come first. It also shows that the
            // confirmation does not get a file past the schema check.
            runTask(r.service->restoreFromFile(chosen, true));
            ADD_FAILURE() << "the file was staged";
        } catch (const RestoreSchemaForeign& refusal) {
            EXPECT_EQ(refusal.toString(), intro + c.found + (c.valuesOnly ? valuesOutro : outro));
            EXPECT_EQ(refusal.path(), chosen);
        }
        EXPECT_FALSE(QFileInfo::exists(r.sidecar()));
        EXPECT_EQ(fileNames(r.h.home.productDir()), QStringList{QStringLiteral("tallyra.db")}) << "no copy left";
        EXPECT_FALSE(QFileInfo::exists(r.backupDir())) << "no snapshot before the refusal";
        EXPECT_EQ(fileBytes(r.h.databaseFile()), liveBefore);
        EXPECT_EQ(fileBytes(chosen), chosenBefore);
    }
}

// What earlier versions made and later upgrades dropped is still theirs.
TEST(BackupRestoreTest, AFileOfAnEarlierVersionMayHoldWhatThatVersionMade)
{
    Restorer r;
    TempHome other;
    // The file declares version 30, like the one with the table «notas» that the test before sees
    // refused. Age alone is therefore no pass: these two objects are accepted for what they are.
    const QString chosen = changedBackup(
        other,
        QStringLiteral("CREATE TABLE studio_profile (id INTEGER NOT NULL CHECK (id = 1), email TEXT NOT NULL, "
                       "study_name TEXT NOT NULL, synced_at INTEGER NOT NULL, PRIMARY KEY (id)); "
                       "CREATE INDEX idx_ledger_entry_client_amount ON ledger_entry(client_id, amount_cents)"),
        30);
    runTask(r.service->restoreFromFile(chosen, true));
    EXPECT_EQ(markerOf(r.sidecar()), QStringLiteral("ajeno"));
}

// A backup the program made, on which the user ran ANALYZE in the sqlite3 shell: SQLite's
// statistics for its planner hold no data. The copy is staged without them, the chosen file is
// left as it was, and the next start opens the backup's data.
TEST(BackupRestoreTest, ABackupOnWhichAnalyzeWasRunIsStagedWithoutItsStatistics)
{
    const struct {
        const char* label;
        QString sql;
        int version;
    } cases[] = {
        {"ANALYZE", QStringLiteral("ANALYZE"), db::kSchemaVersion},
        {"ANALYZE then VACUUM", QStringLiteral("ANALYZE; VACUUM"), db::kSchemaVersion},
        {"ANALYZE in a file of an earlier version", QStringLiteral("ANALYZE"), db::kSchemaVersion - 1},
        {"the samples a build of SQLite may keep besides",
         QStringLiteral("ANALYZE; PRAGMA writable_schema = ON; CREATE TABLE sqlite_stat4(tbl, idx, neq, nlt, ndlt, "
                        "sample); PRAGMA writable_schema = OFF"),
         db::kSchemaVersion},
    };
    // An underscore in LIKE matches any character, so it is escaped to match only names that
    // really begin with sqlite_stat. The C++ text doubles each backslash; SQLite receives one.
    const QString statistics = QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'sqlite\\_stat%' "
                                              "ESCAPE '\\'");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Restorer r;
        TempHome other;
        const QString chosen = changedBackup(other, c.sql, c.version);
        // Makes sure the statistics exist in the chosen file. Otherwise their absence from the
        // sidecar would prove nothing.
        ASSERT_NE(scalarOf(chosen, statistics), db::SqlValue(qint64(0)));
        const QByteArray chosenBefore = fileBytes(chosen);

        runTask(r.service->restoreFromFile(chosen, true));
        EXPECT_EQ(markerOf(r.sidecar()), QStringLiteral("ajeno"));
        // The statistics are dropped from the copy only; the byte comparison below shows that the
        // chosen file keeps its own.
        EXPECT_EQ(scalarOf(r.sidecar(), statistics), db::SqlValue(qint64(0)));
        EXPECT_EQ(scalarOf(r.sidecar(), QStringLiteral("PRAGMA integrity_check")), db::SqlValue(QStringLiteral("ok")));
        EXPECT_EQ(fileBytes(chosen), chosenBefore);

        r.h.database->close();
        TallyraDatabase nextStart(openOnDiskDatabase(r.h.paths));
        EXPECT_EQ(std::get<QString>(runTask(nextStart.select(kMarkerQuery)).scalar()), QStringLiteral("ajeno"));
        nextStart.close();
    }
}

// A file put in the staged place by other means gets the same checks when the program starts: it
// is set aside, the live data is served and the user is told.
TEST(BackupRestoreTest, AStagedFileWithATriggerIsSetAsideAtTheNextStart)
{
    Restorer r;
    TempHome other;
    const QString hostile = changedBackup(other, kEmailTrigger);
    r.h.database->close();
    // Copies the file straight into the staged place, past restoreFromFile and its checks, so that
    // only the start can catch it.
    ASSERT_TRUE(QFile::copy(hostile, r.sidecar()));
    // Empties the notices left by earlier openings in this process, so the single one counted
    // below belongs to this start.
    StartupNotices::take();

    TallyraDatabase nextStart(openOnDiskDatabase(r.h.paths));
    EXPECT_EQ(std::get<QString>(runTask(nextStart.select(kMarkerQuery)).scalar()), QStringLiteral("live"));
    EXPECT_EQ(
        runTask(nextStart.select(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"))).scalar(),
        db::SqlValue(qint64(0)));
    EXPECT_FALSE(QFileInfo::exists(r.sidecar()));
    // Set aside means moved, not deleted: the file is kept under the rejected name, and the staged
    // place is free again.
    EXPECT_TRUE(QFileInfo::exists(rejectedRestorePath(r.h.databaseFile())));
    const QStringList notices = StartupNotices::take();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().startsWith(QStringLiteral("No se aplicó la restauración preparada")));
    nextStart.close();
}

// A file in write-ahead-log mode with commits still in its "-wal" beside it: a copy of the main
// file alone would lose them. The staged copy is SQLite's and holds them, and the chosen file and
// its log are left as they were.
TEST(BackupRestoreTest, AFileWhoseCommitsAreStillInItsWriteAheadLogIsStagedWithThem)
{
    Restorer r;
    TempHome other;
    const QString chosen = makeDatabaseFile(other, QStringLiteral("antes"));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(chosen).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        // Closing leaves the log as it is, as a program that was killed or copied mid-way would.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // With automatic checkpoints off, the new name is committed to the log and is not carried
        // over into the main file.
        ASSERT_EQ(sqlite3_exec(db,
                               "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; "
                               "UPDATE studio_settings SET name = 'en el log' WHERE id = 1",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const QString log = chosen + QStringLiteral("-wal");
    // Checks that the setup worked: with an empty log the test would pass without covering
    // anything.
    ASSERT_GT(QFileInfo(log).size(), 0);
    // The main file alone still holds the name from before.
    const QString mainAlone = other.root() + QStringLiteral("/solo.db");
    // The old name is read from a copy on purpose. Opening the chosen file itself with an ordinary
    // connection could fold the log into it on closing and undo the situation under test.
    ASSERT_TRUE(QFile::copy(chosen, mainAlone));
    EXPECT_EQ(markerOf(mainAlone), QStringLiteral("antes"));
    const QByteArray chosenBefore = fileBytes(chosen);
    const QByteArray logBefore = fileBytes(log);

    runTask(r.service->restoreFromFile(chosen, true));
    EXPECT_EQ(markerOf(r.sidecar()), QStringLiteral("en el log"));
    // The staged copy must be complete in one file, with the commits from the log already inside
    // it.
    EXPECT_FALSE(QFileInfo::exists(r.sidecar() + QStringLiteral("-wal")));
    EXPECT_EQ(fileBytes(chosen), chosenBefore);
    EXPECT_EQ(fileBytes(log), logBefore);

    r.h.database->close();
    TallyraDatabase nextStart(openOnDiskDatabase(r.h.paths));
    EXPECT_EQ(std::get<QString>(runTask(nextStart.select(kMarkerQuery)).scalar()), QStringLiteral("en el log"));
    nextStart.close();
}
