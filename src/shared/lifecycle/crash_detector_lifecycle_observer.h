#pragma once

#include "shared/lifecycle/running_marker.h"

#include <QObject>

#include <memory>

class QCoreApplication;

namespace tallyra {

// Releases the running marker when the application closes in order (QCoreApplication's
// aboutToQuit). Exits that end the process at once do not pass here, so the next start
// reports them as unclean unless they call release() themselves first.
class CrashDetectorLifecycleObserver : public QObject {
    Q_OBJECT
public:
    // Without an application the current QCoreApplication instance is observed.
    explicit CrashDetectorLifecycleObserver(std::shared_ptr<RunningMarker> marker,
                                            QCoreApplication* application = nullptr, QObject* parent = nullptr);

    const std::shared_ptr<RunningMarker>& marker() const { return m_marker; }

public Q_SLOTS:
    // The application is being torn down.
    void onDetached();

private:
    std::shared_ptr<RunningMarker> m_marker;
};

} // namespace tallyra
