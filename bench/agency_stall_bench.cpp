// Hostile agency answers met through the window: the client page's "Estado fiscal" refresh
// against a portal sending a 4 MiB page (at once and dripping), and the new-client dialog's
// "Verificar en ARCA" against attribute-heavy replies of 200 KB, 800 KB and 4 MiB from the
// ticket login and from the registry. For each: the time until the screen shows the outcome,
// the window's longest event-loop stall meanwhile, the peak resident memory over that of the
// idle window, and what the screen said.
// The server runs on a thread of its own, so its writing costs the window nothing.
// Usage: QT_QPA_PLATFORM=offscreen agency_stall_bench [repetitions] [only the cases whose name holds this]

#include "app/providers.h"
#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "arca/application/certificate_service.h"
#include "arca/arca_fixtures.h"
#include "arca/arca_module.h"
#include "arca/domain/arca_ports.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/presentation/arca_client_section.h"
#include "client/presentation/create_client_dialog.h"
#include "design_system/feedback/snack_bar.h"
#include "event_loop_probe.h"
#include "process_memory.h"
#include "threaded_http_server.h"
#include "platform/clock.h"
#include "platform/in_memory_secure_store.h"
#include "platform/url_opener.h"
#include "schema/tallyra_database.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "vault/vault_module.h"
#include "arca/arca_module_internals.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>


#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

using namespace tallyra;

// Replies and scenarios are written with designated initializers naming only what differs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

constexpr qint64 kMiB = 1024 * 1024;

using Request = bench::ServedRequest;
using Reply = bench::ServedReply;

// ---- The hostile answers --------------------------------------------------------------------

QString attributeHeavy(qsizetype bytes, const QString& before, const QString& after)
{
    QString xml = before + QStringLiteral("<r");
    for (int i = 0; xml.size() + after.size() + 16 < bytes; ++i)
        xml += QStringLiteral(" a%1=\"x\"").arg(i);
    return xml + QStringLiteral("/>") + after;
}

const QString kEnvelopeStart =
    QStringLiteral("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>");
const QString kEnvelopeEnd = QStringLiteral("</soap:Body></soap:Envelope>");

// A ticket that is well formed and valid for 24 hours of real time, so the registry cases get past
// the login. The inner XML is escaped because it travels as the text of loginCmsReturn, not as
// child elements; unescaped, it would become part of the envelope's own tree.
QByteArray ticketReply()
{
    const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(24 * 3600).toOffsetFromUtc(-3 * 3600);
    const QString ticket =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><loginTicketResponse version=\"1.0\"><header>"
                       "<expirationTime>%1</expirationTime></header><credentials><token>TOKEN</token>"
                       "<sign>SIGN</sign></credentials></loginTicketResponse>")
            .arg(expires.toString(Qt::ISODateWithMs))
            .toHtmlEscaped();
    return QStringLiteral("<?xml version=\"1.0\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/"
                          "soap/envelope/\"><soapenv:Body><loginCmsResponse><loginCmsReturn>%1</loginCmsReturn>"
                          "</loginCmsResponse></soapenv:Body></soapenv:Envelope>")
        .arg(ticket)
        .toUtf8();
}

QByteArray portalFixture(const char* name)
{
    QFile file(QStringLiteral(TALLYRA_PORTAL_PAGES_DIR "/") + QLatin1String(name));
    // A missing page ends the whole run with code 2, because a case measured against an empty page
    // would still print a row that looks valid.
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing portal page %s\n", name);
        std::exit(2);
    }
    return file.readAll();
}

// 4 MiB of `piece`, repeated.
QByteArray fourMiBOf(const QByteArray& piece, const QByteArray& tail = {})
{
    QByteArray page;
    page.reserve(4 * kMiB);
    // Whole pieces only, with room kept for the tail, so the page never passes 4 MiB and the tail
    // is never cut. The 22-byte row_saldo marker fits 190,650 times. `piece` must not be empty:
    // the loop ends only because the page grows.
    while (page.size() + piece.size() + tail.size() <= 4 * kMiB)
        page += piece;
    return page + tail;
}

// What the servers answer in the current case; set on the window's thread between cases.
struct Scenario {
    QByteArray ccma;
    QByteArray tributos;
    // Bytes per write and the pause between writes, applied to the two portal pages only; both at
    // 0 is what the "at once" cases use. The login and registry answers do not take them.
    qsizetype piece = 0;
    int pauseMs = 0;
    QByteArray login;
    QByteArray registry;
};

// Guards g_scenario, which the window's thread replaces while the server's thread may be answering
// a request.
std::mutex g_scenarioMutex;
Scenario g_scenario;

Scenario current()
{
    // The copy is made under the lock and used outside it. QByteArray shares its data, so copying
    // a scenario with 4 MiB pages does not copy the pages.
    std::lock_guard lock(g_scenarioMutex);
    return g_scenario;
}

void setScenario(Scenario scenario)
{
    // The whole scenario is replaced, so a field the new case does not name goes back to its
    // default and nothing is carried over from the case before.
    std::lock_guard lock(g_scenarioMutex);
    g_scenario = std::move(scenario);
}

Reply answer(const Request& request)
{
    // One snapshot serves the whole reply, so the body, piece size and pause come from the same
    // case even if the scenario changes meanwhile. The agency's services share this one server and
    // are told apart by how the path ends; an unlisted path gets a 404.
    const Scenario scenario = current();
    if (request.path.endsWith("/contribuyente_/loginClave.xhtml"))
        return Reply{.extraHeaders = "Set-Cookie: SESSION=1; Path=/\r\n", .body = "<html>Bienvenido</html>"};
    if (request.path.endsWith("/ccam/P04_ctacte.asp"))
        return Reply{.body = scenario.ccma, .piece = scenario.piece, .pauseMs = scenario.pauseMs};
    if (request.path.endsWith("/tributos"))
        return Reply{.body = scenario.tributos, .piece = scenario.piece, .pauseMs = scenario.pauseMs};
    if (request.path.endsWith("/ws/services/LoginCms"))
        return Reply{.body = scenario.login};
    if (request.path.endsWith("/sr-padron/webservices/personaServiceA5"))
        return Reply{.body = scenario.registry};
    return Reply{.status = 404, .body = "<html>no</html>"};
}

// ---- Measuring ------------------------------------------------------------------------------

struct Outcome {
    // What one run yields: time from the click to the visible outcome, the longest stall of the
    // event loop in that time, the process's memory peak over its idle size, and the text shown.
    double elapsedMs = 0;
    double stallMs = 0;
    double peakOverIdleMiB = 0;
    QString said;
};

// Runs `start`, then the window's loop until `done`, measuring the stall, time and peak memory.
Outcome measure(const std::function<void()>& start, const std::function<bool()>& done,
                const std::function<QString()>& said)
{
    // Lets pending paints and timers finish, so that neither the idle memory nor the stall
    // includes work left over from the previous run.
    QTest::qWait(50);
    // The peak must be reset before the idle size is read, or a larger earlier case would still
    // set the high-water mark. Both figures belong to the whole process, so memory the server's
    // thread takes while replying counts too. A peak of 153,600 KiB over an idle 102,400 KiB is
    // reported as 50.0 MiB.
    bench::resetPeak();
    const qint64 idleKiB = bench::statusKiB("VmRSS:");
    bench::StallMeter meter;
    QElapsedTimer clock;
    // Both meters start before `start` is called, so work the click does synchronously counts as
    // time and as stall.
    meter.start();
    clock.start();
    start();
    QEventLoop loop;
    QTimer poll;
    bool finished = false;
    // The outcome is polled from inside the loop being measured, so a blocked window also delays
    // its detection, as it would delay the user seeing it. The 1 ms interval limits the precision
    // of the elapsed time.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            finished = true;
            loop.quit();
        }
    });
    poll.start(1);
    bench::runLoopUntil(loop, finished);
    Outcome outcome;
    outcome.elapsedMs = double(clock.nsecsElapsed()) / 1e6;
    outcome.stallMs = meter.stopMs();
    outcome.peakOverIdleMiB = double(bench::statusKiB("VmHWM:") - idleKiB) / 1024.0;
    // `said` is called only after `done` held, because it may read widgets that exist only then,
    // such as the current snack bar. A run that gave up still gives a row, with this text in place
    // of the message.
    outcome.said = finished ? said() : QStringLiteral("(no outcome within %1 s)").arg(bench::kGiveUpMs / 1000);
    return outcome;
}

// The system's time moved on by hand: each portal read starts past the reader's rate window and
// any cool-down the failures before it opened, as if the user waited.
class SteppingClock final : public Clock {
public:
    QDateTime nowUtc() const override { return QDateTime::currentDateTimeUtc().addSecs(m_offset); }
    // Steps 31 minutes. The offset only grows and stays in force for the dialog cases: three
    // repetitions of the five portal cases leave it at 27,900 seconds, or 7 h 45 min.
    void step() { m_offset += 31 * 60; }

private:
    // Seconds added to the real time; atomic, so the clock can be read from another thread while
    // the window's thread steps it.
    std::atomic<qint64> m_offset{0};
};

class NoUrls final : public UrlOpener {
public:
    // Reports success without opening anything, so no browser starts during a measurement.
    bool openUrl(const QUrl&) override { return true; }
};

struct Row {
    QString name;
    std::vector<Outcome> runs;
};

// Prints one Markdown table row. Times use the median, so one slow run does not distort them,
// while stalls also show their maximum and memory shows only its maximum. The message comes from
// the last run, so `row.runs` must not be empty; main ensures that with at least one repetition.
void print(const Row& row)
{
    std::vector<double> elapsed;
    std::vector<double> stalls;
    std::vector<double> peaks;
    for (const Outcome& run : row.runs) {
        elapsed.push_back(run.elapsedMs);
        stalls.push_back(run.stallMs);
        peaks.push_back(run.peakOverIdleMiB);
    }
    std::printf("| %s | %.0f | %.1f (max %.1f) | %.1f | %s |\n", qPrintable(row.name), bench::median(elapsed),
                bench::median(stalls), bench::maximum(stalls), bench::maximum(peaks),
                qPrintable(row.runs.back().said.left(160)));
    // Each row appears as soon as its case ends, even when the output goes to a pipe or a file.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Three repetitions by default. Text that is not a number reads as 0 and is raised to 1, as
    // are negative numbers.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // Only the cases whose name holds this text, when given.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    // Must be running before the settings are written, because they hold its address.
    bench::ThreadedHttpServer server(answer);
    test::TempHome home;
    QDir().mkpath(home.productDir());
    {
        // The inner scope closes the file, and so flushes it, before the providers are built over
        // the same home. The seven base addresses all name the local server, which keeps these
        // requests off the real agency.
        QFile settings(home.productDir() + QStringLiteral("/settings.json"));
        settings.open(QIODevice::WriteOnly);
        const QString base = server.baseUrl();
        settings.write(QJsonDocument(QJsonObject{{QStringLiteral("taxAgencyBaseUrl"), base},
                                                 {QStringLiteral("taxAgencyTestBaseUrl"), base},
                                                 {QStringLiteral("taxAgencyAuthBaseUrl"), base},
                                                 {QStringLiteral("taxAgencyAuthTestBaseUrl"), base},
                                                 {QStringLiteral("taxAgencyPortalAuthBaseUrl"), base},
                                                 {QStringLiteral("taxAgencyPortalServicesBaseUrl"), base},
                                                 {QStringLiteral("taxAgencyPortalAccountBaseUrl"), base}})
                           .toJson());
    }
    Providers::Overrides overrides;
    overrides.paths = home.sharedPaths();
    overrides.urlOpener = std::make_shared<NoUrls>();
    overrides.secureStore = std::make_shared<InMemorySecureStore>();
    // Kept in a variable of its own as well as in the overrides, so the portal loop can step the
    // same clock the providers use.
    const auto clock = std::make_shared<SteppingClock>();
    overrides.clock = clock;
    auto providers = std::make_unique<Providers>(overrides);

    // A studio with its certificate, and one client whose clave fiscal is stored.
    test::runTask(providers->vault().state().initialize());
    test::runTask(providers->vault().state().setup(SecretText::fromString(u"maestra-1234")));
    const QString certificate = arca_test::makeCertificatePem(
        {.subject = {{QStringLiteral("CN"), QStringLiteral("estudio")},
                     {QStringLiteral("serialNumber"), QStringLiteral("CUIT 20123456786")}}});
    test::runTask(providers->arca().certificateService()->loadAndValidate(
        certificate, arca_test::pkcs8Pem(arca_test::sharedRsaKey())));
    // Takes the lowest existing category instead of assuming an id. On an empty table MIN gives
    // NULL, and std::get would throw here.
    const qint64 categoria = std::get<qint64>(
        test::runTask(providers->database().select(QStringLiteral("SELECT MIN(id) FROM categorias"))).scalar());
    // The CUIT needs a correct check digit: the weighted sum of 3071234567 is 142, 142 mod 11 is
    // 10, and 11 - 10 gives the final 1.
    const qint64 clientId = test::runTask(providers->clients().service()->createClient(
        NewClientInput{.businessName = QStringLiteral("Norte Servicios SA"),
                       .categoriaId = categoria,
                       .cuit = Cuit::parse(QStringLiteral("30712345671"))}));
    test::runTask(
        internals(providers->arca()).claveFiscal()->store(clientId, SecretText::fromString(u"clave-del-cliente")));

    std::printf("| case | until the screen shows it (ms, median) | longest window stall (ms, median, max) | "
                "peak RSS over idle (MiB) | what the screen said |\n|---|---|---|---|---|\n");

    // -- The client page's fiscal status refresh.
    Router router;
    {
        const std::optional<RouteMatch> match = matchRoute(QStringLiteral("/clients/") + QString::number(clientId));
        std::unique_ptr<QWidget> page(buildRoutePage(*match, PageContext{&router, providers.get()}));
        page->resize(1200, 900);
        page->show();
        // The page's own first load must be over before the first run, or it would be measured
        // together with the refresh. The section is looked up on each poll because it may appear
        // only after the page is shown.
        ArcaClientSection* section = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                section = page->findChild<ArcaClientSection*>();
                return section && section->statusState() != ArcaClientSection::StatusState::loading;
            },
            10000);
        if (!section) {
            std::fprintf(stderr, "the client page has no ARCA card\n");
            return 1;
        }
        const QByteArray ccma = portalFixture("ccma_with_debt.html");
        const QByteArray tributos = portalFixture("tributos_total.html");
        // A real tributos page after 4 MiB of markup that is no row.
        const QByteArray padded =
            fourMiBOf(QByteArrayLiteral("<div class=\"x\"><span>relleno</span></div>\n"), tributos);
        // Row openings that are never closed and have no cells: each looks like the start of a
        // row, but no complete row follows.
        const QByteArray markers = fourMiBOf(QByteArrayLiteral("<tr class=\"row_saldo\">"));
        struct PortalCase {
            const char* name;
            QByteArray tributos;
            qsizetype piece;
            int pauseMs;
        };
        // The first case is the ordinary exchange to compare the others with. In the dripping
        // cases 4 MiB leaves in 256 pieces of 16 KiB with 5 ms between them, so about 1.3 s of
        // their elapsed time is the server's waiting; the stall column shows the window's own
        // cost.
        const PortalCase cases[] = {
            {"portal: the usual pages", tributos, 0, 0},
            {"portal: 4 MiB tributos page of row_saldo markers, at once", markers, 0, 0},
            {"portal: 4 MiB tributos page of row_saldo markers, dripping 16 KiB / 5 ms", markers, 16 * 1024, 5},
            {"portal: 4 MiB tributos page ending in a real table, at once", padded, 0, 0},
            {"portal: 4 MiB tributos page ending in a real table, dripping 16 KiB / 5 ms", padded, 16 * 1024, 5},
        };
        for (const PortalCase& c : cases) {
            // Without a second argument the filter is a null QString, which contains() finds in
            // every name, so all cases run. The match is case-sensitive.
            if (!QString::fromLatin1(c.name).contains(only))
                continue;
            setScenario(Scenario{.ccma = ccma, .tributos = c.tributos, .piece = c.piece, .pauseMs = c.pauseMs});
            Row row{QString::fromLatin1(c.name), {}};
            for (int i = 0; i < repetitions; ++i) {
                SnackBarHost* host = SnackBarHost::of(page.get());
                // Stepped before each run and outside the measured part, repetitions included;
                // otherwise the second run would fall inside the reader's rate window.
                clock->step();
                row.runs.push_back(measure(
                    [&] {
                        // The message of the previous run must go first. The end condition asks
                        // for a snack bar on screen, and an old one could satisfy it before this
                        // run's outcome is shown.
                        host->dismissCurrent();
                        section->findChild<QToolButton*>(QStringLiteral("arcaRefreshButton"))->click();
                    },
                    [&] { return !section->isPulling() && host->current(); },
                    [&] { return host->current()->request().message; }));
            }
            print(row);
        }
    }

    // -- "Verificar en ARCA" in the new-client dialog.
    {
        // The client page was destroyed at the end of the block above, so its widgets take no part
        // in these measurements.
        const std::optional<RouteMatch> match = matchRoute(QStringLiteral("/clients"));
        std::unique_ptr<QWidget> page(buildRoutePage(*match, PageContext{&router, providers.get()}));
        page->resize(1200, 800);
        page->show();
        // The button is found by its visible text, so a change of that label keeps the dialog from
        // opening and ends the run with code 1 after the 5 s wait.
        for (QPushButton* button : page->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Nuevo cliente"))
                button->click();
        }
        CreateClientDialog* dialog = nullptr;
        (void)QTest::qWaitFor([&] { return (dialog = page->findChild<CreateClientDialog*>()) != nullptr; }, 5000);
        if (!dialog) {
            std::fprintf(stderr, "the new-client dialog did not open\n");
            return 1;
        }
        auto* cuit = dialog->findChild<QLineEdit*>(QStringLiteral("cuitField"));
        cuit->setFocus();
        // Typed key by key, as a user would, so the field's validation and edit signals run. The
        // number has a valid check digit: its sum is 148, 148 mod 11 is 5, and 11 - 5 gives 6.
        QTest::keyClicks(cuit, QStringLiteral("20123456786"));
        struct VerifyCase {
            QString name;
            QByteArray login;
            QByteArray registry;
        };
        // Made once and shared by the three registry cases, which need a login that succeeds to
        // reach the registry.
        const QByteArray ticket = ticketReply();
        std::vector<VerifyCase> cases;
        // Two cases per size, six in all. The large XML is either the login's answer or, behind a
        // good ticket, the registry's, so each parser is measured separately. The first two sizes
        // are decimal kilobytes and the last is 4 × 1,048,576 bytes.
        for (const qint64 size : {qint64(200'000), qint64(800'000), 4 * kMiB}) {
            const QByteArray attack = attributeHeavy(size, kEnvelopeStart, kEnvelopeEnd).toUtf8();
            const QString label = size == 4 * kMiB ? QStringLiteral("4 MiB") : QStringLiteral("%1 KB").arg(size / 1000);
            cases.push_back({QStringLiteral("Verificar en ARCA: login ticket of %1 of attributes").arg(label), attack, {}});
            cases.push_back(
                {QStringLiteral("Verificar en ARCA: registry answer of %1 of attributes").arg(label), ticket, attack});
        }
        for (const VerifyCase& c : cases) {
            if (!c.name.contains(only))
                continue;
            setScenario(Scenario{.login = c.login, .registry = c.registry});
            Row row{c.name, {}};
            for (int i = 0; i < repetitions; ++i) {
                // Every lookup logs in again, so the login's answer is read each time.
                test::runTask(providers->database().execute(QStringLiteral("DELETE FROM wsaa_tokens")));
                row.runs.push_back(measure(
                    [&] { dialog->findChild<QPushButton*>(QStringLiteral("arcaVerifyButton"))->click(); },
                    [&] { return !dialog->isVerifying(); },
                    [&] {
                        // The label is looked up only after the verification ends. Its absence is
                        // reported as text, so a reply the dialog accepted can be told apart from
                        // a refusal.
                        auto* error = dialog->findChild<QLabel*>(QStringLiteral("arcaVerifyErrorText"));
                        return error ? error->text() : QStringLiteral("(no error shown)");
                    }));
            }
            print(row);
        }
        // Closes the dialog while its page still exists; the page is destroyed at the end of this
        // block, before the database is closed.
        dialog->reject();
    }
    providers->database().close();
    return 0;
}
