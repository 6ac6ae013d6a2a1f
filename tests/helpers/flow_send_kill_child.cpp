// Executes one stored flow run with the application's wiring over a home given on the command
// line, so that a test can kill it while a message is on its way, or have it kill itself at one
// of two points: "transaction" (inside the run's transaction, once a member is done) or "commit"
// (as the run's transaction is announced committed, before any send):
// flow_send_kill_child <data> <documents> <tmp> <run id> <access token> [transaction|commit]
#include "app/providers.h"
#include "flows/application/flow_engine.h"
#include "flows/flows_module.h"
#include "platform/in_memory_secure_store.h"
#include "platform/product_paths.h"
#include "schema/tallyra_database.h"
#include "shared/application/cached_future.h"
#include "shared/logging/fire_and_forget.h"
#include "whatsapp/domain/whatsapp_credentials.h"
#include "whatsapp/whatsapp_module.h"

#include "db/sqlite/executor.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

using namespace tallyra;

namespace {

[[noreturn]] void killSelf()
{
    std::fflush(stdout);
    std::raise(SIGKILL);
    std::abort();
}

QCoro::Task<void> run(Providers& providers, qint64 runId, QString token, QString killAt)
{
    auto store = providers.secureStore()->write(QStringLiteral("whatsapp.access_token"), token);
    co_await std::move(store);
    providers.whatsApp().credentials().invalidate();
    std::printf("running\n");
    std::fflush(stdout);
    auto* progress = new FlowEngineProgressNotifier(qApp);
    if (killAt == QStringLiteral("transaction")) {
        QObject::connect(progress, &FlowEngineProgressNotifier::changed, [](const FlowEngineProgress& now) {
            if (now.done > 0)
                killSelf();
        });
    } else if (killAt == QStringLiteral("commit")) {
        QObject::connect(&providers.database(), &db::DatabaseConnection::tablesChanged, [](const QSet<QString>& tables) {
            if (tables.contains(QStringLiteral("flow_outgoing_message")))
                killSelf();
        });
    }
    try {
        auto execute = providers.flows().engine()->runOne(runId, progress);
        co_await std::move(execute);
        std::printf("done\n");
    } catch (...) {
        std::printf("failed\n");
    }
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: %s <data> <documents> <tmp> <run id> <access token> [transaction|commit]\n",
                     argv[0]);
        return 2;
    }
    Providers::Overrides overrides;
    overrides.paths = std::make_shared<FixedProductPaths>(QString::fromLocal8Bit(argv[1]),
                                                          QString::fromLocal8Bit(argv[2]),
                                                          QString::fromLocal8Bit(argv[3]));
    overrides.secureStore = std::make_shared<InMemorySecureStore>();
    Providers providers(std::move(overrides));
    const qint64 runId = QByteArray(argv[4]).toLongLong();
    const QString token = QString::fromLocal8Bit(argv[5]);
    const QString killAt = argc == 7 ? QString::fromLocal8Bit(argv[6]) : QString();
    QTimer::singleShot(0, [&] { fireAndForget(run(providers, runId, token, killAt)); });
    return app.exec();
}
