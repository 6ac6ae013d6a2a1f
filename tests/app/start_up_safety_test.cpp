/*
 * Starts the whole application over database files prepared on disk and checks what the window
 * then says and what became of the files. Each test builds its file with databaseAtVersion(), adds
 * what it needs beside it and only then creates the providers and the app, because app.start()
 * begins the opening. It waits for the state of databaseInit() before it looks for the error page,
 * the notice or the router frame. The files are read again at the end, to show that user data was
 * left alone.
 */
#include "db/schema_version.h"
#include "app_test_support.h"
#include "app/database_init.h"
#include "app/database_upgrade_frame.h"
#include "app/db_error_page.h"
#include "app/providers.h"
#include "app/tallyra_app.h"
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "db/pending_restore.h"
#include "db/sqlite/sqlite_connection.h"
#include "platform/in_memory_secure_store.h"
#include "platform/url_opener.h"
#include "support/file_modes.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QTextEdit>

#include <sys/stat.h>

using namespace tallyra;
using test::waitForState;

namespace {

// A current database file in the home, then set to `version`.
QString databaseAtVersion(const test::TempHome& home, int version)
{
    const QString file = databaseFilePath(home.paths());
    {
        // The inner scope ends this database before the plain connection opens the same file. The
        // query makes sure that the file has really been opened and created by then.
        TallyraDatabase database(openOnDiskDatabase(home.sharedPaths()));
        test::runTask(database.select(QStringLiteral("SELECT 1")));
        database.close();
    }
    db::SqliteConnection connection;
    connection.open(file);
    // Changes only the version number in the file; the tables stay as the current schema made
    // them. A file set to 50 therefore goes through the upgrade steps from 51 on with tables that
    // are already up to date.
    connection.setUserVersion(version);
    connection.close();
    return file;
}

// Gives the file back its write permission at the end of the scope, also when an assertion leaves
// the test early.
struct ModeGuard {
    QString path;
    ~ModeGuard() { ::chmod(QFile::encodeName(path).constData(), 0600); }
};

} // namespace

TEST(StartUpSafetyTest, AFileThatCannotBeUsedShowsTheErrorPageWithItsCause)
{
    struct Case {
        const char* name;
        int version;
        bool readOnly;
        const char* cause;
    };
    // 999 stands for a file from a later program, above any version this one knows. The read-only
    // case uses 53, so that the missing write permission is the cause shown and not the version.
    for (const Case& c : {Case{"newer version", 999, false, "creada por una versión más nueva de Tallyra"},
                          Case{"read-only file", 53, true, "es de solo lectura"}}) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::LoopbackHttpServer server;
        Providers::Overrides overrides = overridesFor(home, server);
        const QString file = databaseAtVersion(home, c.version);
        // Declared after the home, so it runs before the home is removed and the path still
        // exists.
        const ModeGuard guard{file};
        if (c.readOnly) {
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0400), 0);
        }
        QFile original(file);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        // Taken after the version and the mode are set and before the application starts, so any
        // later difference comes from the start itself.
        const QByteArray before = original.readAll();
        original.close();

        Providers providers(std::move(overrides));
        TallyraApp app(providers);
        app.start();
        ASSERT_TRUE(waitForState(app.databaseInit(), DatabaseInit::State::failed));
        auto* page = app.window()->findChild<DbErrorPage*>();
        ASSERT_NE(page, nullptr);
        auto* message = page->findChild<QTextEdit*>(QStringLiteral("dbErrorDetailMessage"));
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->toPlainText().contains(QString::fromUtf8(c.cause))) << message->toPlainText().toStdString();

        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        // Comparing all the bytes would also reveal an upgrade that had begun and then stopped.
        EXPECT_EQ(original.readAll(), before) << "the file is left as it was";
    }
}

TEST(StartUpSafetyTest, ARejectedRestoreIsToldOnScreenAndTheLiveDataOpens)
{
    test::TempHome home;
    test::LoopbackHttpServer server;
    Providers::Overrides overrides = overridesFor(home, server);
    const QString file = databaseAtVersion(home, 53);
    QFile sidecar(pendingRestorePath(file));
    ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly));
    // The size 16 is given because the header ends in a zero byte, which a length taken from the
    // string would leave out. The 4000 bytes that follow are no database pages, so the file looks
    // right only at its start.
    sidecar.write(QByteArray("SQLite format 3\0", 16) + QByteArray(4000, '\x01'));
    sidecar.close();

    Providers providers(std::move(overrides));
    TallyraApp app(providers);
    app.start();
    ASSERT_TRUE(waitForState(app.databaseInit(), DatabaseInit::State::succeeded));
    // The router frame is the normal window, so the rejected restore has not kept the application
    // from opening.
    EXPECT_EQ(app.window()->centralWidget()->objectName(), QStringLiteral("routerFrame"));
    auto* notice = app.window()->findChild<QMessageBox*>(QStringLiteral("startupNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("No se aplicó la restauración preparada")));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("tallyra.db.pending-restore.rejected")));
    EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral(".pending-restore.rejected")));
    // The staged file was moved, not copied: the next start finds nothing staged and does not
    // repeat the notice.
    EXPECT_FALSE(QFileInfo::exists(pendingRestorePath(file)));
}

// Only the program stages a restore, as a file of its own: a link at the staged restore's name, to a
// Tallyra database or to any file of the user's, is never followed. The live data opens unchanged,
// the link is set aside and told, and what it led to keeps its content and its mode.
TEST(StartUpSafetyTest, ALinkAtTheStagedRestoreIsNotFollowed)
{
    const test::ScopedUmask desktopMask;
    for (const bool toADatabase : {true, false}) {
        SCOPED_TRACE(toADatabase ? "a link to a database" : "a link to another file");
        test::TempHome home;
        test::LoopbackHttpServer server;
        Providers::Overrides overrides = overridesFor(home, server);
        const QString file = databaseAtVersion(home, db::kSchemaVersion);
        const QString target = home.root() + QStringLiteral("/del-usuario.db");
        if (toADatabase) {
            ASSERT_TRUE(QFile::copy(file, target));
            db::SqliteConnection connection;
            connection.open(target);
            // Marks the copy: if the link were followed, the live database would come up with 0
            // services instead of the 6 checked below.
            connection.executeScript(QStringLiteral("DELETE FROM services;"));
            connection.close();
        } else {
            QFile notes(target);
            ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
            notes.write("notas del usuario");
        }
        // This is mode 0644. A start that followed the link and narrowed the permissions of what
        // it found would change it, which the last check would show.
        ASSERT_TRUE(QFile::setPermissions(target,
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ReadOther));
        QFile before(target);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        const QByteArray content = before.readAll();
        // The first argument is what the link leads to, the second is where the link is made, here
        // the staged restore's own name.
        ASSERT_TRUE(QFile::link(target, pendingRestorePath(file)));

        Providers providers(std::move(overrides));
        TallyraApp app(providers);
        app.start();
        ASSERT_TRUE(waitForState(app.databaseInit(), DatabaseInit::State::succeeded));
        auto* notice = app.window()->findChild<QMessageBox*>(QStringLiteral("startupNotice"));
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->text().startsWith(
            QStringLiteral("No se aplicó la restauración preparada: en su lugar había un enlace a otro archivo")))
            << notice->text().toStdString();
        EXPECT_TRUE(notice->text().contains(QStringLiteral("tallyra.db.pending-restore.rejected")));
        // The count is read through the application's own database, so it also shows that the live
        // file is open and usable.
        EXPECT_EQ(
            std::get<qint64>(
                test::runTask(providers.database().select(QStringLiteral("SELECT COUNT(*) FROM services"))).scalar()),
            6)
            << "the live data was replaced";
        // The link itself was renamed: under its new name it still leads to the user's file.
        EXPECT_EQ(QFileInfo(file + QStringLiteral(".pending-restore.rejected")).symLinkTarget(), target);
        // Asks for a link and not for existence, because QFileInfo::exists() follows links and
        // would report on the target instead.
        EXPECT_FALSE(QFileInfo(pendingRestorePath(file)).isSymLink());
        QFile after(target);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), content);
        EXPECT_EQ(test::fileMode(target), 0644);
    }
}

TEST(StartUpSafetyTest, AnUpgradeSaysFromWhichVersionToWhichAndTheStep)
{
    test::TempHome home;
    test::LoopbackHttpServer server;
    Providers::Overrides overrides = overridesFor(home, server);
    databaseAtVersion(home, 50);

    Providers providers(std::move(overrides));
    TallyraApp app(providers);
    QStringList shown;
    // Connected after the application's own slot, so the frame is already up when this runs.
    QObject::connect(&providers.database(), &TallyraDatabase::upgradeProgressChanged, &app, [&] {
        // The signal can also arrive when another widget is in the centre; the cast then gives
        // null and nothing is noted.
        if (auto* frame = qobject_cast<DatabaseUpgradeFrame*>(app.window()->centralWidget()))
            shown << frame->findChild<QLabel*>(QStringLiteral("databaseUpgradeText"))->text();
    });
    app.start();
    // Waits for the end of the running state rather than for success, so a failed upgrade ends the
    // wait at once and the next assertion can print its cause.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.databaseInit().state() != DatabaseInit::State::running; }, 60000));
    ASSERT_EQ(app.databaseInit().state(), DatabaseInit::State::succeeded)
        << (app.databaseInit().failure() ? app.databaseInit().failure()->toString().toStdString() : std::string());
    EXPECT_EQ(app.window()->centralWidget()->objectName(), QStringLiteral("routerFrame"));
    // One step per version from 51 on, then the end of the upgrade (the frame keeps its last text
    // until the probe answers).
    const int current = db::kSchemaVersion;
    // With a current version of 53, for example, there are 3 steps and 4 noted texts: indexes 0 to
    // 2 are the steps and index 3 repeats the last one.
    const int steps = current - 50;
    ASSERT_EQ(shown.size(), steps + 1);
    EXPECT_EQ(shown.first().toStdString(),
              QStringLiteral("Actualizando la base de datos de la versión 50 a la %1.\nPaso 1 de %2: "
                             "pasando a la versión 51. No cierres Tallyra.")
                  .arg(current)
                  .arg(steps)
                  .toStdString());
    // Index 2 is the third step, and 50 + 3 gives version 53. This needs a current version of at
    // least 53.
    EXPECT_TRUE(shown[2].contains(QStringLiteral("Paso 3 de %1: pasando a la versión 53.").arg(steps)));
    // QString::arg() fills both places marked %1 with the same number, so the last step reads as
    // step n of n.
    EXPECT_TRUE(shown[steps - 1].contains(QStringLiteral("Paso %1 de %1: pasando a la versión %2.").arg(steps).arg(current)));
}
