#include "shared/logging/rotating_file_log_sink.h"

#include "shared/domain/iso_time.h"
#include "platform/private_files.h"
#include "shared/logging/console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tallyra {

namespace {

const QString kLogSuffix = QStringLiteral(".log");

std::shared_ptr<const Clock> clockOrSystem(std::shared_ptr<const Clock> clock)
{
    return clock ? std::move(clock) : std::make_shared<SystemClock>();
}

// Whether `path` itself is a regular file (a link to one is not).
bool isExistingFile(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// rename(2) itself: replaces an existing file at the target and never falls back to copying.
void renameFile(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        const int code = errno;
        throw LogFileError(QStringLiteral("Cannot rename file \"%1\" to \"%2\": %3")
                               .arg(from, to, QString::fromLocal8Bit(std::strerror(code))));
    }
}

std::unique_ptr<QFile> openForAppend(const QString& path, QString* setAsideNote)
{
    // The log quotes the studio's work: private from its first byte, opened without following a
    // link and written through the descriptor that opened it. Anything else at its name (a folder,
    // a link, a FIFO, another's file) is not the program's log: it is set aside as the program's
    // other files are, a link's target left untouched, and the note goes into the new log.
    QString error;
    *setAsideNote = setAsideUnlessOwnFile(path, &error);
    if (setAsideNote->isEmpty() && !error.isEmpty())
        throw LogFileError(QStringLiteral("Cannot open file \"%1\": %2").arg(path, error));
    const int fd = openOwnFileForWriting(path, false, &error);
    if (fd < 0)
        throw LogFileError(QStringLiteral("Cannot open file \"%1\": %2").arg(path, error));
    // A file of an older version may have been readable by others.
    ::fchmod(fd, 0600);
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: every line is one append that reaches the file at once.
    if (!file->open(fd, QIODevice::Append | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw LogFileError(QStringLiteral("Cannot open file \"%1\": %2").arg(path, file->errorString()));
    }
    return file;
}

} // namespace

QString logPathBase(const QString& path)
{
    return path.endsWith(kLogSuffix) ? path.chopped(kLogSuffix.size()) : path;
}

std::unique_ptr<RotatingFileLogSink> RotatingFileLogSink::open(const QString& path, std::shared_ptr<const Clock> clock,
                                                               Limits limits)
{
    const QFileInfo info(path);
    if (!makePrivateFolder(info.absolutePath()))
        throw LogFileError(QStringLiteral("Cannot create folder \"%1\"").arg(info.absolutePath()));
    QString setAsideNote;
    auto file = openForAppend(path, &setAsideNote);
    const qint64 initialBytes = std::max<qint64>(file->size(), 0);
    std::unique_ptr<RotatingFileLogSink> sink(
        new RotatingFileLogSink(path, std::move(file), clockOrSystem(std::move(clock)), limits, initialBytes));
    sink->noteSetAside(setAsideNote);
    return sink;
}

void RotatingFileLogSink::noteSetAside(const QString& note)
{
    if (note.isEmpty() || m_disabled)
        return;
    // Written here, not through the logger: this may run while the logger writes a record.
    LogRecord record;
    record.level = LogLevel::warning;
    record.loggerName = QStringLiteral("tallyra.shared.logging.rotating_file_log_sink");
    record.message = QStringLiteral("The log file was no file of the program's: ") + note;
    record.time = m_clock->nowUtc();
    for (const QString& line : formatLines(record))
        writeLine(line);
}

RotatingFileLogSink::RotatingFileLogSink(QString path, std::unique_ptr<QFile> file, std::shared_ptr<const Clock> clock,
                                         Limits limits, qint64 initialBytes)
    : m_path(std::move(path))
    , m_file(std::move(file))
    , m_clock(std::move(clock))
    , m_limits(limits)
    , m_bytes(initialBytes)
    // The epoch, so that the first write always checks.
    , m_lastCheck(QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()))
{
    m_limits.olderFiles = std::max(m_limits.olderFiles, 1);
}

RotatingFileLogSink::~RotatingFileLogSink() = default;

QString RotatingFileLogSink::indentStackTrace(const QString& stackTrace)
{
    QStringList pieces = stackTrace.split(QLatin1Char('\n'));
    if (pieces.size() > 1 && pieces.last().isEmpty())
        pieces.removeLast();
    for (QString& piece : pieces)
        piece.prepend(QStringLiteral("  "));
    return pieces.join(QLatin1Char('\n'));
}

QStringList RotatingFileLogSink::formatLines(const LogRecord& record)
{
    QStringList lines;
    lines.append(QLatin1Char('[') + isoUtcText(record.time) + QStringLiteral("] [") + logLevelName(record.level) +
                 QStringLiteral("] [") + record.loggerName + QStringLiteral("] ") + record.message);
    if (record.hasError())
        lines.append(QStringLiteral("  error: ") + record.errorText());
    if (record.hasStackTrace())
        lines.append(indentStackTrace(record.stackTrace));
    return lines;
}

void RotatingFileLogSink::write(const LogRecord& record)
{
    try {
        if (m_disabled)
            return;
        if (!m_firstWrite)
            m_firstWrite = m_clock->nowUtc();
        checkRotation();
        if (m_disabled)
            return;
        for (const QString& line : formatLines(record))
            writeLine(line);
    } catch (...) {
        printToStandardError(QStringLiteral("[RotatingFileLogSink] write error (swallowed): ") +
                             exceptionText(std::current_exception()));
    }
}

void RotatingFileLogSink::writeLine(const QString& line)
{
    QString text = line;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text += QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();
    const qint64 written = m_file->write(bytes);
    if (written != bytes.size()) {
        const QString reason = m_file->errorString();
        m_file->unsetError();
        printToStandardError(QStringLiteral("[RotatingFileLogSink] write error (swallowed): ") + reason);
        return;
    }
    m_bytes += written;
}

void RotatingFileLogSink::checkRotation()
{
    const QDateTime now = m_clock->nowUtc();
    if (m_lastCheck.msecsTo(now) < m_limits.checkIntervalSeconds * 1000)
        return;
    m_lastCheck = now;
    const bool tooBig = m_bytes >= m_limits.maxBytes;
    const bool tooOld = m_firstWrite && m_firstWrite->msecsTo(now) >= m_limits.maxAgeSeconds * 1000;
    if (tooBig || tooOld)
        rotate();
}

QString RotatingFileLogSink::olderFilePath(int number) const
{
    return logPathBase(m_path) + QLatin1Char('.') + QString::number(number) + kLogSuffix;
}

void RotatingFileLogSink::shiftFiles()
{
    const QString oldest = olderFilePath(m_limits.olderFiles);
    if (isExistingFile(oldest) && !QFile::remove(oldest))
        throw LogFileError(QStringLiteral("Cannot delete file \"%1\"").arg(oldest));
    for (int n = m_limits.olderFiles - 1; n >= 1; --n) {
        if (isExistingFile(olderFilePath(n)))
            renameFile(olderFilePath(n), olderFilePath(n + 1));
    }
    if (isExistingFile(m_path))
        renameFile(m_path, olderFilePath(1));
}

void RotatingFileLogSink::rotate()
{
    m_file->unsetError();
    if (!m_file->flush())
        printToStandardError(QStringLiteral("[RotatingFileLogSink] flush/close before rotate: ") + m_file->errorString());
    m_file->close();
    m_file->unsetError();

    try {
        shiftFiles();
    } catch (...) {
        printToStandardError(QStringLiteral("[RotatingFileLogSink] rotation failed (skip this cycle): ") +
                             exceptionText(std::current_exception()));
        // Same file, same count and first-write time: the next check tries again.
        noteSetAside(reopen());
        return;
    }
    const QString setAsideNote = reopen();
    m_bytes = 0;
    m_firstWrite.reset();
    m_lastCheck = m_clock->nowUtc();
    noteSetAside(setAsideNote);
}

QString RotatingFileLogSink::reopen()
{
    QString setAsideNote;
    try {
        m_file = openForAppend(m_path, &setAsideNote);
    } catch (...) {
        printToStandardError(QStringLiteral("[RotatingFileLogSink] reopen failed: ") +
                             exceptionText(std::current_exception()));
        m_disabled = true;
    }
    return setAsideNote;
}

} // namespace tallyra
