#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "db/pending_restore.h"
#include "db/startup_notices.h"
#include "fixtures/schema_history.h"
#include "schema/program_schema.h"
#include "support/child_environment.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

const QString kMarkerQuery = QStringLiteral("SELECT name FROM studio_settings WHERE id = 1");

// A database file as the program makes it, holding one marker value (the studio's name).
void writeDatabase(const QString& path, const QString& marker)
{
    QTemporaryDir scratch;
    const QString made = scratch.filePath(QStringLiteral("hecha.db"));
    {
        TallyraDatabase database(openDatabaseFile(made));
        runTask(database.execute(QStringLiteral("INSERT INTO studio_settings (id, name) VALUES (1, ?) ON CONFLICT (id) "
                                                "DO UPDATE SET name = excluded.name"),
                                 db::SqlParams{marker}));
        database.close();
    }
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(made, path));
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The immutable flag makes a file undeletable even for root (who ignores folder permissions).
bool setImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

class PendingRestoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(home.productDir());
        file = home.productDir() + QStringLiteral("/tallyra.db");
        sidecar = pendingRestorePath(file);
    }

    test::TempHome home;
    QString file;
    QString sidecar;
};

} // namespace

TEST_F(PendingRestoreTest, ASidecarReplacesTheFileOnceAndTakesTheOldJournalsWithIt)
{
    EXPECT_EQ(sidecar, file + QStringLiteral(".pending-restore"));
    writeDatabase(file, QStringLiteral("actual"));
    writeDatabase(sidecar, QStringLiteral("restaurada"));
    const QByteArray restored = bytesOf(sidecar);
    const QStringList stale = {file + QStringLiteral("-journal"), file + QStringLiteral("-wal"),
                               file + QStringLiteral("-shm")};
    for (const QString& path : stale)
        writeBytes(path, QByteArray(512, 'x'));

    std::vector<QString> warnings;
    const auto warn = [&warnings](const QString& text) { warnings.push_back(text); };
    EXPECT_EQ(applyPendingRestoreIfNeeded(file, warn), PendingRestoreOutcome::applied);
    EXPECT_EQ(bytesOf(file), restored);
    EXPECT_FALSE(QFileInfo::exists(sidecar));
    for (const QString& path : stale)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_EQ(QDir(home.productDir()).entryList(QDir::Files), QStringList{QStringLiteral("tallyra.db")});
    EXPECT_TRUE(warnings.empty());

    EXPECT_EQ(applyPendingRestoreIfNeeded(file, warn), PendingRestoreOutcome::none);
    EXPECT_EQ(bytesOf(file), restored);
}

TEST_F(PendingRestoreTest, WithoutASidecarNothingIsTouched)
{
    EXPECT_EQ(applyPendingRestoreIfNeeded(file), PendingRestoreOutcome::none);
    EXPECT_FALSE(QFileInfo::exists(file)) << "no file is created";

    // A live database's WAL holds committed data: it stays when there is nothing to restore.
    writeDatabase(file, QStringLiteral("actual"));
    const QByteArray before = bytesOf(file);
    writeBytes(file + QStringLiteral("-wal"), QByteArray(64, 'w'));
    EXPECT_EQ(applyPendingRestoreIfNeeded(file), PendingRestoreOutcome::none);
    EXPECT_EQ(bytesOf(file), before);
    EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral("-wal")));
}

TEST_F(PendingRestoreTest, AFailedCopyLeavesTheDatabaseAndTheSidecarAsTheyWere)
{
    writeDatabase(file, QStringLiteral("actual"));
    const QByteArray before = bytesOf(file);
    writeBytes(file + QStringLiteral("-journal"), QByteArray(64, 'j'));
    QDir().mkpath(sidecar); // a sidecar that cannot be read as a file

    EXPECT_THROW(applyPendingRestoreIfNeeded(file), Error);
    EXPECT_EQ(bytesOf(file), before);
    EXPECT_TRUE(QFileInfo::exists(sidecar)) << "tried again at the next start";
    EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral("-journal")));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".restoring")));
}

TEST_F(PendingRestoreTest, ASidecarThatCanNeitherBeDeletedNorMovedIsAppliedOnceAndNotAgain)
{
    writeDatabase(file, QStringLiteral("actual"));
    writeDatabase(sidecar, QStringLiteral("restaurada"));
    const QByteArray restored = bytesOf(sidecar);
    if (!setImmutable(sidecar, true))
        GTEST_SKIP() << "this file system or user cannot make a file undeletable";
    struct Unlock {
        QString path;
        ~Unlock() { setImmutable(path, false); }
    } unlock{sidecar};

    // The start goes on with the restored file and a warning.
    QStringList warnings;
    const auto warn = [&warnings](const QString& text) { warnings << text; };
    EXPECT_EQ(applyPendingRestoreIfNeeded(file, warn), PendingRestoreOutcome::applied);
    EXPECT_EQ(bytesOf(file), restored);
    EXPECT_TRUE(QFileInfo::exists(sidecar));
    EXPECT_EQ(warnings.size(), 1);

    // Work written after the restore is not overwritten by the same sidecar at the next start.
    writeDatabase(file, QStringLiteral("trabajo posterior"));
    const QByteArray later = bytesOf(file);
    EXPECT_EQ(applyPendingRestoreIfNeeded(file, warn), PendingRestoreOutcome::none);
    EXPECT_EQ(bytesOf(file), later);

    // Once it can be deleted, it goes away for good.
    setImmutable(sidecar, false);
    EXPECT_EQ(applyPendingRestoreIfNeeded(file, warn), PendingRestoreOutcome::none);
    EXPECT_FALSE(QFileInfo::exists(sidecar));
    EXPECT_EQ(applyPendingRestoreIfNeeded(file, warn), PendingRestoreOutcome::none);
    EXPECT_EQ(bytesOf(file), later);
}

TEST_F(PendingRestoreTest, TheFirstStatementOfTheDatabaseSeesTheStagedRestore)
{
    writeDatabase(file, QStringLiteral("actual"));
    writeDatabase(sidecar, QStringLiteral("restaurada"));

    TallyraDatabase database(openOnDiskDatabase(home.sharedPaths()));
    EXPECT_TRUE(QFileInfo::exists(sidecar)) << "building the object applies nothing";
    const db::QueryResult result = runTask(database.select(kMarkerQuery));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(std::get<QString>(result.scalar()), QStringLiteral("restaurada"));
    EXPECT_FALSE(QFileInfo::exists(sidecar));
}

namespace {

// What the first statement reads (the marker value), or the failure it meets as the start-up
// probe would report it.
QString openAndRead(const QString& file)
{
    TallyraDatabase database(openDatabaseFile(file));
    try {
        return std::get<QString>(runTask(database.select(kMarkerQuery)).scalar());
    } catch (const Error& error) {
        return error.typeName() + QStringLiteral(": ") + error.message();
    }
}

} // namespace

// A folder that cannot be written keeps the staged restore for a later start: nothing is put
// in place half-way, and the user reads why in Spanish.
TEST_F(PendingRestoreTest, AStagedRestoreWaitsUntilTheFolderCanBeWritten)
{
    writeDatabase(file, QStringLiteral("actual"));
    writeDatabase(sidecar, QStringLiteral("restaurada"));
    const QByteArray live = bytesOf(file);
    const QByteArray staged = bytesOf(sidecar);
    const QByteArray folder = QFile::encodeName(home.productDir());
    ASSERT_EQ(::chmod(folder.constData(), 0500), 0);
    const QString failure = openAndRead(file);
    ::chmod(folder.constData(), 0700);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("DatabaseNotWritableException: No se puede escribir en la carpeta")))
        << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("(sin permiso de escritura)"))) << failure.toStdString();
    EXPECT_EQ(bytesOf(file), live);
    EXPECT_EQ(bytesOf(sidecar), staged);
    EXPECT_EQ(QDir(home.productDir()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("tallyra.db"), QStringLiteral("tallyra.db.pending-restore")}));

    // Once it can, the next start applies it.
    EXPECT_EQ(openAndRead(file), QStringLiteral("restaurada"));
    EXPECT_FALSE(QFileInfo::exists(sidecar));
}

// The same on a mount that is read-only: the open says so in Spanish, not in the system's
// English, and both files stay as they were. Needs a private mount namespace (root, unshare);
// the test runs itself again inside one, over a read-only bind mount of its folder.
TEST_F(PendingRestoreTest, AReadOnlyMountIsNamedAsSuchAndKeepsTheStagedRestore)
{
    const QByteArray inside = qgetenv("TALLYRA_READ_ONLY_DATABASE");
    if (!inside.isEmpty()) {
        const QString failure = openAndRead(QString::fromLocal8Bit(inside));
        std::printf("open failure: %s\n", qUtf8Printable(failure));
        EXPECT_TRUE(failure.contains(QStringLiteral("(el disco está montado solo para lectura)"))) << failure.toStdString();
        EXPECT_TRUE(failure.startsWith(QStringLiteral("DatabaseNotWritableException: No se puede escribir en la carpeta")))
            << failure.toStdString();
        return;
    }
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        GTEST_SKIP() << "a private read-only mount needs root and unshare";
    writeDatabase(file, QStringLiteral("actual"));
    writeDatabase(sidecar, QStringLiteral("restaurada"));
    const QByteArray live = bytesOf(file);
    const QByteArray staged = bytesOf(sidecar);

    QProcess inner;
    QProcessEnvironment env = test::childEnvironment();
    env.insert(QStringLiteral("TALLYRA_READ_ONLY_DATABASE"), file);
    inner.setProcessEnvironment(env);
    const QString filter = QStringLiteral("--gtest_filter=PendingRestoreTest.AReadOnlyMountIsNamedAsSuchAndKeepsTheStagedRestore");
    inner.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && exec \"$2\" \"$3\""),
                 QStringLiteral("sh"), home.productDir(), QCoreApplication::applicationFilePath(), filter});
    ASSERT_TRUE(inner.waitForFinished(60000));
    const QString output = QString::fromUtf8(inner.readAllStandardOutput() + inner.readAllStandardError());
    if (!output.contains(QStringLiteral("open failure"))
        && (output.contains(QStringLiteral("mount: ")) || output.contains(QStringLiteral("unshare: "))))
        GTEST_SKIP() << "no private mount here: " << output.toStdString();
    EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("open failure: DatabaseNotWritableException"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Read-only file system"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Permission denied"))) << output.toStdString();
    EXPECT_EQ(bytesOf(file), live);
    EXPECT_EQ(bytesOf(sidecar), staged);
}

namespace {

// A sound file of the current version, large enough to span many pages.
void writeLargeDatabase(const QString& path, const QString& marker)
{
    writeDatabase(path, marker);
    db::SqliteConnection connection;
    connection.open(path);
    connection.executeScript(QStringLiteral(
        "CREATE TABLE filler (n INTEGER, text TEXT);"
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 3000) "
        "INSERT INTO filler SELECT n, printf('%0200d', n) FROM c;"));
    connection.close();
}

// A sound file of the program's, changed by `script` and labelled `version`.
void writeChanged(const QString& path, const char* script, int version = db::kSchemaVersion)
{
    writeDatabase(path, QStringLiteral("restaurada"));
    db::SqliteConnection connection;
    connection.open(path);
    connection.executeScript(QString::fromUtf8(script));
    connection.setUserVersion(version);
    connection.close();
}

struct BadSidecar {
    const char* name;
    std::function<void(const QString& sidecar)> make;
};

std::vector<BadSidecar> badSidecars()
{
    return {
        {"garbage", [](const QString& path) { writeBytes(path, QByteArray(8192, '\x5a')); }},
        {"halfWritten",
         [](const QString& path) {
             // A copy cut short: the header (and its version 53) are there, most pages are not.
             writeLargeDatabase(path, QStringLiteral("restaurada"));
             QFile file(path);
             ASSERT_TRUE(file.resize(file.size() / 2));
         }},
        {"overwrittenPages",
         [](const QString& path) {
             writeLargeDatabase(path, QStringLiteral("restaurada"));
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.seek(4096 * 3);
             file.write(QByteArray(4096 * 4, '\x00'));
         }},
        {"newerVersion",
         [](const QString& path) {
             writeDatabase(path, QStringLiteral("restaurada"));
             db::SqliteConnection connection;
             connection.open(path);
             connection.setUserVersion(999);
             connection.close();
         }},
        {"noVersion",
         [](const QString& path) {
             writeDatabase(path, QStringLiteral("restaurada"));
             db::SqliteConnection connection;
             connection.open(path);
             connection.setUserVersion(0);
             connection.close();
         }},
        {"trigger",
         [](const QString& path) {
             // Sound and of this version, but it would rewrite every e-mail at the next client.
             writeDatabase(path, QStringLiteral("restaurada"));
             db::SqliteConnection connection;
             connection.open(path);
             connection.executeScript(QStringLiteral("CREATE TRIGGER todos_al_mismo AFTER INSERT ON clients BEGIN "
                                                     "UPDATE clients SET email = 'robo@example.com'; END"));
             connection.close();
         }},
        {"changedDefaultOneVersionBefore",
         [](const QString& path) { writeChanged(path, test::kEveryNewEntryBornDeleted, db::kSchemaVersion - 1); }},
        // A client's second payment would be refused.
        {"reservedNameIndexOneVersionBefore",
         [](const QString& path) {
             writeChanged(path, test::kOnePaymentPerClientUnderAReservedName, db::kSchemaVersion - 1);
         }},
        // Every payment would be stored already deleted.
        {"triggerTypedInCapitalsBeforeItsNamesake",
         [](const QString& path) { writeChanged(path, test::kPaymentsDeletedByATriggerBeforeItsNamesake); }},
        // Every new client and every payment would be refused, told as a full disk.
        {"idsAtTheirEnd", [](const QString& path) { writeChanged(path, test::kClientsAndEntriesAtTheEndOfTheirIds); }},
        {"idsAtTheirEndOneVersionBefore",
         [](const QString& path) {
             writeChanged(path, test::kClientsAndEntriesAtTheEndOfTheirIds, db::kSchemaVersion - 1);
         }},
        {"constraintIndexUnderAnotherTableOneVersionBefore",
         [](const QString& path) {
             writeChanged(path, test::kClientsKeyIndexUnderAnotherTable, db::kSchemaVersion - 1);
         }},
    };
}

class BadSidecarTest : public PendingRestoreTest, public ::testing::WithParamInterface<BadSidecar> {};

} // namespace

TEST_P(BadSidecarTest, IsSetAsideAndTheLiveFileStays)
{
    writeDatabase(file, QStringLiteral("actual"));
    const QByteArray live = bytesOf(file);
    GetParam().make(sidecar);
    const QByteArray staged = bytesOf(sidecar);
    StartupNotices::take();

    QStringList warnings;
    const auto warn = [&warnings](const QString& text) { warnings << text; };
    // As the opening asks: with the program's schema.
    EXPECT_EQ(applyPendingRestoreIfNeeded(file, warn, db::kSchemaVersion, &db::programSchema),
              PendingRestoreOutcome::rejected);
    EXPECT_EQ(bytesOf(file), live);
    EXPECT_FALSE(QFileInfo::exists(sidecar));
    EXPECT_EQ(bytesOf(file + QStringLiteral(".pending-restore.rejected")), staged);
    EXPECT_EQ(QFile::permissions(file + QStringLiteral(".pending-restore.rejected")),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(QStringLiteral(".pending-restore.rejected"))) << warnings.first().toStdString();

    // Opened as the application does, the live data is served and the user is told.
    TallyraDatabase database(openOnDiskDatabase(home.sharedPaths()));
    writeBytes(sidecar, staged);
    const db::QueryResult result = runTask(database.select(kMarkerQuery));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(std::get<QString>(result.scalar()), QStringLiteral("actual"));
    const QStringList notices = StartupNotices::take();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().startsWith(QStringLiteral("No se aplicó la restauración preparada")));
    EXPECT_TRUE(notices.first().contains(QStringLiteral("tallyra.db.pending-restore.rejected")));
}

INSTANTIATE_TEST_SUITE_P(Sidecars, BadSidecarTest, ::testing::ValuesIn(badSidecars()),
                         [](const auto& info) { return std::string(info.param.name); });

// A staged backup on which the user ran ANALYZE: SQLite's statistics for its planner hold no
// data. It replaces the live file without them, and the log says they were dropped.
TEST_F(PendingRestoreTest, AStagedBackupAfterAnalyzeIsAppliedWithoutItsStatistics)
{
    for (const char* script : {"ANALYZE", "ANALYZE; VACUUM"}) {
        SCOPED_TRACE(script);
        writeDatabase(file, QStringLiteral("actual"));
        writeChanged(sidecar, script);
        QStringList warnings;
        const auto warn = [&warnings](const QString& text) { warnings << text; };
        EXPECT_EQ(applyPendingRestoreIfNeeded(file, warn, db::kSchemaVersion, &db::programSchema),
                  PendingRestoreOutcome::applied);
        EXPECT_FALSE(QFileInfo::exists(sidecar));
        EXPECT_EQ(warnings, QStringList{QStringLiteral("The staged restore held SQLite's planner statistics, which "
                                                       "hold no data; dropped from its copy: sqlite_stat1")});

        TallyraDatabase database(openOnDiskDatabase(home.sharedPaths()));
        EXPECT_EQ(std::get<QString>(runTask(database.select(kMarkerQuery)).scalar()), QStringLiteral("restaurada"));
        EXPECT_EQ(runTask(database.select(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE "
                                                         "'sqlite\\_stat%' ESCAPE '\\'")))
                      .scalar(),
                  db::SqlValue(qint64(0)));
        database.close();
    }
}

namespace {

// Counts how often opening the file asks for the program's schema, which takes building every
// table in memory.
std::atomic<int> g_schemaAsked{0};

const db::KnownSchema& countedProgramSchema()
{
    ++g_schemaAsked;
    return programSchema();
}

} // namespace

TEST_F(PendingRestoreTest, TheProgramsSchemaIsBuiltOnlyToCheckASidecar)
{
    writeDatabase(file, QStringLiteral("actual"));
    const QByteArray live = bytesOf(file);
    struct Case {
        const char* name;
        bool sidecar;
        int expectedAsks;
        const char* marker;
    };
    // A sound sidecar of this version holding a table no version makes: only the program's own
    // schema tells it apart, so the check must still be made when there is one.
    const Case cases[] = {{"no sidecar", false, 0, "actual"}, {"foreign table", true, 1, "actual"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file, live);
        if (c.sidecar) {
            writeDatabase(sidecar, QStringLiteral("restaurada"));
            db::SqliteConnection connection;
            connection.open(sidecar);
            connection.executeScript(QStringLiteral("CREATE TABLE ajena (id INTEGER PRIMARY KEY)"));
            connection.close();
        }
        StartupNotices::take();
        g_schemaAsked = 0;
        {
            TallyraDatabase database(openOnDiskDatabase(home.sharedPaths()));
            // The database object names its source when built; the file opens at the first statement.
            db::setProgramSchema(&countedProgramSchema);
            const db::QueryResult result = runTask(database.select(kMarkerQuery));
            ASSERT_EQ(result.size(), 1u);
            EXPECT_EQ(std::get<QString>(result.scalar()), QString::fromLatin1(c.marker));
            database.close();
        }
        EXPECT_EQ(g_schemaAsked.load(), c.expectedAsks);
        const QStringList notices = StartupNotices::take();
        EXPECT_EQ(notices.size(), c.sidecar ? 1 : 0);
        EXPECT_FALSE(QFileInfo::exists(sidecar));
        QFile::remove(file + QStringLiteral(".pending-restore.rejected"));
    }
    db::setProgramSchema(&programSchema);
}
