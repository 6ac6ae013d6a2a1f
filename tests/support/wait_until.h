#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace tallyra::test {

// How long a wait for something the test set going may take before the test gives up: far past
// what a loaded machine needs, since a wait ends as soon as its condition holds.
inline constexpr int kPatienceMs = 30000;

// Lets the event loop and the database worker run until `done` holds (false after the timeout).
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = kPatienceMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace tallyra::test
