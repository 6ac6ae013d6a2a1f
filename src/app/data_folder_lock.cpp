#include "app/data_folder_lock.h"

#include <QDir>
#include <QLockFile>
#include <QMessageBox>

namespace tallyra {

QString DataFolderLock::lockPath(const QString& productDir)
{
    return QDir(productDir).filePath(QStringLiteral("runtime/tallyra.lock"));
}

std::unique_ptr<QLockFile> DataFolderLock::claim(const QString& productDir)
{
    QDir().mkpath(QDir(productDir).filePath(QStringLiteral("runtime")));
    auto lock = std::make_unique<QLockFile>(lockPath(productDir));
    // Only a lock whose process is gone is stale, however old it is: a program left open for
    // days still holds its folder.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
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
    QMessageBox box(QMessageBox::Warning, alreadyRunningTitle(), alreadyRunningMessage(), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("alreadyRunningDialog"));
    box.button(QMessageBox::Ok)->setText(QStringLiteral("Aceptar"));
    box.exec();
}

} // namespace tallyra
