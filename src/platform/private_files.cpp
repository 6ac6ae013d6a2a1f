/*
 * Creates, checks, reads and replaces files and folders kept for the current user, mostly through
 * POSIX calls so that links, owners and modes can be controlled. makeOwnFolder, createPrivateFile
 * and openOwnFileForWriting judge the owner with fstat on the open descriptor, so the answer
 * concerns the very object that was opened. readOwnFile turns the outcome of readBoundedFile into
 * bytes, a moved entry or a failure. writeOwnFile clears the way with setAsideUnlessOwnFile, fills
 * a partial file through openOwnFileForWriting and renames it into place. Calls share no state,
 * and causes of failure travel through optional out-parameters.
 */
#include "platform/private_files.h"

#include "platform/bounded_file.h"
#include "platform/system_error_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallyra {

namespace {
// Reads errno at the moment of the call, so it must run before any cleanup that could overwrite
// it. Where a close comes first, the callers save errno and use systemErrorText.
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
    // Climbs to the nearest existing ancestor, prepending each missing level so that parents are
    // created before children. With only /a present, /a/b/c gives the list /a/b, /a/b/c.
    while (!QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).absolutePath();
        // The root is its own parent; without this stop a root reported as missing would loop for
        // ever.
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& folder : missing) {
        // EEXIST is accepted because another process may create the folder between the check above
        // and this call.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
            const int code = errno;
            if (systemError)
                *systemError = code;
            setError(error,
                     QStringLiteral("No se pudo crear la carpeta \"%1\": %2").arg(folder, systemErrorText(code)));
            return false;
        }
    }
    // Catches a file at the path, and also a dangling link: exists() reports that as missing and
    // mkdir then answers EEXIST, which the loop lets through.
    if (!QFileInfo(absolute).isDir()) {
        if (systemError)
            *systemError = ENOTDIR;
        setError(error, QStringLiteral("\"%1\" no es una carpeta.").arg(absolute));
        return false;
    }
    return true;
}

bool makeOwnFolder(const QString& dataFolder, const QString& relative, QString* error, QStringList* replaced)
{
    if (!makePrivateFolder(dataFolder, error))
        return false;
    // Walked one name at a time from the data folder's own descriptor: no name below it is looked
    // up through a link.
    int folder = ::open(QFile::encodeName(dataFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        setError(error, QStringLiteral("No se pudo abrir la carpeta \"%1\": %2").arg(dataFolder, lastError()));
        return false;
    }
    QString walked = QDir::cleanPath(dataFolder);
    // Empty parts are skipped, so "backups//auto/" walks "backups" and then "auto".
    for (const QString& name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        walked += QLatin1Char('/') + name;
        const QByteArray entry = QFile::encodeName(name);
        struct stat found {};
        // A failed fstatat is not reported here: a missing name is the normal case, and for other
        // causes mkdirat or openat below gives the error.
        if (::fstatat(folder, entry.constData(), &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(found.st_mode)) {
            // The target has to be read before the link is removed. readlinkat adds no terminator,
            // so its length trims the buffer; a failed read leaves the target empty in the note.
            QByteArray target(4096, '\0');
            const ssize_t length = ::readlinkat(folder, entry.constData(), target.data(), std::size_t(target.size()));
            target.truncate(length > 0 ? length : 0);
            if (::unlinkat(folder, entry.constData(), 0) != 0 && errno != ENOENT) {
                setError(error, QStringLiteral("\"%1\" es un enlace y no se pudo quitar: %2").arg(walked, lastError()));
                ::close(folder);
                return false;
            }
            if (replaced)
                replaced->append(walked + QStringLiteral(" -> ") + QFile::decodeName(target));
        }
        // EEXIST is the usual answer for a folder made earlier. Whether the entry really is a
        // folder is settled by the openat below.
        if (::mkdirat(folder, entry.constData(), 0700) != 0 && errno != EEXIST) {
            setError(error, QStringLiteral("No se pudo crear la carpeta \"%1\": %2").arg(walked, lastError()));
            ::close(folder);
            return false;
        }
        // O_NOFOLLOW still refuses a link that appears after the removal above, and O_DIRECTORY
        // refuses any other kind of entry.
        const int next = ::openat(folder, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved now because closing the parent may change errno.
        const int openError = errno;
        ::close(folder);
        if (next < 0) {
            setError(
                error,
                openError == ENOTDIR || openError == ELOOP
                    ? QStringLiteral("\"%1\" no es una carpeta.").arg(walked)
                    : QStringLiteral("No se pudo abrir la carpeta \"%1\": %2").arg(walked, systemErrorText(openError)));
            return false;
        }
        // The child becomes the parent of the next step. Its own parent is already closed, so
        // later exits have just this one descriptor to close.
        folder = next;
        struct stat own {};
        if (::fstat(folder, &own) != 0 || own.st_uid != ::geteuid()) {
            setError(error, QStringLiteral("\"%1\" no es una carpeta de este usuario.").arg(walked));
            ::close(folder);
            return false;
        }
        // A folder of an older version may be open to others; what its owner may do stays.
        if ((own.st_mode & 077) != 0)
            ::fchmod(folder, own.st_mode & 0700);
    }
    ::close(folder);
    return true;
}

bool createPrivateFile(const QString& path, QString* error)
{
    // A link in its place is never followed: its target is not the program's to touch.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        setError(error, QStringLiteral("No se pudo crear \"%1\": %2").arg(path, lastError()));
        return false;
    }
    struct stat info {};
    // Gathered before the close, since fstat needs the descriptor. A failing fstat counts as not
    // being the user's file.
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
    // lstat describes a link itself, so a link to a folder fails the S_ISDIR test below. A missing
    // path is an error too.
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
    // Never waiting: a FIFO at the name answers at once instead of holding the program.
    const int mode = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (truncate ? 0 : O_APPEND);
    // O_EXCL makes sure a file created here is new. On EEXIST the second open has no O_CREAT, so a
    // file that vanishes in between ends in an error and is not created by that open.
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
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Emptied only once it is known to be ours.
    if (truncate && ::ftruncate(fd, 0) != 0) {
        setError(error, QStringLiteral("\"%1\" cannot be emptied: %2").arg(path, lastError()));
        ::close(fd);
        return -1;
    }
    // The caller now owns the descriptor and must close it.
    return fd;
}

namespace {

// Moves the entry at `path`, whatever it is, to "<path>.rejected"; the note, or empty with the
// cause in `error`.
QString moveAside(const QString& path, const QString& what, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    QString aside = path + QStringLiteral(".rejected");
    QByteArray asideName = QFile::encodeName(aside);
    struct stat earlier {};
    // An earlier one goes, unless it is a folder: nothing inside it is the program's to delete.
    if (::lstat(asideName.constData(), &earlier) == 0) {
        // A folder keeps the name and the new entry gets the process id as a suffix: for process
        // 4120, "x.rejected-4120".
        if (S_ISDIR(earlier.st_mode)) {
            aside += QLatin1Char('-') + QString::number(::getpid());
            asideName = QFile::encodeName(aside);
        } else if (::unlink(asideName.constData()) != 0 && errno != ENOENT) {
            // Removed first: a folder is not renamed over a file. A link goes, never its target.
            setError(error, QStringLiteral("\"%1\" cannot be removed: %2").arg(aside, lastError()));
            return {};
        }
    }
    // rename acts on the entry itself, so a link moves without its target being touched.
    if (::rename(name.constData(), asideName.constData()) != 0) {
        setError(error, QStringLiteral("\"%1\" is %2 and cannot be moved aside: %3").arg(path, what, lastError()));
        return {};
    }
    // A non-empty note is the sign of success that the callers test for.
    return QStringLiteral("\"%1\" was %2, not a file of the program's; moved to %3").arg(path, what, aside);
}

} // namespace

QString setAsideUnlessOwnFile(const QString& path, QString* error)
{
    struct stat found {};
    // Any lstat failure ends here with `error` untouched, so an empty result alone does not tell
    // "nothing to move" from "could not move".
    if (::lstat(QFile::encodeName(path).constData(), &found) != 0)
        return {};
    if (S_ISREG(found.st_mode) && found.st_uid == ::geteuid())
        return {};
    return moveAside(path, fileKindLogText(fileKindOf(found.st_mode)), error);
}

OwnFileRead readOwnFile(const QString& path, qint64 cap)
{
    OwnFileRead result;
    // An empty note from moveAside means that the move failed; its error text then takes the
    // note's place, so the log has something to show in both cases.
    const auto setAside = [&](const QString& what) {
        QString error;
        result.note = moveAside(path, what, &error);
        result.outcome = result.note.isEmpty() ? OwnFileRead::Outcome::failed : OwnFileRead::Outcome::setAside;
        if (result.note.isEmpty())
            result.note = error;
        return result;
    };
    BoundedReadRules rules;
    rules.links = BoundedReadRules::Links::refuse;
    rules.ownFilesOnly = true;
    rules.cap = cap;
    // One above the cap, so that reaching the limit means the cap was passed: a cap of 1000 gives
    // 1001. `cap` must be below the qint64 maximum or the sum overflows.
    rules.limit = cap + 1;
    BoundedRead read = readBoundedFile(path, rules);
    switch (read.outcome) {
    case BoundedRead::Outcome::read:
        result.outcome = OwnFileRead::Outcome::read;
        result.bytes = std::move(read.bytes);
        return result;
    case BoundedRead::Outcome::notAFile:
        return setAside(fileKindLogText(read.kind));
    case BoundedRead::Outcome::tooLarge:
        return setAside(read.grew ? QStringLiteral("a file grown past the %1 bytes it may have").arg(cap)
                                  : QStringLiteral("a file of %1 bytes, over the %2 it may have").arg(read.size).arg(cap));
    case BoundedRead::Outcome::unopened:
        // A missing file is no failure: the result keeps its default outcome, `missing`, and an
        // empty note.
        if (read.error == ENOENT)
            return result;
        // Nothing is known of what stands there: it is left where it is.
        result.outcome = OwnFileRead::Outcome::failed;
        result.note = QStringLiteral("\"%1\" cannot be opened: %2").arg(path, systemErrorText(read.error));
        return result;
    // Leaves the switch for the failure return below; the file stays where it is.
    case BoundedRead::Outcome::unreadable:
        break;
    }
    result.outcome = OwnFileRead::Outcome::failed;
    result.note = QStringLiteral("\"%1\" cannot be read: %2").arg(path, systemErrorText(read.error));
    return result;
}

bool writeOwnFile(const QString& path, const QByteArray& bytes, QString* error, QString* setAsideNote)
{
    struct stat found {};
    // Only a folder has to be moved first: the final rename replaces a file or a link at `path`,
    // but cannot put a file over a folder.
    if (::lstat(QFile::encodeName(path).constData(), &found) == 0 && S_ISDIR(found.st_mode)) {
        const QString note = setAsideUnlessOwnFile(path, error);
        if (note.isEmpty())
            return false;
        if (setAsideNote)
            *setAsideNote = note;
    }
    const QString partial = path + QStringLiteral(".part");
    // Whatever stands at the partial's name is the program's own leftover or no file at all.
    if (::unlink(QFile::encodeName(partial).constData()) != 0 && errno != ENOENT && errno != EISDIR) {
        setError(error, QStringLiteral("\"%1\" cannot be removed: %2").arg(partial, lastError()));
        return false;
    }
    // The name is normally free by now. On Linux unlink answers EISDIR for a folder, which
    // therefore still stands here and is moved aside.
    if (::lstat(QFile::encodeName(partial).constData(), &found) == 0 && setAsideUnlessOwnFile(partial, error).isEmpty())
        return false;
    const int fd = openOwnFileForWriting(partial, true, error);
    if (fd < 0)
        return false;
    qint64 written = 0;
    // write may accept less than it was offered: if 4096 of 10000 bytes go through, the next round
    // offers 5904 from offset 4096. Empty `bytes` skip the loop and produce an empty file.
    while (written < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (put < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure as well, since a write that makes no progress would keep the
        // loop turning.
        if (put <= 0) {
            // The message is built before close and unlink, which may change errno.
            setError(error, QStringLiteral("\"%1\" cannot be written: %2").arg(partial, lastError()));
            ::close(fd);
            ::unlink(QFile::encodeName(partial).constData());
            return false;
        }
        written += put;
    }
    // The content must reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file. The folder entry is not flushed here; syncFolder does that.
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    // A failed sync skips the rename, so whatever `path` held before stays in place and only the
    // partial is removed.
    if (!synced || ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0) {
        setError(error, QStringLiteral("\"%1\" cannot be written: %2")
                            .arg(path, synced ? lastError() : systemErrorText(syncError)));
        ::unlink(QFile::encodeName(partial).constData());
        return false;
    }
    return true;
}

void restrictToOwner(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || info.st_uid != ::geteuid() || S_ISLNK(info.st_mode))
        return;
    // The mode is set outright, so bits can be added as well as removed: a file goes from 0644 or
    // 0400 to 0600. makeOwnFolder, in contrast, only takes bits away.
    const mode_t wanted = S_ISDIR(info.st_mode) ? 0700 : 0600;
    // Not through a link that took the entry's place meanwhile either.
    if ((info.st_mode & 0777) != wanted)
        ::fchmodat(AT_FDCWD, name.constData(), wanted, AT_SYMLINK_NOFOLLOW);
}

bool syncFile(const QString& path)
{
    // A read-only descriptor is enough: fsync flushes the file's data whichever descriptor wrote
    // it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool syncFolder(const QString& folder)
{
    // To make a rename durable, pass the folder that holds the renamed entry. O_DIRECTORY makes
    // the open fail on anything else.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace tallyra
