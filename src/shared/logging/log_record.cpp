/*
 * Gives log levels and the errors attached to records their text form.
 */
#include "shared/logging/log_record.h"

#include "core/error.h"

namespace tallyra {

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::finest: return QStringLiteral("FINEST");
    case LogLevel::finer: return QStringLiteral("FINER");
    case LogLevel::fine: return QStringLiteral("FINE");
    case LogLevel::config: return QStringLiteral("CONFIG");
    case LogLevel::info: return QStringLiteral("INFO");
    case LogLevel::warning: return QStringLiteral("WARNING");
    case LogLevel::severe: return QStringLiteral("SEVERE");
    case LogLevel::shout: return QStringLiteral("SHOUT");
    }
    // Reached only by a value that matches no enumerator, such as one cast from a number: 850
    // gives "LEVEL850".
    return QStringLiteral("LEVEL%1").arg(static_cast<int>(level));
}

QString LogRecord::errorText() const
{
    // A null pointer means the record has no error, so it yields an empty text without asking
    // exceptionText() to describe it.
    return error ? exceptionText(error) : QString();
}

} // namespace tallyra
