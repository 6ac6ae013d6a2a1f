#pragma once

#include "shared/logging/log_record.h"

namespace tallyra {

// Where log records end up.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

} // namespace tallyra
