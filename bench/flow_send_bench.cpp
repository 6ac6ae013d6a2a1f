// A monthly WhatsApp run of a studio-sized file sent at the provider's pace. The file holds the
// benchmark data set (5,000 clients with their ledger) and 5,000 more clients, all with a mobile
// number; `members` of them (2,000 by default) consented, so the run queues that many messages and
// skips the rest. A stand-in for the provider on this machine answers each send at once (its own
// thread, keep-alive, no work). Each pair times, in alternating order:
//   - the program: "Ejecutar ahora" as the window does it (a pending run, then the engine's run and
//     its sends), with a payment typed every second meanwhile and, a third of the way through, the
//     run history and the run detail opened in a window;
//   - the provider's pace alone: the same number of sends one after the other from a bare
//     QNetworkAccessManager, with no database at all.
// Results accumulate run after run (the file's results table grows), as at a studio.
// Printed per pair: both times and their ratio, the sends' median gap at the start, once the pages
// opened and at the end of the run, and the ratio of the last two (the cost of an outcome must not
// grow with the members written), the slowest payment typed while the messages went out (and
// apart, those typed during the run's own transaction, before the first message), the history's
// and detail's time to show, and the event loop's longest stall from the pages' opening to the
// run's end (a 5-ms timer). Exits 1 when a goal is missed: 2,000 sends within 120 s and 10,000
// within 600 s, end/opened gap ratio <= 1.5, every payment typed while the messages go out
// written within 100 ms, history and detail shown within 1 s, no stall over 50 ms.
// With a provider delay (third argument, milliseconds), the stand-in answers each send that long
// after it arrived, on both sides, and the goals are left out: the figure is what the program adds
// to each message beyond the provider's own time, (program − provider's pace alone) ÷ sends.
//   QT_QPA_PLATFORM=offscreen build/bench/flow_send_bench [members, default 2000] [pairs, default 2]
//                                                         [provider delay in ms, default 0]

#include "bench_data.h"
#include "event_loop_probe.h"
#include "interleaved.h"
#include "threaded_http_server.h"

#include "app/flow_screens.h"
#include "app/providers.h"
#include "flows/application/flow_engine.h"
#include "flows/domain/flow.h"
#include "flows/domain/flow_action.h"
#include "flows/domain/repository.h"
#include "flows/flows_module.h"
#include "design_system/theme/theme.h"
#include "flows/presentation/flow_run_detail_page.h"
#include "flows/presentation/flow_runs_list_page.h"
#include "ledger/application/ledger_service.h"
#include "ledger/ledger_module.h"
#include "platform/in_memory_secure_store.h"
#include "platform/product_paths.h"
#include "schema/tallyra_database.h"
#include "service_catalog/service_catalog_module.h"
#include "shared/logging/fire_and_forget.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/domain/message_template.h"
#include "whatsapp/domain/whatsapp_credentials.h"
#include "whatsapp/domain/variable_source.h"
#include "whatsapp/whatsapp_module.h"
#include "flows/flows_module_internals.h"
#include "whatsapp/whatsapp_module_internals.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace tallyra;
using namespace tallyra::bench;

namespace {

constexpr int kExtraClients = 5000;
constexpr double kStallGoalMs = 50;
constexpr double kPaymentGoalMs = 100;
constexpr double kShowGoalMs = 1000;
constexpr double kGrowthGoal = 1.5;

// The provider on this machine: answers every request at once with a new message id, keeping the
// connection open as the real one does; notes when each request arrived.
class ProviderStandIn {
public:
    explicit ProviderStandIn(int delayMs = 0)
        : m_delayMs(delayMs)
        , m_listener([this](int socket) { serve(socket); }, 64)
    {
    }
    ProviderStandIn(const ProviderStandIn&) = delete;
    ProviderStandIn& operator=(const ProviderStandIn&) = delete;

    QString baseUrl() const { return m_listener.baseUrl(); }
    qint64 sends() const { return m_sends; }
    // When each send since the last reset arrived, in nanoseconds of the steady clock.
    std::vector<qint64> arrivals() const
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_arrivals.clear();
        m_sends = 0;
    }

private:
    void serve(int socket)
    {
        QByteArray data;
        char buffer[65536];
        while (!m_listener.stopping()) {
            const qsizetype headEnd = data.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                qint64 bodyLength = 0;
                for (const QByteArray& line : data.left(headEnd).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        bodyLength = line.mid(15).trimmed().toLongLong();
                }
                if (data.size() >= headEnd + 4 + bodyLength) {
                    data.remove(0, headEnd + 4 + bodyLength);
                    answer(socket);
                    continue;
                }
            }
            pollfd waiting{socket, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            data.append(buffer, got);
        }
        ::close(socket);
    }

    void answer(int socket)
    {
        if (m_delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
        const qint64 number = ++m_sends;
        {
            std::lock_guard lock(m_mutex);
            m_arrivals.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
        }
        const QByteArray body = R"({"messaging_product":"whatsapp","messages":[{"id":"wamid.B)"
            + QByteArray::number(number) + R"("}]})";
        const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        qsizetype sent = 0;
        while (sent < reply.size()) {
            const ssize_t n = ::send(socket, reply.constData() + sent, size_t(reply.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += n;
        }
    }

    const int m_delayMs;
    std::atomic<qint64> m_sends{0};
    mutable std::mutex m_mutex;
    std::vector<qint64> m_arrivals;
    // Last: its threads end before what they use goes.
    LoopbackListener m_listener;
};

// The provider's pace alone: `count` sends one after the other from a bare network client.
double bareSends(const QString& base, int count)
{
    QNetworkAccessManager network;
    QElapsedTimer clock;
    clock.start();
    int left = count;
    QEventLoop loop;
    std::function<void()> next = [&] {
        if (left == 0) {
            loop.quit();
            return;
        }
        --left;
        QNetworkRequest request(QUrl(base + QStringLiteral("/v21.0/1098765/messages")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer bench");
        QNetworkReply* reply = network.post(request, QByteArray(R"({"messaging_product":"whatsapp","to":"541100000001",)"
                                                                R"("type":"template","template":{"name":"aviso_v1",)"
                                                                R"("language":{"code":"es_AR"}}})"));
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
            reply->readAll();
            reply->deleteLater();
            next();
        });
    };
    next();
    loop.exec();
    return double(clock.nsecsElapsed()) / 1e6;
}

QCoro::Task<void> prepare(Providers* providers, int members, qint64* flowId)
{
    TallyraDatabase& database = providers->database();
    auto extra = addClients(database, kClients + 1, kExtraClients);
    co_await std::move(extra);
    // Every client has a mobile number; the first `members` consented.
    auto phones = database.execute(
        QStringLiteral("UPDATE clients SET phone = '5411' || printf('%08d', id), whatsapp_consent_state = "
                       "CASE WHEN id <= (SELECT id FROM clients ORDER BY id LIMIT 1 OFFSET ?) "
                       "THEN 'opted_in' ELSE 'not_asked' END"),
        {qint64(members - 1)});
    co_await std::move(phones);
    auto link = database.execute(
        QStringLiteral("INSERT OR REPLACE INTO whatsapp_settings (id, enabled, phone_number_id, waba_id, "
                       "display_phone, connection_verified) VALUES (1, 1, '1098765', 'WABA-77', 'Estudio', 1)"));
    co_await std::move(link);
    auto token = providers->secureStore()->write(QStringLiteral("whatsapp.access_token"), QStringLiteral("bench"));
    co_await std::move(token);
    providers->whatsApp().credentials().invalidate();
    MessageTemplate::Fields fields;
    fields.id = QStringLiteral("t-aviso");
    fields.name = QStringLiteral("aviso");
    fields.language = QStringLiteral("es_AR");
    fields.bodyText = QStringLiteral("Hola {{1}}, te recordamos tu saldo.");
    fields.status = TemplateStatus::approved();
    fields.createdAt = QDateTime::currentDateTimeUtc();
    fields.updatedAt = fields.createdAt;
    // Synced a moment ago: the run asks the provider nothing but the sends.
    fields.lastSyncedAt = fields.createdAt.addSecs(3600 * 24);
    auto create =
        internals(providers->whatsApp()).templateRepository()->createTemplate(database, MessageTemplate(fields));
    co_await std::move(create);
    SendWhatsAppMessageParams params;
    params.templateId = fields.id;
    params.variableMappings = VariableMappings{{1, VariableSource::clientField(QStringLiteral("businessName"))}};
    FlowFields flow;
    flow.nombre = QStringLiteral("Aviso mensual");
    flow.createdAt = QDateTime::currentDateTimeUtc();
    flow.updatedAt = flow.createdAt;
    QList<FlowAction> actions{FlowAction(0, 1, FlowActionKind::sendWhatsAppMessage, params)};
    auto store = internals(providers->flows()).repository()->create(database, Flow(flow), actions);
    *flowId = co_await std::move(store);
}

struct RunFigures {
    double runMs = 0;
    qint64 sends = 0;
    double startGapMs = 0; // median gap between sends over the first tenth of the run
    double openGapMs = 0;  // over the tenth after the pages opened
    double endGapMs = 0;   // and over the last tenth, the pages still open
    double slowestPaymentMs = 0; // of those typed while the run's messages went out
    double slowestBeforeMs = 0;  // of those typed before its first message went out
    double firstSendMs = 0;      // from "Ejecutar ahora" to the first message
    int payments = 0;
    double historyMs = -1;
    double detailMs = -1;
    double stallMs = 0;
    int detailRows = 0;
    bool failed = false;
};

QCoro::Task<void> runByHand(Providers* providers, qint64 flowId, qint64* runId, bool* ended, bool* failed)
{
    try {
        auto queue = providers->flows().engine()->queueManualRun(flowId);
        *runId = co_await std::move(queue);
        FlowEngineProgressNotifier progress;
        auto run = providers->flows().engine()->runOne(*runId, &progress, RunRecipients::everyone);
        co_await std::move(run);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the run failed: %s\n", error.what());
        *failed = true;
    }
    *ended = true;
}

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A payment's time to be written, and when it was typed.
struct Payment {
    double ms = 0;
    qint64 typedAtNs = 0;
};

QCoro::Task<void> typePayment(Providers* providers, qint64 clientId, std::vector<Payment>* times)
{
    const qint64 typedAt = steadyNs();
    QElapsedTimer clock;
    clock.start();
    try {
        auto pay = providers->ledger().service()->registerPayment(150000, clientId, QStringLiteral("Pago en efectivo"),
                                                                  QStringLiteral("2025-01-06"));
        co_await std::move(pay);
        times->push_back({double(clock.nsecsElapsed()) / 1e6, typedAt});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "a payment failed: %s\n", error.what());
        times->push_back({1e9, typedAt});
    }
}

double medianGap(const std::vector<qint64>& arrivals, std::size_t from, std::size_t to)
{
    std::vector<double> gaps;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to && i < arrivals.size(); ++i)
        gaps.push_back(double(arrivals[i] - arrivals[i - 1]) / 1e6);
    return median(gaps);
}

RunFigures programRun(Providers& providers, ProviderStandIn& provider, qint64 flowId, int members)
{
    RunFigures figures;
    provider.reset();
    bool ended = false;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    qint64 runId = 0;
    fireAndForget(runByHand(&providers, flowId, &runId, &ended, &figures.failed));

    std::vector<Payment> payments;
    const qint64 startNs = steadyNs();
    QTimer paying;
    paying.setInterval(1000);
    qint64 payer = 1;
    QObject::connect(&paying, &QTimer::timeout, [&] { fireAndForget(typePayment(&providers, payer++, &payments)); });
    paying.start();

    // The window is up before the run, its theme in place, as the program's is from its start; a
    // third of the way through, the history opens in it and then, a turn of the loop later as a
    // second click would, the run's detail.
    Theme::current();
    auto window = std::make_unique<QWidget>();
    window->resize(1100, 1500);
    window->show();
    StallMeter stall;
    QElapsedTimer opened;
    bool pagesOpen = false;
    qint64 openedAtSend = 0;
    QTimer watching;
    watching.setInterval(20);
    QObject::connect(&watching, &QTimer::timeout, [&] {
        if (ended) {
            loop.quit();
            return;
        }
        if (pagesOpen || provider.sends() < members / 3)
            return;
        pagesOpen = true;
        openedAtSend = provider.sends();
        stall.start();
        opened.start();
        const FlowScreensDeps deps = flowScreensDeps(providers, window.get(), [](const QString&) {});
        auto* history = new FlowRunsListPage(deps, flowId, window.get());
        history->setGeometry(0, 0, 1100, 700);
        static_cast<QWidget*>(history)->show();
        QObject::connect(history, &FlowRunsListPage::loaded, history, [&, history] {
            if (figures.historyMs < 0 && !history->runs().isEmpty())
                figures.historyMs = double(opened.nsecsElapsed()) / 1e6;
        });
        QTimer::singleShot(0, window.get(), [&, deps] {
            auto* detail = new FlowRunDetailPage(deps, runId, window.get());
            detail->setGeometry(0, 700, 1100, 800);
            detail->show();
            QObject::connect(detail, &FlowRunDetailPage::loaded, detail, [&, detail] {
                if (figures.detailMs < 0 && detail->shown() == FlowRunDetailPage::Shown::detail)
                    figures.detailMs = double(opened.nsecsElapsed()) / 1e6;
                QAbstractItemModel* model = detail->resultsView()->model();
                int rows = 0;
                for (int group = 0; group < model->rowCount(); ++group)
                    rows += model->rowCount(model->index(group, 0));
                figures.detailRows = rows;
            });
        });
    });
    watching.start();
    loop.exec();
    figures.runMs = double(clock.nsecsElapsed()) / 1e6;
    paying.stop();
    watching.stop();
    figures.stallMs = pagesOpen ? stall.stopMs() : 0;
    // The payments under way end.
    QElapsedTimer settle;
    settle.start();
    while (payments.size() < std::size_t(payer - 1) && settle.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    figures.payments = int(payments.size());
    const std::vector<qint64> arrivals = provider.arrivals();
    const qint64 firstSend = arrivals.empty() ? startNs : arrivals.front();
    figures.firstSendMs = double(firstSend - startNs) / 1e6;
    for (const Payment& payment : payments) {
        double& slowest = payment.typedAtNs >= firstSend ? figures.slowestPaymentMs : figures.slowestBeforeMs;
        slowest = std::max(slowest, payment.ms);
    }
    figures.sends = qint64(arrivals.size());
    const std::size_t tenth = std::max<std::size_t>(arrivals.size() / 10, 2);
    figures.startGapMs = medianGap(arrivals, 1, tenth);
    figures.openGapMs = medianGap(arrivals, std::size_t(openedAtSend) + 1, std::size_t(openedAtSend) + 1 + tenth);
    figures.endGapMs = medianGap(arrivals, arrivals.size() - tenth, arrivals.size());
    window.reset();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int members = argc > 1 ? std::clamp(std::atoi(argv[1]), 10, kClients + kExtraClients) : 2000;
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const int delayMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
    const double runGoalMs = members <= 2000 ? 120000 : 600000.0 * members / 10000.0;

    ProviderStandIn provider(delayMs);
    QTemporaryDir home;
    const QString data = home.path() + QStringLiteral("/data");
    auto paths = std::make_shared<FixedProductPaths>(data, home.path() + QStringLiteral("/Documents"),
                                                     home.path() + QStringLiteral("/tmp"));
    QDir().mkpath(paths->productDir());
    QFile settings(QDir(paths->productDir()).filePath(QStringLiteral("settings.json")));
    if (!settings.open(QIODevice::WriteOnly))
        return 2;
    settings.write(QJsonDocument(QJsonObject{{QStringLiteral("messagingApiBaseUrl"), provider.baseUrl()}}).toJson());
    settings.close();
    Providers::Overrides overrides;
    overrides.paths = paths;
    overrides.secureStore = std::make_shared<InMemorySecureStore>();
    Providers providers(std::move(overrides));
    std::fprintf(stderr, "writing the data set…\n");
    populateNoted(providers.database(), *providers.catalogue().writer());
    qint64 flowId = 0;
    await(prepare(&providers, members, &flowId));

    // Warm-up: a short bare series and nothing else (the program's first run is a measured one).
    bareSends(provider.baseUrl(), 50);

    std::vector<double> programMs;
    std::vector<double> bareMs;
    bool ok = true;
    const double loadBefore = loadAverage();
    for (int i = 0; i < pairs; ++i) {
        RunFigures run;
        double bare = 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (i % 2 == 0)) {
                run = programRun(providers, provider, flowId, members);
            } else {
                provider.reset();
                bare = bareSends(provider.baseUrl(), members);
            }
        }
        programMs.push_back(run.runMs);
        bareMs.push_back(bare);
        // Both with the pages open: what an outcome costs late in the run against early in it.
        const double growth = run.openGapMs > 0 ? run.endGapMs / run.openGapMs : 0;
        std::printf("pair %d: %lld sends in %.1f s (provider's pace alone %.1f s, ratio %.2f); gap per send %.2f ms at "
                    "the start, %.2f ms once the pages opened, %.2f ms at the end (end/opened ratio %.2f); %d "
                    "payments, slowest %.1f ms while sending (%.1f ms before the first send, %.1f s in); history shown in %.0f ms, detail in %.0f ms (%d rows); longest stall "
                    "%.1f ms\n",
                    i + 1, static_cast<long long>(run.sends), run.runMs / 1000, bare / 1000,
                    bare > 0 ? run.runMs / bare : 0, run.startGapMs, run.openGapMs, run.endGapMs, growth, run.payments,
                    run.slowestPaymentMs, run.slowestBeforeMs, run.firstSendMs / 1000, run.historyMs, run.detailMs, run.detailRows, run.stallMs);
        if (run.sends > 0)
            std::printf("pair %d: the program adds %.1f ms per message to the provider's %d ms (load %.2f)\n", i + 1,
                        (run.runMs - bare) / double(run.sends), delayMs, loadAverage());
        std::fflush(stdout);
        ok = ok && !run.failed && run.sends == members;
        if (delayMs == 0)
            ok = ok && run.runMs <= runGoalMs && growth <= kGrowthGoal && run.slowestPaymentMs <= kPaymentGoalMs
                && run.historyMs >= 0 && run.historyMs <= kShowGoalMs && run.detailMs >= 0
                && run.detailMs <= kShowGoalMs && run.stallMs <= kStallGoalMs;
    }
    std::printf("%d members: program median %.1f s against the provider's pace %.1f s (ratio %.2f); goal %.0f s; load "
                "%.1f → %.1f; %s\n",
                members, median(programMs) / 1000, median(bareMs) / 1000,
                median(bareMs) > 0 ? median(programMs) / median(bareMs) : 0, runGoalMs / 1000, loadBefore,
                loadAverage(), ok ? "every goal met" : "a goal was missed");
    std::printf("provider answering in %d ms: the program adds %.1f ms per message (medians)\n", delayMs,
                (median(programMs) - median(bareMs)) / members);
    return ok ? 0 : 1;
}
