/*
 * Lets the user choose the backup folder, make a backup and stage a restore, with the
 * automatic-backup card below. Each button starts a static coroutine that holds the panel through
 * a QPointer and checks it before touching the panel again after a wait. Folder changes are
 * written to the studio settings. Backup and restore run under a loading overlay inside a screen
 * write, which reports failures in a dialog. A restore first asks for confirmation, may ask again
 * about the vault, and ends in a dialog that leads to closing the app.
 */
#include "settings/presentation/backup_panel.h"

#include "design_system/feedback/feedback_dialog.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/user_error_text.h"
#include "design_system/theme/styling.h"
#include "platform/picked_file.h"
#include "platform/ui/file_picker.h"
#include "settings/application/studio_settings_service.h"
#include "settings/backup/application/backup_service.h"
#include "settings/backup/domain/backup_errors.h"
#include "settings/presentation/auto_backup_section.h"
#include "settings/presentation/page_feedback.h"
#include "core/error.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

using namespace settingsui;

namespace {

const QString kChooseFolder = QStringLiteral("Elegir directorio");

// The backup service words its own failures in Spanish (the file, the schema, the folder); any
// other failure gets the general sentence of its kind.
QString backupFailureText(const std::exception_ptr& failure)
{
    // An exception_ptr can be inspected only by rethrowing it. The handlers are tried from top to
    // bottom, so a more general type must come after the specific ones, and the catch-all stays
    // last.
    try {
        std::rethrow_exception(failure);
    } catch (const NotASqliteFile& error) {
        return error.toString();
    } catch (const RestoreSchemaInvalid& error) {
        return error.toString();
    } catch (const RestoreSchemaTooNew& error) {
        return error.toString();
    } catch (const RestoreSchemaForeign& error) {
        return error.toString();
    } catch (const BackupStateError& error) {
        return error.message();
    } catch (const BackupFileError& error) {
        return error.message();
    } catch (const PickedFileError& refused) {
        return refused.userText(QStringLiteral("Elegí un backup hecho con Tallyra."));
    } catch (...) {
        return userErrorText(failure);
    }
}

} // namespace

// An absent `backupDir` leaves the field empty, and the rest of the panel reads an empty field as
// "use the default folder".
BackupPanel::BackupPanel(std::optional<QString> backupDir, BackupPanelDeps deps, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps))
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(16);
    column->addWidget(titleLabel(QStringLiteral("Backup"), 1.3));

    auto* card = new QFrame;
    setCard(card);
    auto* layout = new QVBoxLayout(card);
    layout->addWidget(titleLabel(QStringLiteral("Backup")));
    layout->addWidget(mutedLabel(QStringLiteral("Copia manual de la base de datos. Si no configurás un directorio, "
                                                "se guarda en Documentos/tallyra/backups.")));
    layout->addWidget(new QLabel(QStringLiteral("Directorio de backups")));
    auto* folderRow = new QHBoxLayout;
    m_folder = new QLineEdit(backupDir.value_or(QString()));
    m_folder->setObjectName(QStringLiteral("backupFolderField"));
    // Read-only because the text doubles as the panel's record of the chosen folder:
    // backupsFolder() and updateClearButton() read it back. Only pickDir() and clearDir() change
    // it, and both also save it.
    m_folder->setReadOnly(true);
    m_folder->setPlaceholderText(QStringLiteral("(usa el directorio por defecto)"));
    m_folder->setCursor(Qt::ForbiddenCursor);
    m_folder->setToolTip(QStringLiteral("Solo se puede cambiar con el botón \"") + kChooseFolder +
                         QStringLiteral("\""));
    folderRow->addWidget(m_folder, 1);
    m_clear = new QToolButton;
    m_clear->setText(QStringLiteral("✕"));
    m_clear->setToolTip(QStringLiteral("Restaurar default"));
    folderRow->addWidget(m_clear);
    layout->addLayout(folderRow);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_choose = new QPushButton(kChooseFolder);
    m_backupNow = new QPushButton(QStringLiteral("Backup ahora"));
    m_backupNow->setDefault(true);
    setButtonVariant(m_backupNow, ButtonVariant::filled);
    m_restore = new QPushButton(QStringLiteral("Restaurar desde backup"));
    buttons->addWidget(m_choose);
    buttons->addWidget(m_backupNow);
    buttons->addWidget(m_restore);
    buttons->addStretch();
    layout->addLayout(buttons);
    column->addWidget(card);

    m_autoBackup = new AutoBackupSection(m_deps.autoBackupConfig);
    column->addWidget(m_autoBackup);
    column->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // The coroutines are static and take a QPointer, made here from `this`. The pointer lives in
    // the coroutine's own frame and turns null if the panel is destroyed while the work is
    // suspended, which a plain `this` could not show.
    connect(m_choose, &QPushButton::clicked, this, [this] { runDetached(pickDir(this)); });
    connect(m_clear, &QToolButton::clicked, this, [this] { runDetached(clearDir(this)); });
    connect(m_backupNow, &QPushButton::clicked, this, [this] { runDetached(backupNow(this)); });
    connect(m_restore, &QPushButton::clicked, this, [this] { runDetached(restore(this)); });
    // Sets the initial visibility from the folder given to the constructor; later changes to the
    // field have to call it themselves.
    updateClearButton();
}

// Only a confirmed vault gets the firm wording. Every other presence value falls through to the
// text that says it could not be checked.
QString BackupPanel::vaultWarningText(VaultPresence presence)
{
    if (presence == VaultPresence::present)
        return QStringLiteral("Este archivo tiene una bóveda configurada. Después de restaurar, necesitarás la "
                              "contraseña de bóveda que tenías en esa fecha para acceder a tus credenciales.");
    return QStringLiteral("No pudimos verificar si este archivo tiene una bóveda configurada. Si la tiene, "
                          "necesitarás la contraseña de bóveda que tenías en esa fecha para acceder a tus "
                          "credenciales. Podés continuar de todas formas.");
}

void BackupPanel::updateClearButton()
{
    m_clear->setVisible(!m_folder->text().isEmpty());
}

// Loads the current settings and saves a changed copy, so the other settings are carried over. The
// service and the callback are taken by value, which keeps them alive in the coroutine even if the
// panel goes away during the save.
QCoro::Task<void> BackupPanel::persistDir(std::shared_ptr<StudioSettingsService> service, std::optional<QString> dir,
                                          std::function<void()> invalidate)
{
    auto load = service->load();
    const StudioSettings current = co_await std::move(load);
    StudioSettings::Changes changes;
    // No folder is sent as an explicit clear flag, which tells "remove the stored folder" apart
    // from a change set that does not mention it.
    if (dir)
        changes.backupDir = *dir;
    else
        changes.clearBackupDir = true;
    auto save = service->save(current.copyWith(changes));
    co_await std::move(save);
    // Runs only once the save has finished; if the load or the save throws, the callback is not
    // called.
    if (invalidate)
        invalidate();
}

// The chosen folder wins over the service's default. With neither a choice nor a service the
// result is an empty string. Both pickers start from this folder.
QString BackupPanel::backupsFolder() const
{
    if (!m_folder->text().isEmpty())
        return m_folder->text();
    return m_deps.backups ? m_deps.backups->defaultBackupDir() : QString();
}

QCoro::Task<void> BackupPanel::pickDir(QPointer<BackupPanel> self)
{
    const std::optional<QString> dir =
        self->m_deps.filePicker->chooseFolder(self, kChooseFolder, self->backupsFolder());
    // Covers a cancelled picker and also a panel destroyed while the picker was open.
    if (!dir || !self)
        co_return;
    // The field is updated before the save begins, and nothing after the await touches the panel,
    // so `self` needs no further check.
    self->m_folder->setText(*dir);
    self->updateClearButton();
    auto persist = persistDir(self->m_deps.studioSettings, dir, self->m_deps.invalidateStudioSettings);
    co_await std::move(persist);
}

QCoro::Task<void> BackupPanel::clearDir(QPointer<BackupPanel> self)
{
    // An empty field makes backupsFolder() fall back to the default and hides the clear button,
    // matching the cleared setting saved below.
    self->m_folder->clear();
    self->updateClearButton();
    auto persist = persistDir(self->m_deps.studioSettings, std::nullopt, self->m_deps.invalidateStudioSettings);
    co_await std::move(persist);
}

namespace {

// Shared setup for backup and restore: failures appear in a dialog under `title`, worded by
// backupFailureText(), and `context` names the operation.
ScreenWrite weightyWrite(const QString& context, const QString& title, QList<QAbstractButton*> buttons)
{
    ScreenWrite write;
    write.context = context;
    write.errorText = QStringLiteral("Error desconocido");
    write.errorTextFor = [](const std::exception_ptr& failure) { return backupFailureText(failure); };
    write.display = WriteErrorDisplay::errorDialog;
    write.errorTitle = title;
    write.buttons = std::move(buttons);
    return write;
}

// One staging of a restore: its result, or the vault question the service asks first.
struct RestoreAttempt {
    // A finished attempt has exactly one of the two set. Any other failure leaves attemptRestore()
    // as an exception, so no attempt is returned at all.
    std::optional<RestoreResult> result;
    std::optional<VaultPresence> vaultWarning;
};

// Turns the service's vault question from an exception into a value. Otherwise the surrounding
// screen write would handle it as a failure and show the error dialog instead of the question.
QCoro::Task<RestoreAttempt> attemptRestore(QPointer<QWidget> panel, BackupService* backups, QString file,
                                           bool vaultConfirmed)
{
    // Captures copies, so the work does not depend on the panel.
    auto work = [backups, file, vaultConfirmed] { return backups->restoreFromFile(file, vaultConfirmed); };
    RestoreAttempt attempt;
    try {
        auto covered = withLoadingOverlay(panel.data(), work, QStringLiteral("Preparando restauración…"));
        attempt.result = co_await std::move(covered);
    } catch (const VaultWarningRequiredException& warning) {
        // Asked again after the user confirmed: nothing more they can do here, so a failure.
        if (vaultConfirmed)
            throw;
        attempt.vaultWarning = warning.presence();
    }
    co_return attempt;
}

} // namespace

QList<QAbstractButton*> BackupPanel::actionButtons() const
{
    return {m_choose, m_backupNow, m_restore};
}

// The overlay task is wrapped by the screen write, so an exception from the service passes through
// the overlay and is reported there.
QCoro::Task<void> BackupPanel::backupNow(QPointer<BackupPanel> self)
{
    BackupService* backups = self->m_deps.backups;
    auto work = [backups] { return backups->backupNow(); };
    ScreenWrite write = weightyWrite(QStringLiteral("BackupPanel.backupNow"),
                                     QStringLiteral("No se pudo generar el backup"), self->actionButtons());
    auto covered = withLoadingOverlay(self.data(), work, QStringLiteral("Generando backup…"));
    auto run = runScreenWriteFor(self.data(), std::move(write), std::move(covered));
    const std::optional<QString> file = co_await std::move(run);
    // Without a file there is nothing to announce, and without a panel there is no parent for the
    // dialog.
    if (!file || !self)
        co_return;
    auto dialog = showSuccessDialog(self.data(), QStringLiteral("La copia de la base de datos se guardó correctamente."),
                                    QStringLiteral("Backup completo"), *file);
    co_await std::move(dialog);
}

QCoro::Task<void> BackupPanel::restore(QPointer<BackupPanel> self)
{
    const FilePicker::TypeGroup types{QStringLiteral("Base de datos SQLite"), {QStringLiteral("db"), QStringLiteral("sqlite")}};
    const std::optional<QString> file = self->m_deps.filePicker->openFile(
        self, QStringLiteral("Restaurar desde backup"), self->backupsFolder(), types, QStringLiteral("Restaurar"));
    if (!file || !self)
        co_return;

    auto* confirm = new MessageDialog(
        self, QStringLiteral("Restaurar desde backup"),
        QStringLiteral("Esto va a reemplazar la base de datos actual con el contenido del archivo seleccionado. "
                       "Antes se va a generar automáticamente un snapshot de seguridad de los datos actuales.\n\n"
                       "La restauración se aplica al reiniciar la app - vas a tener que cerrar y volver a abrirla."),
        {QStringLiteral("Cancelar"), QStringLiteral("Continuar")});
    confirm->setObjectName(QStringLiteral("confirmRestoreDialog"));
    auto ask = showAndWait(confirm);
    const int answer = co_await std::move(ask);
    // "Continuar" is the second button and answers 2. Any other answer ends the restore before the
    // service has been called.
    if (answer != 2 || !self)
        co_return;

    // Starts unconfirmed so that the service can raise its vault question. After an accepted
    // warning the loop repeats with true, and attemptRestore() then rethrows a second warning as a
    // failure. The loop therefore runs at most twice: once to ask, once confirmed.
    bool vaultConfirmed = false;
    for (;;) {
        // Built anew in each round, because the write is moved into the runner.
        ScreenWrite write = weightyWrite(QStringLiteral("BackupPanel.restore"), QStringLiteral("No se pudo restaurar"),
                                         self->actionButtons());
        auto attempt = attemptRestore(self.data(), self->m_deps.backups, *file, vaultConfirmed);
        auto run = runScreenWriteFor(self.data(), std::move(write), std::move(attempt));
        const std::optional<RestoreAttempt> outcome = co_await std::move(run);
        // Stops when the attempt yielded no outcome, or when the panel was destroyed during the
        // wait.
        if (!outcome || !self)
            co_return;
        if (outcome->vaultWarning) {
            auto* dialog = new MessageDialog(self, QStringLiteral("Aviso sobre bóveda de credenciales"),
                                             vaultWarningText(*outcome->vaultWarning),
                                             {QStringLiteral("Cancelar"), QStringLiteral("Entendido, continuar")});
            dialog->setObjectName(QStringLiteral("vaultWarningDialog"));
            auto askVault = showAndWait(dialog);
            const int vaultAnswer = co_await std::move(askVault);
            if (vaultAnswer != 2 || !self)
                co_return;
            // The same file is staged again, this time with the user's consent; the file picker
            // and the first confirmation are not repeated.
            vaultConfirmed = true;
            continue;
        }
        // With no vault warning the attempt must hold a result, so it is read without a further
        // test.
        self->showRestoreReady(outcome->result->snapshotFile);
        co_return;
    }
}

// The restore is applied at the next start, so this dialog has no standard buttons and cannot be
// dismissed: its one way on is the button that asks for the app to be closed.
void BackupPanel::showRestoreReady(const QString& snapshot)
{
    auto* dialog = new MessageDialog(
        this, QStringLiteral("Restauración preparada"),
        QStringLiteral("El backup se aplicará la próxima vez que abras la app. Cerrá ahora y volvé a abrirla."), {});
    dialog->setObjectName(QStringLiteral("restoreReadyDialog"));
    dialog->setDismissible(false);
    dialog->body()->addWidget(new QLabel(QStringLiteral("Snapshot de seguridad guardado en:")));
    auto* path = mutedLabel(snapshot);
    path->setObjectName(QStringLiteral("snapshotPath"));
    // Selectable so the user can copy the snapshot's path before closing the app.
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dialog->body()->addWidget(path);
    auto* close = new QPushButton(QStringLiteral("Cerrar app"));
    close->setObjectName(QStringLiteral("closeAppButton"));
    dialog->body()->addWidget(close, 0, Qt::AlignRight);
    // The dialog is finished before the signal goes out, so whoever closes the app does not find
    // this modal dialog still open. The panel itself only asks; it does not quit.
    connect(close, &QPushButton::clicked, this, [this, dialog] {
        dialog->done(1);
        Q_EMIT closeAppRequested();
    });
    // open() returns at once, so the coroutine that called this ends while the dialog is still on
    // screen.
    dialog->open();
}

} // namespace tallyra
