#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tallyra {

class VaultStateNotifier;

// Locks the vault when the application goes to the background: its window is minimised or
// hidden, the platform reports the application hidden or suspended, or the desktop session's
// screen locks; and when the window begins to close (markWindowClosing), before it is torn
// down. Showing the window again does not unlock anything.
class VaultLifecycleObserver final : public QObject {
    Q_OBJECT
public:
    // Watches `shell`'s window (found once the shell is shown).
    VaultLifecycleObserver(VaultStateNotifier* vault, QWidget* shell);

    // Listens for the desktop's screen locker too. Joining the session bus keeps the calling
    // thread waiting for milliseconds, so the shell calls this with its start-up tasks (which
    // read the vault's state), once the first screen is up, not while it is being built.
    void watchScreenLocker();

public Q_SLOTS:
    // What the platform's lifecycle changes map to; public so tests can play them.
    void onApplicationState(Qt::ApplicationState state);
    void onScreenLocked(bool locked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void lockFor(const char* reason);
    void watchWindow();

    VaultStateNotifier* m_vault;
    QPointer<QWidget> m_shell;
    QPointer<QWidget> m_window;
    bool m_watchingScreenLocker = false;
};

} // namespace tallyra
