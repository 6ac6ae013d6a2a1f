#pragma once

#include <QDateTime>
#include <QString>

#include <exception>

namespace tallyra {

// Severity of a log record, lowest first.
enum class LogLevel {
    finest = 300,
    finer = 400,
    fine = 500,
    config = 700,
    info = 800,
    warning = 900,
    severe = 1000,
    shout = 1200,
};

// "FINEST", "FINER", "FINE", "CONFIG", "INFO", "WARNING", "SEVERE" or "SHOUT".
QString logLevelName(LogLevel level);

// One log record. An absent error is a null pointer, an absent stack trace an empty text.
struct LogRecord {
    LogLevel level = LogLevel::info;
    QString message;
    QString loggerName;
    QDateTime time; // local time of creation
    std::exception_ptr error;
    QString stackTrace;

    bool hasError() const { return static_cast<bool>(error); }
    bool hasStackTrace() const { return !stackTrace.isEmpty(); }
    // The error's text form (empty without an error).
    QString errorText() const;
};

} // namespace tallyra
