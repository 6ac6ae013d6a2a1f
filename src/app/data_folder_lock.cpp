/*
 * Reserves the data folder for one running program and tells the user when that fails. claim
 * creates the folder, tries the lock and returns an object that must be kept for as long as the
 * reservation is needed, since it owns the lock. With no object, the caller picks between the two
 * dialogs by whether a reason was written. Both dialogs share showRefusal, which needs an existing
 * QApplication.
 */
#include "app/data_folder_lock.h"

#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/system_brightness.h"
#include "design_system/theme/theme.h"
#include "platform/held_folder_lock.h"
#include "platform/private_files.h"
#include "shared/logging/logger.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

namespace tallyra {

DataFolderLock::DataFolderLock(std::unique_ptr<HeldFolderLock> lock) : m_lock(std::move(lock)) {}

// Defined here because the unique_ptr member needs the complete HeldFolderLock to delete it, and
// the header only declares that class.
DataFolderLock::~DataFolderLock() = default;

std::unique_ptr<DataFolderLock> DataFolderLock::claim(const QString& productDir, QString* unavailable)
{
    const Logger logger = Logger::get(QStringLiteral("tallyra.app.startup"));
    QString cause;
    // The folder must exist before it can be locked. If it cannot be made, the cause is already
    // filled in and control goes straight to the warning below.
    if (makePrivateFolder(productDir, &cause)) {
        HeldFolderLock::Attempt attempt = HeldFolderLock::acquire(productDir);
        switch (attempt.outcome) {
        case HeldFolderLock::Outcome::held:
            // The constructor is private, so std::make_unique could not call it.
            return std::unique_ptr<DataFolderLock>(new DataFolderLock(std::move(attempt.lock)));
        case HeldFolderLock::Outcome::heldElsewhere:
            // Nothing is logged and `unavailable` stays untouched, which is how a caller tells
            // this case from a folder that cannot be locked.
            return nullptr;
        case HeldFolderLock::Outcome::unavailable:
            cause = attempt.error;
            break;
        }
    }
    // Reached both when the folder could not be created and when the lock was unavailable; in
    // either case `cause` holds the reason.
    logger.warning(QStringLiteral("the data folder cannot be locked; this start ends: ") + cause);
    if (unavailable)
        *unavailable = cause;
    return nullptr;
}

QString DataFolderLock::alreadyRunningTitle()
{
    return QStringLiteral("Tallyra ya está abierto");
}

QString DataFolderLock::alreadyRunningMessage()
{
    return QStringLiteral("Tallyra ya está abierto en esta computadora con los mismos datos. Usá la ventana que ya "
                          "está abierta (buscala en la barra de tareas); esta no se abre para no trabajar dos veces "
                          "sobre la misma base de datos.");
}

QString DataFolderLock::cannotLockTitle()
{
    return QStringLiteral("Tallyra no se puede abrir");
}

QString DataFolderLock::cannotLockMessage(const QString& productDir)
{
    // The path replaces %1 and is shown with the separators of the user's system.
    return QStringLiteral("Tallyra no pudo reservar su carpeta de datos (%1). Sin esa reserva otra ventana podría "
                          "abrir la misma base de datos, así que esta no se abre. Revisá que la carpeta exista y que "
                          "tengas permiso para escribir en ella.")
        .arg(QDir::toNativeSeparators(productDir));
}

namespace {

void showRefusal(const QString& title, const QString& message, QWidget* parent)
{
    // It comes before the preferences are read: the default look, light or dark as the system is,
    // instead of the platform's grey.
    buildBrivantTheme(systemBrightness(), ThemePalette::warm, InterfaceSize::medium).apply(*qApp);
    const Theme& theme = Theme::current();
    QMessageBox box(QMessageBox::NoIcon, title, message, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("alreadyRunningDialog"));
    // The box must exist by now, because the glyph is drawn for its pixel ratio to stay sharp on
    // scaled screens.
    box.setIconPixmap(glyphPixmap(Glyph::warning, 48, theme.tokens().warning, box.devicePixelRatioF()));
    // The button exists because Ok was passed to the constructor; only its text is replaced, so it
    // still closes the box as Ok.
    QAbstractButton* accept = box.button(QMessageBox::Ok);
    accept->setText(QStringLiteral("Aceptar"));
    setButtonVariant(accept, ButtonVariant::filled);
    // Blocks in an event loop of its own until the user closes the box, which is then destroyed on
    // return.
    box.exec();
}

} // namespace

void DataFolderLock::showAlreadyRunning(QWidget* parent)
{
    showRefusal(alreadyRunningTitle(), alreadyRunningMessage(), parent);
}

void DataFolderLock::showCannotLock(const QString& productDir, QWidget* parent)
{
    showRefusal(cannotLockTitle(), cannotLockMessage(productDir), parent);
}

} // namespace tallyra
