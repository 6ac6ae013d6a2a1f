// Responsiveness of the balances page on the studio-sized data set (5,000 clients, ~200,000
// entries): the time until its preview is painted and until each export (PDF, CSV, XLSX) has
// written its file, each with the event loop's longest stall (a 5-ms timer); then the same
// page's reload after the "Solo deudores" chip, and the aging page's preview. Every step is
// repeated (default 3, or the first argument) and reported as the median time and the longest
// stall of the median run and of the worst run. Exits 1 when a stall passes 50 ms. Run it offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/report_pages_bench [repetitions]

#include "report_bench_setup.h"

#include "reports/presentation/pages/aging_page.h"
#include "reports/presentation/pages/balances_pages.h"
#include "reports/presentation/widgets/report_filter_bar.h"

#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>

using namespace tallyra;
using namespace tallyra::bench;

namespace {

struct Sample {
    std::vector<double> times;
    std::vector<double> stalls;
};

// Runs the loop until `page` is loaded and, when it shows a table, that table has been painted.
double untilShown(ReportPageShell& page, const QElapsedTimer& since, double& shownMs)
{
    StallMeter meter;
    meter.start();
    const bool loaded = [&] {
        QElapsedTimer limit;
        limit.start();
        while (page.loadState() == ReportPageShell::LoadState::loading && limit.elapsed() < kGiveUpMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return page.loadState() == ReportPageShell::LoadState::data;
    }();
    if (!loaded) {
        meter.stopMs();
        return -1;
    }
    if (auto* view = page.body()->findChild<QTableView*>()) {
        PaintWaiter painted(&since, true);
        painted.watchViewport(view->viewport());
        if (!painted.wait()) {
            meter.stopMs();
            return -1;
        }
        shownMs = painted.paintMs();
    } else {
        shownMs = double(since.nsecsElapsed()) / 1e6;
    }
    return meter.stopMs();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    QTemporaryDir scratch;
    ReportBench bench(scratch.path(), scratch.path() + QStringLiteral("/Documents"));
    bench.wire();

    Sample preview, debtors, aging;
    Sample exports[3];
    const ReportFormat formats[3] = {ReportFormat::pdf, ReportFormat::csv, ReportFormat::xlsx};
    int rows = 0;
    for (int run = 0; run < repetitions; ++run) {
        QElapsedTimer since;
        since.start();
        BalancesPage page(bench.deps);
        page.resize(1400, 900);
        page.show();
        double shown = 0;
        preview.stalls.push_back(untilShown(page, since, shown));
        preview.times.push_back(shown);
        rows = page.report() ? int(page.report()->rows.size()) : 0;
        for (int f = 0; f < 3; ++f) {
            since.restart();
            page.exportAs(formats[f]);
            exports[f].stalls.push_back(measureStall([&] { return !page.isExporting(); }));
            exports[f].times.push_back(double(since.nsecsElapsed()) / 1e6);
        }
        if (auto* chip = page.filterBar()->findChild<QPushButton*>(QStringLiteral("soloDeudores"))) {
            since.restart();
            chip->click();
            debtors.stalls.push_back(untilShown(page, since, shown));
            debtors.times.push_back(shown);
        }
        since.restart();
        AgingPage agingPage(bench.deps);
        agingPage.resize(1400, 900);
        agingPage.show();
        aging.stalls.push_back(untilShown(agingPage, since, shown));
        aging.times.push_back(shown);
    }
    bench.database->close();

    int failures = 0;
    auto line = [&failures](const char* what, const Sample& sample) {
        const double stall = *std::max_element(sample.stalls.begin(), sample.stalls.end());
        const double lowest = *std::min_element(sample.stalls.begin(), sample.stalls.end());
        std::printf("%-36s median %7.1f ms   longest stall: median run %6.1f ms, worst run %6.1f ms (goal 50)\n", what,
                    median(sample.times), median(sample.stalls), stall);
        if (lowest < 0 || stall > 50) // -1: a run that never finished
            ++failures;
    };
    std::printf("balances page, %d rows, %d runs\n", rows, repetitions);
    line("preview painted", preview);
    line("PDF export written", exports[0]);
    line("CSV export written", exports[1]);
    line("XLSX export written", exports[2]);
    line("\"Solo deudores\" reload painted", debtors);
    line("aging page shown", aging);
    return failures == 0 ? 0 : 1;
}
