/*
 * Renders each kind of report to PDF and checks the text extracted from the result. The first
 * tests cover wording, page breaks, empty reports and the logo, using scenario data or hand-built
 * reports. The second half is one parameterised test: pdfCases pairs a render function with the
 * amounts its PDF must print and how often, and EveryAmountIsWholeOnOneLine renders the case,
 * extracts its text and counts them. All of them share a fixed generation time, so the output does
 * not depend on the clock.
 */
#include "support/pdf_text.h"
#include "reports_scenario.h"

#include "client/application/clients_list_row.h"
#include "reports/application/aging_report_service.h"
#include "reports/export/clients_list_pdf.h"
#include "reports/export/report_pdf.h"
#include "reports/export/statement_pdfs.h"
#include "reports/export/title_rule_exporters.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

using namespace tallyra;
using tallyra::test::ReportsScenario;
using tallyra::test::pdfText;
using tallyra::test::pesos;
using tallyra::test::runTask;

namespace {

const QDateTime kGenerated(QDate(2026, 4, 10), QTime(9, 30));

// The tax id is given as bare digits, while the collections test expects it printed with dashes,
// as 20-12345678-6. No logo path is set, so only the logo test deals with image files.
StudioSettings studio()
{
    StudioSettings settings;
    settings.name = QStringLiteral("Estudio Gómez");
    settings.cuit = Cuit::parse(QStringLiteral("20123456786"));
    return settings;
}

} // namespace

TEST(ReportPdfTest, CollectionsPdfShowsTheCardAndTheMonthsWithMovements)
{
    ReportsScenario s;
    const ReportFilters filters{MonthRange(ReportMonth(2026, 1), ReportMonth(2026, 4))};
    const MonthlyReport collections = runTask(s.reports().collectionsByMonth(filters));
    const QString text = pdfText(renderReportPdf(filters, ReportKind::collections, collections, studio(), kGenerated));
    EXPECT_TRUE(text.contains(QStringLiteral("Estudio Gómez"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("CUIT: 20-12345678-6")));
    EXPECT_TRUE(text.contains(QStringLiteral("Reporte de Cobranzas")));
    EXPECT_TRUE(text.contains(QStringLiteral("Período: enero 2026 a abril 2026")));
    EXPECT_TRUE(text.contains(QStringLiteral("Filtros: todos los estados · sin desglose")));
    EXPECT_TRUE(text.contains(QStringLiteral("Generado el 10/04/2026 09:30")));
    // The total is the sum of the two months that had collections: 15000 + 7000 = 22000 cents.
    EXPECT_TRUE(text.contains(QStringLiteral("Total Cobrado ") + pesos(Money(22000))));
    EXPECT_TRUE(text.contains(QStringLiteral("febrero 2026 ") + pesos(Money(15000))));
    EXPECT_TRUE(text.contains(QStringLiteral("marzo 2026 ") + pesos(Money(7000))));
    // Month names also occur in the period line above the table, so a missing row is recognised by
    // the name followed by a zero amount.
    EXPECT_FALSE(text.contains(QStringLiteral("enero 2026 ") + pesos(0)));
    EXPECT_FALSE(text.contains(QStringLiteral("abril 2026 ") + pesos(0)));
    EXPECT_TRUE(text.contains(QStringLiteral("Página 1 de 1")));

    // Months whose movements net to zero are shown; a range without movements is not.
    const ReportFilters abono = filters.copyWith({.serviceIds = std::set<qint64>{s.abono}});
    const MonthlyReport accruals = runTask(s.reports().accrualsByMonth(abono));
    const QString accrualText = pdfText(renderReportPdf(abono, ReportKind::accruals, accruals, StudioSettings{}, kGenerated));
    // These settings carry no studio name, and the header falls back to this text.
    EXPECT_TRUE(accrualText.contains(QStringLiteral("Estudio Contable")));
    EXPECT_TRUE(accrualText.contains(QStringLiteral("febrero 2026 ") + pesos(Money(0))));
    const ReportFilters empty{MonthRange(ReportMonth(2025, 1), ReportMonth(2025, 2))};
    const MonthlyReport none = runTask(s.reports().collectionsByMonth(empty));
    EXPECT_TRUE(pdfText(renderReportPdf(empty, ReportKind::collections, none, studio(), kGenerated))
                    .contains(QStringLiteral("Sin movimientos en el rango seleccionado.")));
}

TEST(ReportPdfTest, ALongStatementBreaksItsTableAndRepeatsTheHeader)
{
    ClientStatement statement;
    statement.clientName = QStringLiteral("Ganadera del Sur SA");
    statement.openingBalance = Money(150000);
    statement.from = QDateTime(QDate(2025, 3, 1), QTime(0, 0), QTimeZone::utc());
    // Carried along the loop so that each line holds the balance after its own movement: 150000 -
    // 20000 = 130000 after the first, then 130000 + 12345 = 142345 after the second.
    Money running = statement.openingBalance;
    for (int i = 0; i < 90; ++i) {
        ClientStatementEntry line;
        line.entry.id = i + 1;
        // Every third movement, starting with the first, is a payment: 30 payments of 20000 and 60
        // accruals of 12345 cents. The closing balance is 150000 - 600000 + 740700 = 290700 cents.
        line.entry.type = i % 3 == 0 ? EntryType::payment : EntryType::feeAccrual;
        line.entry.amount = Money(i % 3 == 0 ? -20000 : 12345);
        line.entry.description = QStringLiteral("Movimiento número %1").arg(i + 1);
        line.entry.occurredAt = QDateTime(QDate(2025, 3, 1).addDays(i), QTime(0, 0), QTimeZone::utc());
        running = running + line.entry.amount;
        line.runningBalance = running;
        statement.entries.append(line);
    }
    statement.closingBalance = running;
    const QByteArray bytes = renderClientStatementPdfFromStatement(statement, studio(), kGenerated);
    const QString first = pdfText(bytes, 1);
    EXPECT_TRUE(first.contains(QStringLiteral("Extracto de cuenta corriente")));
    EXPECT_TRUE(first.contains(QStringLiteral("Cliente: Ganadera del Sur SA")));
    EXPECT_TRUE(first.contains(QStringLiteral("Saldo deudor")));
    EXPECT_TRUE(first.contains(QStringLiteral("Saldo anterior al 01/03/2025")));
    EXPECT_TRUE(first.contains(QStringLiteral("05/03/2025")));
    const QString second = pdfText(bytes, 2);
    // Without a second page the checks below would say nothing about how the table continues.
    ASSERT_FALSE(second.isEmpty());
    EXPECT_TRUE(second.contains(QStringLiteral("Extracto - Ganadera del Sur SA")));
    // The full title belongs to the first page alone; later pages carry the short heading with the
    // client's name, and the column titles again.
    EXPECT_FALSE(second.contains(QStringLiteral("Extracto de cuenta corriente")));
    EXPECT_TRUE(second.contains(QStringLiteral("Fecha Tipo Descripción Débito Crédito Saldo")));
    EXPECT_TRUE(second.contains(QStringLiteral("Página 2 de ")));
    // Every line is printed once, the last one with the closing balance.
    const QString all = pdfText(bytes);
    // The space after the 9 keeps "Movimiento número 90" from matching, which would make the count
    // 2.
    EXPECT_EQ(all.count(QStringLiteral("Movimiento número 9 ")), 1);
    EXPECT_TRUE(all.contains(QStringLiteral("Movimiento número 90 ")));
    EXPECT_TRUE(all.contains(pesos(running)));

    ClientStatement empty;
    empty.clientName = QStringLiteral("Nadie");
    EXPECT_TRUE(pdfText(renderClientStatementPdfFromStatement(empty, studio(), kGenerated))
                    .contains(QStringLiteral("Este cliente no tiene movimientos registrados.")));
}

TEST(ReportPdfTest, BalancesAndTopDebtors)
{
    ReportsScenario s;
    const BalanceReport report = runTask(s.reports().balancesAsOf(ReportsScenario::utc(2026, 4, 10, 12)));
    // With no limit the PDF lists every client, including client 5 with a zero balance. With a
    // number it becomes a ranking of that many debtors, as in the call with 2 below.
    const QString all = pdfText(renderBalancesPdf(report, studio(), std::nullopt, kGenerated));
    EXPECT_TRUE(all.contains(QStringLiteral("Reporte de Saldos")));
    EXPECT_TRUE(all.contains(QStringLiteral("Al 10/04/2026")));
    EXPECT_TRUE(all.contains(QStringLiteral("4 clientes con deuda")));
    EXPECT_TRUE(all.contains(QStringLiteral("Total cartera: ") + pesos(Money(32000))));
    EXPECT_TRUE(all.contains(QStringLiteral("Cliente 5 ") + s.categoriaNameA + QStringLiteral(" Activo ") + pesos(Money(0))));
    const QString top = pdfText(renderBalancesPdf(report, studio(), 2, kGenerated));
    EXPECT_TRUE(top.contains(QStringLiteral("Top 2 Deudores")));
    EXPECT_TRUE(top.contains(QStringLiteral("1 Cliente 3")));
    EXPECT_TRUE(top.contains(QStringLiteral("2 Cliente 4")));
    // The trailing space limits the match to client 1 itself, not to a longer number that starts
    // with 1.
    EXPECT_FALSE(top.contains(QStringLiteral("Cliente 1 ")));
    // The two modes have different messages for an empty report: the ranking speaks of debtors,
    // the full list of clients.
    EXPECT_TRUE(pdfText(renderBalancesPdf(BalanceReport{}, studio(), 5, kGenerated))
                    .contains(QStringLiteral("No hay clientes con deuda al cierre.")));
    EXPECT_TRUE(pdfText(renderBalancesPdf(BalanceReport{}, studio(), std::nullopt, kGenerated))
                    .contains(QStringLiteral("No hay clientes para mostrar.")));
}

TEST(ReportPdfTest, AnUnreadableLogoIsLeftOutAndLogged)
{
    QTemporaryDir dir;
    StudioSettings settings = studio();
    settings.logoPath = dir.filePath(QStringLiteral("logo.png")); // never written
    ScopedLogCapture log;
    BalanceReportPdfExporter exporter;
    const QString path = dir.filePath(QStringLiteral("saldos.pdf"));
    // A missing logo must not stop the export: the path is still returned and the file is a PDF,
    // with a single warning as the only trace.
    EXPECT_EQ(runTask(exporter.exportReport(ReportFormat::pdf, BalanceReport{}, settings, path)), path);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("%PDF"));
    const QList<LogRecord> warnings = log.recordsOf(QStringLiteral("tallyra.reports.pdf"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.front().level, LogLevel::warning);

    // A readable logo is drawn: the file carries an image.
    QImage logo(60, 30, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    // Saved under the path already in settings, so the same settings that failed above now lead to
    // a readable image.
    ASSERT_TRUE(logo.save(*settings.logoPath));
    EXPECT_TRUE(renderBalancesPdf(BalanceReport{}, settings, std::nullopt, kGenerated).contains("/Subtype /Image"));
    // The file is still there and readable, so the missing image can only come from the toggle.
    settings.headerToggles.showLogo = false;
    EXPECT_FALSE(renderBalancesPdf(BalanceReport{}, settings, std::nullopt, kGenerated).contains("/Subtype /Image"));
}

// Amounts on paper: every report PDF prints each amount whole on one line, from a client owing
// 1.234.567,89 $ up to 999.999.999.999,99 $ and its negative, however narrow its column.

namespace {

constexpr qint64 kOwed = 123456789;            // 1.234.567,89 $
// Added to kOwed it gives 100000123456788 cents, or 1.000.001.234.567,88 $, so some totals below
// are even longer than this amount.
constexpr qint64 kLargest = 99999999999999;    // 999.999.999.999,99 $

Client client(const QString& name)
{
    ClientFields fields;
    fields.businessName = name;
    return Client(fields);
}

BalanceSnapshot snapshot(const QString& name, qint64 cents)
{
    BalanceSnapshot row;
    row.businessName = name;
    row.categoriaNombre = QStringLiteral("Responsable Inscripto");
    row.balance = Money(cents);
    return row;
}

// Gamma is a creditor and must stay out of the portfolio total. The cases expect kLargest + kOwed;
// counting Gamma would leave just kOwed.
BalanceReport balances()
{
    return {QDateTime(QDate(2026, 4, 10), QTime(12, 0), QTimeZone::utc()),
            {snapshot(QStringLiteral("Acme"), kOwed), snapshot(QStringLiteral("Beta"), kLargest),
             snapshot(QStringLiteral("Gamma"), -kLargest)}};
}

// From an opening balance of −999.999.999.999,99 $ the balance climbs to the largest amount, falls
// to zero and ends owing 1.234.567,89 $.
ClientStatement statement()
{
    ClientStatement statement;
    statement.clientName = QStringLiteral("Ganadera del Sur SA");
    statement.openingBalance = Money(-kLargest);
    statement.from = QDateTime(QDate(2025, 3, 1), QTime(0, 0), QTimeZone::utc());
    Money running = statement.openingBalance;
    // Added in turn to the opening -kLargest, these give running balances of 0, kLargest, 0 and
    // kOwed. Reordering them changes the counts expected in pdfCases.
    const qint64 amounts[] = {kLargest, kLargest, -kLargest, kOwed};
    for (int i = 0; i < 4; ++i) {
        ClientStatementEntry line;
        line.entry.id = i + 1;
        // The type follows the sign, so the negative amount is the single payment; it is printed
        // in its column without the minus.
        line.entry.type = amounts[i] < 0 ? EntryType::payment : EntryType::feeAccrual;
        line.entry.amount = Money(amounts[i]);
        line.entry.description = QStringLiteral("Movimiento %1").arg(i + 1);
        line.entry.occurredAt = QDateTime(QDate(2025, 3, 2 + i), QTime(0, 0), QTimeZone::utc());
        running = running + line.entry.amount;
        line.runningBalance = running;
        statement.entries.append(line);
    }
    statement.closingBalance = running;
    return statement;
}

// One row of the parameterised test. render is a function, so building the list draws nothing and
// the PDF is made inside the test that checks it.
struct PdfCase {
    const char* name;
    std::function<QByteArray()> render;
    std::vector<std::pair<qint64, int>> amounts; // each amount and how many times the PDF prints it
};

// The counts follow from the layout of each PDF, so adding or removing a printed total means
// updating them. In the statement kLargest appears 4 times: three movements and one running
// balance. kOwed appears 3 times: the last movement, its running balance and the closing balance.
// Amounts left out of a list are not checked.
std::vector<PdfCase> pdfCases()
{
    return {
        {"statement", [] { return renderClientStatementPdfFromStatement(statement(), studio(), kGenerated); },
         {{-kLargest, 1}, {kLargest, 4}, {0, 2}, {kOwed, 3}}},
        {"balances", [] { return renderBalancesPdf(balances(), studio(), std::nullopt, kGenerated); },
         {{kOwed, 1}, {kLargest, 1}, {-kLargest, 1}, {kLargest + kOwed, 1}}},
        {"top debtors", [] { return renderBalancesPdf(balances(), studio(), 3, kGenerated); },
         {{kOwed, 1}, {kLargest, 1}, {kLargest + kOwed, 1}}},
        {"collections",
         [] {
             const ReportFilters filters{MonthRange(ReportMonth(2026, 1), ReportMonth(2026, 3))};
             MonthlyReport report;
             // Each bucket gets one blank row so that it is a month with movements, the kind the
             // table shows. The buckets add up to kLargest - kLargest + kOwed = kOwed, which is
             // why kOwed is expected twice, for March and for the total.
             report.buckets = {MonthBucket{ReportMonth(2026, 1), Money(kLargest), {ReportRow{}}},
                               MonthBucket{ReportMonth(2026, 2), Money(-kLargest), {ReportRow{}}},
                               MonthBucket{ReportMonth(2026, 3), Money(kOwed), {ReportRow{}}}};
             report.total = Money(kOwed);
             return renderReportPdf(filters, ReportKind::collections, report, studio(), kGenerated);
         },
         {{kLargest, 1}, {-kLargest, 1}, {kOwed, 2}}},
        {"aging",
         [] {
             // 12 lies under the first limit of 30 and 45 between 30 and 60, so the two amounts
             // land in different buckets. Each is printed twice on its own, and they meet only in
             // the overall sum.
             const AgingReport report = AgingReportService::buildReport(
                 QDateTime(QDate(2026, 3, 31), QTime(23, 0), QTimeZone::utc()), {30, 60, 90},
                 {{1, QStringLiteral("Acme"), 12, kLargest}, {2, QStringLiteral("Beta"), 45, kOwed}});
             return renderAgingPdf(report, studio(), kGenerated);
         },
         {{kLargest, 2}, {kOwed, 2}, {kLargest + kOwed, 1}}},
        {"projection",
         [] {
             ProjectionReport report;
             report.horizonMonths = 2;
             // The rows differ in both client and month, so a subtotal by either one equals a
             // single amount. Only the overall total joins them, as kLargest + kOwed.
             report.rows = {{1, QStringLiteral("Acme"), 1, QStringLiteral("Abono"), QStringLiteral("2026-05"),
                             Money(kLargest)},
                            {2, QStringLiteral("Beta"), 1, QStringLiteral("Abono"), QStringLiteral("2026-06"),
                             Money(kOwed)}};
             return renderProjectionPdf(report, studio(), kGenerated);
         },
         {{kLargest, 2}, {kOwed, 2}, {kLargest + kOwed, 1}}},
        {"monthly close",
         [] {
             MonthlySummary summary{ReportMonth(2026, 3)};
             summary.accrued = Money(kLargest);
             // collected stays at zero, so the change against the previous month is 0 - kLargest,
             // the one negative amount this PDF prints.
             summary.previousCollected = Money(kLargest);
             // Deliberately unlike the balance of the debtor listed below: the figures are filled
             // in by hand, and the PDF prints them as given without adding them up again.
             summary.totalDebt = Money(kOwed);
             summary.debtorsCount = 1;
             summary.topDebtors = {snapshot(QStringLiteral("Acme"), kLargest)};
             return renderMonthlySummaryPdf(summary, studio(), kGenerated);
         },
         {{kLargest, 4}, {-kLargest, 1}, {kOwed, 1}, {0, 3}}},
        {"group",
         [] {
             GroupReport report;
             report.asOf = QDateTime(QDate(2026, 4, 10), QTime(12, 0), QTimeZone::utc());
             // The head's kLargest and the child's -kLargest cancel out, so the group's own total
             // is zero. With the ungrouped client the grand total is 0 + kOwed, and kOwed is
             // printed twice.
             report.groups = {GroupReportRow{client(QStringLiteral("Acme")), Money(kLargest),
                                             {ChildRow{client(QStringLiteral("Acme Sur")), Money(-kLargest)}},
                                             Money(0)}};
             report.ungrouped = {UngroupedRow{client(QStringLiteral("Beta")), Money(kOwed)}};
             report.grandTotal = Money(kOwed);
             return renderGroupReportPdf(report, studio(), kGenerated);
         },
         {{kLargest, 1}, {-kLargest, 1}, {0, 1}, {kOwed, 2}}},
        {"clients list",
         [] {
             // Covers a positive, the largest and a negative balance in the same column; each is
             // expected once.
             const QList<ClientListRow> rows = {
                 {client(QStringLiteral("Acme")), Money(kOwed), false, QStringLiteral("RI"), std::nullopt},
                 {client(QStringLiteral("Beta")), Money(kLargest), false, QStringLiteral("RI"), std::nullopt},
                 {client(QStringLiteral("Gamma")), Money(-kLargest), false, QStringLiteral("RI"), std::nullopt}};
             return renderClientsListPdf(QString(), kGenerated, std::nullopt, rows, studio());
         },
         {{kOwed, 1}, {kLargest, 1}, {-kLargest, 1}}},
    };
}

// Adds nothing of its own; GoogleTest needs a fixture class to hand each PdfCase to the test.
class PdfAmountsTest : public ::testing::TestWithParam<PdfCase> {};

} // namespace

TEST_P(PdfAmountsTest, EveryAmountIsWholeOnOneLine)
{
    const QString text = pdfText(GetParam().render());
    ASSERT_FALSE(text.startsWith(QLatin1Char('<'))) << text.toStdString();
    // The lookbehind rejects a match that follows a minus, a digit or a dot, so kLargest is not
    // counted inside -kLargest, nor 0,00 inside 150,00. Escaping is needed because dots and the $
    // sign have a meaning in patterns. An amount split over two lines no longer matches in one
    // piece, and its count falls short.
    for (const auto& [cents, times] : GetParam().amounts) {
        // The whole amount, not the end of a longer one.
        const QRegularExpression whole(QStringLiteral("(?<![-\\d.])") + QRegularExpression::escape(pesos(cents)));
        EXPECT_EQ(text.count(whole), times) << pesos(cents).toStdString() << " in:\n" << text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(ReportPdfs, PdfAmountsTest, ::testing::ValuesIn(pdfCases()),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "top debtors" becomes "top_debtors". Names must also stay unique
                             // after the replacement.
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });
