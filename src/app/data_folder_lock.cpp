#include "app/data_folder_lock.h"

#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/system_brightness.h"
#include "design_system/theme/theme.h"
#include "platform/held_file_lock.h"
#include "shared/logging/logger.h"
#include "shared/logging/own_folder.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

namespace tallyra {

QString DataFolderLock::lockPath(const QString& productDir)
{
    return QDir(productDir).filePath(QStringLiteral("runtime/tallyra.lock"));
}

DataFolderLock::DataFolderLock(std::unique_ptr<HeldFileLock> lock) : m_lock(std::move(lock)) {}

DataFolderLock::~DataFolderLock() = default;

std::unique_ptr<DataFolderLock> DataFolderLock::claim(const QString& productDir)
{
    // The program's own folder: a link at its name is replaced, so the lock is never taken elsewhere.
    QString folderError;
    makeOwnFolderNoted(Logger::get(QStringLiteral("tallyra.app.startup")), productDir, QStringLiteral("runtime"),
                       &folderError);
    HeldFileLock::Attempt attempt = HeldFileLock::acquire(lockPath(productDir));
    switch (attempt.outcome) {
    case HeldFileLock::Outcome::held:
        return std::unique_ptr<DataFolderLock>(new DataFolderLock(std::move(attempt.lock)));
    case HeldFileLock::Outcome::heldElsewhere:
        return nullptr;
    case HeldFileLock::Outcome::unavailable:
        break;
    }
    // The database's own open says what is wrong with the folder; a lock it cannot hold is no
    // reason to keep the studio out.
    Logger::get(QStringLiteral("tallyra.app.startup"))
        .warning(QStringLiteral("the data folder cannot be locked; a second program would not be stopped: ")
                 + (folderError.isEmpty() ? attempt.error : folderError));
    return std::unique_ptr<DataFolderLock>(new DataFolderLock(nullptr));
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

void DataFolderLock::showAlreadyRunning(QWidget* parent)
{
    // It comes before the preferences are read: the default look, light or dark as the system is,
    // instead of the platform's grey.
    buildBrivantTheme(systemBrightness(), ThemePalette::warm, InterfaceSize::medium).apply(*qApp);
    const Theme& theme = Theme::current();
    QMessageBox box(QMessageBox::NoIcon, alreadyRunningTitle(), alreadyRunningMessage(), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("alreadyRunningDialog"));
    box.setIconPixmap(glyphPixmap(Glyph::warning, 48, theme.tokens().warning, box.devicePixelRatioF()));
    QAbstractButton* accept = box.button(QMessageBox::Ok);
    accept->setText(QStringLiteral("Aceptar"));
    setButtonVariant(accept, ButtonVariant::filled);
    box.exec();
}

} // namespace tallyra
