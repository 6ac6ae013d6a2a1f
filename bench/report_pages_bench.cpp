// Responsiveness of every report page and every export on the studio-sized data set (5,000
// clients, ~200,000 entries, plus one account of 5,000 entries): for each page the time until it
// is loaded and its table painted, then each of its exports (PDF, CSV, XLSX) until the file is
// written, each with the event loop's longest stall (a 5-ms timer). The pages: balances (and its
// "Solo deudores" reload), top debtors, aging, collections by month, accruals by month, monthly
// close, group report, the projection at 3 months switched to 6 and 12 (its exports of 12 months;
// the PDF's goal is 5 s), and the client statement (the picker, the preview of 5,000 entries, its
// exports and a batch of 20 PDF statements). Every step is repeated (default 3, or the first
// argument) and reported as the median time and the longest stall of the median run and of the
// worst run. Goal: no stall over 50 ms. Exits 1 when a goal is missed. Run it offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/report_pages_bench [repetitions] [page]
// where [page] keeps only the pages whose name holds it (e.g. "projection").

#include "report_bench_setup.h"

#include "reports/application/group_report_service.h"
#include "reports/application/projection_reports.h"
#include "reports/application/projection_service.h"
#include "reports/infrastructure/sqlite_projection_reader.h"
#include "reports/presentation/pages/aging_page.h"
#include "reports/presentation/pages/balances_pages.h"
#include "reports/presentation/pages/client_statement_page.h"
#include "reports/presentation/pages/group_report_page.h"
#include "reports/presentation/pages/monthly_report_pages.h"
#include "reports/presentation/pages/monthly_summary_page.h"
#include "reports/presentation/pages/projection_page.h"
#include "reports/presentation/widgets/report_filter_bar.h"
#include "whatsapp/application/whatsapp_message_port.h"
#include "whatsapp/application/whatsapp_send_action.h"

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

constexpr double kStallGoalMs = 50;
constexpr double kProjectionPdfGoalS = 5;

struct Sample {
    std::vector<double> times;
    std::vector<double> stalls;
};

// Every step by name, in the order first run.
class Steps {
public:
    void add(const QString& name, double ms, double stall)
    {
        auto found = std::find_if(m_steps.begin(), m_steps.end(), [&](const auto& step) { return step.first == name; });
        if (found == m_steps.end()) {
            m_steps.push_back({name, Sample{}});
            found = std::prev(m_steps.end());
        }
        found->second.times.push_back(ms);
        found->second.stalls.push_back(stall);
    }
    const Sample* find(const QString& name) const
    {
        for (const auto& step : m_steps)
            if (step.first == name)
                return &step.second;
        return nullptr;
    }
    const std::vector<std::pair<QString, Sample>>& all() const { return m_steps; }

private:
    std::vector<std::pair<QString, Sample>> m_steps;
};

double elapsedMs(const QElapsedTimer& since)
{
    return double(since.nsecsElapsed()) / 1e6;
}

// The table the page shows now (an old body may still wait for its deferred deletion).
QTableView* shownTable(QWidget& page)
{
    for (QTableView* view : page.findChildren<QTableView*>())
        if (view->isVisibleTo(&page))
            return view;
    return nullptr;
}

// Runs the loop until `page` is loaded and, when it shows a table, that table has been painted;
// gives the longest stall meanwhile (-1 when it never finished) and sets `shownMs`.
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
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return page.loadState() == State::data;
    }();
    if (!loaded) {
        meter.stopMs();
        return -1;
    }
    if (QTableView* view = shownTable(page)) {
        PaintWaiter painted(&since, true);
        painted.watchViewport(view->viewport());
        if (!painted.wait()) {
            meter.stopMs();
            return -1;
        }
        shownMs = painted.paintMs();
    } else {
        shownMs = elapsedMs(since);
    }
    return meter.stopMs();
}

const ReportFormat kFormats[] = {ReportFormat::pdf, ReportFormat::csv, ReportFormat::xlsx};

QString formatName(ReportFormat format)
{
    return nameOf(format).toUpper();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const auto wanted = [&only](const QString& page) { return only.isEmpty() || page.contains(only); };
    QTemporaryDir scratch;
    ReportBench bench(scratch.path(), scratch.path() + QStringLiteral("/Documents"));
    const qint64 longAccount = await(populateAccount(*bench.database, bench.data.serviceIds, 5000));
    bench.wire();
    auto clock = std::make_shared<SystemClock>();
    bench.deps.groupReport = std::make_shared<GroupReportService>(std::make_shared<SqliteClientRepository>(),
                                                                  std::make_shared<SqliteLedgerRepository>(), *bench.database);
    // The statement page sends nothing here: the bench measures drawing and writing.
    bench.deps.sends = std::make_shared<WhatsAppSendAction>(nullptr, std::make_shared<LoggingMessageAdapter>());

    Steps steps;
    qsizetype projectionRows = 0;
    int balanceRows = 0;
    const auto timeExports = [&](auto& page, const QString& pageName, const QString& suffix = QString()) {
        for (const ReportFormat format : kFormats) {
            QElapsedTimer since;
            since.start();
            page.exportAs(format);
            if (!page.isExporting())
                continue; // a format the page does not offer (the monthly close: PDF only)
            const double stall = measureStall([&] { return !page.isExporting(); });
            steps.add(pageName + QStringLiteral(": ") + formatName(format) + suffix, elapsedMs(since), stall);
        }
    };
    const auto showPage = [&](auto& page, const QString& name, const QElapsedTimer& since) {
        page.resize(1400, 900);
        page.show();
        double shown = 0;
        const double stall = untilShown(page, since, shown);
        steps.add(name, shown, stall);
    };
    // A page built, shown until painted, then each export.
    const auto pageWithExports = [&](const QString& name, auto build) {
        if (!wanted(name))
            return;
        QElapsedTimer since;
        since.start();
        const auto owned = build();
        showPage(*owned, name + QStringLiteral(" shown"), since);
        timeExports(*owned, name);
    };

    for (int run = 0; run < repetitions; ++run) {
        if (wanted(QStringLiteral("balances"))) {
            QElapsedTimer since;
            since.start();
            BalancesPage page(bench.deps);
            showPage(page, QStringLiteral("balances shown"), since);
            balanceRows = page.report() ? int(page.report()->rows.size()) : 0;
            timeExports(page, QStringLiteral("balances"));
            if (auto* chip = page.filterBar()->findChild<QPushButton*>(QStringLiteral("soloDeudores"))) {
                since.restart();
                chip->click();
                double shown = 0;
                const double stall = untilShown(page, since, shown);
                steps.add(QStringLiteral("balances \"Solo deudores\" reload"), shown, stall);
            }
        }
        pageWithExports(QStringLiteral("top debtors"), [&] { return std::make_unique<TopDebtorsPage>(bench.deps); });
        pageWithExports(QStringLiteral("aging"), [&] { return std::make_unique<AgingPage>(bench.deps); });
        pageWithExports(QStringLiteral("collections by month"), [&] { return std::make_unique<CollectionsPage>(bench.deps); });
        pageWithExports(QStringLiteral("accruals by month"), [&] { return std::make_unique<AccrualsPage>(bench.deps); });
        pageWithExports(QStringLiteral("monthly close"), [&] { return std::make_unique<MonthlySummaryPage>(bench.deps); });
        pageWithExports(QStringLiteral("group report"), [&] { return std::make_unique<GroupReportScreen>(bench.deps); });

        // The projection: a fresh run each time (nothing kept from the last), 3 months at
        // first, then 6, then 12 and the 12 months' files.
        bench.deps.projections = std::make_shared<ProjectionReports>(
            [service = std::make_shared<ProjectionService>(std::make_shared<SqliteProjectionReader>(*bench.database), clock)](
                int horizon) { return service->generate(horizon); });
        if (wanted(QStringLiteral("projection"))) {
            QElapsedTimer since;
            since.start();
            ProjectionPage page(bench.deps);
            showPage(page, QStringLiteral("projection shown (3 months)"), since);
            for (const int months : {6, 12}) {
                since.restart();
                page.setHorizon(months);
                double shown = 0;
                const double stall = untilShown(page, since, shown);
                steps.add(QStringLiteral("projection switched to %1 months").arg(months), shown, stall);
            }
            projectionRows = page.report() ? page.report()->rows.size() : 0;
            timeExports(page, QStringLiteral("projection"), QStringLiteral(" of 12 months"));
        }

        // The client statement: the picker's list, the 5,000-entry account's preview and files,
        // then a batch of 20 PDF statements.
        if (wanted(QStringLiteral("statement"))) {
            ClientStatementPage page(bench.deps, std::nullopt);
            page.resize(1400, 900);
            page.show();
            QElapsedTimer since;
            since.start();
            double stall = measureStall([&] { return page.clientListState() == ClientStatementPage::LoadState::data; });
            steps.add(QStringLiteral("statement picker (5,001 clients)"), elapsedMs(since), stall);
            since.restart();
            page.toggleClient(longAccount);
            stall = measureStall([&] { return page.statementState() == ClientStatementPage::LoadState::data; });
            steps.add(QStringLiteral("statement preview of 5,000 entries"), elapsedMs(since), stall);
            timeExports(page, QStringLiteral("statement"), QStringLiteral(" of 5,000 entries"));
            page.clearSelection();
            const QList<Client> visible = page.visibleClients();
            for (int i = 0; i < 20 && i < visible.size(); ++i)
                page.toggleClient(visible[i].id());
            measureStall([&] { return page.statementState() != ClientStatementPage::LoadState::loading; });
            since.restart();
            page.batchExport(ReportFormat::pdf);
            stall = page.isBatchRunning() ? measureStall([&] { return !page.isBatchRunning(); }) : -1;
            steps.add(QStringLiteral("statement batch of 20 PDFs"), elapsedMs(since), stall);
        }
    }
    bench.database->close();

    int failures = 0;
    std::printf("%d runs; balances %d rows; projection of 12 months %lld rows\n", repetitions, balanceRows,
                qlonglong(projectionRows));
    std::printf("%-46s %10s   %s\n", "step", "median", "longest stall: median run, worst run (goal 50 ms)");
    for (const auto& [name, sample] : steps.all()) {
        const double worst = maximum(sample.stalls);
        const bool unfinished = *std::min_element(sample.stalls.begin(), sample.stalls.end()) < 0;
        const bool missed = unfinished || worst > kStallGoalMs;
        std::printf("%-46s %7.1f ms   %6.1f ms, %6.1f ms %s\n", qPrintable(name), median(sample.times),
                    median(sample.stalls), worst, unfinished ? "NOT FINISHED" : missed ? "MISSED" : "ok");
        if (missed)
            ++failures;
    }
    if (wanted(QStringLiteral("projection"))) {
        // The year's PDF: goal 5 s, with its size.
        QString written;
        QDirIterator files(scratch.path() + QStringLiteral("/Documents"), {QStringLiteral("proyeccion_*.pdf")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            written = files.next();
        const Sample* pdf = steps.find(QStringLiteral("projection: PDF of 12 months"));
        const double seconds = pdf ? median(pdf->times) / 1000.0 : -1;
        const bool met = pdf && seconds <= kProjectionPdfGoalS && !written.isEmpty();
        std::printf("projection PDF of 12 months: median %.2f s (goal %.0f s), %.1f MB %s\n", seconds,
                    kProjectionPdfGoalS, double(QFileInfo(written).size()) / (1024.0 * 1024.0), met ? "ok" : "MISSED");
        if (!met)
            ++failures;
    }
    std::printf("%s\n", failures == 0 ? "every goal met" : "goals missed: exit status 1");
    return failures == 0 ? 0 : 1;
}
