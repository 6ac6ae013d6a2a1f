#include "backup_test_support.h"
#include "fake_file_picker.h"
#include "settings_pages_support.h"

#include "settings/application/auto_backup_config_provider.h"
#include "settings/application/studio_settings_service.h"
#include "settings/backup/domain/vault_presence_detector.h"
#include "settings/backup/infrastructure/settings_backup_sources.h"
#include "settings/infrastructure/sqlite_app_preferences_repository.h"
#include "settings/infrastructure/sqlite_studio_settings_repository.h"
#include "settings/presentation/auto_backup_section.h"
#include "settings/presentation/backup_panel.h"
#include "shared/logging/scoped_log_capture.h"
#include "shared/presentation/month_year_picker.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tallyra::test {
namespace {

// Gives the answer the test has set, whatever the file holds, so a test decides whether the vault
// warning appears. `calls` shows whether a restore got as far as asking.
class FakeVaultDetector final : public VaultPresenceDetector {
public:
    QCoro::Task<VaultPresence> inspectFile(QString) override
    {
        ++calls;
        VaultPresence copy = presence;
        co_return copy;
    }
    VaultPresence presence = VaultPresence::absent;
    int calls = 0;
};

// The panel over the real stores and backup service of a live database.
struct BackupPanelHarness {
    // Members are built in this order and destroyed in reverse. The home comes first because the
    // database's files lie in it; the panel comes last so that it goes before the service and the
    // provider it points to.
    TempHome home;
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9, 123), Qt::LocalTime));
    TallyraDatabase db{openOnDiskDatabase(home.sharedPaths())};
    std::shared_ptr<SqliteAppPreferencesRepository> prefs = std::make_shared<SqliteAppPreferencesRepository>(clock);
    std::shared_ptr<StudioSettingsService> studio = std::make_shared<StudioSettingsService>(
        std::make_shared<SqliteStudioSettingsRepository>(clock), home.sharedPaths(), db);
    std::shared_ptr<FakeVaultDetector> detector = std::make_shared<FakeVaultDetector>();
    // Shares `studio` and `prefs` with the panel's side, so a folder saved through the panel is
    // the one the next backup reads.
    BackupService backups{db,
                          home.sharedPaths(),
                          std::make_shared<StudioSettingsBackupFolder>(studio),
                          std::make_shared<AppPreferencesAutoBackup>(prefs, db),
                          clock,
                          detector};
    std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
    AutoBackupConfigProvider config{prefs, db};
    int invalidations = 0;
    std::unique_ptr<BackupPanel> panel;

    explicit BackupPanelHarness(std::optional<QString> backupDir = std::nullopt)
    {
        // One query is run to its end first, so the panel is built over a database that has
        // already answered.
        runTask(db.select(QStringLiteral("SELECT 1")));
        BackupPanelDeps deps;
        deps.studioSettings = studio;
        deps.backups = &backups;
        deps.filePicker = picker;
        deps.autoBackupConfig = &config;
        // Captures `this`, so the harness must stay where it was built for as long as the panel
        // lives.
        deps.invalidateStudioSettings = [this] { ++invalidations; };
        // The folder is only handed to the panel here, not stored. A test whose backup must use it
        // has to save it in the settings too.
        panel = std::make_unique<BackupPanel>(backupDir, std::move(deps));
        panel->resize(900, 700);
        panel->show();
    }

    QString pendingRestoreFile() const { return databaseFilePath(home.paths()) + QStringLiteral(".pending_restore"); }
    bool anythingStaged() const
    {
        // Matches any file beside the database with "pending" in its name, so a staged file under
        // a temporary name would be noticed as well as one under the final name.
        const QStringList beside = QDir(QFileInfo(databaseFilePath(home.paths())).absolutePath())
                                       .entryList({QStringLiteral("*pending*")}, QDir::Files);
        return !beside.isEmpty();
    }
};

TEST(BackupPanelTest, TheFolderIsChosenStoredAndClearedBackToTheDefault)
{
    BackupPanelHarness h;
    EXPECT_TRUE(h.panel->folderField()->text().isEmpty());
    EXPECT_EQ(h.panel->folderField()->placeholderText(), QStringLiteral("(usa el directorio por defecto)"));
    EXPECT_FALSE(h.panel->clearFolderButton()->isVisible());

    // Cancelled: nothing changes.
    h.panel->chooseFolderButton()->click();
    // A cancelled choice gives no signal to wait for, so the queued events are run before checking
    // that nothing changed.
    QCoreApplication::processEvents();
    EXPECT_EQ(h.picker->folderCalls, 1);
    EXPECT_TRUE(h.panel->folderField()->text().isEmpty());
    EXPECT_EQ(h.invalidations, 0);

    const QString folder = QDir(h.home.root()).filePath(QStringLiteral("mis_backups"));
    h.picker->folderAnswer = folder;
    h.panel->chooseFolderButton()->click();
    EXPECT_EQ(h.panel->folderField()->text(), folder); // at once
    EXPECT_TRUE(h.panel->clearFolderButton()->isVisible());
    // The callback is waited for before loading, because a load made right after the click could
    // still find the old setting.
    ASSERT_TRUE(waitUntil([&] { return h.invalidations == 1; }));
    EXPECT_EQ(runTask(h.studio->load()).backupDir, std::optional<QString>(folder));

    // A manual backup now goes there.
    h.panel->backupNowButton()->click();
    // Read right after the click, with no events run in between, so the overlay has to be up
    // before the backup is awaited.
    EXPECT_EQ(overlayMessage(h.panel.get()), QStringLiteral("Generando backup…"));
    FeedbackDialog* done = waitForFeedback(h.panel.get());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(overlayMessage(h.panel.get()), QString()); // closed before the dialog
    EXPECT_EQ(feedbackTitle(done), QStringLiteral("Backup completo"));
    EXPECT_EQ(feedbackMessage(done), QStringLiteral("La copia de la base de datos se guardó correctamente."));
    // The dialog's details hold the written file's path, which is how the test learns the name.
    const QString written = feedbackDetails(done);
    EXPECT_EQ(QFileInfo(written).absolutePath(), folder);
    EXPECT_TRUE(QFile::exists(written));
    acceptFeedback(done);

    h.panel->clearFolderButton()->click();
    EXPECT_TRUE(h.panel->folderField()->text().isEmpty());
    EXPECT_FALSE(h.panel->clearFolderButton()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return h.invalidations == 2; }));
    // Clearing has to store no folder at all: an optional holding an empty string would still test
    // true.
    EXPECT_FALSE(runTask(h.studio->load()).backupDir);
}

TEST(BackupPanelTest, AFailedBackupShowsTheErrorDialog)
{
    // The chosen folder is a file, or lies inside one: the backup cannot be written there, and
    // the dialog says why in Spanish and what to do.
    TempHome scratch;
    const QString blocker = QDir(scratch.root()).filePath(QStringLiteral("ocupado"));
    ASSERT_TRUE(writeFileBytes(blocker, "x"));
    const QString inside = blocker + QStringLiteral("/backups");
    const QString nextStep = QStringLiteral("Elegí otra carpeta con «Elegir directorio», o corregí esa ruta, y volvé a "
                                            "intentar.");
    const struct {
        QString folder;
        QString message;
    } cases[] = {
        {blocker, QStringLiteral("\"%1\" no es una carpeta. ").arg(blocker) + nextStep},
        {inside, QStringLiteral("No se pudo crear la carpeta \"%1\": una parte de la ruta es un archivo, no una "
                                "carpeta. ")
                         .arg(inside) +
                     nextStep},
    };
    for (const auto& c : cases) {
        BackupPanelHarness h(c.folder);
        StudioSettings settings;
        // The backup service reads the folder from the stored settings, not from the panel, so it
        // is saved here as well.
        settings.backupDir = c.folder;
        runTask(h.studio->save(settings));
        // Capturing starts after the set-up, so the records come from the click alone.
        ScopedLogCapture log;
        h.panel->backupNowButton()->click();
        FeedbackDialog* failed = waitForFeedback(h.panel.get());
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(feedbackTitle(failed), QStringLiteral("No se pudo generar el backup"));
        EXPECT_EQ(feedbackMessage(failed), c.message);
        EXPECT_EQ(overlayMessage(h.panel.get()), QString()); // closed before the dialog
        // The panel's buttons come back once the failure has been seen.
        EXPECT_FALSE(h.panel->backupNowButton()->isEnabled());
        const QList<LogRecord> records = log.recordsOf(QStringLiteral("tallyra.screen_write"));
        ASSERT_EQ(records.size(), 1);
        EXPECT_TRUE(records[0].message.startsWith(QStringLiteral("BackupPanel.backupNow failed: ")))
            << records[0].message.toStdString();
        // The log carries the same text that the user saw, after a prefix naming the operation
        // that failed.
        EXPECT_TRUE(records[0].message.contains(feedbackMessage(failed))) << records[0].message.toStdString();
        acceptFeedback(failed);
        // The buttons are enabled again by work that resumes after the dialog closes, hence the
        // wait.
        EXPECT_TRUE(waitUntil([&] { return h.panel->backupNowButton()->isEnabled(); }));
        EXPECT_TRUE(h.panel->restoreButton()->isEnabled());
    }
}

TEST(BackupPanelTest, RestoreAsksFirstAndCancellingStagesNothing)
{
    BackupPanelHarness h;
    h.panel->restoreButton()->click(); // file dialog cancelled
    QCoreApplication::processEvents();
    EXPECT_EQ(shownDialog(h.panel.get()), nullptr);
    // The picker notes the request even when its answer is a cancel, so the filter and button text
    // can be checked here.
    EXPECT_EQ(h.picker->lastTypes.label, QStringLiteral("Base de datos SQLite"));
    EXPECT_EQ(h.picker->lastTypes.extensions, (QStringList{"db", "sqlite"}));
    EXPECT_EQ(h.picker->lastConfirmText, QStringLiteral("Restaurar"));

    TempHome other;
    h.picker->fileAnswer = makeDatabaseFile(other, QStringLiteral("otro"));
    h.panel->restoreButton()->click();
    QDialog* confirm = waitForDialog(h.panel.get(), QStringLiteral("confirmRestoreDialog"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(dialogText(confirm).endsWith(QStringLiteral(
        "\n\nLa restauración se aplica al reiniciar la app - vas a tener que cerrar y volver a abrirla.")));
    closeDialog(confirm, QStringLiteral("Cancelar"));
    // No call to the detector shows that the question is asked before the chosen file is examined.
    EXPECT_EQ(h.detector->calls, 0);
    EXPECT_FALSE(h.anythingStaged());

    // Escape answers no as well.
    h.panel->restoreButton()->click();
    confirm = waitForDialog(h.panel.get(), QStringLiteral("confirmRestoreDialog"));
    ASSERT_NE(confirm, nullptr);
    // Escape reaches a QDialog as reject(), so this takes the same way out.
    confirm->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.detector->calls, 0);
}

TEST(BackupPanelTest, AFileThatIsNoDatabaseEndsInTheRestoreErrorDialog)
{
    BackupPanelHarness h;
    const QString text = QDir(h.home.root()).filePath(QStringLiteral("notas.db"));
    // The extension passes the picker's filter, so it is the content that has to be refused.
    ASSERT_TRUE(writeFileBytes(text, QByteArray(200, 'x')));
    h.picker->fileAnswer = text;
    ScopedLogCapture log;
    h.panel->restoreButton()->click();
    closeDialog(waitForDialog(h.panel.get(), QStringLiteral("confirmRestoreDialog")), QStringLiteral("Continuar"));
    FeedbackDialog* failed = waitForFeedback(h.panel.get());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(feedbackTitle(failed), QStringLiteral("No se pudo restaurar"));
    EXPECT_EQ(feedbackMessage(failed),
              QStringLiteral("El archivo seleccionado no es una base SQLite válida: ") + text);
    EXPECT_FALSE(h.anythingStaged());
    const QList<LogRecord> records = log.recordsOf(QStringLiteral("tallyra.screen_write"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0].message.startsWith(QStringLiteral("BackupPanel.restore failed: ")))
        << records[0].message.toStdString();
    acceptFeedback(failed);
    EXPECT_TRUE(waitUntil([&] { return h.panel->restoreButton()->isEnabled(); }));
}

TEST(BackupPanelTest, AVaultWarningIsConfirmedOnceThenTheRestoreIsStagedAndCloseAppIsAnnounced)
{
    BackupPanelHarness h;
    h.detector->presence = VaultPresence::present;
    TempHome other;
    h.picker->fileAnswer = makeDatabaseFile(other, QStringLiteral("con bóveda"), true);

    // "Cancelar" on the warning stages nothing and shows nothing.
    h.panel->restoreButton()->click();
    closeDialog(waitForDialog(h.panel.get(), QStringLiteral("confirmRestoreDialog")), QStringLiteral("Continuar"));
    QDialog* warning = waitForDialog(h.panel.get(), QStringLiteral("vaultWarningDialog"));
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(dialogText(warning), BackupPanel::vaultWarningText(VaultPresence::present));
    closeDialog(warning, QStringLiteral("Cancelar"));
    EXPECT_EQ(shownDialog(h.panel.get()), nullptr);
    EXPECT_FALSE(h.anythingStaged());
    // Cancelling happens after the file was inspected, so this attempt counts one call.
    EXPECT_EQ(h.detector->calls, 1);

    // The second attempt starts afresh: both questions come again, since the cancelled one left
    // nothing remembered.
    h.panel->restoreButton()->click();
    closeDialog(waitForDialog(h.panel.get(), QStringLiteral("confirmRestoreDialog")), QStringLiteral("Continuar"));
    closeDialog(waitForDialog(h.panel.get(), QStringLiteral("vaultWarningDialog")),
                QStringLiteral("Entendido, continuar"));
    QDialog* ready = waitForDialog(h.panel.get(), QStringLiteral("restoreReadyDialog"));
    ASSERT_NE(ready, nullptr);
    // One call for each of the two attempts; asking again after "Entendido, continuar" would make
    // it 3.
    EXPECT_EQ(h.detector->calls, 2); // the confirmed run does not ask the detector again
    EXPECT_TRUE(h.anythingStaged());
    // The dialog shows where the previous data was saved, and the file has to exist by the time
    // the user reads it.
    const QString snapshot = ready->findChild<QLabel*>(QStringLiteral("snapshotPath"))->text();
    EXPECT_TRUE(QFileInfo(snapshot).fileName().startsWith(QStringLiteral("pre-restore_")));
    EXPECT_TRUE(QFile::exists(snapshot));

    // Not dismissible; "Cerrar app" closes it and asks the application to end.
    ready->reject();
    EXPECT_TRUE(ready->isVisible());
    // Created after the refused reject(), so it counts only the signal sent by the button.
    QSignalSpy closeApp(h.panel.get(), &BackupPanel::closeAppRequested);
    closeDialog(ready, QStringLiteral("Cerrar app"));
    EXPECT_EQ(closeApp.size(), 1);
    EXPECT_EQ(shownDialog(h.panel.get()), nullptr);
    // Compares the first 30 characters, which end inside a word; that is enough to tell this text
    // from another one.
    EXPECT_EQ(BackupPanel::vaultWarningText(VaultPresence::unknown).left(30),
              QStringLiteral("No pudimos verificar si este a"));
}

TEST(AutoBackupSectionTest, ShowsTheLastRunAndSavesOnlyAValidRetention)
{
    BackupPanelHarness h;
    AutoBackupSection* section = h.panel->autoBackupSection();
    // The configuration is loaded asynchronously, so the label and the field are read only once
    // the section reports this state.
    ASSERT_TRUE(waitUntil([&] { return section->shownState() == 2; }));
    EXPECT_EQ(section->lastRunLabel()->text(), QStringLiteral("Último backup automático: nunca"));
    EXPECT_EQ(section->retentionField()->text(), QStringLiteral("14"));

    for (const QString& wrong : {QStringLiteral("2"), QStringLiteral("91"), QStringLiteral("abc")}) {
        section->retentionField()->setText(wrong);
        // setText does not emit textEdited, and editingFinished needs Return or a loss of focus,
        // so the test emits both signals itself.
        Q_EMIT section->retentionField()->textEdited(wrong);
        // Asks whether the label would show if the section did, so hidden parents of the section
        // do not affect the result.
        EXPECT_TRUE(section->retentionError()->isVisibleTo(section)) << wrong.toStdString();
        Q_EMIT section->retentionField()->editingFinished();
        QCoreApplication::processEvents();
        // Each refused text is also finished like a real edit, and the stored value must still be
        // 14.
        EXPECT_EQ(runTask(h.prefs->readAutoBackupConfig(h.db)).retention.value(), 14) << wrong.toStdString();
    }

    // The blanks are ignored when the number is read, so 30 is stored, but the field keeps the
    // text as typed.
    section->retentionField()->setText(QStringLiteral(" 30 "));
    Q_EMIT section->retentionField()->textEdited(QStringLiteral(" 30 "));
    EXPECT_FALSE(section->retentionError()->isVisibleTo(section));
    Q_EMIT section->retentionField()->editingFinished();
    ASSERT_TRUE(waitUntil([&] { return runTask(h.prefs->readAutoBackupConfig(h.db)).retention.value() == 30; }));

    // A refresh (the shell's, after the start-up backup) updates the line, not the field.
    const QDateTime last(QDate(2025, 3, 6), QTime(9, 7), Qt::UTC);
    runTask(h.prefs->setLastAutoBackupAt(h.db, last));
    // The date was written straight to the repository, so the provider has to be told to read
    // again.
    h.config.refresh();
    ASSERT_TRUE(waitUntil([&] { return !section->lastRunLabel()->text().endsWith(QStringLiteral("nunca")); }));
    EXPECT_EQ(section->lastRunLabel()->text(),
              QStringLiteral("Último backup automático: ") + AutoBackupSection::lastRunText(last));
    // The stored time is UTC while the line shows local time, so the expected hour is converted
    // first.
    EXPECT_TRUE(AutoBackupSection::lastRunText(last).endsWith(last.toLocalTime().toString(QStringLiteral("HH:mm"))));
    // Still with its blanks: a refresh that rewrote the field would have left "30" and could
    // disturb someone typing.
    EXPECT_EQ(section->retentionField()->text(), QStringLiteral(" 30 "));
}


// Under the C locale the line read "14 Dec 2026"; it is Argentine day/month/year whatever the
// system's locale, and the calendars and month pickers speak Spanish too.
TEST(AutoBackupSectionTest, TheLastRunAndTheMonthNamesAreSpanishUnderTheCLocale)
{
    // A default-constructed QLocale takes the current default. It is kept because setDefault
    // changes the whole process and would otherwise carry over into later tests.
    const QLocale previous;
    QLocale::setDefault(QLocale::c());
    const QDateTime last(QDate(2026, 12, 14), QTime(15, 30), Qt::LocalTime);
    // The moment is 15:30 local time but is passed as UTC, so the text is right only if it is
    // converted back, whatever the machine's time zone.
    EXPECT_EQ(AutoBackupSection::lastRunText(last.toUTC()), QStringLiteral("14/12/2026 15:30"));
    EXPECT_EQ(AutoBackupSection::lastRunText(std::nullopt), QStringLiteral("nunca"));
    MonthYearPicker picker(2026, 12, QStringLiteral("Mes"), QStringLiteral("Año"));
    const QList<QComboBox*> months = picker.findChildren<QComboBox*>();
    ASSERT_FALSE(months.isEmpty());
    QStringList texts;
    // The items of all combo boxes are gathered, so the test need not know which one holds the
    // months.
    for (QComboBox* box : months)
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
    EXPECT_TRUE(texts.contains(QStringLiteral("Diciembre")) || texts.contains(QStringLiteral("diciembre")))
        << texts.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("December")));
    QLocale::setDefault(previous);
}

} // namespace
} // namespace tallyra::test
