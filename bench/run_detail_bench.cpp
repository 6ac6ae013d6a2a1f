// The run detail of a WhatsApp run whose 10,000 messages all failed (each with "Reenviar"), built
// by the application's wiring: the time from the page's construction to the first paint of its
// rows, and the event loop's longest stall meanwhile (a 5-ms timer). Exits 1 when the page does
// not show the 10,000 rows or a stall exceeds 50 ms.
//   QT_QPA_PLATFORM=offscreen build/bench/run_detail_bench [repetitions]

#include "bench_data.h"
#include "event_loop_probe.h"

#include "app/flow_screens.h"
#include "app/providers.h"
#include "design_system/theme/theme.h"
#include "flows/domain/flow.h"
#include "flows/domain/flow_action.h"
#include "flows/domain/repository.h"
#include "flows/flows_module.h"
#include "flows/presentation/flow_run_detail_page.h"
#include "platform/in_memory_secure_store.h"
#include "platform/product_paths.h"
#include "schema/tallyra_database.h"
#include "flows/flows_module_internals.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tallyra;
using namespace tallyra::bench;

namespace {

// Both the number of clients seeded and the number of rows each opening must show, so changing it
// here keeps the check in main in step.
constexpr int kMembers = 10000;
constexpr double kStallGoalMs = 50;

// Seeds the database through the repositories, one awaited step after another, since each step
// needs ids from the one before. The results go out through flowId and runId, which the coroutine
// also reads back after suspending, so both must outlive the task.
QCoro::Task<void> writeRun(TallyraDatabase* database, FlowsModule* flows, qint64* flowId, qint64* runId)
{
    auto clients = addClients(*database, 1, kMembers);
    co_await std::move(clients);
    SendWhatsAppMessageParams params;
    params.templateId = QStringLiteral("t-1");
    FlowFields fields;
    fields.nombre = QStringLiteral("Aviso mensual");
    fields.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    fields.updatedAt = fields.createdAt;
    QList<FlowAction> actions{FlowAction(0, 1, FlowActionKind::sendWhatsAppMessage, params)};
    auto create = internals(*flows).repository()->create(*database, Flow(fields), actions);
    *flowId = co_await std::move(create);
    // create() hands back only the flow's id. The action was built with id 0, so it is read back
    // to learn the id it was stored under, which the outbox rows and the results both carry.
    auto readActions = internals(*flows).repository()->listActionsForFlow(*database, *flowId);
    const QList<FlowAction> stored = co_await std::move(readActions);
    const qint64 actionId = stored.front().id();
    auto createRun = internals(*flows).runRepository()->create(
        *database, FlowRun(FlowRunFields{.flowId = *flowId, .scheduledFor = fields.createdAt.addDays(4)}));
    *runId = co_await std::move(createRun);
    // Every member's message failed: the outbox rows and their results, each as one statement.
    auto messages = database->execute(
        QStringLiteral("INSERT INTO flow_outgoing_message (run_id, action_id, client_id, recipient, template_id, "
                       "template_name, language, components_json, variables_json, state, error, created_at, "
                       "updated_at) SELECT ?, ?, id, '5491100000000', 't-1', 'aviso', 'es_AR', '[]', '{}', 'failed', "
                       "'MetaApiError: (#131026) Message undeliverable', '2025-03-05T09:00:00.000Z', "
                       "'2025-03-05T09:00:00.000Z' FROM clients ORDER BY id"),
        {*runId, actionId});
    co_await std::move(messages);
    // Each result names its client through the entity scope, so the ids are read back and one
    // failed result is built per client.
    auto readIds = database->select(QStringLiteral("SELECT id FROM clients ORDER BY id"));
    const db::QueryResult ids = co_await std::move(readIds);
    QList<FlowRunActionResult> results;
    for (const auto& row : ids.rows) {
        FlowRunActionResult result;
        result.runId = *runId;
        result.actionId = actionId;
        result.entityScope = clientEntityScope(std::get<qint64>(row.at(0)));
        result.status = FlowRunActionStatus::failed;
        result.errorMessage = QStringLiteral("MetaApiError: (#131026) Message undeliverable");
        results.append(result);
    }
    auto append = internals(*flows).runRepository()->appendActionResults(*database, results);
    co_await std::move(append);
    // The times continue the fixed dates: created 1 March 09:00 UTC, started four days later on 5
    // March 09:00, finished 600 seconds after that, at 09:10.
    FlowRunStatusUpdate done;
    done.startedAt = fields.createdAt.addDays(4);
    done.finishedAt = done.startedAt->addSecs(600);
    done.summary = FlowRunSummary{0, kMembers, 0};
    // The run itself ends as succeeded although each member failed; the failures are carried by
    // the results and the summary.
    auto mark = internals(*flows).runRepository()->updateStatus(*database, *runId, FlowRunStatus::succeeded, done);
    co_await std::move(mark);
}

// The zeros are what a failed wait returns, and rows = 0 then fails the comparison with kMembers.
struct Figures {
    double paintMs = 0;
    double stallMs = 0;
    int rows = 0;
};

// Opens the page once in a window of its own. The page is the window's child, so it is destroyed
// with the window on return and the next repetition builds a new one.
Figures openOnce(Providers& providers, qint64 runId)
{
    QWidget window;
    window.resize(1100, 760);
    window.show();
    StallMeter stall;
    QElapsedTimer since;
    PaintWaiter painted(&since);
    // Both clocks start before the constructor runs, so work done while building the page counts
    // in both figures.
    stall.start();
    since.start();
    auto* page = new FlowRunDetailPage(flowScreensDeps(providers, &window, [](const QString&) {}), runId, &window);
    page->resize(window.size());
    page->show();
    // painted is the connection's context, so the lambda, which holds references to locals, is
    // disconnected when painted is destroyed, before the window and page go.
    QObject::connect(page, &FlowRunDetailPage::loaded, &painted, [&] {
        painted.watchViewport(page->resultsView()->viewport());
        painted.markLoaded();
        // Asks for a new paint after the waiter is armed, so there is one to observe even if the
        // view had already painted its rows.
        page->resultsView()->viewport()->update();
    });
    Figures figures;
    if (!painted.wait())
        return figures;
    figures.paintMs = painted.paintMs();
    // Read before the model is walked, so that counting the rows is not measured as a stall.
    figures.stallMs = stall.stopMs();
    QAbstractItemModel* model = page->resultsView()->model();
    // Only the children of the top-level groups count, not the groups: one group holding 10,000
    // children gives 10,000.
    for (int group = 0; group < model->rowCount(); ++group)
        figures.rows += model->rowCount(model->index(group, 0));
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, so "abc", "0" and "-3" all run once; no argument
    // runs five times.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Declared before providers and so destroyed after it: the directory is removed only once the
    // providers using its paths are gone.
    QTemporaryDir home;
    Providers::Overrides overrides;
    overrides.paths = std::make_shared<FixedProductPaths>(home.path() + QStringLiteral("/data"),
                                                          home.path() + QStringLiteral("/Documents"),
                                                          home.path() + QStringLiteral("/tmp"));
    overrides.secureStore = std::make_shared<InMemorySecureStore>();
    Providers providers(std::move(overrides));
    qint64 flowId = 0;
    qint64 runId = 0;
    // Finishes seeding before anything is timed; every repetition then opens this same run.
    await(writeRun(&providers.database(), &providers.flows(), &flowId, &runId));

    // The theme is in place before any page, as the program's is from its start.
    Theme::current();
    std::vector<double> paints;
    std::vector<double> stalls;
    bool ok = true;
    for (int i = 0; i < repetitions; ++i) {
        const Figures figures = openOnce(providers, runId);
        ok = ok && figures.rows == kMembers;
        paints.push_back(figures.paintMs);
        stalls.push_back(figures.stallMs);
    }
    std::printf("run detail, %d failed members: first paint median %.1f ms (max %.1f), longest stall median %.1f ms "
                "(max %.1f), rows shown %s\n",
                kMembers, median(paints), maximum(paints), median(stalls), maximum(stalls), ok ? "all" : "MISSING");
    // The worst stall decides, not the median: stalls of 20, 20 and 51 ms print a median of 20 yet
    // exit 1, while exactly 50 passes.
    return ok && maximum(stalls) <= kStallGoalMs ? 0 : 1;
}
