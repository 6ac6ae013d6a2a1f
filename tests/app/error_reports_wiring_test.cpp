/*
 * Runs the whole application in a temporary home against a loopback server that stands in for the
 * maker's API, and checks which errors arrive there as HTTP reports. ReportingHome holds what a
 * test shares with the application: the directory, the server and the secret store. A test
 * prepares the files, secrets or scripted answers first, then builds Providers and TallyraApp and
 * calls start(), because the startup probe already depends on them. From then on it watches two
 * outside signs, the requests the server received and whether the queue file exists, by polling
 * with a time limit while the event loop runs.
 */
#include "app_test_support.h"
#include "app/account_identity.h"
#include "app/database_init.h"
#include "app/db_error_page.h"
#include "db/schema_version.h"
#include "app/providers.h"
#include "app/tallyra_app.h"
#include "platform/in_memory_secure_store.h"
#include "platform/url_opener.h"
#include "shared/logging/error_handlers.h"
#include "support/detached_work.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"
#include "telemetry/domain/database_error_payload.h"
#include "telemetry/infrastructure/telemetry_queue.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QTest>

using namespace tallyra;
using test::NoUrls;
using test::LoopbackHttpServer;
using test::runTask;

namespace {

// A home whose settings file points the maker's API at the loopback server.
struct ReportingHome {
    test::TempHome home;
    LoopbackHttpServer server;
    // Shared with the application through overrides(), so a token that a test writes here
    // beforehand is the one the application reads.
    std::shared_ptr<InMemorySecureStore> secrets = std::make_shared<InMemorySecureStore>();

    // The server member is already constructed when this body runs, so its base URL can be written
    // out. The file is flushed when `settings` is destroyed at the end of the constructor, before
    // a test can build Providers.
    ReportingHome()
    {
        QDir().mkpath(home.productDir());
        QFile settings(home.productDir() + QStringLiteral("/settings.json"));
        EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QJsonDocument(QJsonObject{{QStringLiteral("makerApiBaseUrl"), server.baseUrl().toString()},
                                                 {QStringLiteral("unknownKey"), 1}})
                           .toJson());
    }

    Providers::Overrides overrides() const
    {
        Providers::Overrides overrides;
        overrides.paths = home.sharedPaths();
        overrides.urlOpener = std::make_shared<NoUrls>();
        overrides.secureStore = secrets;
        overrides.beforeEnd = [] { test::finishDetachedWork(); };
        return overrides;
    }

    // Tests read this file's existence as the state of the queue: it appears when a report has to
    // wait and is gone once the queue is drained.
    QString queueFile() const { return TelemetryQueue::defaultFilePath(home.paths()); }

    // The error reports the maker's API received; the shell's fetch of the current terms aside.
    QList<test::ReceivedRequest> reports() const
    {
        // Filtered afresh on each call, so indexes and sizes count reports only, in the order they
        // arrived.
        QList<test::ReceivedRequest> found;
        for (const test::ReceivedRequest& request : server.requests())
            if (!request.path.startsWith("/api/terms/"))
                found.append(request);
        return found;
    }

    bool waitForRequests(int count) const
    {
        // Accepts more than `count`, and gives false when the time runs out. Tests that must rule
        // out a surplus report compare the exact size afterwards.
        return QTest::qWaitFor([&] { return reports().size() >= count; }, test::kPatienceMs);
    }
};

QJsonObject bodyOf(const test::ReceivedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

QCoro::Task<void> failOnFirstAttempt(std::shared_ptr<int> attempts)
{
    // The counter outlives each call: the first probe reads 0 and throws, the second reads 1 and
    // completes. The co_return below makes this a coroutine, so the exception is kept in the task
    // and surfaces where the task is awaited, as a real probe's would.
    if ((*attempts)++ == 0)
        throw StateError(QStringLiteral("disk I/O error"));
    co_return;
}

TEST(ErrorReportsWiringTest, EachFailedProbeSendsOneReportToTheMakersApi)
{
    ReportingHome setup;
    runTask(setup.secrets->write(accountBearerTokenKey(), QStringLiteral("token-1")));
    QFile corrupt(setup.home.productDir() + QStringLiteral("/tallyra.db"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    // 14 bytes repeated 100 times make 1400, well past SQLite's 100-byte header, and they do not
    // start with its magic string. SQLite therefore refuses the file as "not a database", the text
    // expected in the report below.
    corrupt.write(QByteArray("no soy SQLite ").repeated(100));
    // Flushes the bytes to disk before the application opens the file.
    corrupt.close();

    Providers providers(setup.overrides());
    TallyraApp app(providers);
    app.start();
    ASSERT_TRUE(setup.waitForRequests(1));
    const test::ReceivedRequest first = setup.reports().front();
    EXPECT_EQ(first.method, QByteArray("POST"));
    EXPECT_EQ(first.path, QByteArray("/api/database-error"));
    EXPECT_EQ(first.header("authorization"), QByteArray("Bearer token-1"));
    EXPECT_EQ(bodyOf(first).value(QStringLiteral("category")).toString(), QStringLiteral("database"));
    EXPECT_TRUE(bodyOf(first).value(QStringLiteral("exceptionMessage")).toString().contains(QStringLiteral("not a database")));
    EXPECT_NE(app.window()->findChild<DbErrorPage*>(), nullptr);

    // A retry that fails again reports that failure too; nothing is drained.
    app.databaseInit().retry();
    ASSERT_TRUE(setup.waitForRequests(2));
    // Lets the second attempt settle before the exact count is taken.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.databaseInit().state() == DatabaseInit::State::failed; }, test::kPatienceMs));
    EXPECT_EQ(setup.reports().size(), 2);
    EXPECT_EQ(setup.reports().at(1).path, QByteArray("/api/database-error"));
    EXPECT_FALSE(QFile::exists(setup.queueFile()));
}

// The report of the failed first probe cannot be delivered and waits in the queue; the retry
// that opens the database sends it.
TEST(ErrorReportsWiringTest, TheRetryThatSucceedsDrainsTheQueue)
{
    ReportingHome setup;
    // Scripted before start(), so that the first delivery is the one refused.
    setup.server.script({LoopbackHttpServer::answer(500)});
    Providers::Overrides overrides = setup.overrides();
    auto attempts = std::make_shared<int>(0);
    overrides.databaseProbe = [attempts] { return failOnFirstAttempt(attempts); };
    Providers providers(std::move(overrides));
    TallyraApp app(providers);
    app.start();

    ASSERT_TRUE(setup.waitForRequests(1));
    // The server records the request before the client has handled the 500, so the file needs a
    // wait of its own. Retrying earlier could find nothing to drain.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(setup.queueFile()); }, test::kPatienceMs));
    EXPECT_NE(app.window()->findChild<DbErrorPage*>(), nullptr);

    app.databaseInit().retry();
    ASSERT_TRUE(setup.waitForRequests(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(setup.queueFile()); }, test::kPatienceMs));
    EXPECT_EQ(app.databaseInit().state(), DatabaseInit::State::succeeded);
    EXPECT_EQ(app.window()->centralWidget()->objectName(), QStringLiteral("routerFrame"));
    EXPECT_EQ(setup.reports().size(), 2);
    // Equal bytes show that the stored report was sent again as it stood, not a new one made from
    // the error.
    EXPECT_EQ(setup.reports().at(1).body, setup.reports().at(0).body);
    EXPECT_EQ(bodyOf(setup.reports().at(1)).value(QStringLiteral("exceptionMessage")).toString(),
              QStringLiteral("StateError: disk I/O error"));
}

// A database that opens at once: the queued report goes out exactly once (both reporters
// drain the one shared file), and uncaught errors reach the maker through the hook.
TEST(ErrorReportsWiringTest, AGoodStartDrainsOnceAndTheRuntimeHookReports)
{
    ReportingHome setup;
    // Filled before the application exists, so the report is already on disk when start() runs.
    TelemetryQueue queue(setup.queueFile());
    runTask(queue.enqueue(DatabaseErrorPayload::fromError(QStringLiteral("queued earlier"), QStringLiteral("StateError"), db::kSchemaVersion,
                                                          QStringLiteral("machine"), QDateTime::currentDateTimeUtc(),
                                                          QString(), std::nullopt)));

    {
        // Both objects live in this inner block so that their destruction can be observed after
        // it; the application goes first, as it refers to the providers.
        Providers providers(setup.overrides());
        TallyraApp app(providers);
        app.start();
        ASSERT_TRUE(setup.waitForRequests(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(setup.queueFile()); }, test::kPatienceMs));
        EXPECT_EQ(bodyOf(setup.reports().at(0)).value(QStringLiteral("exceptionMessage")).toString(),
                  QStringLiteral("queued earlier"));

        ASSERT_TRUE(static_cast<bool>(appErrorHook()));
        // Hands the exception straight to the handler, since a real uncaught one would have to
        // pass through the event loop.
        handleUncaughtError(std::make_exception_ptr(StateError(QStringLiteral("falló el cálculo"))),
                            QStringLiteral("#0 recalcular()"));
        ASSERT_TRUE(setup.waitForRequests(2));
        const QJsonObject runtime = bodyOf(setup.reports().at(1));
        EXPECT_EQ(runtime.value(QStringLiteral("category")).toString(), QStringLiteral("runtime"));
        EXPECT_TRUE(runtime.value(QStringLiteral("exceptionMessage")).toString().contains(QStringLiteral("falló el cálculo")));
        // One queued report and one runtime report; a second drain of the same file would make
        // three.
        EXPECT_EQ(setup.reports().size(), 2);
    }
    // The hook does not outlive the application that set it.
    EXPECT_FALSE(static_cast<bool>(appErrorHook()));
}

} // namespace
