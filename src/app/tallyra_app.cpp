#include "app/tallyra_app.h"

#include "app/database_init.h"
#include "app/database_upgrade_frame.h"
#include "app/db_error_page.h"
#include "app/providers.h"
#include "app/router/router.h"
#include "app/router/router_frame.h"
#include "app/shell/app_shell.h"
#include "db/startup_notices.h"
#include "design_system/feedback/window_closing.h"
#include "settings/application/preference_notifiers.h"
#include "core/error.h"
#include "settings/settings_module.h"
#include "shared/logging/error_handlers.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "shared/logging/startup_phases.h"
#include "telemetry/application/app_error_reporter.h"
#include "telemetry/application/database_error_reporter.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMessageBox>

#include <functional>

namespace tallyra {

namespace {

// The main window, which says when a close it accepted begins.
class MainWindow final : public QMainWindow {
public:
    explicit MainWindow(std::function<void()> onClose) : m_onClose(std::move(onClose)) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        QMainWindow::closeEvent(event);
        if (event->isAccepted())
            m_onClose();
    }

private:
    std::function<void()> m_onClose;
};

// Reports never fail towards the caller; the guard keeps that true whatever changes below.
QCoro::Task<void> reportInBackground(std::shared_ptr<DatabaseErrorReporter> reporter, DatabaseOpenFailure failure)
{
    try {
        auto report = reporter->report(std::move(failure));
        co_await std::move(report);
    } catch (...) {
        // A report that fails must not become another error to report.
        Logger::get(QStringLiteral("tallyra.app")).fine(QStringLiteral("database error report failed: ")
                                                        + exceptionText(std::current_exception()));
    }
}

// A reporter whose provider fails (no application-support folder) is simply not used.
template <typename Reporter>
std::shared_ptr<Reporter> reporterOrNone(std::shared_ptr<Reporter> (Providers::*provider)(), Providers& providers)
{
    try {
        return (providers.*provider)();
    } catch (...) {
        Logger::get(QStringLiteral("tallyra.app")).fine(QStringLiteral("error reporter not available: ")
                                                        + exceptionText(std::current_exception()));
        return nullptr;
    }
}
} // namespace

TallyraApp::TallyraApp(Providers& providers, QObject* parent)
    : QObject(parent)
    , m_providers(providers)
    , m_router(std::make_unique<Router>())
    , m_window(std::make_unique<MainWindow>([this] { beginClosing(QStringLiteral("the window was closed")); }))
    , m_init(&providers.databaseInit())
{
    // The session's end and every deliberate exit leave the event loop through here.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [this] { beginClosing(QStringLiteral("the application is quitting")); });
    m_window->setWindowTitle(QStringLiteral("Tallyra"));
    m_window->resize(1280, 800);
    m_window->setMinimumSize(960, 600);
    connect(m_init, &DatabaseInit::failed, this, &TallyraApp::onProbeFailed);
    connect(m_init, &DatabaseInit::succeeded, this, &TallyraApp::onProbeSucceeded);
    connect(&providers.database(), &TallyraDatabase::upgradeProgressChanged, this, &TallyraApp::showUpgradeProgress);
    // While the probe runs, the application frame shows.
    showRouterFrame();
}

TallyraApp::~TallyraApp()
{
    // Tearing the window down hides it; whatever follows that must find it marked.
    beginClosing(QStringLiteral("the window is destroyed"));
    if (m_hookInstalled)
        clearAppErrorHook();
}

void TallyraApp::beginClosing(const QString& why)
{
    if (m_closing)
        return;
    m_closing = true;
    Logger::get(QStringLiteral("tallyra.app")).info(QStringLiteral("closing: ") + why);
    markWindowClosing(m_window.get());
}

void TallyraApp::start()
{
    installRuntimeErrorHook();
    // The appearance preferences start loading now; until they answer the frame uses defaults.
    m_providers.settings().uiSize();
    m_providers.settings().themeMode();
    m_providers.settings().palette();
    m_window->show();
    m_init->start();
}

void TallyraApp::installRuntimeErrorHook()
{
    std::shared_ptr<AppErrorReporter> reporter = reporterOrNone(&Providers::appErrorReporter, m_providers);
    if (!reporter)
        return;
    // Weak: the hook is process-wide and may be called from any thread, even while the
    // container is being torn down.
    std::weak_ptr<AppErrorReporter> weak = reporter;
    setAppErrorHook([weak](std::exception_ptr error, const QString& stackTrace) {
        if (std::shared_ptr<AppErrorReporter> live = weak.lock())
            live->reportRuntime(std::move(error), stackTrace);
    });
    m_hookInstalled = true;
}

// Shows the step the signal carries: signals are queued, so the worker may already be further on.
void TallyraApp::showUpgradeProgress(const TallyraDatabase::UpgradeProgress& progress)
{
    // Only while the probe waits for it; its end is followed by the probe's own outcome.
    if (!progress.running() || m_init->state() != DatabaseInit::State::running)
        return;
    auto* frame = qobject_cast<DatabaseUpgradeFrame*>(m_window->centralWidget());
    if (!frame) {
        frame = new DatabaseUpgradeFrame;
        m_window->setCentralWidget(frame);
    }
    frame->setProgress(progress);
}

void TallyraApp::showStartupNotices()
{
    for (const QString& notice : StartupNotices::take()) {
        Logger::get(QStringLiteral("tallyra.app")).warning(QStringLiteral("start-up notice shown: ") + notice);
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Restauración no aplicada"), notice,
                                    QMessageBox::Ok, m_window.get());
        box->setObjectName(QStringLiteral("startupNotice"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void TallyraApp::onProbeSucceeded()
{
    noteStartupPhaseOnce("database opened");
    showRouterFrame();
    showStartupNotices();
    // The reports queued earlier are sent by the shell's start-up tasks, once the first page is in.
}

void TallyraApp::onProbeFailed(const DatabaseOpenFailure& failure)
{
    showFailureFrame(failure);
    if (auto reporter = reporterOrNone(&Providers::databaseErrorReporter, m_providers))
        fireAndForget(reportInBackground(std::move(reporter), failure));
}

void TallyraApp::showRouterFrame()
{
    if (m_window->centralWidget() && m_window->centralWidget()->objectName() == QStringLiteral("routerFrame"))
        return;
    Providers* providers = &m_providers;
    Router* router = m_router.get();
    auto shellDependencies = [providers, router] { return ShellDependencies::from(*providers, *router); };
    // Built inside the window: a finished tree that is moved into it later takes the style sheet
    // again, widget by widget.
    m_window->setCentralWidget(
        new RouterFrame(*m_router, shellDependencies, PageContext{router, providers}, m_window.get()));
}

void TallyraApp::showFailureFrame(const DatabaseOpenFailure& failure)
{
    auto* page = new DbErrorPage(failure, m_providers.urlOpener(), m_providers.supportContact());
    connect(page, &DbErrorPage::retryRequested, m_init, &DatabaseInit::retry);
    connect(page, &DbErrorPage::exitRequested, this, &TallyraApp::exitRequested);
    m_window->setCentralWidget(page);
}

} // namespace tallyra
