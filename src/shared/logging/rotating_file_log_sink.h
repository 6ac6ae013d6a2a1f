#pragma once

#include "platform/clock.h"
#include "core/error.h"
#include "shared/logging/log_sink.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

class QFile;

namespace tallyra {

// The log folder cannot be created or the log file cannot be opened.
TALLYRA_DECLARE_ERROR(LogFileError, Error)

struct RotatingFileLogSinkLimits {
    qint64 maxBytes = 12582912;       // 12 MiB
    int olderFiles = 3;               // app.1.log … app.3.log
    qint64 maxAgeSeconds = 604800;    // 7 days since the first line of this run
    qint64 checkIntervalSeconds = 30; // the rotation condition is evaluated at most this often
};

// Appends formatted records to one file and rotates it by size or age into numbered older
// files. Anything but a file of this user at the file's name is set aside ("<name>.rejected") and
// the first line of the new file says so. Writing never throws: file errors go to the standard error stream, and a file that
// cannot be reopened after a rotation disables the sink for the rest of the run.
class RotatingFileLogSink final : public LogSink {
public:
    using Limits = RotatingFileLogSinkLimits;

    // Creates the parent folder and opens the file for appending; throws LogFileError.
    // Without a clock the system clock is used.
    static std::unique_ptr<RotatingFileLogSink> open(const QString& path, std::shared_ptr<const Clock> clock = nullptr,
                                                     Limits limits = {});
    ~RotatingFileLogSink() override;

    void write(const LogRecord& record) override;

    const QString& path() const { return m_path; }
    qint64 byteCount() const { return m_bytes; }
    bool isDisabled() const { return m_disabled; }

    // "[time] [LEVEL] [logger] message", then "  error: …" and the indented stack trace when present.
    static QStringList formatLines(const LogRecord& record);
    // Each line of the trace indented by two spaces, without an empty last line.
    static QString indentStackTrace(const QString& stackTrace);

private:
    RotatingFileLogSink(QString path, std::unique_ptr<QFile> file, std::shared_ptr<const Clock> clock, Limits limits,
                        qint64 initialBytes);

    void writeLine(const QString& line);
    void checkRotation();
    void rotate();
    void shiftFiles();
    // The note of what stood at the file's name and was set aside, if anything.
    QString reopen();
    // Writes that note, if any, as a warning of the sink's own.
    void noteSetAside(const QString& note);
    QString olderFilePath(int number) const;

    QString m_path;
    std::unique_ptr<QFile> m_file;
    std::shared_ptr<const Clock> m_clock;
    Limits m_limits;
    qint64 m_bytes = 0;
    bool m_disabled = false;
    QDateTime m_lastCheck;
    std::optional<QDateTime> m_firstWrite;
};

// The path without its final ".log" (the whole path when it does not end so).
QString logPathBase(const QString& path);

} // namespace tallyra
