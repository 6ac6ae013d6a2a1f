#pragma once

#include "shared/logging/logger.h"
#include "shared/logging/memory_log_sink.h"

#include <memory>

namespace tallyra {

// Collects every record that reaches the root logger while it lives (tests, diagnostics).
class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    const QList<LogRecord>& records() const { return m_sink->records(); }
    // The records of one logger, in order.
    QList<LogRecord> recordsOf(const QString& loggerName) const;

private:
    std::shared_ptr<MemoryLogSink> m_sink;
    Logger::ListenerId m_listener;
};

} // namespace tallyra
