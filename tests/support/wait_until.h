#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace tallyra::test {

// Lets the event loop and the database worker run until `done` holds (false after the timeout).
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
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
