#pragma once

#include "telemetry/domain/database_error_payload.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace tallyra {

// Error reports that could not be sent yet, kept for a later try.
class ReportQueue {
public:
    virtual ~ReportQueue() = default;

    // Tells whether a report was dealt with (sent, or refused for good) and may leave the queue.
    using ReportHandler = std::function<QCoro::Task<bool>(DatabaseErrorPayload)>;

    // Appends one report, dropping the oldest beyond the queue's capacity.
    virtual QCoro::Task<void> enqueue(DatabaseErrorPayload payload) = 0;
    // Offers every queued report, oldest first and one after the other, to `handler`, then
    // removes those it handled. Never throws; a handler that throws counts as not handled.
    virtual QCoro::Task<void> drain(ReportHandler handler) = 0;
};

} // namespace tallyra
