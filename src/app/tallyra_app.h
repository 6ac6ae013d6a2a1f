#pragma once

#include "schema/tallyra_database.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QMainWindow;
class QWidget;

namespace tallyra {

class DatabaseInit;
class DatabaseOpenFailure;
class Providers;
class Router;

// The root application: probes the database, shows the application frame, or replaces the
// whole window with the database error page while the database cannot be opened. It reports
// each failed probe to the maker in the background (the shell's start-up tasks send the queued
// reports once the database opened) and routes uncaught runtime errors to the runtime error
// reporter.
class TallyraApp : public QObject {
    Q_OBJECT
public:
    explicit TallyraApp(Providers& providers, QObject* parent = nullptr);
    ~TallyraApp() override;

    QMainWindow* window() const { return m_window.get(); }
    DatabaseInit& databaseInit() const { return *m_init; }
    // Built once, kept for the whole run.
    Router& router() const { return *m_router; }
    // Sets the runtime error hook, shows the window and starts the probe.
    void start();
    // The program is ending (a termination signal, the session's end, the window's close, the
    // end of the run): from here on nothing is built in the window, and what follows the
    // window's close (the vault's lock) happens now, while the window is whole. Once.
    void beginClosing(const QString& why);

Q_SIGNALS:
    // The user chose to leave from the error page.
    void exitRequested();

private:
    void showRouterFrame();
    void showFailureFrame(const DatabaseOpenFailure& failure);
    void onProbeSucceeded();
    void onProbeFailed(const DatabaseOpenFailure& failure);
    void showUpgradeProgress(const TallyraDatabase::UpgradeProgress& progress);
    void showStartupNotices();
    void installRuntimeErrorHook();

    Providers& m_providers;
    std::unique_ptr<Router> m_router;
    std::unique_ptr<QMainWindow> m_window;
    DatabaseInit* m_init;
    bool m_hookInstalled = false;
    bool m_closing = false;
};

} // namespace tallyra
