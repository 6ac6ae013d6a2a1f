/*
 * Keeps one process-wide list behind one mutex, both built on first use, which post and take lock
 * before they touch the list.
 */
#include "db/startup_notices.h"

#include <mutex>

namespace tallyra {

namespace {
std::mutex& noticesMutex()
{
    static std::mutex mutex;
    return mutex;
}

QStringList& notices()
{
    static QStringList list;
    return list;
}
} // namespace

void StartupNotices::post(const QString& text)
{
    const std::lock_guard lock(noticesMutex());
    notices() << text;
}

QStringList StartupNotices::take()
{
    const std::lock_guard lock(noticesMutex());
    // Reading and emptying under one lock means a notice posted meanwhile waits for the next take.
    return std::exchange(notices(), {});
}

} // namespace tallyra
