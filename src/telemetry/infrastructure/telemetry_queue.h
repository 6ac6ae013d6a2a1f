#pragma once

#include "core/error.h"
#include "telemetry/domain/database_error_payload.h"
#include "telemetry/domain/report_queue.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace tallyra {

class ProductPaths;

// The queue file could not be written.
TALLYRA_DECLARE_ERROR(TelemetryQueueError, Error)

// Error reports that could not be sent yet: one JSON file {"version": 1, "items": [...]},
// oldest first, shared by both reporters. Operations on one file never overlap, whichever
// TelemetryQueue object they come through; the file work itself runs off the UI thread.
class TelemetryQueue final : public ReportQueue {
public:
    // Beyond this many reports the oldest are dropped, so a crash loop while offline cannot
    // grow the file (rewritten whole on every change) without limit.
    static constexpr int kDefaultCapacity = 200;

    explicit TelemetryQueue(QString filePath, int capacity = kDefaultCapacity);
    ~TelemetryQueue() override;

    // "telemetry_queue.json" in the product folder under the application-support folder.
    static QString defaultFilePath(const ProductPaths& paths);

    const QString& filePath() const { return m_filePath; }
    // Where an unreadable queue file is moved, replacing an earlier one.
    QString setAsidePath() const;
    int capacity() const { return m_capacity; }

    // Appends one report, dropping the oldest beyond the capacity. Throws TelemetryQueueError.
    QCoro::Task<void> enqueue(DatabaseErrorPayload payload) override;

    // Offers every queued report, oldest first and one after the other, to `handler`, then
    // removes those it handled. Reports stay in the file while they are offered, so ending the
    // process half-way loses none. A drain that starts while another drain of the same file
    // runs returns at once: the running one already holds those reports. When nothing is left
    // the file is deleted. Never throws; a handler that throws counts as not handled.
    QCoro::Task<void> drain(ReportHandler handler) override;

    struct FileState;

private:
    QString m_filePath;
    int m_capacity;
    std::shared_ptr<FileState> m_state;
};

} // namespace tallyra
