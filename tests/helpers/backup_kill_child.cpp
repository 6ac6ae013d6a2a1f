// Runs one backup against a home given on the command line and stops at a chosen point of it,
// so that a test can kill it there: backup_kill_child <data> <documents> <tmp> <manual|auto> <point>
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "platform/clock.h"
#include "platform/product_paths.h"
#include "settings/backup/application/backup_service.h"
#include "settings/backup/domain/auto_backup_preferences.h"
#include "settings/backup/domain/backup_folder_setting.h"
#include "shared/logging/fire_and_forget.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace tallyra;

namespace {

// Points into argv, which lasts as long as the process.
const char* g_stopAt = "";

// Called with the name of each checkpoint. At the chosen one it never returns, so the backup stays
// at that point until the process is killed.
void stopHere(const char* point)
{
    if (std::strcmp(point, g_stopAt) != 0)
        return;
    std::printf("at %s\n", point);
    // Output to a pipe is buffered, and a killed process would lose the line the test waits for.
    std::fflush(stdout);
    // pause() returns after a handled signal, hence the loop.
    for (;;)
        ::pause();
}

class NoBackupYet final : public AutoBackupPreferences {
public:
    QCoro::Task<AutoBackupState> readAutoBackupState() override
    {
        AutoBackupState state;
        co_return state;
    }
    // The date is dropped, so every read reports a default state.
    QCoro::Task<void> setLastAutoBackupAt(QDateTime) override { co_return; }
};

class DefaultFolder final : public BackupFolderSetting {
public:
    QCoro::Task<std::optional<QString>> backupDir() override
    {
        std::optional<QString> none;
        co_return none;
    }
};

QCoro::Task<void> run(BackupService& service, TallyraDatabase& database, QString operation)
{
    // An answered query means the database is open before the backup starts.
    auto opening = database.select(QStringLiteral("SELECT 1"));
    co_await std::move(opening);
    if (operation == QStringLiteral("auto")) {
        auto backup = service.autoBackupOnStartup();
        co_await std::move(backup);
    } else {
        // Any word other than "auto" runs the manual backup.
        auto backup = service.backupNow();
        co_await std::move(backup);
    }
    std::printf("done\n");
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <data> <documents> <tmp> <manual|auto> <point>\n", argv[0]);
        return 2;
    }
    // Set before the hook is installed, since the hook compares against it.
    g_stopAt = argv[5];
    BackupService::setCheckpointHook(&stopHere);
    auto paths = std::make_shared<FixedProductPaths>(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                                                     QString::fromLocal8Bit(argv[3]));
    TallyraDatabase database(openOnDiskDatabase(paths));
    BackupService service(database, paths, std::make_shared<DefaultFolder>(), std::make_shared<NoBackupYet>(),
                          std::make_shared<SystemClock>());
    const QString operation = QString::fromLocal8Bit(argv[4]);
    // Started from the event loop, because exit() has no effect before exec() runs. The captured
    // locals outlive the run, as main stays in exec() until then.
    QTimer::singleShot(0, [&] { fireAndForget(run(service, database, operation)); });
    return app.exec();
}
