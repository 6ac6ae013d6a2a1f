// The program as `tallyra` runs it (the same start-up, window, signal handling and end), with a
// driver that opens every page of the window in turn once the database is open: each route of
// the route table (ids given the client named on the command line) and the client's page with
// each of its tabs, the vault unlocked first with the given master password and the client's
// credentials last. It prints "walked <pages>" and waits for the test to end it. With
// "crash-on-teardown" the process aborts while its window is torn down; with
// "signals-on-teardown" it sends itself SIGHUP, SIGTERM and SIGINT as its event loop ends and
// again while its window is torn down (a logout or a closed terminal while it closes). With
// "close-while-rendering" it walks nothing: once the database is open it starts drawing text on
// the thread pool, as an export renders, closes its window and sends itself SIGTERM (a logout
// right after the window was closed); the drawing goes on until a second after the window is gone,
// then prints "rendering ended". With "export-pdf-then-close <ms> <ms>" it walks nothing either: it
// chooses "Exportar PDF" on the clients list, closes the window the first number of milliseconds
// later and sends itself SIGTERM (a logout) the second number after that. With "export-xlsx" it
// opens the balances report, presses its "xlsx" button and prints "told: " and what the window
// then says in its snack bar.
// page_walk_child <client id> <master password>
//                 [crash-on-teardown | signals-on-teardown | close-while-rendering
//                  | export-pdf-then-close <close after ms> <logout after ms> | export-xlsx]
#include "app/database_init.h"
#include "app/providers.h"
#include "app/router/route_table.h"
#include "app/router/router.h"
#include "app/startup.h"
#include "app/tallyra_app.h"
#include "core/error.h"
#include "design_system/feedback/snack_bar.h"
#include "platform/work_pool.h"
#include "schema/tallyra_database.h"
#include "shared/logging/fire_and_forget.h"
#include "vault/application/vault_state_notifier.h"
#include "vault/vault_module.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QPdfWriter>

#include <atomic>
#include <chrono>
#include <thread>

#include <csignal>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace tallyra;

namespace {

QStringList pagesToOpen(const QString& clientId)
{
    QStringList locations;
    for (const RouteDef& route : routeTable()) {
        QStringList segments = route.pattern.split(QLatin1Char('/'));
        for (QString& segment : segments) {
            if (segment.startsWith(QLatin1Char(':')))
                segment = clientId;
        }
        locations << segments.join(QLatin1Char('/'));
    }
    const QString client = QStringLiteral("/clients/") + clientId;
    for (const char* tab : {"servicios", "cuenta-corriente", "documentos", "credenciales"})
        locations << client + QStringLiteral("?tab=") + QLatin1String(tab);
    return locations;
}

void say(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

QCoro::Task<void> walk(TallyraApp* app, Providers* providers, QString clientId, QString password)
{
    try {
        VaultStateNotifier& vault = providers->vault().state();
        if (vault.state().kind() == VaultStateKind::notInitialized) {
            auto read = vault.initialize();
            co_await std::move(read);
        }
        auto unlock = vault.unlock(SecretText::fromString(password));
        co_await std::move(unlock);
        const QStringList locations = pagesToOpen(clientId);
        for (const QString& location : locations) {
            app->router().go(location);
            // The page's first reads were queued before these: when they are answered, so are those.
            for (int round = 0; round < 3; ++round) {
                auto probe = providers->database().select(QStringLiteral("SELECT 1"));
                co_await std::move(probe);
            }
            say("opened " + location.toUtf8());
        }
        say("walked " + QByteArray::number(locations.size()));
    } catch (...) {
        say("walk failed: " + exceptionText(std::current_exception()).toUtf8());
    }
}

// Draws text into a PDF on the program's pool, as an export renders, until a second after `windowGone`.
void renderOnThePool(std::shared_ptr<std::atomic<bool>> windowGone)
{
    startOnWorkPool([windowGone] {
        QElapsedTimer sinceGone;
        while (!sinceGone.isValid() || sinceGone.elapsed() < 1000) {
            if (!sinceGone.isValid() && windowGone->load())
                sinceGone.start();
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            QPainter painter(&writer);
            // Each font is looked up in Qt's font database, as a report's varied texts are.
            const QStringList families = QFontDatabase::families();
            painter.setFont(QFont(families.value(0), 8 + int(sinceGone.isValid() ? sinceGone.elapsed() % 20 : 0)));
            painter.drawText(QPointF(100, 100), QStringLiteral("Listado de clientes"));
        }
        say("rendering ended");
    });
}

// As a user does once the clients list shows its rows: "Exportar" and then "Exportar PDF"; the
// window is closed `closeAfterMs` later and a logout comes `logoutAfterMs` after that.
void exportPdfThenClose(TallyraApp* app, int closeAfterMs, int logoutAfterMs)
{
    auto* poll = new QTimer(app->window());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, app, closeAfterMs, logoutAfterMs] {
        auto* button = app->window()->findChild<QPushButton*>(QStringLiteral("exportButton"));
        if (!button || !button->isEnabled() || !button->isVisible())
            return;
        poll->stop();
        button->click();
        auto* menu = button->findChild<QMenu*>(QStringLiteral("exportMenu"));
        QAction* pdf = nullptr;
        for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
            if (action->text() == QStringLiteral("Exportar PDF"))
                pdf = action;
        }
        if (!pdf) {
            say("no PDF export on the clients list");
            return;
        }
        menu->close();
        pdf->trigger();
        say("export started");
        QTimer::singleShot(closeAfterMs, app->window(), [app, logoutAfterMs] {
            app->window()->close();
            say("window closed");
            // From another thread: the event loop may have ended by then.
            std::thread([logoutAfterMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(logoutAfterMs));
                ::kill(::getpid(), SIGTERM);
            }).detach();
        });
        poll->deleteLater();
    });
    poll->start(20);
}

// As a user does on the balances report once it shows: "xlsx", then reading the snack bar.
void exportXlsx(TallyraApp* app)
{
    app->router().go(QStringLiteral("/reports/balances"));
    auto* poll = new QTimer(app->window());
    auto pressed = std::make_shared<bool>(false);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, app, pressed] {
        if (!*pressed) {
            auto* button = app->window()->findChild<QPushButton*>(QStringLiteral("exportXlsx"));
            if (!button || !button->isEnabled() || !button->isVisible())
                return;
            button->click();
            *pressed = true;
            say("export started");
            return;
        }
        if (SnackBar* told = SnackBarHost::of(app->window())->current()) {
            poll->stop();
            say("told: " + told->request().message.toUtf8());
            poll->deleteLater();
        }
    });
    poll->start(20);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s <client id> <master password> [crash-on-teardown | signals-on-teardown | "
                     "close-while-rendering | export-pdf-then-close <ms> <ms> | export-xlsx]\n",
                     argv[0]);
        return 2;
    }
    const QString clientId = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const bool crashOnTeardown = argc > 3 && std::strcmp(argv[3], "crash-on-teardown") == 0;
    const bool signalsOnTeardown = argc > 3 && std::strcmp(argv[3], "signals-on-teardown") == 0;
    const bool closeWhileRendering = argc > 3 && std::strcmp(argv[3], "close-while-rendering") == 0;
    const bool exportThenClose = argc > 5 && std::strcmp(argv[3], "export-pdf-then-close") == 0;
    const bool xlsx = argc > 3 && std::strcmp(argv[3], "export-xlsx") == 0;
    const int closeAfterMs = exportThenClose ? std::atoi(argv[4]) : 0;
    const int logoutAfterMs = exportThenClose ? std::atoi(argv[5]) : 0;
    return runApplication(argc, argv, [&](TallyraApp& app, Providers& providers) {
        if (crashOnTeardown)
            QObject::connect(app.window(), &QObject::destroyed, [] { std::abort(); });
        if (signalsOnTeardown) {
            const auto sendSignals = [] {
                for (const int signalNumber : {SIGHUP, SIGTERM, SIGINT})
                    ::raise(signalNumber);
            };
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, sendSignals);
            QObject::connect(app.window(), &QObject::destroyed, sendSignals);
        }
        TallyraApp* running = &app;
        Providers* root = &providers;
        const auto start = [running, root, clientId, password, closeWhileRendering, exportThenClose, closeAfterMs,
                            logoutAfterMs, xlsx] {
            if (xlsx) {
                exportXlsx(running);
                return;
            }
            if (exportThenClose) {
                exportPdfThenClose(running, closeAfterMs, logoutAfterMs);
                return;
            }
            if (closeWhileRendering) {
                auto windowGone = std::make_shared<std::atomic<bool>>(false);
                QObject::connect(running->window(), &QObject::destroyed, [windowGone] { windowGone->store(true); });
                renderOnThePool(windowGone);
                running->window()->close();
                ::raise(SIGTERM);
                return;
            }
            fireAndForget(walk(running, root, clientId, password));
        };
        if (app.databaseInit().state() == DatabaseInit::State::succeeded)
            start();
        else
            QObject::connect(&app.databaseInit(), &DatabaseInit::succeeded, &app, start, Qt::SingleShotConnection);
    });
}
