// Restoring, as a user does it from Ajustes → Backup → "Restaurar desde backup", a backup that
// someone gave a trigger rewriting every client's e-mail: the window refuses it with what it
// found, nothing is staged, and the studio's data stays as it was.
#include "routed_window.h"
#include "app/providers.h"
#include "db/disk_open.h"
#include "db/pending_restore.h"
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
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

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

} // namespace

TEST(RestoreRouteTest, ABackupWithATriggerIsRefusedInTheWindowAndNothingIsStaged)
{
    test::RoutedWindow routed;
    test::TempHome elsewhere;
    const QString chosen = backupWithATrigger(elsewhere);

    routed.router.go(QStringLiteral("/settings/backup"));
    BackupPanel* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (panel = routed.window.findChild<BackupPanel*>()) != nullptr; }));

    // The file is named in the window's own file dialog and opened with its button.
    bool named = false;
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || named)
            return;
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field || !field->isVisible())
            return;
        named = true;
        field->setText(chosen);
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (open)
            QTest::mouseClick(open, Qt::LeftButton);
    });
    typist.start(20);
    QTimer::singleShot(0, panel->restoreButton(), &QPushButton::click);
    ASSERT_TRUE(waitUntil([&] { return named; })) << "the restore file dialog never opened";
    typist.stop();

    QDialog* confirm = test::waitForDialog(panel, QStringLiteral("confirmRestoreDialog"));
    ASSERT_NE(confirm, nullptr) << "the file was not taken";
    bool pressed = false;
    for (QAbstractButton* button : confirm->findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Continuar") && button->isVisible()) {
            button->click();
            pressed = true;
            break;
        }
    }
    ASSERT_TRUE(pressed);

    FeedbackDialog* refused = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (refused = shownFeedback(routed.window)) != nullptr; }));
    EXPECT_EQ(labelText(refused, "feedbackDialogTitle"), QStringLiteral("No se pudo restaurar"));
    EXPECT_EQ(
        labelText(refused, "feedbackDialogMessage"),
        QStringLiteral("El archivo elegido no es un backup como los que hace Tallyra: tiene lo que Tallyra no "
                       "crea: el disparador (trigger) «todos_al_mismo». Un archivo así podría cambiar tus datos "
                       "por su cuenta, así que no se restauró y tu base actual quedó como estaba. Elegí un backup "
                       "hecho con Tallyra."));

    // Nothing staged, no copy left over, no safety snapshot, and the live file has no trigger.
    BackupService& backups = routed.providers.settings().backupService();
    const QString live = backups.databaseFile();
    EXPECT_FALSE(QFileInfo::exists(pendingRestorePath(live)));
    EXPECT_EQ(QDir(QFileInfo(live).absolutePath()).entryList({QStringLiteral("*pending*")}, QDir::Files | QDir::Hidden),
              QStringList());
    EXPECT_TRUE(QDir(backups.defaultBackupDir()).entryList({QStringLiteral("pre-restore_*")}, QDir::Files).isEmpty());
    EXPECT_EQ(runTask(routed.providers.database().select(
                          QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger', 'view')")))
                  .scalar(),
              db::SqlValue(qint64(0)));
}
