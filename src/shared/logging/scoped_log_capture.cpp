/*
 * Feeds a memory sink from a root listener for the object's lifetime; records below the root level
 * never arrive.
 */
#include "shared/logging/scoped_log_capture.h"

namespace tallyra {

// The listener holds its own reference to the sink, and m_sink must be initialised before it.
ScopedLogCapture::ScopedLogCapture()
    : m_sink(std::make_shared<MemoryLogSink>())
    , m_listener(Logger::addRootListener([sink = m_sink](const LogRecord& record) { sink->write(record); }))
{
}

ScopedLogCapture::~ScopedLogCapture()
{
    Logger::removeRootListener(m_listener);
}

QList<LogRecord> ScopedLogCapture::recordsOf(const QString& loggerName) const
{
    QList<LogRecord> out;
    for (const LogRecord& record : m_sink->records()) {
        if (record.loggerName == loggerName)
            out.append(record);
    }
    return out;
}

} // namespace tallyra
