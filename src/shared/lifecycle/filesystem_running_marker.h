#pragma once

#include "platform/clock.h"
#include "platform/product_paths.h"
#include "shared/lifecycle/running_marker.h"

#include <QString>

#include <functional>
#include <memory>

namespace tallyra {

// The marker is the file "running.marker" in the folder the folder function yields. It holds
// the process id and the claim time; only its presence matters. It tells a crash of the program,
// which the page cache survives, so it is written without a flush to disk. Opened without
// following a link: a link planted at its name is neither written through nor taken for a marker.
class FileSystemRunningMarker final : public RunningMarker {
public:
    // Yields the folder of the marker; may throw.
    using FolderFunction = std::function<QString()>;

    // Without a clock the system clock is used.
    explicit FileSystemRunningMarker(FolderFunction folder, std::shared_ptr<const Clock> clock = nullptr);

    bool claim() override;
    void release() override;

    // "runtime" in the product folder, created with its parents when missing.
    static FolderFunction productRuntimeFolder(const ProductPaths& paths);
    static QString fileName() { return QStringLiteral("running.marker"); }

private:
    QString markerPath() const;

    FolderFunction m_folder;
    std::shared_ptr<const Clock> m_clock;
    bool m_claimed = false;
};

} // namespace tallyra
