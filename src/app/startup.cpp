#include "app/startup.h"

#include "app/data_folder_lock.h"
#include "app/held_sends_at_close.h"
#include "app/providers.h"
#include "app/tallyra_app.h"
#include "app/tallyra_application.h"
#include "client/application/clients_list_service.h"
#include "client/client_module.h"
#include "design_system/theme/brivant_fonts.h"
#include "settings/presentation/theme_controller.h"
#include "platform/product_paths.h"
#include "platform/termination_signals.h"
#include "platform/ui/qt_translations.h"
#include "platform/work_pool.h"
#include "core/error.h"
#include "core/version.h"
#include "settings/settings_module.h"
#include "shared/lifecycle/filesystem_running_marker.h"
#include "shared/logging/error_handlers.h"
#include "shared/logging/log_setup.h"
#include "shared/logging/logger.h"
#include "shared/logging/stack_trace.h"
#include "shared/logging/startup_phases.h"

#include <QDebug>

namespace tallyra {

int runApplication(int argc, char** argv, const StartedHook& started)
{
    // Done by main already; here too for the programs that start through this function alone.
    // Before anything is claimed: until the process has exited, a logout or a closed terminal
    // waits for the event loop and closes the program the normal way.
    TerminationSignals::install();
    noteStartupPhase("main");
    TallyraApplication application(argc, argv);
    noteStartupPhase("qt application");
    // The typeface's faces are registered there (Qt's font database takes any thread) while the
    // log and the services are set up here; the theme waits for them.
    std::jthread fontsRegistered([] { registerBrivantFonts(); });
    QCoreApplication::setApplicationVersion(productVersion());
    auto paths = std::make_shared<SystemProductPaths>();

    try {
        initLogger(*paths);
        registerErrorHandlers();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("bootstrap failed: ") + exceptionText(std::current_exception())
                                  + QStringLiteral("\n") + currentStackTrace();
    }

    Logger::get(QStringLiteral("tallyra.app.startup"))
        .info(QStringLiteral("Tallyra %1 starting").arg(QCoreApplication::applicationVersion()));
    // Qt's own dialogs (file choosers, text field menus) speak Spanish like the rest of the window.
    if (const QString translations = installQtTranslations(application); translations.isEmpty()) {
        Logger::get(QStringLiteral("tallyra.app.startup"))
            .warning(
                QStringLiteral("Qt's Spanish translations (qtbase_es.qm) not found; Qt's dialogs stay in English"));
    } else {
        Logger::get(QStringLiteral("tallyra.app.startup")).fine(QStringLiteral("Qt translations: ") + translations);
    }

    noteStartupPhase("logging and translations");

    // Before the marker and the database: a second program must touch neither.
    QString lockUnavailable;
    std::unique_ptr<DataFolderLock> folderLock = DataFolderLock::claim(paths->productDir(), &lockUnavailable);
    if (!folderLock) {
        if (lockUnavailable.isEmpty())
            Logger::get(QStringLiteral("tallyra.app.startup"))
                .warning(QStringLiteral("another Tallyra holds the data folder; this start ends"));
        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::terminationRequested, &application,
                         [] { QCoreApplication::exit(1); });
        fontsRegistered.join();
        if (lockUnavailable.isEmpty())
            DataFolderLock::showAlreadyRunning();
        else
            DataFolderLock::showCannotLock(paths->productDir());
        return 1;
    }

    auto marker = std::make_shared<FileSystemRunningMarker>(FileSystemRunningMarker::productRuntimeFolder(*paths));
    const bool crashDetected = marker->claim();
    int exitCode = 0;
    {
        Providers::Overrides overrides;
        overrides.paths = paths;
        overrides.runningMarker = marker;
        overrides.crashDetected = crashDetected;
        Providers providers(std::move(overrides));
        // The window opens on the clients list: its first screen is read while the window is built.
        providers.clients().listService()->readHeadAhead();
        noteStartupPhase("folder claimed, providers built");

        fontsRegistered.join();
        // Both frames follow the appearance preferences; until they load, warm, medium and the
        // system's brightness stand in.
        ThemeController theme(application, &providers.settings().themeMode(), &providers.settings().palette(),
                              &providers.settings().uiSize());
        noteStartupPhase("theme");
        TallyraApp app(providers);
        noteStartupPhase("window built");
        // "Salir" on the error page is a deliberate exit.
        QObject::connect(&app, &TallyraApp::exitRequested, &application, [] { QCoreApplication::exit(0); });
        // A logout or Ctrl+C is an orderly exit: the window is told first, then the event loop is
        // left the normal way. Once the program closes, a further signal (a closed terminal sends
        // two) changes nothing: the close goes on to its end.
        bool closing = false;
        TerminationSignals termination;
        QObject::connect(
            &termination, &TerminationSignals::terminationRequested, &application, [&app, &closing](int signalNumber) {
                const Logger logger = Logger::get(QStringLiteral("tallyra.app.startup"));
                if (closing) {
                    logger.info(
                        QStringLiteral("%1 received while closing; the close goes on").arg(signalName(signalNumber)));
                    return;
                }
                closing = true;
                logger.info(QStringLiteral("%1 received; closing").arg(signalName(signalNumber)));
                app.beginClosing(QStringLiteral("%1 received").arg(signalName(signalNumber)));
                QCoreApplication::exit(0);
            });
        app.start();
        noteStartupPhase("window shown");
        if (started)
            started(app, providers);
        exitCode = application.exec();
        // What follows may turn the event loop again (held sends); a signal must not end it early.
        closing = true;
        // A message that went out keeps its outcome: written now if the database takes it.
        writeHeldSendsBeforeEnd(providers, std::chrono::seconds(10), true);
    }
    // Work still running on the program's pool (an export rendering when the window closed) ends
    // while the application is whole: a renderer still drawing text once the GUI is gone aborts
    // the process.
    waitForWorkPool();
    // Only once the window and the database are gone: a crash on the way out is still reported
    // by the next start.
    marker->release();
    return exitCode;
}

} // namespace tallyra
