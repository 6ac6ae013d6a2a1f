// Start-up on the studio-sized file (5,000 clients, about 200,000 entries): the time from the
// application's start to the first screen (the clients list) holding its rows, with the
// automatic backup not due and due, and the event loop's longest stall meanwhile. With the
// backup due it also gives the time until the backup file is written. Prints medians and
// maxima and exits 1 when the first screen takes 0.5 s or more in either case. Offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/startup_bench [repetitions]

#include "bench_data.h"
#include "event_loop_probe.h"

#include "app/providers.h"
#include "app/tallyra_app.h"
#include "client/presentation/clients_list_model.h"
#include "client/presentation/clients_list_page.h"
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "platform/in_memory_secure_store.h"
#include "platform/product_paths.h"
#include "platform/url_opener.h"
#include "service_catalog/infrastructure/drift_service_catalog_repository.h"
#include "settings/infrastructure/drift_app_preferences_repository.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMainWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace tallyra;
using namespace tallyra::bench;

namespace {


class NoUrls final : public UrlOpener {
public:
    bool openUrl(const QUrl&) override { return true; }
};

QString databasePath(const ProductPaths& paths)
{
    return paths.productDir() + QStringLiteral("/tallyra.db");
}

// Writes the last automatic backup's instant through a connection of its own, closed before
// the application starts.
void setLastBackup(const ProductPaths& paths, const QDateTime& instant)
{
    TallyraDatabase database(openDatabaseFile(databasePath(paths)));
    {
        DriftAppPreferencesRepository preferences;
        await(preferences.setLastAutoBackupAt(database, instant));
    }
    database.close();
}

int backupFiles(const ProductPaths& paths)
{
    // Finished copies only: one being written is a ".partial" until it has been checked.
    return int(QDir(paths.productDir() + QStringLiteral("/backups/auto"))
                   .entryList({QStringLiteral("*.db")}, QDir::Files)
                   .size());
}

void removeBackups(const ProductPaths& paths)
{
    QDir(paths.productDir() + QStringLiteral("/backups/auto")).removeRecursively();
}

struct Run {
    double firstScreenMs = -1;
    double backupMs = -1;
    double stallMs = 0;
};

// One start: Providers and the application built anew on the same file.
Run startOnce(const std::shared_ptr<FixedProductPaths>& paths, bool backupDue)
{
    Run run;
    const int backupsBefore = backupFiles(*paths);
    Providers::Overrides overrides;
    overrides.paths = paths;
    overrides.urlOpener = std::make_shared<NoUrls>();
    overrides.secureStore = std::make_shared<InMemorySecureStore>();
    Providers providers(overrides);
    TallyraApp app(providers);

    StallMeter stall;
    QElapsedTimer clock;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (run.firstScreenMs < 0 && app.window()) {
            auto* page = app.window()->findChild<ClientsListPage*>();
            if (page && page->model()->rowCount() > 0)
                run.firstScreenMs = double(clock.nsecsElapsed()) / 1e6;
        }
        if (backupDue && run.backupMs < 0 && backupFiles(*paths) > backupsBefore)
            run.backupMs = double(clock.nsecsElapsed()) / 1e6;
        if (run.firstScreenMs >= 0 && (!backupDue || run.backupMs >= 0))
            loop.quit();
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    stall.start();
    clock.start();
    poll.start();
    giveUp.start(kGiveUpMs);
    app.start();
    loop.exec();
    run.stallMs = stall.stopMs();
    // Whatever the run started ends before the next one opens the file.
    QEventLoop drain;
    QTimer::singleShot(200, &drain, &QEventLoop::quit);
    drain.exec();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("data"));
    QDir(root.path()).mkpath(QStringLiteral("Documents"));
    QDir(root.path()).mkpath(QStringLiteral("tmp"));
    auto paths = std::make_shared<FixedProductPaths>(root.filePath(QStringLiteral("data")),
                                                     root.filePath(QStringLiteral("Documents")),
                                                     root.filePath(QStringLiteral("tmp")));
    QDir().mkpath(paths->productDir());
    DataSet data;
    {
        TallyraDatabase database(openDatabaseFile(databasePath(*paths)));
        DriftServiceCatalogRepository catalogue;
        data = await(populate(database, catalogue));
        database.close();
    }
    const double megabytes = double(QFileInfo(databasePath(*paths)).size()) / (1024.0 * 1024.0);
    std::fprintf(stderr, "generated %lld entries, file %.1f MB\n", qlonglong(data.entries), megabytes);

    bool ok = true;
    std::printf("\nStart-up, %d clients, %lld entries, %.1f MB file, %d repetitions; first screen = the clients "
                "list holding its rows\n",
                kClients, qlonglong(data.entries), megabytes, repetitions);
    for (const bool due : {false, true}) {
        std::vector<double> first;
        std::vector<double> backup;
        std::vector<double> stalls;
        int failures = 0;
        for (int i = 0; i < repetitions; ++i) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            setLastBackup(*paths, due ? now.addDays(-2) : now);
            const Run run = startOnce(paths, due);
            if (run.firstScreenMs < 0 || (due && run.backupMs < 0)) {
                ++failures;
                continue;
            }
            first.push_back(run.firstScreenMs);
            stalls.push_back(run.stallMs);
            if (due)
                backup.push_back(run.backupMs);
            removeBackups(*paths);
        }
        const bool met = failures == 0 && maximum(first) < 500.0;
        ok = ok && met;
        std::printf("backup %-8s first screen median %6.1f ms  max %6.1f ms   stall median %6.1f ms  max %6.1f ms",
                    due ? "due:" : "not due:", median(first), maximum(first), median(stalls), maximum(stalls));
        if (due)
            std::printf("   backup written median %6.1f ms", median(backup));
        std::printf("  (goal first screen < 500 ms) %s", met ? "OK" : "MISSED");
        if (failures)
            std::printf("  (%d runs incomplete)", failures);
        std::printf("\n");
    }
    return ok ? 0 : 1;
}
