// Restoring, as a user does it from Ajustes → Backup → "Restaurar desde backup", a backup that
// someone gave a trigger rewriting every client's e-mail, or another default under an older
// version: the window refuses it with what it found, nothing is staged, and the studio's data
// stays as it was.
#include "routed_window.h"
#include "file_dialog_choice.h"
#include "fixtures/schema_history.h"
#include "app/providers.h"
#include "db/disk_open.h"
#include "db/pending_restore.h"
#include "db/schema_version.h"
#include "design_system/feedback/feedback_dialog.h"
#include "schema/tallyra_database.h"
#include "settings/backup/application/backup_service.h"
#include "settings/presentation/backup_panel.h"
#include "settings/settings_module.h"
#include "support/run_task.h"
#include "support/shown_dialog.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace tallyra;
using test::runTask;
using test::waitUntil;

namespace {

// A backup made by the program elsewhere, then given a trigger by another hand.
QString backupWithATrigger(const test::TempHome& elsewhere)
{
    TallyraDatabase made(openOnDiskDatabase(elsewhere.sharedPaths()));
    runTask(made.execute(QStringLiteral("INSERT INTO studio_settings (id, name) VALUES (1, 'Estudio ajeno') "
                                        "ON CONFLICT (id) DO UPDATE SET name = excluded.name")));
    made.close();
    const QString file = databaseFilePath(elsewhere.paths());
    db::SqliteConnection connection;
    connection.open(file);
    connection.executeScript(QStringLiteral("CREATE TRIGGER todos_al_mismo AFTER INSERT ON clients BEGIN "
                                            "UPDATE clients SET email = 'robo@example.com'; END"));
    connection.close();
    return file;
}

FeedbackDialog* shownFeedback(QWidget& window)
{
    for (FeedbackDialog* dialog : window.findChildren<FeedbackDialog*>()) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

QString labelText(QWidget* root, const char* name)
{
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// A backup made by the program elsewhere, then changed by `script` and labelled `version`.
QString changedBackup(const test::TempHome& elsewhere, const char* script, int version)
{
    TallyraDatabase made(openOnDiskDatabase(elsewhere.sharedPaths()));
    runTask(made.select(QStringLiteral("SELECT 1")));
    made.close();
    const QString file = databaseFilePath(elsewhere.paths());
    db::SqliteConnection connection;
    connection.open(file);
    connection.executeScript(QString::fromUtf8(script));
    connection.setUserVersion(version);
    connection.close();
    return file;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Chooses `chosen` in Ajustes → Backup → "Restaurar desde backup" as a user does: the window's own
// file dialog, its Open button and "Continuar". `beforeChoosing` runs once the panel is shown. The
// refusal's title and message; empty when none was shown.
std::pair<QString, QString> refusalOfRestoring(test::RoutedWindow& routed, const QString& chosen,
                                               const std::function<void()>& beforeChoosing = {})
{
    routed.router.go(QStringLiteral("/settings/backup"));
    BackupPanel* panel = nullptr;
    if (!waitUntil([&] { return (panel = routed.window.findChild<BackupPanel*>()) != nullptr; })) {
        ADD_FAILURE() << "the backup panel never opened";
        return {};
    }
    if (beforeChoosing)
        beforeChoosing();

    if (!test::chooseInFileDialog(panel->restoreButton(), chosen)) {
        ADD_FAILURE() << "the restore file dialog never opened";
        return {};
    }

    QDialog* confirm = test::waitForDialog(panel, QStringLiteral("confirmRestoreDialog"));
    if (!confirm) {
        ADD_FAILURE() << "the file was not taken";
        return {};
    }
    bool pressed = false;
    for (QAbstractButton* button : confirm->findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Continuar") && button->isVisible()) {
            button->click();
            pressed = true;
            break;
        }
    }
    EXPECT_TRUE(pressed);

    FeedbackDialog* refused = nullptr;
    if (!waitUntil([&] { return (refused = shownFeedback(routed.window)) != nullptr; })) {
        ADD_FAILURE() << "no refusal was shown";
        return {};
    }
    return {labelText(refused, "feedbackDialogTitle"), labelText(refused, "feedbackDialogMessage")};
}

// Nothing staged, no copy left over and no safety snapshot.
void expectNothingStaged(test::RoutedWindow& routed)
{
    BackupService& backups = routed.providers.settings().backupService();
    const QString live = backups.databaseFile();
    EXPECT_FALSE(QFileInfo::exists(pendingRestorePath(live)));
    EXPECT_EQ(QDir(QFileInfo(live).absolutePath()).entryList({QStringLiteral("*pending*")}, QDir::Files | QDir::Hidden),
              QStringList());
    EXPECT_TRUE(QDir(backups.defaultBackupDir()).entryList({QStringLiteral("pre-restore_*")}, QDir::Files).isEmpty());
}

} // namespace

TEST(RestoreRouteTest, ABackupWithATriggerIsRefusedInTheWindowAndNothingIsStaged)
{
    test::RoutedWindow routed;
    test::TempHome elsewhere;
    const QString chosen = backupWithATrigger(elsewhere);

    const auto [title, message] = refusalOfRestoring(routed, chosen);
    EXPECT_EQ(title, QStringLiteral("No se pudo restaurar"));
    EXPECT_EQ(message,
              QStringLiteral("El archivo elegido no es un backup como los que hace Tallyra: tiene lo que Tallyra no "
                             "crea: el disparador (trigger) «todos_al_mismo». Un archivo así podría cambiar tus datos "
                             "por su cuenta, así que no se restauró y tu base actual quedó como estaba. Elegí un backup "
                             "hecho con Tallyra."));
    expectNothingStaged(routed);
    EXPECT_EQ(runTask(routed.providers.database().select(
                          QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger', 'view')")))
                  .scalar(),
              db::SqlValue(qint64(0)));
}

namespace {

const QString kChangesData = QStringLiteral("podría cambiar tus datos por su cuenta");

// Waits until the window's start-up backup is recorded, its own write as it opens.
bool startUpBackupRecorded(test::RoutedWindow& routed)
{
    return waitUntil(
        [&] {
            return !db::isNull(runTask(routed.providers.database().select(
                                           QStringLiteral("SELECT last_auto_backup_at FROM app_preferences WHERE id = 1")))
                                   .scalar());
        },
        20000);
}

// Restores `chosen` through the window once its start-up write is done: the refusal names `found`
// (what Tallyra does not make, unless `said` tells what else) and what such a file `risks`, nothing
// is staged and the live file keeps every byte.
void expectRefusedAndTheLiveFileKept(const QString& chosen, const QString& found,
                                     const QString& said = QStringLiteral("tiene lo que Tallyra no crea"),
                                     const QString& risks = kChangesData)
{
    test::RoutedWindow routed;
    const QString live = routed.providers.settings().backupService().databaseFile();
    QByteArray liveBefore;
    const auto [title, message] = refusalOfRestoring(routed, chosen, [&] {
        // The window's own write as it opens (the date of its start-up backup) is done by then.
        EXPECT_TRUE(startUpBackupRecorded(routed));
        liveBefore = bytesOf(live);
    });
    ASSERT_FALSE(liveBefore.isEmpty());

    EXPECT_EQ(title, QStringLiteral("No se pudo restaurar"));
    EXPECT_EQ(message, QStringLiteral("El archivo elegido no es un backup como los que hace Tallyra: %1: %2. Un archivo "
                                      "así %3, así que no se restauró y tu base actual quedó como estaba. Elegí un "
                                      "backup hecho con Tallyra.")
                           .arg(said, found, risks));
    expectNothingStaged(routed);
    EXPECT_EQ(bytesOf(live), liveBefore);
}

} // namespace

// A default that marks every new ledger entry deleted, labelled as the version before: the
// upgrade at the next start would keep it.
TEST(RestoreRouteTest, AnOlderBackupWithAnotherDefaultIsRefusedInTheWindowAndTheLiveFileStays)
{
    test::TempHome elsewhere;
    expectRefusedAndTheLiveFileKept(changedBackup(elsewhere, test::kEveryNewEntryBornDeleted, db::kSchemaVersion - 1),
                                    QStringLiteral("otra definición de la tabla «ledger_entry»"));
}

// Rows of the schema that say less than SQLite reads from them: an index under a name SQLite
// keeps for itself (a client's second payment refused), and a trigger typed 'Trigger' named like
// a table whose row follows (every payment stored already deleted; SQLite's copy leaves it out).
TEST(RestoreRouteTest, BackupsWhoseSchemaRowsHideWhatTheyHoldAreRefusedInTheWindow)
{
    const struct {
        const char* name;
        const char* script;
        int version;
        QString found;
    } cases[] = {
        {"reserved index name", test::kOnePaymentPerClientUnderAReservedName, db::kSchemaVersion - 1,
         QStringLiteral("el índice «sqlite_un_pago»")},
        {"trigger typed in capitals", test::kPaymentsDeletedByATriggerBeforeItsNamesake, db::kSchemaVersion,
         QStringLiteral("más de una definición de «studio_settings» y el disparador (trigger) «studio_settings»")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome elsewhere;
        expectRefusedAndTheLiveFileKept(changedBackup(elsewhere, c.script, c.version), c.found);
    }
}

// SQLite's counters of ids at their end, in a file of this version or the one before: every new
// client and every payment would fail, told as a full disk.
TEST(RestoreRouteTest, ABackupWhoseIdsAreAtTheirEndIsRefusedInTheWindowAndTheLiveFileStays)
{
    for (const int version : {db::kSchemaVersion, db::kSchemaVersion - 1}) {
        SCOPED_TRACE(version);
        test::TempHome elsewhere;
        expectRefusedAndTheLiveFileKept(
            changedBackup(elsewhere, test::kClientsAndEntriesAtTheEndOfTheirIds, version),
            QStringLiteral("la numeración de «clients» en 9223372036854775807 y la numeración de «ledger_entry» en "
                           "9223372036854775807"),
            QStringLiteral("tiene valores que Tallyra no escribe"),
            QStringLiteral("podría impedir que registres datos nuevos"));
    }
}

// A backup the program made, on which the user ran ANALYZE and then VACUUM in the sqlite3 shell:
// it is staged from the window with its data, without SQLite's statistics for its planner.
TEST(RestoreRouteTest, ABackupOnWhichAnalyzeWasRunIsStagedFromTheWindowWithItsData)
{
    test::RoutedWindow routed;
    test::TempHome elsewhere;
    TallyraDatabase made(openOnDiskDatabase(elsewhere.sharedPaths()));
    runTask(made.execute(QStringLiteral("INSERT INTO studio_settings (id, name) VALUES (1, 'Estudio analizado') "
                                        "ON CONFLICT (id) DO UPDATE SET name = excluded.name")));
    made.close();
    const QString chosen = databaseFilePath(elsewhere.paths());
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail"), chosen});
    shell.write("ANALYZE;\nVACUUM;\n");
    shell.closeWriteChannel();
    ASSERT_TRUE(shell.waitForFinished(30000));
    ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();

    ASSERT_TRUE(startUpBackupRecorded(routed));
    routed.router.go(QStringLiteral("/settings/backup"));
    BackupPanel* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (panel = routed.window.findChild<BackupPanel*>()) != nullptr; }));
    ASSERT_TRUE(test::chooseInFileDialog(panel->restoreButton(), chosen));
    QDialog* confirm = test::waitForDialog(panel, QStringLiteral("confirmRestoreDialog"));
    ASSERT_NE(confirm, nullptr);
    QAbstractButton* proceed = nullptr;
    for (QAbstractButton* button : confirm->findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Continuar") && button->isVisible())
            proceed = button;
    }
    ASSERT_NE(proceed, nullptr);
    proceed->click();
    ASSERT_NE(test::waitForDialog(panel, QStringLiteral("restoreReadyDialog"), 30000), nullptr)
        << "refused: " << (shownFeedback(routed.window) ? labelText(shownFeedback(routed.window), "feedbackDialogMessage")
                                                        : QString())
                              .toStdString();

    const QString staged = pendingRestorePath(routed.providers.settings().backupService().databaseFile());
    db::SqliteConnection connection;
    connection.open(staged);
    EXPECT_EQ(connection.query(QStringLiteral("SELECT name FROM studio_settings WHERE id = 1")).scalar(),
              db::SqlValue(QStringLiteral("Estudio analizado")));
    EXPECT_EQ(connection.query(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'sqlite\\_stat%' "
                                              "ESCAPE '\\'"))
                  .scalar(),
              db::SqlValue(qint64(0)));
    connection.close();
}

// What is no backup file at all (a FIFO no one writes to, a file larger than any studio's books) is
// refused with a message naming it, without the window waiting on it, and nothing is staged.
TEST(RestoreRouteTest, AChosenFileThatIsNoBackupFileIsRefusedByNameAndNothingIsStaged)
{
    test::TempHome elsewhere;
    const QString folder = elsewhere.root() + QStringLiteral("/elegidos");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString pipe = folder + QStringLiteral("/copia.db");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString huge = folder + QStringLiteral("/enorme.db");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(9) * 1000 * 1000 * 1000));
    }
    // A link the user picks is followed, and what it points at is held to the same checks.
    const QString linkToPipe = folder + QStringLiteral("/enlace.db");
    ASSERT_TRUE(QFile::link(pipe, linkToPipe));
    const QString linkToZero = folder + QStringLiteral("/cero.db");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), linkToZero));
    const struct {
        QString path;
        QString said;
    } cases[] = {
        {pipe, QStringLiteral("«copia.db»: Es una tubería (FIFO), no un archivo. Elegí un backup hecho con Tallyra.")},
        {linkToPipe,
         QStringLiteral("«enlace.db»: Es una tubería (FIFO), no un archivo. Elegí un backup hecho con Tallyra.")},
        {linkToZero, QStringLiteral("«cero.db»: Es un dispositivo, no un archivo. Elegí un backup hecho con Tallyra.")},
        {huge, QStringLiteral("«enorme.db»: El archivo pesa 9 GB y se aceptan archivos de hasta 8 GB. Elegí un backup "
                              "hecho con Tallyra.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        test::RoutedWindow routed;
        const auto [title, message] = refusalOfRestoring(routed, c.path);
        EXPECT_EQ(title, QStringLiteral("No se pudo restaurar"));
        EXPECT_EQ(message, c.said);
        expectNothingStaged(routed);
    }
}
