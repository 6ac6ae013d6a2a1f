// Responsiveness of the statement page on the studio-sized data set (5,000 clients, ~200,000
// entries, plus clients with 1,000 and 5,000 entries): the picker's list, the preview of the long
// accounts, a PDF export and a batch of 20 PDF statements, each with the event loop's longest
// stall (a 5-ms timer). Exits 1 when a stall passes 50 ms (100 ms for the 5,000-entry preview, as
// for the current-account tab). Run it offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/report_screens_bench [--keep <data home>]
// With --keep the populated file stays in <data home>/tallyra/tallyra.db, where the application
// finds it when XDG_DATA_HOME is that folder. The file is kept and complete whatever the exit
// status: a 1 only means that a goal was missed.

#include "report_bench_setup.h"

#include "reports/presentation/pages/client_statement_page.h"
#include "whatsapp/application/whatsapp_send_action.h"
#include "whatsapp/application/whatsapp_message_port.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>

using namespace tallyra;
using namespace tallyra::bench;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    QString home = scratch.path();
    const QStringList args = app.arguments();
    const qsizetype keep = args.indexOf(QStringLiteral("--keep"));
    const bool kept = keep > 0 && keep + 1 < args.size();
    if (kept)
        home = args[keep + 1];
    ReportBench bench(home, scratch.path() + QStringLiteral("/Documents"));
    const qint64 studioAccount = await(populateAccount(*bench.database, bench.data.serviceIds, 1000));
    const qint64 longAccount = await(populateAccount(*bench.database, bench.data.serviceIds, 5000));
    bench.wire();
    ReportScreensDeps deps = bench.deps;
    // No template gate: the bench measures drawing and sends nothing.
    deps.sends = std::make_shared<WhatsAppSendAction>(nullptr, std::make_shared<LoggingMessageAdapter>());

    int failures = 0;
    auto report = [&failures](const char* what, double stall, double goal = 50) {
        std::printf("%-48s longest stall %8.1f ms (goal %.0f)\n", what, stall, goal);
        if (stall < 0 || stall > goal)
            ++failures;
    };
    {
        ClientStatementPage page(deps, std::nullopt);
        page.resize(1400, 900);
        page.show();
        report("client list (5,001 clients)",
               measureStall([&] { return page.clientListState() == ClientStatementPage::LoadState::data; }));
        page.toggleClient(studioAccount);
        report("preview of 1,000 entries",
               measureStall([&] { return page.statementState() != ClientStatementPage::LoadState::loading; }));
        page.clearSelection();
        page.toggleClient(longAccount);
        report("preview of 5,000 entries",
               measureStall([&] { return page.statementState() != ClientStatementPage::LoadState::loading; }), 100);
        page.exportAs(ReportFormat::pdf);
        report("PDF of 5,000 entries", measureStall([&] { return !page.isExporting(); }));
        page.clearSelection();
        const QList<Client> visible = page.visibleClients();
        for (int i = 0; i < 20 && i < visible.size(); ++i)
            page.toggleClient(visible[i].id());
        measureStall([&] { return page.statementState() != ClientStatementPage::LoadState::loading; });
        bool started = false;
        page.batchExport(ReportFormat::pdf);
        started = page.isBatchRunning();
        report("batch of 20 PDF statements", started ? measureStall([&] { return !page.isBatchRunning(); }) : -1);
    }
    bench.database->close();
    if (kept) {
        std::printf("\nThe populated file is kept in %s/tallyra/tallyra.db (complete%s).\n"
                    "Open it with: XDG_DATA_HOME=%s build/src/tallyra\n",
                    qPrintable(home), failures == 0 ? "" : ", although a goal above was missed: exit status 1",
                    qPrintable(home));
    }
    return failures == 0 ? 0 : 1;
}
