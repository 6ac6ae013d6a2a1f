#pragma once

#include "shared/logging/log_sink.h"

#include <QList>

namespace tallyra {

// Keeps every record in memory: the sink of a run without a log file, and of tests.
class MemoryLogSink final : public LogSink {
public:
    void write(const LogRecord& record) override { m_records.append(record); }
    const QList<LogRecord>& records() const { return m_records; }
    void clear() { m_records.clear(); }

private:
    QList<LogRecord> m_records;
};

} // namespace tallyra
