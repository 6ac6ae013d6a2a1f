/*
 * Drives the report pages as live widgets and checks what a user would get: preview rows, files
 * read back from disk, snack bars, navigations and recorded audit events. A test seeds clients,
 * fees and payments through the fixture, builds a page from its deps, waits for the load to end,
 * reads the body, then exports and opens the resulting file. Loads and exports are asynchronous,
 * so a wait must come between an action and the checks on its result. Two substitute repositories
 * replace the fixture's store where a test needs reads that fail or an answer that arrives late. A
 * parameterised suite runs the shared behaviour over five kinds of page.
 */
#include "reports_ui_fixture.h"

#include "audit/domain/payload.h"
#include "design_system/theme/theme.h"
#include "platform/work_pool.h"
#include "reports/domain/reports_repository.h"
#include "support/pdf_text.h"
#include "reports/presentation/pages/aging_page.h"
#include "reports/presentation/pages/balances_pages.h"
#include "reports/presentation/pages/monthly_report_pages.h"
#include "reports/presentation/pages/reports_pages.h"
#include "reports/presentation/widgets/report_filter_bar.h"
#include "reports/presentation/widgets/report_preview.h"
#include "reports/xlsx_reader.h"
#include "support/full_disk_documents.h"
#include "support/wait_until.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QCoro/QCoroFuture>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tallyra;
using tallyra::test::currentSnackBar;
using tallyra::test::pdfText;
using tallyra::test::ReportsUiFixture;
using tallyra::test::takeSnackBars;
using tallyra::test::triggerSnackBarAction;

namespace {

using PageState = ReportPageShell::LoadState;

// Runs the event loop while polling, so answers delivered as events can arrive. It ends on an
// error as well as on data: true means only that loading is over, and a caller that needs rows
// must check them or the state. False means the patience ran out.
bool waitLoaded(const ReportPageShell& page)
{
    return QTest::qWaitFor([&] { return page.loadState() != PageState::loading; }, test::kPatienceMs);
}

// Exports and waits for the end; gives the snack bars shown meanwhile.
QStringList exportAndWait(ReportPageShell& page, ReportFormat format)
{
    // Earlier messages are taken out first, so a bar left by a previous export can't pass for this
    // one's.
    takeSnackBars(&page);
    page.exportAs(format);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. A timeout is therefore recorded and the function still returns whatever bar
    // is current.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.isExporting(); }, test::kPatienceMs));
    return {currentSnackBar(&page)};
}

// Reads the cells as display text through the model, so comparisons cover formatting as well as
// values. The body may be the table itself or a container with the table inside it, such as the
// content of an aging tile. A null body or one without a table gives an empty list.
QList<QStringList> previewRows(const QWidget* body)
{
    auto* table = qobject_cast<const ReportPreviewTable*>(body);
    if (!table)
        table = body ? body->findChild<ReportPreviewTable*>() : nullptr;
    QList<QStringList> rows;
    if (!table)
        return rows;
    const ReportRowsModel* model = table->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model->columnCount(); ++c)
            row << model->data(model->index(r, c), Qt::DisplayRole).toString();
        rows << row;
    }
    return rows;
}

// Unlike previewRows, this looks only at the body itself and not at its children. For a body that
// isn't a table the loop condition fails before the model is touched, and the list stays empty.
QStringList previewHeadings(const QWidget* body)
{
    auto* table = qobject_cast<const ReportPreviewTable*>(body);
    QStringList headings;
    for (int c = 0; table && c < table->model()->columnCount(); ++c)
        headings << table->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return headings;
}

// Searches the whole subtree and includes hidden labels, so finding a text here proves it exists,
// not that it is on screen. The widget itself is not among the results, even when it is a label.
QStringList labelTexts(const QWidget* widget)
{
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// Only builds the path and doesn't check that the file exists. With 2025 and "mora_2025-03-31.pdf"
// it gives "<root>/general/2025/mora_2025-03-31.pdf".
QString generalFile(ReportsUiFixture& fixture, int year, const QString& name)
{
    return QStringLiteral("%1/general/%2/%3").arg(fixture.documentsRoot()).arg(year).arg(name);
}

// A file that can't be opened reads as empty text. A missing export thus fails a "contains" check,
// but would pass a "does not contain" one, so the latter needs a positive check on the same text
// beside it.
QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Raw bytes for the PDF reader, with the same empty result when the file can't be opened.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether some cell of the workbook's sheet reads `text`.
bool workbookHolds(const QString& path, const QString& text)
{
    const test::XlsxSheet sheet = test::readXlsx(path);
    for (const test::XlsxCell& cell : sheet.cells)
        if (cell.text == text)
            return true;
    return false;
}

// The "exported" event's kind and filters as the audit payload holds them.
std::pair<std::string, std::string> exportedKindAndFilters(const RecordEventRequest& event)
{
    // An event without an "after" payload gives two empty strings, which match none of the
    // expected pairs. The filters are compared as dumped text, so key order and the value types
    // count: "5" in quotes differs from a bare 5.
    if (!event.after)
        return {};
    return {event.after->json().at("kind").get<std::string>(), event.after->json().at("filters").dump()};
}

// At the default 15:00 UTC the calendar day is the same at every offset from UTC-12 to UTC+8, so a
// test that sets this clock gets the day it names across those zones.
QDateTime utcAt(int year, int month, int day, int hour = 15)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc());
}

// A store whose every read fails.
class FailingReports final : public ReportsRepository {
public:
    // These overrides are not coroutines, as their bodies hold no co_await or co_return. The
    // exception therefore leaves the call itself, before any task exists to be awaited, and the
    // caller must have the call inside its error handling too.
    QCoro::Task<MonthlyReport> collectionsByMonth(ReportFilters) override { throw failure(); }
    QCoro::Task<MonthlyReport> accrualsByMonth(ReportFilters) override { throw failure(); }
    QCoro::Task<BalanceReport> balancesAsOf(QDateTime) override { throw failure(); }
    QCoro::Task<BalanceReport> balancesAsOfWithFilters(QDateTime, ReportFilters) override { throw failure(); }
    QCoro::Task<BalanceReport> topDebtorsAsOf(QDateTime, int) override { throw failure(); }
    QCoro::Task<QList<AgingEntry>> aging(QDateTime) override { throw failure(); }

private:
    static StateError failure() { return StateError(QStringLiteral("la base no responde")); }
};

// Holds the first balances read until released; the others pass at once.
class HeldFirstRead final : public ReportsRepository {
public:
    // Starting the promise makes its future count as running, so whoever awaits it stays suspended
    // until release() finishes it.
    explicit HeldFirstRead(std::shared_ptr<ReportsRepository> inner) : m_inner(std::move(inner)) { m_gate.start(); }
    void release() { m_gate.finish(); }
    bool heldReadEnded = false;

    QCoro::Task<BalanceReport> balancesAsOfWithFilters(QDateTime asOf, ReportFilters filters) override
    {
        // The flag is set before the first suspension. If it were set after the wait, a second
        // read arriving while the first is held would also take itself for the first and stop at
        // the gate. The local copy stays in this call's own frame, so it still tells the held read
        // apart when it resumes.
        const bool first = !m_seen;
        m_seen = true;
        if (first) {
            QFuture<void> released = m_gate.future();
            co_await std::move(released);
        }
        auto reading = m_inner->balancesAsOfWithFilters(std::move(asOf), std::move(filters));
        BalanceReport report = co_await std::move(reading);
        // Turns true when the inner read has answered but before the caller gets the report. A
        // test that sees it must still give the page time to process that answer.
        if (first)
            heldReadEnded = true;
        co_return report;
    }
    QCoro::Task<MonthlyReport> collectionsByMonth(ReportFilters f) override { return m_inner->collectionsByMonth(f); }
    QCoro::Task<MonthlyReport> accrualsByMonth(ReportFilters f) override { return m_inner->accrualsByMonth(f); }
    QCoro::Task<BalanceReport> balancesAsOf(QDateTime asOf) override { return m_inner->balancesAsOf(asOf); }
    QCoro::Task<BalanceReport> topDebtorsAsOf(QDateTime asOf, int limit) override
    {
        return m_inner->topDebtorsAsOf(asOf, limit);
    }
    QCoro::Task<QList<AgingEntry>> aging(QDateTime asOf) override { return m_inner->aging(asOf); }

private:
    std::shared_ptr<ReportsRepository> m_inner;
    QPromise<void> m_gate;
    bool m_seen = false;
};

// The first read, without filters, is held while a click starts a second one for creditors only.
// The newer answer has one row, Cantera. The older one would have two, Pampa and Cantera, so the
// row count alone shows which answer is on screen.
TEST(BalancesPage, aLoadThatEndsAfterANewerOneIsNotShown)
{
    ReportsUiFixture fixture;
    fixture.addFee(fixture.addClient(QStringLiteral("Agroindustrias Pampa SA")), 150000, QDate(2025, 3, 3));
    fixture.addPayment(fixture.addClient(QStringLiteral("Cantera Acreedora")), 20000, QDate(2025, 3, 5));
    ReportScreensDeps deps = fixture.deps();
    auto held = std::make_shared<HeldFirstRead>(fixture.reports());
    // The repository has to be swapped before the page is built, since the page is given these
    // deps and its first load must meet the gate.
    test::readReportsFrom(deps, held);
    BalancesPage page(deps);
    page.show();
    page.filterBar()->findChild<QPushButton*>(QStringLiteral("soloAcreedores"))->click();
    // Loading ends with the newer answer even though the older read is still waiting at the gate.
    ASSERT_TRUE(waitLoaded(page));
    ASSERT_EQ(previewRows(page.body()).size(), 1);
    EXPECT_EQ(previewRows(page.body()).front().front(), QStringLiteral("Cantera Acreedora"));

    held->release();
    // This shows only that the repository finished the older read. Checking the rows right here
    // could pass merely because the page hadn't received them yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held->heldReadEnded; }, test::kPatienceMs));
    // Its rows are being formatted on the pool; once done, its answer arrives as posted events.
    ASSERT_TRUE(workPool().waitForDone(10000));
    // Handling one posted event can post another, so several rounds are run before concluding that
    // the old answer changed nothing.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(previewRows(page.body()).size(), 1) << "the older, unfiltered answer replaced the newer one";
    EXPECT_EQ(previewRows(page.body()).front().front(), QStringLiteral("Cantera Acreedora"));
}

// The three clients cover the three signs of a balance: Pampa owes 150000 cents, Bodega has no
// movements and stays at zero, and Cantera has 10000 - 30000 = -20000. Zero belongs to the full
// list but to neither chip. Cantera's amount appears in the CSV in pesos, as -200.00.
TEST(BalancesPage, listsEveryBalanceNarrowsByTheChipsAndExportsEachFormat)
{
    ReportsUiFixture fixture;
    const qint64 pampa = fixture.addClient(QStringLiteral("Agroindustrias Pampa SA"), ClientStatus::active,
                                           QStringLiteral("20-12345678-6"));
    fixture.addClient(QStringLiteral("Bodega Sin CUIT"), ClientStatus::suspended);
    const qint64 cantera = fixture.addClient(QStringLiteral("Cantera Acreedora"));
    fixture.addFee(pampa, 150000, QDate(2025, 3, 3));
    fixture.addFee(cantera, 10000, QDate(2025, 3, 3));
    fixture.addPayment(cantera, 30000, QDate(2025, 3, 5));
    BalancesPage page(fixture.deps());
    page.resize(1200, 800);
    page.show();
    // Must come before the wait, while the load is still pending.
    EXPECT_FALSE(page.exportButtons()->pdfButton()->isEnabled()) << "nothing to export while loading";
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_TRUE(page.exportButtons()->pdfButton()->isEnabled());

    const QString categoria = fixture.categoriaName();
    EXPECT_EQ(previewHeadings(page.body()), (QStringList{QStringLiteral("Cliente"), QStringLiteral("CUIT"),
                                                         QStringLiteral("Categoría"), QStringLiteral("Estado"),
                                                         QStringLiteral("Saldo")}));
    const QStringList pampaRow = {QStringLiteral("Agroindustrias Pampa SA"), QStringLiteral("20-12345678-6"), categoria,
                                  labelOf(ClientStatus::active), formatPesos(Money(150000))};
    const QStringList bodegaRow = {QStringLiteral("Bodega Sin CUIT"), QStringLiteral("-"), categoria,
                                   labelOf(ClientStatus::suspended), formatPesos(Money(0))};
    // A client without a CUIT shows "-" in the preview, while the CSV checked further down leaves
    // the field empty: "Cantera Acreedora,,".
    const QStringList canteraRow = {QStringLiteral("Cantera Acreedora"), QStringLiteral("-"), categoria,
                                    labelOf(ClientStatus::active), formatPesos(Money(-20000))};
    EXPECT_EQ(previewRows(page.body()), (QList<QStringList>{pampaRow, bodegaRow, canteraRow}));

    // The chips reach the report: each turns the other off and loads again.
    auto* debtors = page.filterBar()->findChild<QPushButton*>(QStringLiteral("soloDeudores"));
    auto* creditors = page.filterBar()->findChild<QPushButton*>(QStringLiteral("soloAcreedores"));
    ASSERT_NE(debtors, nullptr);
    ASSERT_NE(creditors, nullptr);
    struct ChipCase {
        QPushButton* chip;
        QList<QStringList> rows;
    };
    // The cases build on each other, so their order matters. Debtors goes on and leaves Pampa;
    // creditors goes on, turns debtors off and leaves Cantera; clicking creditors again turns it
    // off and brings back all three rows.
    for (const ChipCase& c : {ChipCase{debtors, {pampaRow}}, ChipCase{creditors, {canteraRow}},
                              ChipCase{creditors, {pampaRow, bodegaRow, canteraRow}}}) {
        c.chip->click();
        // This relies on the click putting the page into loading before it returns. Otherwise the
        // wait would end at once and the old rows would be compared.
        ASSERT_TRUE(waitLoaded(page));
        EXPECT_EQ(previewRows(page.body()), c.rows) << c.chip->objectName().toStdString();
    }
    // With both chips off, the filters recorded by the exports below hold nothing but the day,
    // which the audit check relies on.
    EXPECT_FALSE(page.filters().debtorsOnly);
    EXPECT_FALSE(page.filters().creditorsOnly);

    // Each format lands in the general folder, is recorded, and offers "Ver".
    EXPECT_EQ(exportAndWait(page, ReportFormat::pdf), QStringList{QStringLiteral("PDF exportado a Documentos.")});
    const QString pdf = pdfText(readBytes(generalFile(fixture, 2025, QStringLiteral("reporte-saldos_2025-03-31.pdf"))));
    EXPECT_TRUE(pdf.contains(QStringLiteral("Agroindustrias Pampa SA"))) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains(QStringLiteral("Cantera Acreedora")));
    // The action has to be triggered before the next export, because exportAndWait starts by
    // clearing the bars.
    triggerSnackBarAction(&page);
    EXPECT_EQ(fixture.navigations(), QStringList{QStringLiteral("/documents")});

    EXPECT_EQ(exportAndWait(page, ReportFormat::csv), QStringList{QStringLiteral("CSV exportado a Documentos.")});
    const QString csv = readText(generalFile(fixture, 2025, QStringLiteral("reporte-saldos_2025-03-31.csv")));
    EXPECT_TRUE(csv.contains(QStringLiteral("Agroindustrias Pampa SA,20-12345678-6,")));
    EXPECT_TRUE(csv.contains(QStringLiteral("Cantera Acreedora,,"))) << csv.toStdString();
    EXPECT_TRUE(csv.contains(QStringLiteral(",-200.00\n")));

    EXPECT_EQ(exportAndWait(page, ReportFormat::xlsx), QStringList{QStringLiteral("XLSX exportado a Documentos.")});
    EXPECT_TRUE(workbookHolds(generalFile(fixture, 2025, QStringLiteral("reporte-saldos_2025-03-31.xlsx")),
                              QStringLiteral("Bodega Sin CUIT")));

    // One event for each of the three exports. The kind and filters are the same for PDF, CSV and
    // XLSX, so the format doesn't show in these two fields.
    ASSERT_EQ(fixture.audit().recorded.size(), 3u);
    for (const RecordEventRequest& event : fixture.audit().recorded)
        EXPECT_EQ(exportedKindAndFilters(event), std::make_pair(std::string("balances"),
                                                                std::string(R"({"asOf":"2025-03-31"})")));
}

// The debts are seeded out of order, so the expected 900000, 300000, 50000 shows that the page
// ranks them. The client with no balance and the creditor are there to be left out: five clients
// give three rows.
TEST(TopDebtorsPage, showsTheLargestDebtsReslicesWithoutReloadingAndNamesTheFileAfterN)
{
    ReportsUiFixture fixture;
    const QList<std::pair<QString, qint64>> debts = {{QStringLiteral("Almacén Chico"), 50000},
                                                     {QStringLiteral("Bodega Grande"), 900000},
                                                     {QStringLiteral("Cantera Mediana"), 300000}};
    for (const auto& [name, cents] : debts)
        fixture.addFee(fixture.addClient(name), cents, QDate(2025, 3, 1));
    fixture.addClient(QStringLiteral("Distribuidora Al Día"));
    const qint64 creditor = fixture.addClient(QStringLiteral("Estancia Acreedora"));
    fixture.addPayment(creditor, 10000, QDate(2025, 3, 2));

    TopDebtorsPage page(fixture.deps());
    page.show();
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_EQ(page.topN(), 10);
    EXPECT_EQ(page.topNSelector()->currentText(), QStringLiteral("10"));
    QStringList offered;
    for (int i = 0; i < page.topNSelector()->count(); ++i)
        offered << page.topNSelector()->itemText(i);
    EXPECT_EQ(offered, (QStringList{"5", "10", "20", "30", "50"}));
    const QString categoria = fixture.categoriaName();
    EXPECT_EQ(previewRows(page.body()),
              (QList<QStringList>{{"1", QStringLiteral("Bodega Grande"), "-", categoria, formatPesos(Money(900000))},
                                  {"2", QStringLiteral("Cantera Mediana"), "-", categoria, formatPesos(Money(300000))},
                                  {"3", QStringLiteral("Almacén Chico"), "-", categoria, formatPesos(Money(50000))}}));

    // Connected after the first load has settled, so the counter sees only loads caused by
    // changing N.
    int loads = 0;
    QObject::connect(&page, &ReportPageShell::loadSettled, [&loads] { ++loads; });
    // Looked up by text, so the step doesn't depend on the position of "5" in the list.
    page.topNSelector()->setCurrentIndex(page.topNSelector()->findText(QStringLiteral("5")));
    EXPECT_EQ(page.topN(), 5);
    EXPECT_EQ(page.loadState(), PageState::data) << "a new N shows at once";
    EXPECT_EQ(previewRows(page.body()).size(), 3);
    // Goes to 10 and back. N has to end at 5, because the file names and the first audit event
    // below carry it.
    page.setTopN(10);
    page.setTopN(5);
    EXPECT_EQ(loads, 0);

    // Same day, same N: the second file takes the counter; no "Ver" on this page.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(exportAndWait(page, ReportFormat::pdf), QStringList{QStringLiteral("PDF exportado a Documentos.")});
    triggerSnackBarAction(&page);
    EXPECT_TRUE(fixture.navigations().isEmpty());
    const QString first = generalFile(fixture, 2025, QStringLiteral("top-5-deudores_2025-03-31.pdf"));
    const QString second = generalFile(fixture, 2025, QStringLiteral("top-5-deudores_2025-03-31_(2).pdf"));
    const QString pdf = pdfText(readBytes(first));
    EXPECT_TRUE(pdf.contains(QStringLiteral("Bodega Grande"))) << pdf.toStdString();
    // The positive check on the same text comes first, so this absence can't be the result of an
    // unreadable PDF.
    EXPECT_FALSE(pdf.contains(QStringLiteral("Estancia Acreedora")));
    EXPECT_GT(QFileInfo(second).size(), 0);

    // N is part of the name, so the file for 20 starts without a counter although two files for 5
    // are already there.
    page.setTopN(20);
    exportAndWait(page, ReportFormat::csv);
    const QString csv = readText(generalFile(fixture, 2025, QStringLiteral("top-20-deudores_2025-03-31.csv")));
    EXPECT_TRUE(csv.contains(QStringLiteral("1,Bodega Grande,")));
    EXPECT_TRUE(csv.contains(QStringLiteral("3,Almacén Chico,")));
    EXPECT_FALSE(csv.contains(QStringLiteral("Distribuidora Al Día"))) << "a zero balance owes nothing";
    exportAndWait(page, ReportFormat::xlsx);
    EXPECT_TRUE(workbookHolds(generalFile(fixture, 2025, QStringLiteral("top-20-deudores_2025-03-31.xlsx")),
                              QStringLiteral("Cantera Mediana")));

    // Two PDFs, one CSV and one XLSX. The first event keeps N at 5 and the last has 20, so each
    // export records the N in force when it ran.
    ASSERT_EQ(fixture.audit().recorded.size(), 4u);
    EXPECT_EQ(exportedKindAndFilters(fixture.audit().recorded.front()),
              std::make_pair(std::string("top_debtors"), std::string(R"({"topN":"5","asOf":"2025-03-31"})")));
    EXPECT_EQ(exportedKindAndFilters(fixture.audit().recorded.back()),
              std::make_pair(std::string("top_debtors"), std::string(R"({"topN":"20","asOf":"2025-03-31"})")));
}

// A January clock makes the default period cross the year, from December 2025 to January 2026. The
// November payment falls outside it, so the total is 30000 and not 150000, and the October fee
// never counts as money collected.
TEST(CollectionsPage, opensOnThePreviousAndCurrentMonthAndExportsThePeriodChosen)
{
    ReportsUiFixture fixture;
    // Set before the page is built, because the default months are derived from the clock.
    fixture.clock().set(utcAt(2026, 1, 10));
    const qint64 id = fixture.addClient(QStringLiteral("Agroindustrias Pampa SA"));
    fixture.addFee(id, 500000, QDate(2025, 10, 1));
    fixture.addPayment(id, 120000, QDate(2025, 11, 14));
    fixture.addPayment(id, 30000, QDate(2026, 1, 2));

    CollectionsPage page(fixture.deps());
    page.show();
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_EQ(page.filters().months, MonthRange(ReportMonth(2025, 12), ReportMonth(2026, 1)));
    EXPECT_EQ(previewHeadings(page.body()), (QStringList{QStringLiteral("Mes"), QStringLiteral("Cobrado")}));
    EXPECT_EQ(previewRows(page.body()), (QList<QStringList>{{"2025-12", formatPesos(Money(0))},
                                                            {"2026-01", formatPesos(Money(30000))},
                                                            {"Total", formatPesos(Money(30000))}}));

    // Only the middle month has payments: zero rows stay.
    ReportFilters::Changes changes;
    changes.months = MonthRange(ReportMonth(2025, 10), ReportMonth(2025, 12));
    page.setFilters(page.filters().copyWith(changes));
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_EQ(previewRows(page.body()), (QList<QStringList>{{"2025-10", formatPesos(Money(0))},
                                                            {"2025-11", formatPesos(Money(120000))},
                                                            {"2025-12", formatPesos(Money(0))},
                                                            {"Total", formatPesos(Money(120000))}}));

    fixture.clock().set(utcAt(2026, 1, 5));
    changes.months = MonthRange(ReportMonth(2025, 11), ReportMonth(2025, 12));
    page.setFilters(page.filters().copyWith(changes));
    ASSERT_TRUE(waitLoaded(page));
    // The folder year follows the clock, 2026, although both months of the period are in 2025. The
    // extension is left off so that one stem serves the three formats.
    const QString stem = generalFile(fixture, 2026, QStringLiteral("reporte-cobranzas_2025-11__2025-12"));
    EXPECT_EQ(exportAndWait(page, ReportFormat::pdf), QStringList{QStringLiteral("PDF exportado a Documentos.")});
    EXPECT_TRUE(pdfText(readBytes(stem + QStringLiteral(".pdf"))).contains(test::pesos(120000)));
    exportAndWait(page, ReportFormat::csv);
    // Checked as one block, so row order, line ends and the total are covered together. The 120000
    // cents of November come out as 1200.00, and December keeps its row at 0.00.
    EXPECT_TRUE(readText(stem + QStringLiteral(".csv")).contains(QStringLiteral("Mes,Cobrado\n2025-11,1200.00\n2025-12,0.00\nTotal,1200.00\n")))
        << readText(stem + QStringLiteral(".csv")).toStdString();
    exportAndWait(page, ReportFormat::xlsx);
    EXPECT_TRUE(workbookHolds(stem + QStringLiteral(".xlsx"), QStringLiteral("Cobrado por mes")));
    // The counter applies to the full name with its extension. PDF, CSV and XLSX shared the stem
    // without colliding, and only this second CSV takes "_(2)".
    exportAndWait(page, ReportFormat::csv);
    EXPECT_GT(QFileInfo(stem + QStringLiteral("_(2).csv")).size(), 0);
    ASSERT_EQ(fixture.audit().recorded.size(), 4u);
    EXPECT_EQ(exportedKindAndFilters(fixture.audit().recorded.front()),
              std::make_pair(std::string("collections"), std::string(R"({"period":"2025-11__2025-12"})")));
}

// The ages sit at the edges of the ranges: 30 and 31 fall on either side of the first limit, 90
// and 91 on either side of the last. Each amount doubles the one before, so every combination of
// debts has a different sum, and a debt in the wrong tile shows in the subtotal as well as in the
// rows.
TEST(AgingPage, groupsDebtsByAgeCollapsesTilesAndReloadsForAPickedDay)
{
    ReportsUiFixture fixture;
    const QDate today(2025, 3, 31);
    struct Debt {
        QString name;
        int days;
        qint64 cents;
    };
    const QList<Debt> debts = {{QStringLiteral("Treinta Días SA"), 30, 10000},
                               {QStringLiteral("Treinta y Uno SRL"), 31, 20000},
                               {QStringLiteral("Noventa Días SA"), 90, 40000},
                               {QStringLiteral("Noventa y Uno SA"), 91, 80000}};
    // The age is turned into a due date by counting back from the report's day: 30 days before 31
    // March is 1 March, and 91 days before is 30 December 2024.
    for (const Debt& debt : debts)
        fixture.addFee(fixture.addClient(debt.name), debt.cents, today.addDays(-debt.days));

    AgingPage page(fixture.deps());
    page.resize(1000, 900);
    page.show();
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("asOfText"))->text(), QStringLiteral("Al: <b>31/03/2025</b>"));
    // The sum of the four debts: 10000 + 20000 + 40000 + 80000 = 150000 cents.
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("agingTotal"))->text(),
              QStringLiteral("<b>%1</b>").arg(formatPesos(Money(150000))));
    const QList<AgingBucketTile*> tiles = page.tiles();
    ASSERT_EQ(tiles.size(), 4);
    const QStringList labels = {"0-30 días", "31-60 días", "61-90 días", "90+ días"};
    // The debts are listed in the order of the ranges, so one index serves the tile, its label and
    // its only debtor.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(labels[i].toStdString());
        EXPECT_EQ(tiles[i]->findChild<QLabel*>(QStringLiteral("bucketTitle"))->text(), "<b>" + labels[i] + "</b>");
        EXPECT_EQ(tiles[i]->subtitle(), QStringLiteral("1 cliente(s) · ") + formatPesos(Money(debts[i].cents)));
        EXPECT_EQ(previewRows(tiles[i]->content()),
                  (QList<QStringList>{{debts[i].name, QString::number(debts[i].days), formatPesos(Money(debts[i].cents))}}));
        EXPECT_TRUE(tiles[i]->isExpanded());
    }
    // The first click collapses the tile and the second opens it again. Tile 0 is checked in
    // between to show that collapsing one leaves its neighbour open. isHidden() reads the
    // content's own flag, so it doesn't depend on whether the window is really visible.
    QTest::mouseClick(tiles[1]->findChild<ReportCard*>(QStringLiteral("bucketHead")), Qt::LeftButton);
    EXPECT_FALSE(tiles[1]->isExpanded());
    EXPECT_TRUE(tiles[1]->content()->isHidden());
    EXPECT_FALSE(tiles[0]->content()->isHidden());
    QTest::mouseClick(tiles[1]->findChild<ReportCard*>(QStringLiteral("bucketHead")), Qt::LeftButton);
    EXPECT_TRUE(tiles[1]->isExpanded());
    EXPECT_FALSE(tiles[1]->content()->isHidden());

    EXPECT_EQ(exportAndWait(page, ReportFormat::pdf), QStringList{QStringLiteral("PDF exportado a Documentos.")});
    EXPECT_TRUE(pdfText(readBytes(generalFile(fixture, 2025, QStringLiteral("mora_2025-03-31.pdf"))))
                    .contains(QStringLiteral("Noventa y Uno SA")));
    triggerSnackBarAction(&page);
    EXPECT_EQ(fixture.navigations(), QStringList{QStringLiteral("/documents")});
    exportAndWait(page, ReportFormat::csv);
    const QString csv = readText(generalFile(fixture, 2025, QStringLiteral("mora_2025-03-31.csv")));
    // In this report the text cells are quoted while the days and the amount are not. The 20000
    // cents appear in pesos.
    EXPECT_TRUE(csv.contains(QStringLiteral("\"31-60 días\",\"Treinta y Uno SRL\",31,200.0"))) << csv.toStdString();
    EXPECT_EQ(exportAndWait(page, ReportFormat::xlsx), QStringList{QStringLiteral("XLSX exportado a Documentos.")});
    EXPECT_TRUE(workbookHolds(generalFile(fixture, 2025, QStringLiteral("mora_2025-03-31.xlsx")),
                              QStringLiteral("Treinta Días SA")));
    ASSERT_EQ(fixture.audit().recorded.size(), 3u);
    EXPECT_EQ(exportedKindAndFilters(fixture.audit().recorded.front()),
              std::make_pair(std::string("aging"), std::string(R"({"asOf":"2025-03-31"})")));

    // A day before the oldest fee: nobody owed anything yet.
    page.setAsOfDay(today.addDays(-95));
    // The state must change before setAsOfDay returns, or the wait below would end on the previous
    // day's tiles.
    EXPECT_EQ(page.loadState(), PageState::loading);
    ASSERT_TRUE(waitLoaded(page));
    // The picked day becomes its last second in UTC, so movements from any hour of that UTC day
    // fall within the report.
    EXPECT_EQ(page.asOf(), QDateTime(today.addDays(-95), QTime(23, 59, 59), QTimeZone::utc()));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("asOfText"))->text(), QStringLiteral("Al: <b>26/12/2024</b>"));
    // The tiles are asked for again, since the pointers taken before the reload may no longer
    // belong to the page.
    for (AgingBucketTile* tile : page.tiles()) {
        EXPECT_EQ(tile->subtitle(), QStringLiteral("0 cliente(s) · ") + formatPesos(Money(0)));
        EXPECT_TRUE(labelTexts(tile).contains(QStringLiteral("Sin deudores en este rango.")));
    }
    // With no debtors the export still writes its file. It goes to the 2024 folder because this
    // report is filed under the picked day, 26 December 2024, and not under the clock's year.
    exportAndWait(page, ReportFormat::csv);
    EXPECT_TRUE(QFileInfo::exists(generalFile(fixture, 2024, QStringLiteral("mora_2024-12-26.csv"))));
}

// What every report page shares, page by page: the empty report, the failed export, the failed load.
struct PageCase {
    const char* name;
    // Gives a new page that the caller owns; the test puts it straight into a unique_ptr. The deps
    // are taken by value, so one fixture can open several pages.
    std::function<ReportPageShell*(ReportScreensDeps)> open;
    // The empty state's title, or none where the page shows its report anyway.
    std::optional<QString> emptyTitle;
    // Empty when the case has no message to check, in which case only the title is compared.
    QString emptyMessage;
    // The CSV and PDF names are derived from this one by replacing the extension, so it must end
    // in ".xlsx".
    QString xlsxName; // in the 2025 general folder
    // Whether triggering the snack bar's action leads to the documents screen.
    bool offersView;
    QString loadErrorPrefix;
};

class ReportPageKinds : public ::testing::TestWithParam<PageCase> {};

// Nothing is seeded, so every page opens on an empty report. The steps share one folder and one
// audit log and must keep their order: the first export leaves one file and one event, and each
// failure that follows is checked by seeing that neither number has grown.
TEST_P(ReportPageKinds, anEmptyReportStillExportsAndFailuresAreToldWithoutLeavingFiles)
{
    const PageCase& c = GetParam();
    ReportsUiFixture fixture;
    std::unique_ptr<ReportPageShell> page(c.open(fixture.deps()));
    page->show();
    ASSERT_TRUE(waitLoaded(*page));
    // An empty report counts as data and not as an error, which is why its export buttons are
    // enabled.
    ASSERT_EQ(page->loadState(), PageState::data);
    if (c.emptyTitle) {
        ASSERT_EQ(page->body()->objectName(), QStringLiteral("reportEmptyState"));
        const QStringList texts = labelTexts(page->body());
        EXPECT_TRUE(texts.contains(*c.emptyTitle)) << texts.join('|').toStdString();
        if (!c.emptyMessage.isEmpty()) {
            EXPECT_TRUE(texts.contains(c.emptyMessage)) << texts.join('|').toStdString();
        }
    }
    ReportExportButtons* buttons = page->exportButtons();
    EXPECT_TRUE(buttons->pdfButton()->isEnabled() && buttons->csvButton()->isEnabled() && buttons->xlsxButton()->isEnabled());

    EXPECT_EQ(exportAndWait(*page, ReportFormat::xlsx), QStringList{QStringLiteral("XLSX exportado a Documentos.")});
    EXPECT_GT(QFileInfo(generalFile(fixture, 2025, c.xlsxName)).size(), 0);
    triggerSnackBarAction(page.get());
    EXPECT_EQ(fixture.navigations(), c.offersView ? QStringList{QStringLiteral("/documents")} : QStringList{});
    EXPECT_EQ(fixture.audit().recorded.size(), 1u);

    // The studio settings cannot be read: said, nothing written, nothing recorded, and ready again.
    fixture.studioSettingsFail = true;
    const QStringList failed = exportAndWait(*page, ReportFormat::csv);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.front().startsWith(QStringLiteral("Error al exportar: "))) << failed.front().toStdString();
    EXPECT_GT(failed.front().size(), QStringLiteral("Error al exportar: ").size()) << "a sentence follows";
    QString csvName = c.xlsxName;
    csvName.replace(QStringLiteral(".xlsx"), QStringLiteral(".csv"));
    EXPECT_FALSE(QFileInfo::exists(generalFile(fixture, 2025, csvName)));
    EXPECT_EQ(fixture.audit().recorded.size(), 1u);
    EXPECT_TRUE(buttons->csvButton()->isEnabled());
    EXPECT_FALSE(buttons->isExporting());

    // The disk fills while the file is written: the full disk and the export's folder are said,
    // nothing is left in the folder (no hidden reservation either) and nothing is recorded; with
    // room again the same name is taken.
    fixture.studioSettingsFail = false;
    // The full path is needed because the error names the folder, written there with the
    // platform's own separators.
    const QString folder = QFileInfo(generalFile(fixture, 2025, c.xlsxName)).absolutePath();
    QString pdfName = c.xlsxName;
    pdfName.replace(QStringLiteral(".xlsx"), QStringLiteral(".pdf"));
    {
        // The disk counts as full for as long as this object lives. The inner block ends it before
        // the last export, which needs room again.
        const test::FullDiskForDocuments full;
        for (const ReportFormat format : {ReportFormat::pdf, ReportFormat::csv}) {
            SCOPED_TRACE(nameOf(format).toStdString());
            EXPECT_EQ(exportAndWait(*page, format),
                      QStringList{QStringLiteral("Error al exportar: No queda espacio libre en el disco de la carpeta "
                                                 "%1, así que no se guardó nada. Liberá espacio en ese disco (vaciá la "
                                                 "papelera, borrá o mové archivos que no uses) y volvé a intentar.")
                                      .arg(QDir::toNativeSeparators(folder))});
        }
    }
    // Compares the whole listing, so a leftover file under any name is noticed. The one file
    // expected is the XLSX from the successful export.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{c.xlsxName});
    EXPECT_EQ(fixture.audit().recorded.size(), 1u);
    // The name has no counter, which shows that the failed attempt didn't use it up.
    EXPECT_EQ(exportAndWait(*page, ReportFormat::pdf), QStringList{QStringLiteral("PDF exportado a Documentos.")});
    EXPECT_GT(QFileInfo(generalFile(fixture, 2025, pdfName)).size(), 0);

    // A store that fails: the error in the body, nothing to export.
    ReportScreensDeps failing = fixture.deps();
    test::readReportsFrom(failing, std::make_shared<FailingReports>());
    std::unique_ptr<ReportPageShell> broken(c.open(failing));
    // This page is never shown: loading doesn't wait for the widget to become visible.
    ASSERT_TRUE(waitLoaded(*broken));
    EXPECT_EQ(broken->loadState(), PageState::error);
    // On a failed load the body is the error label itself. Any other widget gives null and stops
    // the test before it is read.
    auto* error = qobject_cast<QLabel*>(broken->body());
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->text().startsWith(c.loadErrorPrefix)) << error->text().toStdString();
    EXPECT_GT(error->text().size(), c.loadErrorPrefix.size()) << "a sentence follows";
    EXPECT_FALSE(broken->exportButtons()->pdfButton()->isEnabled());
    // Called directly to get past the disabled button: the method must refuse by itself when there
    // is no report to export.
    broken->exportAs(ReportFormat::pdf);
    EXPECT_FALSE(broken->isExporting());
}

// The names follow from the fixture's day, 31 March 2025, and from each page's defaults: N is 10
// for the top debtors, and the previous and current months give 2025-02__2025-03. Aging has no
// empty title because it shows its four tiles even without debtors.
const PageCase kPageCases[] = {
    {"balances", [](ReportScreensDeps deps) -> ReportPageShell* { return new BalancesPage(std::move(deps)); },
     QStringLiteral("Sin saldos registrados"), QString(), QStringLiteral("reporte-saldos_2025-03-31.xlsx"), true,
     QStringLiteral("Error: ")},
    {"topDebtors", [](ReportScreensDeps deps) -> ReportPageShell* { return new TopDebtorsPage(std::move(deps)); },
     QStringLiteral("Sin deudores registrados"), QStringLiteral("No hay clientes con saldo positivo al día de hoy."),
     QStringLiteral("top-10-deudores_2025-03-31.xlsx"), false, QStringLiteral("Error: ")},
    {"collections", [](ReportScreensDeps deps) -> ReportPageShell* { return new CollectionsPage(std::move(deps)); },
     QStringLiteral("Sin cobranzas en el período"), QStringLiteral("Ajustá los filtros para ver resultados."),
     QStringLiteral("reporte-cobranzas_2025-02__2025-03.xlsx"), true, QStringLiteral("Error: ")},
    {"accruals", [](ReportScreensDeps deps) -> ReportPageShell* { return new AccrualsPage(std::move(deps)); },
     QStringLiteral("Sin devengamientos en el período"), QStringLiteral("Ajustá los filtros para ver resultados."),
     QStringLiteral("reporte-devengamientos_2025-02__2025-03.xlsx"), true, QStringLiteral("Error: ")},
    {"aging", [](ReportScreensDeps deps) -> ReportPageShell* { return new AgingPage(std::move(deps)); }, std::nullopt,
     QString(), QStringLiteral("mora_2025-03-31.xlsx"), true, QStringLiteral("Error al cargar el reporte:\n")},
};

// Names each run after its case. GoogleTest accepts only letters, digits and underscores here, and
// the names must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Pages, ReportPageKinds, ::testing::ValuesIn(kPageCases),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// Compares each chosen button with its unchosen neighbour instead of with fixed colours, so the
// test holds for whatever fill the theme gives as long as the two differ.
TEST(ReportFilterBar, theChosenPresetKindAndChipStandOut)
{
    ReportsUiFixture fixture;
    BalancesPage page(fixture.deps());
    // The theme is applied to the page because the colours being compared come from its style
    // sheet.
    page.setStyleSheet(buildBrivantTheme(Brightness::light, ThemePalette::warm, InterfaceSize::medium).styleSheet());
    page.resize(1400, 800);
    page.show();
    ASSERT_TRUE(waitLoaded(page));
    // The fill beside the text, inside the border.
    auto fill = [&page](const char* name) {
        // The name must match an existing button, as the pointer is used without a check.
        auto* button = page.filterBar()->findChild<QPushButton*>(QString::fromLatin1(name));
        const QImage image = button->grab().toImage();
        return image.pixelColor(4, image.height() / 2);
    };
    // Only the kind and the chip are clicked. The month preset is compared as the page opened, so
    // this month must already stand out by default.
    page.filterBar()->findChild<QPushButton*>(QStringLiteral("tipoUnico"))->click();
    page.filterBar()->findChild<QPushButton*>(QStringLiteral("soloAcreedores"))->click();
    struct Pair {
        const char* chosen;
        const char* other;
    };
    for (const Pair& pair : {Pair{"presetThisMes", "presetLastMes"}, Pair{"tipoUnico", "tipoRecurrente"},
                             Pair{"soloAcreedores", "soloDeudores"}}) {
        EXPECT_NE(fill(pair.chosen), fill(pair.other)) << pair.chosen;
    }
}

// A February fee and a March payment tell the two kinds of movement apart. The payment neither
// fills March nor lowers the total, which stays at 250000 and not 160000.
TEST(AccrualsPage, countsFeesByTheirPeriodUnderItsOwnLabels)
{
    ReportsUiFixture fixture;
    const qint64 id = fixture.addClient(QStringLiteral("Agroindustrias Pampa SA"));
    fixture.addFee(id, 250000, QDate(2025, 2, 1));
    fixture.addPayment(id, 90000, QDate(2025, 3, 2));
    AccrualsPage page(fixture.deps());
    page.show();
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_EQ(previewHeadings(page.body()), (QStringList{QStringLiteral("Mes"), QStringLiteral("Devengado")}));
    EXPECT_EQ(previewRows(page.body()), (QList<QStringList>{{"2025-02", formatPesos(Money(250000))},
                                                            {"2025-03", formatPesos(Money(0))},
                                                            {"Total", formatPesos(Money(250000))}}));
    exportAndWait(page, ReportFormat::csv);
    EXPECT_TRUE(readText(generalFile(fixture, 2025, QStringLiteral("reporte-devengamientos_2025-02__2025-03.csv")))
                    .contains(QStringLiteral("Mes,Devengado\n")));
    ASSERT_EQ(fixture.audit().recorded.size(), 1u);
    EXPECT_EQ(exportedKindAndFilters(fixture.audit().recorded.front()),
              std::make_pair(std::string("accruals"), std::string(R"({"period":"2025-02__2025-03"})")));
}

TEST(AgingPage, exportsAsIconsNamedByTheirTooltips)
{
    ReportsUiFixture fixture;
    AgingPage page(fixture.deps());
    ReportExportButtons* buttons = page.exportButtons();
    EXPECT_EQ((QStringList{buttons->pdfButton()->toolTip(), buttons->csvButton()->toolTip(), buttons->xlsxButton()->toolTip()}),
              (QStringList{"Exportar PDF", "Exportar CSV", "Exportar xlsx"}));
    // With no text on the button, the tooltip is what tells the user which format it exports.
    EXPECT_TRUE(buttons->pdfButton()->text().isEmpty());
    // Lets the load end before the page and then the fixture are destroyed at the end of the
    // scope.
    ASSERT_TRUE(waitLoaded(page));
}

} // namespace
