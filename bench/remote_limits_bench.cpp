// Hostile servers against every remote call of the program, through the clients the program builds
// (the composition root's HTTP clients, with the API log where the program has one): a silent
// server, one byte every 50 s after the head, 100 MiB answers (announced and chunked; 300 MiB
// chunked for the update download), and a portal redirecting its login to itself. For each: the
// outcome, the time until it, and the peak resident memory over the idle process.
// Silent and dripping servers meet a deadline of 300 ms standing for each call's real one (named
// in the table); size attacks meet the real limits.
// Usage: remote_limits_bench

#include "process_memory.h"
#include "app/providers.h"
#include "arca/domain/arca_error.h"
#include "arca/infrastructure/constancia_inscripcion_client.h"
#include "arca/infrastructure/fiscal_status_scraper.h"
#include "arca/infrastructure/wsaa_client.h"
#include "core/version.h"
#include "onboarding/application/update_check.h"
#include "onboarding/infrastructure/download_service.h"
#include "onboarding/infrastructure/http_profile_api.h"
#include "onboarding/infrastructure/http_support_api.h"
#include "onboarding/infrastructure/http_terms_api.h"
#include "onboarding/onboarding_module.h"
#include "platform/clock.h"
#include "platform/in_memory_secure_store.h"
#include "platform/qt_http_client.h"
#include "platform/url_opener.h"
#include "schema/tallyra_database.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "threaded_http_server.h"
#include "whatsapp/infrastructure/whatsapp_cloud_api_client.h"
#include "whatsapp/whatsapp_module.h"
#include "whatsapp/whatsapp_module_internals.h"
#include "onboarding/onboarding_module_internals.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

using namespace tallyra;

// Replies and scenarios are written with designated initializers naming only what differs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// Passed to the clients for the silent and dripping attacks, so that such a row ends in a fraction
// of a second instead of the up to 120 s named in its table column.
constexpr std::chrono::milliseconds kShort = 300ms;

// Guards g_reply, which main replaces between calls while the server's handler reads it. Go
// through setReply and currentReply; touching g_reply directly would skip the lock.
std::mutex g_replyMutex;
bench::ServedReply g_reply;

void setReply(bench::ServedReply reply)
{
    std::lock_guard lock(g_replyMutex);
    g_reply = std::move(reply);
}

// Returns a copy made under the lock, so the lock is not held while the server sends a body, and a
// reply already being sent does not change when the next one is set.
bench::ServedReply currentReply()
{
    std::lock_guard lock(g_replyMutex);
    return g_reply;
}

// What a call ended in: "ok: …" or the error's type and text, shortened.
QString outcomeOf(const std::function<QString()>& call)
{
    // The handlers go from the narrowest type to the widest, since one placed after a handler for
    // its base class would never run. Anything thrown that is not a std::exception passes through
    // and ends the bench.
    try {
        return QStringLiteral("ok: ") + call();
    } catch (const ArcaError& error) {
        return error.typeName() + QStringLiteral(" — \"") + error.userMessage() + QStringLiteral("\" (")
            + error.technicalDetail().left(90) + QStringLiteral(")");
    } catch (const Error& error) {
        return error.typeName() + QStringLiteral(": ") + error.message().left(110);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what()).left(110);
    }
}

// Gives the profile and support clients a fixed token at once, so their rows measure the call
// itself and no login.
QCoro::Task<std::optional<QString>> makerToken()
{
    co_return QStringLiteral("jwt-1");
}

// Handed to DownloadService as its way of waiting. It finishes at once, so pauses the service asks
// for through it add nothing to the measured time.
QCoro::Task<void> noWait(std::chrono::milliseconds)
{
    co_return;
}

class NoUrls final : public UrlOpener {
public:
    bool openUrl(const QUrl&) override { return true; }
};

// One remote call to measure. `run` returns a short text on success and lets exceptions out;
// outcomeOf turns either into the table's outcome column.
struct Call {
    QString name;
    // Only text for the table. The deadline in force comes from the constants inside `run`, so a
    // change to one of those has to be repeated here by hand.
    QString realDeadline;
    // Runs the call with this deadline (none: its own).
    std::function<QString(std::optional<std::chrono::milliseconds>)> run;
};

// One server behaviour. With shortDeadline set, every call runs against it under kShort; without
// it, calls keep their own deadlines and main picks them by the attack's name.
struct Attack {
    QString name;
    bench::ServedReply reply;
    bool shortDeadline;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The handler ignores the request: whatever path a client asks for, it gets the reply set
    // last.
    bench::ThreadedHttpServer server([](const bench::ServedRequest&) { return currentReply(); });
    const QUrl base(server.baseUrl());

    test::TempHome home;
    QDir().mkpath(home.productDir());
    {
        // The inner block matters: QFile writes its buffer out and closes when it goes out of
        // scope, so the settings are complete on disk before Providers is built below.
        QFile settings(home.productDir() + QStringLiteral("/settings.json"));
        settings.open(QIODevice::WriteOnly);
        settings.write(QJsonDocument(QJsonObject{{QStringLiteral("makerApiBaseUrl"), server.baseUrl()},
                                                 {QStringLiteral("updatesBaseUrl"), server.baseUrl()}})
                           .toJson());
    }
    Providers::Overrides overrides;
    overrides.paths = home.sharedPaths();
    overrides.urlOpener = std::make_shared<NoUrls>();
    overrides.secureStore = std::make_shared<InMemorySecureStore>();
    auto providers = std::make_unique<Providers>(overrides);
    // The program's own clients: the messaging one writes every exchange to the API log.
    const std::shared_ptr<HttpClient> messagingHttp = internals(providers->whatsApp()).cloudApiHttpClient();
    const std::shared_ptr<HttpClient> makerHttp = internals(providers->onboarding()).httpClient();
    const auto agencyHttp = std::make_shared<QtHttpClient>();
    const QString download = home.root() + QStringLiteral("/update.exe");

    ArcaPortalHosts hosts;
    hosts.auth = base;
    hosts.services = base;
    hosts.account = base;
    // Two places depend on this list: the redirect case takes the portal read by its index, 6, and
    // the main loop knows the download by the start of its name. Keep both true when adding,
    // moving or renaming entries. The lambdas capture main's locals by reference and must not
    // outlive them.
    const std::vector<Call> calls = {
        {QStringLiteral("messaging send"), QStringLiteral("10 s"),
         [&](std::optional<std::chrono::milliseconds> deadline) {
             WhatsAppCloudApiClient client(messagingHttp, base, QStringLiteral("v22.0"),
                                           deadline.value_or(WhatsAppCloudApiClient::kTimeout));
             return test::runTask(client.sendTextMessage(QStringLiteral("token"), QStringLiteral("123"),
                                                         QStringLiteral("hola"), QStringLiteral("5491100000000")));
         }},
        {QStringLiteral("terms"), QStringLiteral("15 s"),
         [&](std::optional<std::chrono::milliseconds> deadline) {
             HttpTermsApi api(makerHttp, base, deadline.value_or(HttpTermsApi::kTimeout));
             test::runTask(api.getCurrent(QStringLiteral("tallyra")));
             return QStringLiteral("terms read");
         }},
        {QStringLiteral("maker account: profile change"), QStringLiteral("15 s"),
         [&](std::optional<std::chrono::milliseconds> deadline) {
             HttpProfileApi api(makerHttp, base, makerToken, deadline.value_or(HttpProfileApi::kTimeout));
             test::runTask(api.updateProfile(QStringLiteral("Estudio"), std::nullopt));
             return QStringLiteral("changed");
         }},
        {QStringLiteral("support: my tickets"), QStringLiteral("15 s"),
         [&](std::optional<std::chrono::milliseconds> deadline) {
             HttpSupportApi api(makerHttp, base, makerToken, deadline.value_or(HttpSupportApi::kTimeout));
             return QString::number(test::runTask(api.listMyTickets(20)).size()) + QStringLiteral(" tickets");
         }},
        {QStringLiteral("update feed"), QStringLiteral("20 s"),
         [&](std::optional<std::chrono::milliseconds> deadline) {
             // An empty result is returned as text and not thrown, so a row reading "ok: no
             // release (logged)" does not mean that the feed was read.
             UpdateCheck check(makerHttp, base, productVersion(), deadline.value_or(20s));
             return test::runTask(check.latest()) ? QStringLiteral("a release") : QStringLiteral("no release (logged)");
         }},
        {QStringLiteral("update download (5,056 bytes expected)"), QStringLiteral("60 s silence; 60 s + size at 32 KiB/s"),
         [&](std::optional<std::chrono::milliseconds> deadline) {
             // Clears what an earlier attack left, so the size reported on failure belongs to this
             // run alone.
             QFile::remove(download);
             DownloadService service(makerHttp, noWait, deadline.value_or(DownloadService::kInactivityLimit));
             QString outcome;
             try {
                 test::runTask(service.download(download, 5056, base.toString() + QStringLiteral("/update.exe")));
                 outcome = QStringLiteral("downloaded");
             } catch (...) {
                 // Notes how much reached the disk before the exception goes on to outcomeOf,
                 // which knows only the error. A missing file counts as 0 bytes.
                 outcome = QStringLiteral("%1 bytes on disk").arg(QFileInfo(download).size());
                 std::printf("<!-- download: %s -->\n", qPrintable(outcome));
                 throw;
             }
             return outcome;
         }},
        {QStringLiteral("portal read"), QStringLiteral("120 s per read"),
         [&](std::optional<std::chrono::milliseconds> deadline) {
             FiscalStatusScraper scraper(agencyHttp, hosts, std::make_shared<SystemClock>(),
                                         deadline.value_or(FiscalStatusScraper::kReadDeadline));
             // The password doubles as a marker: the redirect case searches the received bodies
             // for this same text, so change both together.
             test::runTask(scraper.scrape(SecretText::fromString(u"clave-secreta"),
                                          Cuit::parse(QStringLiteral("20123456786")), 7, ArcaEnvironment::prod));
             return QStringLiteral("read");
         }},
        {QStringLiteral("agency ticket login"), QStringLiteral("90 s"),
         [&](std::optional<std::chrono::milliseconds> deadline) {
             WsaaClient client(agencyHttp, base, base, deadline.value_or(kAgencyTimeout));
             test::runTask(client.loginCms(QStringLiteral("Q01T"), ArcaEnvironment::prod));
             return QStringLiteral("ticket");
         }},
        {QStringLiteral("agency registry lookup"), QStringLiteral("90 s"),
         [&](std::optional<std::chrono::milliseconds> deadline) {
             ConstanciaInscripcionClient client(agencyHttp, base, base, deadline.value_or(kAgencyTimeout));
             test::runTask(client.getPersona(Cuit::parse(QStringLiteral("20123456786")),
                                             AuthToken{QStringLiteral("T"), QStringLiteral("S")}, ArcaEnvironment::prod));
             return QStringLiteral("record");
         }},
    };

    const std::vector<Attack> attacks = {
        {QStringLiteral("silent server"), bench::ServedReply{.silent = true}, true},
        {QStringLiteral("one byte every 50 s"),
         bench::ServedReply{.body = QByteArray(5056, '{'), .piece = 1, .pauseMs = 50'000}, true},
        {QStringLiteral("100 MiB, length announced"), bench::ServedReply{.body = "{\"a\":\"", .fillerBytes = 100 * kMiB},
         false},
        {QStringLiteral("100 MiB, chunked"),
         bench::ServedReply{.body = "{\"a\":\"", .fillerBytes = 100 * kMiB, .chunked = true}, false},
        {QStringLiteral("300 MiB, chunked"),
         bench::ServedReply{.body = "{\"a\":\"", .fillerBytes = 300 * kMiB, .chunked = true}, false},
    };

    std::printf("| attack | call | deadline used (real) | outcome | time (ms) | peak RSS over idle (MiB) | body bytes the "
                "server got out |\n|---|---|---|---|---|---|---|\n");
    for (const Attack& attack : attacks) {
        for (const Call& call : calls) {
            const bool download = call.name.startsWith(QStringLiteral("update download"));
            // The 300 MiB answer is the download's; 100 MiB answers are everything else's.
            if (attack.name.startsWith(QStringLiteral("300")) != download && !attack.shortDeadline)
                continue;
            setReply(attack.reply);
            // Keeps the event loop turning for a moment so that leftovers of the previous call can
            // settle before the counts and the memory baseline are taken.
            QTest::qWait(100);
            server.resetCounts();
            // Has to come before the call: VmHWM otherwise keeps the highest value of the whole
            // process, and one large answer would show in the rows after it.
            bench::resetPeak();
            const qint64 idleKiB = bench::statusKiB("VmRSS:");
            QElapsedTimer clock;
            clock.start();
            const QString outcome =
                outcomeOf([&] { return call.run(attack.shortDeadline ? std::optional(kShort) : std::nullopt); });
            const qint64 elapsed = clock.elapsed();
            // Growth over the idle size, from KiB to MiB: 153,600 KiB more gives 150.0.
            const double peak = double(bench::statusKiB("VmHWM:") - idleKiB) / 1024.0;
            std::printf("| %s | %s | %s | %s | %lld | %.1f | %lld |\n", qPrintable(attack.name), qPrintable(call.name),
                        qPrintable(attack.shortDeadline ? QStringLiteral("300 ms (%1)").arg(call.realDeadline)
                                                        : call.realDeadline),
                        qPrintable(outcome), static_cast<long long>(elapsed), peak,
                        static_cast<long long>(server.bodyBytesSent()));
            // Puts each finished row out at once, so the table so far survives a later call that
            // hangs or crashes.
            std::fflush(stdout);
        }
    }

    // The portal's login redirecting to itself: the clave fiscal is posted once, and the loop is an error.
    {
        setReply(bench::ServedReply{.status = 302,
                                    .extraHeaders = "Location: " + base.toString().toUtf8()
                                        + FiscalStatusScraper::kLoginPath.toUtf8() + "\r\n"});
        QTest::qWait(100);
        server.resetCounts();
        // Marks where this case's requests begin, so the scan below cannot count a password posted
        // by an earlier portal row.
        const int before = int(server.received().size());
        QElapsedTimer clock;
        clock.start();
        // Runs the portal read with its own deadline, so the loop has to be stopped by the
        // client's handling of redirects or by that long limit.
        const QString outcome = outcomeOf([&] { return calls[6].run(std::nullopt); });
        int posts = 0;
        const QList<bench::ServedRequest> received = server.received();
        for (qsizetype i = before; i < received.size(); ++i) {
            // A plain search is enough even in a form-encoded body, since letters and hyphens are
            // left as they are by that encoding.
            if (received[i].body.contains("clave-secreta"))
                ++posts;
        }
        std::printf("| login redirect loop (302 to itself) | portal read | 120 s | %s; clave fiscal posted %d time(s), "
                    "%d requests | %lld | - | - |\n",
                    qPrintable(outcome), posts, server.requests(), static_cast<long long>(clock.elapsed()));
    }
    agencyHttp->close();
    providers->database().close();
    // The status is 0 whatever the outcomes were: no row is compared with a goal, so the table has
    // to be read.
    return 0;
}
