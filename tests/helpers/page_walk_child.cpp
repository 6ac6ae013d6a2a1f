// The program as `tallyra` runs it (the same start-up, window, signal handling and end), with a
// driver that opens every page of the window in turn once the database is open: each route of
// the route table (ids given the client named on the command line) and the client's page with
// each of its tabs, the vault unlocked first with the given master password and the client's
// credentials last. It prints "walked <pages>" and waits for the test to end it. With
// "crash-on-teardown" the process aborts while its window is torn down.
// page_walk_child <client id> <master password> [crash-on-teardown]
#include "app/database_init.h"
#include "app/providers.h"
#include "app/router/route_table.h"
#include "app/router/router.h"
#include "app/startup.h"
#include "app/tallyra_app.h"
#include "core/error.h"
#include "schema/tallyra_database.h"
#include "shared/logging/fire_and_forget.h"
#include "vault/application/vault_state_notifier.h"
#include "vault/vault_module.h"

#include <QMainWindow>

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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <client id> <master password> [crash-on-teardown]\n", argv[0]);
        return 2;
    }
    const QString clientId = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const bool crashOnTeardown = argc > 3 && std::strcmp(argv[3], "crash-on-teardown") == 0;
    return runApplication(argc, argv, [&](TallyraApp& app, Providers& providers) {
        if (crashOnTeardown)
            QObject::connect(app.window(), &QObject::destroyed, [] { std::abort(); });
        TallyraApp* running = &app;
        Providers* root = &providers;
        const auto start = [running, root, clientId, password] {
            fireAndForget(walk(running, root, clientId, password));
        };
        if (app.databaseInit().state() == DatabaseInit::State::succeeded)
            start();
        else
            QObject::connect(&app.databaseInit(), &DatabaseInit::succeeded, &app, start, Qt::SingleShotConnection);
    });
}
