#include "schema/tallyra_database.h"
#include "db/database_open_failure.h"
#include "db/disk_open.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// The failure the start-up probe would show for this home.
std::optional<DatabaseOpenFailure> openingFailure(const test::TempHome& home)
{
    TallyraDatabase database(openOnDiskDatabase(home.sharedPaths()));
    try {
        runTask(database.select(QStringLiteral("SELECT 1")));
    } catch (...) {
        return DatabaseOpenFailure::from(std::current_exception(), QString());
    }
    return std::nullopt;
}

void writeVersionedFile(const QString& path, int version)
{
    db::SqliteConnection connection;
    connection.open(path);
    connection.executeScript(QStringLiteral("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('datos');"));
    connection.setUserVersion(version);
    connection.close();
}

// Restores a mode on the way out, so the temporary folder can be removed.
struct ModeGuard {
    QString path;
    int mode;
    ~ModeGuard() { ::chmod(QFile::encodeName(path).constData(), mode_t(mode)); }
};

} // namespace

TEST(DatabaseFileSafetyTest, AFileOfANewerVersionIsRefusedAndLeftUntouched)
{
    test::TempHome home;
    QDir().mkpath(home.productDir());
    const QString file = databaseFilePath(home.paths());
    writeVersionedFile(file, 999);
    const QByteArray before = bytesOf(file);

    const std::optional<DatabaseOpenFailure> failure = openingFailure(home);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->exceptionType(), QStringLiteral("SchemaTooNewException"));
    EXPECT_TRUE(failure->exceptionMessage().contains(QStringLiteral("creada por una versión más nueva de Tallyra")))
        << failure->exceptionMessage().toStdString();
    EXPECT_TRUE(failure->exceptionMessage().contains(QStringLiteral("999")));
    EXPECT_EQ(bytesOf(file), before);
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-journal")));
}

TEST(DatabaseFileSafetyTest, ADatabaseThatCannotBeWrittenFailsTheOpenWithItsCause)
{
    struct Case {
        const char* name;
        bool lockFolder;
        const char* cause;
    };
    for (const Case& c : {Case{"read-only file", false, "es de solo lectura"},
                          Case{"read-only folder", true, "No se puede escribir en la carpeta"}}) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        QDir().mkpath(home.productDir());
        const QString file = databaseFilePath(home.paths());
        writeVersionedFile(file, 53);
        const QByteArray before = bytesOf(file);
        const QString locked = c.lockFolder ? home.productDir() : file;
        const ModeGuard guard{locked, c.lockFolder ? 0700 : 0600};
        ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), c.lockFolder ? 0500 : 0400), 0);

        const std::optional<DatabaseOpenFailure> failure = openingFailure(home);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->exceptionType(), QStringLiteral("DatabaseNotWritableException"));
        EXPECT_TRUE(failure->exceptionMessage().contains(QString::fromUtf8(c.cause)))
            << failure->exceptionMessage().toStdString();
        EXPECT_EQ(bytesOf(file), before);
    }
}

TEST(DatabaseFileSafetyTest, ANewDatabaseAndItsFolderAreTheUsersAlone)
{
    test::TempHome home;
    {
        TallyraDatabase database(openOnDiskDatabase(home.sharedPaths()));
        runTask(database.execute(QStringLiteral("INSERT INTO clients (business_name, categoria_id) VALUES ('A', 1)")));
        database.close();
    }
    EXPECT_EQ(modeOf(home.productDir()), 0700);
    EXPECT_EQ(modeOf(databaseFilePath(home.paths())), 0600);

    // A file left world-readable by an earlier version is made private at the next open.
    ::chmod(QFile::encodeName(databaseFilePath(home.paths())).constData(), 0644);
    {
        TallyraDatabase database(openOnDiskDatabase(home.sharedPaths()));
        runTask(database.select(QStringLiteral("SELECT 1")));
        database.close();
    }
    EXPECT_EQ(modeOf(databaseFilePath(home.paths())), 0600);
}

TEST(DatabaseFileSafetyTest, AnUpgradeReportsFromWhichVersionToWhichAndEveryStep)
{
    test::TempHome home;
    QDir().mkpath(home.productDir());
    // A file one step behind is enough to see the sequence; the steps themselves are tested elsewhere.
    TallyraDatabase created(openOnDiskDatabase(home.sharedPaths()));
    runTask(created.select(QStringLiteral("SELECT 1")));
    created.close();
    db::SqliteConnection connection;
    connection.open(databaseFilePath(home.paths()));
    connection.setUserVersion(50);
    connection.close();

    TallyraDatabase database(openOnDiskDatabase(home.sharedPaths()));
    std::vector<TallyraDatabase::UpgradeProgress> seen;
    QObject::connect(&database, &TallyraDatabase::upgradeProgressChanged,
                     [&seen](TallyraDatabase::UpgradeProgress progress) { seen.push_back(progress); });
    runTask(database.select(QStringLiteral("SELECT 1")));
    QCoreApplication::processEvents();

    // One report per step from 51 on, then the end.
    const int steps = TallyraDatabase::kSchemaVersion - 50;
    ASSERT_EQ(seen.size(), std::size_t(steps + 1));
    for (int i = 0; i < steps; ++i) {
        EXPECT_EQ(seen[std::size_t(i)].from, 50);
        EXPECT_EQ(seen[std::size_t(i)].to, TallyraDatabase::kSchemaVersion);
        EXPECT_EQ(seen[std::size_t(i)].step, 51 + i);
    }
    EXPECT_FALSE(seen.back().running()) << "the end of the upgrade is reported too";
    EXPECT_FALSE(database.upgradeProgress().running());
}

TEST(DatabaseFileSafetyTest, AWriteThatTheFileRefusesIsLoggedWithItsCause)
{
    test::TempHome home;
    TallyraDatabase database(openOnDiskDatabase(home.sharedPaths()));
    runTask(database.select(QStringLiteral("SELECT 1")));
    // query_only refuses every write with SQLITE_READONLY, as a read-only file does.
    runTask(database.execute(QStringLiteral("PRAGMA query_only = 1")));

    ScopedLogCapture log;
    EXPECT_THROW(runTask(database.execute(QStringLiteral("INSERT INTO clients (business_name, categoria_id) VALUES (?, 1)"),
                                          db::SqlParams{QStringLiteral("Ana Gómez")})),
                 std::exception);
    const auto records = log.recordsOf(QStringLiteral("tallyra.db.storage"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.front().level, LogLevel::severe);
    EXPECT_TRUE(records.front().message.contains(QStringLiteral("SQLITE_READONLY"))) << records.front().message.toStdString();
    EXPECT_TRUE(records.front().message.contains(QStringLiteral("INSERT INTO clients")));
    EXPECT_FALSE(records.front().message.contains(QStringLiteral("Ana Gómez"))) << "bound values stay out of the log";
    database.close();
}
