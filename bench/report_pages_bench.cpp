// Responsiveness of the balances page on the studio-sized data set (5,000 clients, ~200,000
// entries): the time until its preview is painted and until each export (PDF, CSV, XLSX) has
// written its file, each with the event loop's longest stall (a 5-ms timer); then the same
// page's reload after the "Solo deudores" chip; the aging, top debtors, collections, accruals,
// monthly close and group report pages shown; the projection page at 3 months, switched to 12
// and its 12 months' PDF written (goal 5 s). Every step is repeated (default 3, or the first
// argument) and reported as the median time and the longest stall of the median run and of the
// worst run. Exits 1 when a stall passes 50 ms or the PDF takes longer. Run it offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/report_pages_bench [repetitions]

#include "report_bench_setup.h"

#include "reports/application/group_report_service.h"
#include "reports/application/projection_reports.h"
#include "reports/application/projection_service.h"
#include "reports/infrastructure/drift_projection_reader.h"
#include "reports/presentation/pages/aging_page.h"
#include "reports/presentation/pages/balances_pages.h"
#include "reports/presentation/pages/group_report_page.h"
#include "reports/presentation/pages/monthly_report_pages.h"
#include "reports/presentation/pages/monthly_summary_page.h"
#include "reports/presentation/pages/projection_page.h"
#include "reports/presentation/widgets/report_filter_bar.h"

#include <QApplication>
#include <QDirIterator>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <type_traits>

using namespace tallyra;
using namespace tallyra::bench;

namespace {

struct Sample {
    std::vector<double> times;
    std::vector<double> stalls;
};

// Runs the loop until `page` is loaded and, when it shows a table, that table has been painted.
template <typename Page>
double untilShown(Page& page, const QElapsedTimer& since, double& shownMs)
{
    using State = typename std::remove_reference_t<decltype(page)>::LoadState;
    StallMeter meter;
    meter.start();
    const bool loaded = [&] {
        QElapsedTimer limit;
        limit.start();
        while (page.loadState() == State::loading && limit.elapsed() < kGiveUpMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return page.loadState() == State::data;
    }();
    if (!loaded) {
        meter.stopMs();
        return -1;
    }
    if (auto* view = page.template findChild<QTableView*>()) {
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
    auto clock = std::make_shared<SystemClock>();
    bench.deps.groupReport = std::make_shared<GroupReportService>(std::make_shared<DriftClientRepository>(),
                                                                  std::make_shared<DriftLedgerRepository>(), *bench.database);

    Sample preview, debtors, aging, topDebtors, collections, accruals, summary, group, projection3, projection12,
        projectionPdf;
    qsizetype projectionRows = 0;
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

        const auto showPage = [&](auto& shownPage, Sample& sample) {
            shownPage.resize(1400, 900);
            shownPage.show();
            sample.stalls.push_back(untilShown(shownPage, since, shown));
            sample.times.push_back(shown);
        };
        since.restart();
        TopDebtorsPage topPage(bench.deps);
        showPage(topPage, topDebtors);
        since.restart();
        CollectionsPage collectionsPage(bench.deps);
        showPage(collectionsPage, collections);
        since.restart();
        AccrualsPage accrualsPage(bench.deps);
        showPage(accrualsPage, accruals);
        since.restart();
        MonthlySummaryPage summaryPage(bench.deps);
        showPage(summaryPage, summary);
        since.restart();
        GroupReportScreen groupPage(bench.deps);
        showPage(groupPage, group);

        // The projection: a fresh run each time (nothing kept from the last), 3 months at
        // first, then 12, then the 12 months' PDF.
        bench.deps.projections = std::make_shared<ProjectionReports>(
            [service = std::make_shared<ProjectionService>(std::make_shared<DriftProjectionReader>(*bench.database), clock)](
                int horizon) { return service->generate(horizon); });
        since.restart();
        ProjectionPage projectionPage(bench.deps);
        showPage(projectionPage, projection3);
        since.restart();
        projectionPage.setHorizon(12);
        projection12.stalls.push_back(untilShown(projectionPage, since, shown));
        projection12.times.push_back(shown);
        projectionRows = projectionPage.report() ? projectionPage.report()->rows.size() : 0;
        since.restart();
        projectionPage.exportAs(ReportFormat::pdf);
        projectionPdf.stalls.push_back(measureStall([&] { return !projectionPage.isExporting(); }));
        projectionPdf.times.push_back(double(since.nsecsElapsed()) / 1e6);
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
    line("top debtors page shown", topDebtors);
    line("collections page shown", collections);
    line("accruals page shown", accruals);
    line("monthly close page shown", summary);
    line("group report page shown", group);
    line("projection page shown (3 months)", projection3);
    std::printf("projection of 12 months: %lld rows\n", qlonglong(projectionRows));
    line("projection switched to 12 months", projection12);
    line("projection PDF of 12 months written", projectionPdf);
    {
        // The year's PDF: goal 5 s, with its pages and size.
        QString written;
        QDirIterator files(scratch.path() + QStringLiteral("/Documents"), {QStringLiteral("proyeccion_*.pdf")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            written = files.next();
        const double seconds = median(projectionPdf.times) / 1000.0;
        std::printf("projection PDF of 12 months: %.2f s (goal 5 s), %.1f MB %s\n", seconds,
                    double(QFileInfo(written).size()) / (1024.0 * 1024.0), seconds <= 5.0 && !written.isEmpty() ? "OK" : "MISSED");
        if (seconds > 5.0 || written.isEmpty())
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
