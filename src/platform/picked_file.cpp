#include "platform/picked_file.h"

#include "platform/system_error_text.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallyra {

PickedFileError::PickedFileError(const QString& path, Problem problem, QString sentence, QString detail, qint64 size)
    : Error(QStringLiteral("\"%1\": %2").arg(path, detail))
    , m_problem(problem)
    , m_fileName(QFileInfo(path).fileName())
    , m_sentence(std::move(sentence))
    , m_size(size)
{
}

QString PickedFileError::userText(const QString& hint) const
{
    QString text = QStringLiteral("«") + m_fileName + QStringLiteral("»: ") + m_sentence;
    if (!hint.isEmpty())
        text += QLatin1Char(' ') + hint;
    return text;
}

QString pickedFileSizeText(qint64 bytes)
{
    const auto decimal = [](double value, const char* unit) -> QString {
        QString number = QString::number(value, 'f', 1);
        if (number.endsWith(QLatin1String(".0")))
            number.chop(2);
        return number.replace(QLatin1Char('.'), QLatin1Char(',')) + QLatin1Char(' ') + QLatin1String(unit);
    };
    if (bytes < 1000 * 1000)
        return QString::number((bytes + 999) / 1000) + QStringLiteral(" KB");
    if (bytes < qint64(1000) * 1000 * 1000)
        return decimal(double(bytes) / 1e6, "MB");
    return decimal(double(bytes) / 1e9, "GB");
}

namespace {

using Problem = PickedFileError::Problem;

[[noreturn]] void refuseNotAFile(const QString& path, mode_t mode)
{
    QString what = QStringLiteral("algo que no es un archivo común");
    if (S_ISDIR(mode))
        what = QStringLiteral("una carpeta");
    else if (S_ISFIFO(mode))
        what = QStringLiteral("una tubería (FIFO)");
    else if (S_ISCHR(mode) || S_ISBLK(mode))
        what = QStringLiteral("un dispositivo");
    else if (S_ISSOCK(mode))
        what = QStringLiteral("un socket");
    else if (S_ISLNK(mode))
        what = QStringLiteral("un enlace simbólico");
    throw PickedFileError(path, Problem::notAFile, QStringLiteral("Es %1, no un archivo.").arg(what),
                          QStringLiteral("not a regular file (mode %1)").arg(mode, 0, 8));
}

[[noreturn]] void refuseUnopened(const QString& path, int error)
{
    if (error == ENOENT || error == ENOTDIR)
        throw PickedFileError(path, Problem::missing, QStringLiteral("No se encontró el archivo."),
                              systemErrorText(error));
    if (error == EACCES || error == EPERM)
        throw PickedFileError(path, Problem::denied, QStringLiteral("No tenés permiso para leer el archivo."),
                              systemErrorText(error));
    throw PickedFileError(path, Problem::unopened, QStringLiteral("No se pudo abrir el archivo."),
                          QStringLiteral("cannot open: ") + systemErrorText(error));
}

[[noreturn]] void refuseOversized(const QString& path, qint64 size, qint64 cap)
{
    throw PickedFileError(path, Problem::tooLarge,
                          QStringLiteral("El archivo pesa %1 y se aceptan archivos de hasta %2.")
                              .arg(pickedFileSizeText(size), pickedFileSizeText(cap)),
                          QStringLiteral("%1 bytes, over the %2 allowed").arg(size).arg(cap), size);
}

// Closes the descriptor however the read ends.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// At most `limit` bytes of the regular file at `path`, refused whole when it holds more than
// `cap`.
QByteArray readChecked(const QString& path, qint64 cap, qint64 limit)
{
    // Checked before it is opened (opening a device may act on it) and again on what was opened,
    // without waiting on a FIFO put there meanwhile nor following a link put there.
    const QByteArray name = QFile::encodeName(path);
    struct stat chosen {};
    if (::lstat(name.constData(), &chosen) != 0)
        refuseUnopened(path, errno);
    if (!S_ISREG(chosen.st_mode))
        refuseNotAFile(path, chosen.st_mode);
    if (chosen.st_size > cap)
        refuseOversized(path, chosen.st_size, cap);
    Descriptor file;
    file.fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            refuseNotAFile(path, S_IFLNK);
        refuseUnopened(path, error);
    }
    struct stat opened {};
    if (::fstat(file.fd, &opened) != 0)
        refuseUnopened(path, errno);
    if (!S_ISREG(opened.st_mode))
        refuseNotAFile(path, opened.st_mode);
    if (opened.st_size > cap)
        refuseOversized(path, opened.st_size, cap);
    // Regular files never block: the flag only served the open.
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);

    const qint64 wanted = std::min(limit, cap + 1);
    QByteArray bytes(qsizetype(std::min<qint64>(wanted, std::max<qint64>(opened.st_size, 0) + 1)), Qt::Uninitialized);
    qint64 filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled >= wanted)
                break;
            bytes.resize(qsizetype(std::min<qint64>(wanted, filled * 2 + 4096)));
        }
        const ssize_t got = ::read(file.fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw PickedFileError(path, Problem::unreadable, QStringLiteral("No se pudo leer el archivo."),
                                  QStringLiteral("cannot read: ") + systemErrorText(errno));
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(qsizetype(filled));
    // Grown past the cap while it was read.
    if (limit > cap && filled > cap)
        refuseOversized(path, filled, cap);
    return bytes;
}

} // namespace

QByteArray readPickedFile(const QString& path, qint64 cap)
{
    return readChecked(path, cap, cap + 1);
}

QByteArray readPickedFileHead(const QString& path, qint64 cap, qint64 headBytes)
{
    return readChecked(path, cap, std::min(headBytes, cap));
}

} // namespace tallyra
