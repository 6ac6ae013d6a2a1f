// Executes one stored flow run with the application's wiring over a home given on the command
// line, so that a test can kill it while a message is on its way:
// flow_send_kill_child <data> <documents> <tmp> <run id> <access token>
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

#include <QApplication>
#include <QTimer>

#include <cstdio>

using namespace tallyra;

namespace {

QCoro::Task<void> run(Providers& providers, qint64 runId, QString token)
{
    auto store = providers.secureStore()->write(QStringLiteral("whatsapp.access_token"), token);
    co_await std::move(store);
    providers.whatsApp().credentials().invalidate();
    std::printf("running\n");
    std::fflush(stdout);
    try {
        auto execute = providers.flows().engine()->runOne(runId);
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
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <data> <documents> <tmp> <run id> <access token>\n", argv[0]);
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
    QTimer::singleShot(0, [&] { fireAndForget(run(providers, runId, token)); });
    return app.exec();
}
