/*
 * Drives the background template sync in two ways. The first test replaces its ports and its timer
 * with fakes, so an hour passes when the test fires the pending callback, and counts what each
 * tick did. The second builds the real container against a loopback server and runs a single pass
 * directly, following it from the stored settings to the HTTP request, the updated template row
 * and the reload signal of the templates list.
 */
#include "app_test_support.h"

#include "app/shell/periodic_template_sync.h"
#include "app/shell/startup_tasks.h"
#include "design_system/feedback/one_shot_timer.h"
#include "schema/tallyra_database.h"
#include "shared/application/cached_future.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"
#include "support/wait_until.h"
#include "whatsapp/manual_timer.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/whatsapp_module.h"
#include "whatsapp/whatsapp_module_internals.h"

#include <QUrlQuery>
#include <QWidget>

using namespace tallyra;
using test::runTask;

namespace {

// State shared between a test and the fake ports: the first three fields steer the next tick, the
// last two record what it did. The defaults describe a tick that succeeds.
struct Recorded {
    bool shown = true;
    std::optional<QString> wabaId = QStringLiteral("WABA-77");
    bool failSync = false;
    QStringList synced;
    int invalidations = 0;
};

// The ports hold a reference to the record, not a copy, so a change made between two ticks is seen
// by the next one. The record must therefore outlive the sync built on these ports.
PeriodicTemplateSync::Ports portsOver(Recorded& r)
{
    PeriodicTemplateSync::Ports ports;
    ports.shellShown = [&r] { return r.shown; };
    ports.wabaId = [&r]() -> QCoro::Task<std::optional<QString>> {
        std::optional<QString> id = r.wabaId;
        co_return id;
    };
    ports.syncPending = [&r](QString wabaId) -> QCoro::Task<void> {
        // The failure comes before the id is recorded, so a failed sync leaves the list as it was.
        if (r.failSync)
            throw StateError(QStringLiteral("sin red"));
        r.synced << wabaId;
        co_return;
    };
    ports.templatesChanged = [&r] { ++r.invalidations; };
    return ports;
}

TEST(PeriodicTemplateSyncTest, EachHourlyTickSyncsOnlyWhatItCanAndSwallowsFailures)
{
    ScopedLogCapture log;
    Recorded r;
    // The timer is moved into the sync below, so this shared state is the test's only way to see
    // the delay and fire the callback.
    auto timer = std::make_shared<test::ManualTimer::State>();
    PeriodicTemplateSync sync(portsOver(r), std::make_unique<test::ManualTimer>(timer));
    sync.start();
    sync.start();
    EXPECT_EQ(timer->starts, 1) << "a second start keeps the running timer";
    EXPECT_EQ(timer->delay, std::chrono::milliseconds(3600000));
    EXPECT_TRUE(r.synced.isEmpty()) << "nothing before the first hour";

    // The callback is copied out before it is called, because firing it arms the timer again and
    // that can replace the stored one. Processing events afterwards lets work queued by the
    // coroutine finish before the checks.
    const auto tick = [&] {
        ASSERT_TRUE(timer->pending);
        auto fire = timer->pending;
        fire();
        QCoreApplication::processEvents();
    };
    tick();
    EXPECT_EQ(r.synced, QStringList{QStringLiteral("WABA-77")});
    EXPECT_EQ(r.invalidations, 1);
    EXPECT_EQ(timer->starts, 2) << "rearmed for the next hour";

    struct Case {
        const char* name;
        bool shown;
        std::optional<QString> wabaId;
        bool failSync;
    };
    // Each row breaks one condition of a good tick. The totals must stay at the 1 left by the
    // first tick, and since every tick needs a pending callback, the loop also shows that a
    // skipped or failed hour still arms the next.
    const Case skipped[] = {
        {"shell no longer shown", false, QStringLiteral("WABA-77"), false},
        {"no business account id", true, std::nullopt, false},
        {"empty business account id", true, QString(), false},
        {"failing sync", true, QStringLiteral("WABA-77"), true},
    };
    for (const Case& c : skipped) {
        SCOPED_TRACE(c.name);
        r.shown = c.shown;
        r.wabaId = c.wabaId;
        r.failSync = c.failSync;
        tick();
        EXPECT_EQ(r.synced.size(), 1);
        EXPECT_EQ(r.invalidations, 1);
    }
    // Only the failing sync logs here; the three skipped ticks add no record.
    EXPECT_EQ(log.recordsOf(QStringLiteral("tallyra.app.shell")).size(), 1) << "the failure is in the log";
}

TEST(PeriodicTemplateSyncTest, TheShellsSyncAsksTheProviderForTheVersionedTemplate)
{
    test::TempHome home;
    test::LoopbackHttpServer server;
    // The reply lists x_v20 ahead of x_v2, so a name that merely begins with the wanted one is
    // offered first.
    server.setDefaultReply(test::LoopbackHttpServer::answer(
        200, R"({"data":[{"id":"H20","name":"x_v20","language":"es_AR","status":"APPROVED"},)"
             R"({"id":"H2","name":"x_v2","language":"es_AR","status":"APPROVED"}]})"));
    // The settings file is written before the container exists, so the provider address it reads
    // is already the loopback server's.
    QDir().mkpath(home.productDir());
    QFile settings(home.productDir() + QStringLiteral("/settings.json"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(
        QJsonDocument(QJsonObject{{QStringLiteral("messagingApiBaseUrl"), server.baseUrl().toString()}}).toJson());
    settings.close();
    Providers providers(test::overridesFor(home));

    runTask(providers.database().execute(
        QStringLiteral("INSERT INTO whatsapp_settings (id, enabled, phone_number_id, waba_id, connection_verified) "
                       "VALUES (1, 1, '1098765', 'WABA-77', 1)")));
    runTask(providers.secureStore()->write(QStringLiteral("whatsapp.access_token"), QStringLiteral("tok")));
    MessageTemplate::Fields f;
    f.id = QStringLiteral("t-x");
    f.name = QStringLiteral("x");
    f.language = QStringLiteral("es_AR");
    f.bodyText = QStringLiteral("Hola {{1}}");
    // The template starts as pending so that the change to approved can be seen. Its own name is
    // x; with version 2 the provider knows it as x_v2.
    f.status = TemplateStatus::pending();
    f.version = 2;
    f.metaId = QStringLiteral("H2");
    f.metaName = QStringLiteral("x_v2");
    f.createdAt = QDateTime::currentDateTimeUtc();
    f.updatedAt = f.createdAt;
    std::shared_ptr<TemplateRepository> store = internals(providers.whatsApp()).templateRepository();
    runTask(store->createTemplate(providers.database(), MessageTemplate(f)));

    // The shell owns the sync as a child object. Being declared after the container, it is
    // destroyed first and takes the sync with it.
    QWidget shell;
    StartupTaskPorts ports = StartupTaskPorts::from(providers);
    ports.startPeriodicTemplateSync(&shell);
    // The second call must find the sync already attached to the shell and add no other.
    ports.startPeriodicTemplateSync(&shell);
    EXPECT_EQ(shell.findChildren<PeriodicTemplateSync*>().size(), 1);
    EXPECT_TRUE(shell.findChild<PeriodicTemplateSync*>()->isRunning());

    // Hidden: the tick does nothing at all.
    runTask(PeriodicTemplateSync::runOnce(PeriodicTemplateSync::Ports::from(providers, &shell)));
    EXPECT_TRUE(server.requests().isEmpty());

    shell.show();
    int reloads = 0;
    QObject::connect(&providers.whatsApp().templatesList(), &CachedFutureBase::changed, [&] { ++reloads; });
    runTask(PeriodicTemplateSync::runOnce(PeriodicTemplateSync::Ports::from(providers, &shell)));
    ASSERT_EQ(server.requests().size(), 1);
    const QUrlQuery query(QUrl(QString::fromUtf8(server.requests()[0].path)).query(QUrl::FullyDecoded));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("name")), QStringLiteral("x_v2"));
    EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(runTask(store->findTemplateById(providers.database(), QStringLiteral("t-x")))->status(),
              TemplateStatus::approved());
    EXPECT_EQ(reloads, 1);
}

} // namespace
