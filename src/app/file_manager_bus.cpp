/*
 * Asks the desktop's file manager over D-Bus to show files and reports the reply as a
 * FileActionOutcome.
 */
#include "app/file_manager_bus.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace tallyra {

namespace {

QCoro::Task<FileActionOutcome> showItems(QStringList uris)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return FileActionOutcome::failed(QStringLiteral("No hay un bus de sesión."));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Waits at most 5000 ms for the reply; a timeout arrives as an error.
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, 5000));
    // A call that failed at once is already finished and needs no waiting; its error is read
    // below.
    if (!watcher.isFinished()) {
        auto finished = qCoro(&watcher, &QDBusPendingCallWatcher::finished);
        co_await std::move(finished);
    }
    if (watcher.isError())
        co_return FileActionOutcome::failed(watcher.error().message());
    co_return FileActionOutcome::done();
}

} // namespace

DesktopFileRevealer::ShowItems fileManagerOnSessionBus()
{
    return &showItems;
}

} // namespace tallyra
