/*
 * Gathers application state changes, screen saver signals and window events into one call,
 * lockFor, which locks the vault. The event filter sits on the shell from construction and also on
 * its top-level window once watchWindow finds one; the shell's Show and ParentChange events make
 * it look again. The session bus is joined separately, by watchScreenLocker.
 */
#include "vault/presentation/vault_lifecycle_observer.h"

#include "design_system/feedback/window_closing.h"
#include "shared/logging/logger.h"
#include "vault/application/vault_state_notifier.h"

#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace tallyra {

VaultLifecycleObserver::VaultLifecycleObserver(VaultStateNotifier* vault, QWidget* shell)
    : QObject(shell), m_vault(vault), m_shell(shell)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &VaultLifecycleObserver::onApplicationState);
    shell->installEventFilter(this);
    watchWindow();
}

void VaultLifecycleObserver::watchScreenLocker()
{
    if (m_watchingScreenLocker)
        return;
    // Set before the bus is tried, so a second call does nothing even when there was no
    // connection. Connecting twice would deliver each signal twice.
    m_watchingScreenLocker = true;
    // The desktop's screen locker announces itself on the session bus (freedesktop screen saver).
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        for (const QString& service : {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")}) {
            const QString path = service == QLatin1String("org.gnome.ScreenSaver") ? QStringLiteral("/org/gnome/ScreenSaver")
                                                                                   : QStringLiteral("/org/freedesktop/ScreenSaver");
            // The empty service name accepts the signal from any sender on this path and
            // interface. The connection is made by name, so onScreenLocked must stay a slot taking
            // one bool.
            session.connect(QString(), path, service, QStringLiteral("ActiveChanged"), this, SLOT(onScreenLocked(bool)));
        }
    }
}

void VaultLifecycleObserver::watchWindow()
{
    if (!m_shell)
        return;
    QWidget* window = m_shell->window();
    // A shell without a parent is its own window. It has the filter from the constructor already,
    // and eventFilter covers it through isWindow().
    if (window == m_window || window == m_shell)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    m_window->installEventFilter(this);
}

void VaultLifecycleObserver::onApplicationState(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
        lockFor("the application went to the background");
}

void VaultLifecycleObserver::onScreenLocked(bool locked)
{
    if (locked)
        lockFor("the screen locked");
}

bool VaultLifecycleObserver::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_shell && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
        watchWindow();
    const bool onWindow = watched == m_window || (watched == m_shell && m_shell->isWindow());
    if (onWindow) {
        if (isClosingMark(event)) {
            lockFor("the window began to close");
        } else if (event->type() == QEvent::Hide) {
            lockFor("the window was hidden");
        } else if (event->type() == QEvent::WindowStateChange) {
            // This event also comes when a window is maximised or restored, so the new state
            // decides.
            if (static_cast<QWidget*>(watched)->windowState() & Qt::WindowMinimized)
                lockFor("the window was minimised");
        }
    }
    return QObject::eventFilter(watched, event);
}

void VaultLifecycleObserver::lockFor(const char* reason)
{
    // Both branches lock; only a vault that was really unlocked leaves a line in the log.
    if (!m_vault->state().isUnlocked()) {
        // Still counts against a derivation in progress.
        m_vault->lock();
        return;
    }
    Logger::get(QStringLiteral("tallyra.vault")).info(QStringLiteral("vault locked: ") + QLatin1String(reason));
    m_vault->lock();
}

} // namespace tallyra
