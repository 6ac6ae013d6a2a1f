/*
 * Ties the release of a running marker to the application's aboutToQuit signal, through one
 * connection made at construction.
 */
#include "shared/lifecycle/crash_detector_lifecycle_observer.h"

#include <QCoreApplication>

namespace tallyra {

CrashDetectorLifecycleObserver::CrashDetectorLifecycleObserver(std::shared_ptr<RunningMarker> marker,
                                                               QCoreApplication* application, QObject* parent)
    : QObject(parent)
    , m_marker(std::move(marker))
{
    if (!application)
        application = QCoreApplication::instance();
    // With no application at all nothing is connected, and only a direct call to onDetached()
    // releases the marker.
    if (application) {
        // A direct connection runs the slot during the emission; a queued call would depend on an
        // event loop that is ending.
        connect(application, &QCoreApplication::aboutToQuit, this, &CrashDetectorLifecycleObserver::onDetached,
                Qt::DirectConnection);
    }
}

void CrashDetectorLifecycleObserver::onDetached()
{
    if (m_marker)
        m_marker->release();
}

} // namespace tallyra
