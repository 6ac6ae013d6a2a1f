#include "platform/private_files.h"

#include "platform/system_error_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallyra {

namespace {
QString lastError()
{
    return systemErrorText(errno);
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}
} // namespace

bool makePrivateFolder(const QString& path, QString* error, int* systemError)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    QString current = absolute;
    while (!QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& folder : missing) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
            const int code = errno;
            if (systemError)
                *systemError = code;
            setError(error,
                     QStringLiteral("No se pudo crear la carpeta \"%1\": %2").arg(folder, systemErrorText(code)));
            return false;
        }
    }
    if (!QFileInfo(absolute).isDir()) {
        if (systemError)
            *systemError = ENOTDIR;
        setError(error, QStringLiteral("\"%1\" no es una carpeta.").arg(absolute));
        return false;
    }
    return true;
}

bool createPrivateFile(const QString& path, QString* error)
{
    // A link in its place is never followed: its target is not the program's to touch.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        setError(error, QStringLiteral("No se pudo crear \"%1\": %2").arg(path, lastError()));
        return false;
    }
    struct stat info {};
    const bool own = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
    ::close(fd);
    if (!own) {
        setError(error, QStringLiteral("\"%1\" no es un archivo de este usuario").arg(path));
        return false;
    }
    return true;
}

bool isOwnFolder(const QString& path, QString* error)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        setError(error, QStringLiteral("\"%1\" cannot be read: %2").arg(path, lastError()));
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        setError(error, QStringLiteral("\"%1\" is not a folder of this user").arg(path));
        return false;
    }
    return true;
}

int openOwnFileForWriting(const QString& path, bool truncate, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    const int mode = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (truncate ? 0 : O_APPEND);
    int fd = ::open(name.constData(), mode | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST)
        fd = ::open(name.constData(), mode);
    if (fd < 0) {
        setError(error, QStringLiteral("\"%1\" cannot be opened for writing: %2").arg(path, lastError()));
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        setError(error, QStringLiteral("\"%1\" is not a regular file of this user").arg(path));
        return -1;
    }
    // Emptied only once it is known to be ours.
    if (truncate && ::ftruncate(fd, 0) != 0) {
        setError(error, QStringLiteral("\"%1\" cannot be emptied: %2").arg(path, lastError()));
        ::close(fd);
        return -1;
    }
    return fd;
}

void restrictToOwner(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0 || info.st_uid != ::geteuid())
        return;
    const mode_t wanted = S_ISDIR(info.st_mode) ? 0700 : 0600;
    if ((info.st_mode & 0777) != wanted)
        ::chmod(name.constData(), wanted);
}

bool syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace tallyra
