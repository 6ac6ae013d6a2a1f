#pragma once

#include "platform/clock.h"
#include "platform/product_paths.h"
#include "shared/lifecycle/running_marker.h"

#include <QString>

#include <functional>
#include <future>
#include <memory>

namespace tallyra {

// The marker is the file "running.marker" in the folder the folder function yields. It holds
// the process id and the claim time; only its presence matters. A claim writes it at once and
// flushes it to disk on another thread; releasing waits for that flush.
class FileSystemRunningMarker final : public RunningMarker {
public:
    // Yields the folder of the marker; may throw.
    using FolderFunction = std::function<QString()>;

    // Without a clock the system clock is used.
    explicit FileSystemRunningMarker(FolderFunction folder, std::shared_ptr<const Clock> clock = nullptr);
    // Waits for the claim's flush to disk.
    ~FileSystemRunningMarker() override;

    bool claim() override;
    void release() override;

    // "runtime" in the product folder, created with its parents when missing.
    static FolderFunction productRuntimeFolder(const ProductPaths& paths);
    static QString fileName() { return QStringLiteral("running.marker"); }

private:
    QString markerPath() const;
    void waitForFlush();

    FolderFunction m_folder;
    std::shared_ptr<const Clock> m_clock;
    bool m_claimed = false;
    // The claim's flush to disk, on another thread.
    std::future<void> m_flushed;
};

} // namespace tallyra
