/*
 * Reads a file the user picked, within a size cap, and raises a PickedFileError when it cannot be
 * used. Both public readers go through readChecked, which passes the cap and the limit to
 * readBoundedFile and maps its outcome. Each error carries two texts: a sentence for the user,
 * which userText joins to the file's name, and a detail that goes with the full path into the
 * Error message.
 */
#include "platform/picked_file.h"

#include "platform/bounded_file.h"
#include "platform/system_error_text.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>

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

// Units are decimal. Below 1 MB the size is rounded up to whole KB: 1 byte gives "1 KB", 999001
// bytes "1000 KB". Larger sizes are rounded to one decimal: 2500000 bytes give "2,5 MB".
QString pickedFileSizeText(qint64 bytes)
{
    const auto decimal = [](double value, const char* unit) -> QString {
        QString number = QString::number(value, 'f', 1);
        // "5.0" becomes "5". QString::number writes a point in any locale, so this test and the
        // comma below hold.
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

[[noreturn]] void refuseUnopened(const QString& path, int error)
{
    // ENOTDIR means that a folder named in the path is not a folder, so the file cannot be there
    // either.
    if (error == ENOENT || error == ENOTDIR)
        throw PickedFileError(path, Problem::missing, QStringLiteral("No se encontró el archivo."),
                              systemErrorText(error));
    if (error == EACCES || error == EPERM)
        throw PickedFileError(path, Problem::denied, QStringLiteral("No tenés permiso para leer el archivo."),
                              systemErrorText(error));
    throw PickedFileError(path, Problem::unopened, QStringLiteral("No se pudo abrir el archivo."),
                          QStringLiteral("cannot open: ") + systemErrorText(error));
}

// At most `limit` bytes of the file the user picked at `path`, refused whole when it holds more
// than `cap`. The user who picks a link means what it points at: that is what is checked and read.
QByteArray readChecked(const QString& path, qint64 cap, qint64 limit)
{
    BoundedReadRules rules;
    rules.links = BoundedReadRules::Links::follow;
    rules.cap = cap;
    rules.limit = limit;
    BoundedRead read = readBoundedFile(path, rules);
    switch (read.outcome) {
    case BoundedRead::Outcome::read:
        break;
    case BoundedRead::Outcome::notAFile:
        throw PickedFileError(path, Problem::notAFile,
                              QStringLiteral("Es %1, no un archivo.").arg(fileKindText(read.kind)),
                              QStringLiteral("not a regular file: ") + fileKindLogText(read.kind));
    case BoundedRead::Outcome::tooLarge:
        throw PickedFileError(path, Problem::tooLarge,
                              QStringLiteral("El archivo pesa %1 y se aceptan archivos de hasta %2.")
                                  .arg(pickedFileSizeText(read.size), pickedFileSizeText(cap)),
                              QStringLiteral("%1 bytes, over the %2 allowed").arg(read.size).arg(cap), read.size);
    case BoundedRead::Outcome::unopened:
        // Never returns, so this case does not fall into the next one.
        refuseUnopened(path, read.error);
    case BoundedRead::Outcome::unreadable:
        throw PickedFileError(path, Problem::unreadable, QStringLiteral("No se pudo leer el archivo."),
                              QStringLiteral("cannot read: ") + systemErrorText(read.error));
    }
    return std::move(read.bytes);
}

} // namespace

QByteArray readPickedFile(const QString& path, qint64 cap)
{
    // The extra byte makes growth visible: with a limit equal to the cap, a file that grew while
    // being read would look like one that fits. `cap` must be below the largest qint64, or the sum
    // overflows.
    return readChecked(path, cap, cap + 1);
}

QByteArray readPickedFileHead(const QString& path, qint64 cap, qint64 headBytes)
{
    // The cap still applies to the whole file, not to the head: with a cap of 1000, a head of 5000
    // reads at most 1000 bytes.
    return readChecked(path, cap, std::min(headBytes, cap));
}

} // namespace tallyra
