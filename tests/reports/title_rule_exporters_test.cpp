/*
 * Checks the aging, projection, monthly close and group reports as they leave their exporters, as
 * CSV text, workbooks and PDFs. Each test builds a report once and passes it to the render
 * functions and, where there is a workbook, to the helper that exports a real file and reads it
 * back, so the formats are compared on the same figures. PDF checks look for phrases in the
 * extracted text, where neighbouring table cells appear joined by a space. Amounts go in as
 * integer cents, and the expected texts show how each format prints them.
 */
#include "support/pdf_text.h"
#include "reports_scenario.h"

#include "reports/application/aging_report_service.h"
#include "reports/application/group_report_service.h"
#include "reports/export/csv_writing.h"
#include "reports/export/title_rule_exporters.h"
#include "support/run_task.h"
#include "xlsx_reader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace tallyra;
using tallyra::test::pdfText;
using tallyra::test::pesos;
using tallyra::test::readXlsx;
using tallyra::test::ReportsScenario;
using tallyra::test::runTask;
using tallyra::test::XlsxSheet;

namespace {

// Passed in as the generation time, so the "Generado el" texts do not depend on the clock.
const QDateTime kNow(QDate(2026, 4, 10), QTime(9, 30));

// The CUIT is given without dashes while the exports that show it print 20-12345678-6, so the
// tests also cover its formatting. The header toggles keep their defaults, which leave the CUIT
// visible in the reports that carry it.
StudioSettings namedStudio()
{
    StudioSettings settings;
    settings.name = QStringLiteral("Estudio Gómez");
    settings.cuit = Cuit::parse(QStringLiteral("20123456786"));
    settings.address = QStringLiteral("Av. Siempreviva 742");
    return settings;
}

// Runs a default-built exporter to the end and reads its file back. Exporter appears in no
// parameter, so callers must name it, while Report is deduced. The folder is deleted on return,
// which works because readXlsx has loaded everything into the returned sheet by then.
template <typename Exporter, typename Report>
XlsxSheet workbook(const Report& report, const StudioSettings& settings)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("libro.xlsx"));
    Exporter exporter;
    runTask(exporter.exportReport(ReportFormat::xlsx, report, settings, path));
    return readXlsx(path);
}

// Five debtors chosen for their edge cases: a name with a comma and quotes, a name starting with
// an equals sign, and a debt of 5 cents. The days put one entry in the first bracket and four in
// the second, leaving the later brackets empty.
AgingReport agingReport()
{
    const QList<AgingEntry> entries = {{1, QStringLiteral("Pérez, \"el Tano\""), 12, 150000},
                                       {2, QStringLiteral("Acme"), 35, 2550},
                                       {3, QStringLiteral("=Beta"), 45, 5},
                                       {4, QStringLiteral("Gamma"), 50, 100000},
                                       {5, QStringLiteral("Delta"), 55, 123456}};
    // Three limits give four brackets, the last one open-ended: 12 days falls in 0-30, and 35, 45,
    // 50 and 55 fall in 31-60.
    return AgingReportService::buildReport(QDateTime(QDate(2026, 3, 31), QTime(23, 0), QTimeZone::utc()), {30, 60, 90},
                                           entries);
}

// Client 1 appears in two months and January holds two clients, so grouping by month differs from
// grouping by client. The rows are already in month order.
ProjectionReport projection()
{
    ProjectionReport report;
    report.horizonMonths = 3;
    report.rows = {{1, QStringLiteral("Acme"), 1, QStringLiteral("Abono, mensual"), QStringLiteral("2025-12"), Money(150000)},
                   {1, QStringLiteral("Acme"), 2, QStringLiteral("Sueldos \"full\""), QStringLiteral("2026-01"), Money(2550)},
                   {2, QStringLiteral("Beta"), 1, QStringLiteral("Abono, mensual"), QStringLiteral("2026-01"), Money(100000)}};
    return report;
}

} // namespace

TEST(AgingExportTest, CsvWorkbookAndPdf)
{
    const AgingReport report = agingReport();
    // Text fields are quoted with inner quotes doubled, while the header, days and amounts stay
    // bare. A leading equals sign gets an apostrophe, which keeps a spreadsheet from taking the
    // name for a formula. Amounts drop trailing zeros but keep one decimal: 150000 cents gives
    // 1500.0, 2550 gives 25.5 and 5 gives 0.05.
    EXPECT_EQ(renderAgingCsv(report), QStringLiteral("Rango,Cliente,Días vencidos,Saldo\n"
                                                     "\"0-30 días\",\"Pérez, \"\"el Tano\"\"\",12,1500.0\n"
                                                     "\"31-60 días\",\"Acme\",35,25.5\n"
                                                     "\"31-60 días\",\"'=Beta\",45,0.05\n"
                                                     "\"31-60 días\",\"Gamma\",50,1000.0\n"
                                                     "\"31-60 días\",\"Delta\",55,1234.56\n"));
    // With no entries the empty brackets add no lines, so only the header is left.
    EXPECT_EQ(renderAgingCsv(AgingReportService::buildReport(QDateTime(), {30, 60, 90}, {})),
              QStringLiteral("Rango,Cliente,Días vencidos,Saldo\n"));

    const XlsxSheet sheet = workbook<AgingXlsxExporter>(report, namedStudio());
    EXPECT_EQ(sheet.sheetNames, QStringList{QStringLiteral("Mora con Aging")});
    EXPECT_EQ(sheet.at(QStringLiteral("A2")).text, QStringLiteral("Estudio Gómez"));
    EXPECT_EQ(sheet.at(QStringLiteral("A3")).text, QString()); // no CUIT or address, whatever the toggles
    // row() counts from zero while cell references count from one: row(8) is the row of A9, and
    // row(9) holds the same cells as A10 to D10.
    EXPECT_EQ(sheet.row(8), QStringList({"Rango", "Cliente", "Días vencidos", "Saldo"}));
    EXPECT_EQ(sheet.row(9), QStringList({"0-30 días", "Pérez, \"el Tano\"", "12", "1500"}));
    // Days overdue are stored as text, although they look like a number.
    EXPECT_FALSE(sheet.at(QStringLiteral("C10")).isNumber);
    // The second bracket opens on the alternate colour: the alternation does not restart.
    EXPECT_EQ(sheet.at(QStringLiteral("A10")).fill, QStringLiteral("FFFFFFFF"));
    EXPECT_EQ(sheet.at(QStringLiteral("A11")).fill, QStringLiteral("FFFAFAFA"));
    EXPECT_EQ(sheet.at(QStringLiteral("A11")).text, QStringLiteral("31-60 días"));
    // The balance column takes no row colour, unlike A11 beside it.
    EXPECT_EQ(sheet.at(QStringLiteral("D11")).fill, QString());
    // 150000 + 2550 + 5 + 100000 + 123456 = 376011 cents, and the PDF total below must agree with
    // it.
    EXPECT_EQ(sheet.row(14), QStringList({"TOTAL", "", "", "3760.11"}));

    const QString text = pdfText(renderAgingPdf(report, namedStudio(), kNow));
    EXPECT_TRUE(text.contains(QStringLiteral("Reporte de Mora - ")));
    EXPECT_FALSE(text.contains(QStringLiteral("20-12345678-6")));
    EXPECT_TRUE(text.contains(QStringLiteral("0-30 días")));
    EXPECT_TRUE(text.contains(QStringLiteral("Cliente Días vencidos Saldo")));
    EXPECT_TRUE(text.contains(QStringLiteral("Subtotal ") + pesos(150000)));
    // Unlike the CSV, the PDF keeps a section for a bracket without debtors; here those are the
    // two past 60 days.
    EXPECT_EQ(text.count(QStringLiteral("Sin deudores en este rango.")), 2);
    EXPECT_TRUE(text.contains(QStringLiteral("Total deuda vencida: ") + pesos(376011)));
    EXPECT_TRUE(text.contains(QStringLiteral("Generado el 10/04/2026 09:30 · Pág. 1/1")));
}

TEST(ProjectionExportTest, CsvWorkbookAndPdf)
{
    const ProjectionReport report = projection();
    // Months stay in their year-month form here, while the PDF below prints the same month as
    // 12/2025.
    EXPECT_EQ(renderProjectionCsv(report), QStringLiteral("Mes,Cliente,Servicio,Fee proyectado\n"
                                                          "\"2025-12\",\"Acme\",\"Abono, mensual\",1500.0\n"
                                                          "\"2026-01\",\"Acme\",\"Sueldos \"\"full\"\"\",25.5\n"
                                                          "\"2026-01\",\"Beta\",\"Abono, mensual\",1000.0\n"));
    const XlsxSheet sheet = workbook<ProjectionXlsxExporter>(report, namedStudio());
    EXPECT_EQ(sheet.sheetNames, QStringList{QStringLiteral("Proyección")});
    EXPECT_EQ(sheet.at(QStringLiteral("A1")).text, QStringLiteral("Proyección - próximos 3 meses"));
    EXPECT_EQ(sheet.row(9), QStringList({"2025-12", "Acme", "Abono, mensual", "1500"}));
    EXPECT_FALSE(sheet.at(QStringLiteral("A10")).isNumber);
    EXPECT_EQ(sheet.row(12), QStringList({"TOTAL", "", "", "2525.5"}));
    // Without rows the total moves up to the first row under the table header and reads 0.
    const XlsxSheet empty = workbook<ProjectionXlsxExporter>(ProjectionReport{{}, 6}, StudioSettings{});
    EXPECT_EQ(empty.row(9), QStringList({"TOTAL", "", "", "0"}));

    const QString text = pdfText(renderProjectionPdf(report, namedStudio(), kNow));
    const qsizetype december = text.indexOf(QStringLiteral("12/2025"));
    const qsizetype january = text.indexOf(QStringLiteral("01/2026"));
    // indexOf gives -1 for a missing text, and January would still come after that, so December
    // must be found first for the order check to mean anything.
    EXPECT_GE(december, 0);
    EXPECT_GT(january, december);
    EXPECT_TRUE(text.contains(QStringLiteral("Cliente Servicio Fee proyectado")));
    // The January subtotal crosses clients: 2550 of Acme plus 100000 of Beta is 102550. December's
    // 150000 brings the total to 252550.
    EXPECT_TRUE(text.contains(QStringLiteral("Subtotal ") + pesos(102550)));
    EXPECT_TRUE(text.contains(QStringLiteral("Total proyectado: ") + pesos(252550)));
    EXPECT_TRUE(pdfText(renderProjectionPdf(ProjectionReport{{}, 1}, namedStudio(), kNow))
                    .contains(QStringLiteral("Sin filas de proyección para el período seleccionado.")));
}

TEST(ProjectionExportTest, ThePdfTellsItsProgressAndStopsWhenCancelled)
{
    // Enough rows for several pages, so the progress is told more than once.
    ProjectionReport report = projection();
    // Ids start at 10 to stay clear of the clients already in the report. The last name, Cliente
    // 399, later proves that the final row was drawn.
    for (int i = 0; i < 400; ++i)
        report.rows.append(ProjectionRow{i + 10, QStringLiteral("Cliente %1").arg(i), 1, QStringLiteral("Abono"),
                                         QStringLiteral("2026-02"), Money(1000)});
    ExportProgress progress;
    const QString tracked = pdfText(renderProjectionPdf(report, namedStudio(), kNow, &progress));
    EXPECT_EQ(progress.total(), 1000);
    // The count must end exactly at its total, and following the progress must not change the text
    // of the document.
    EXPECT_EQ(progress.done(), 1000);
    EXPECT_EQ(tracked, pdfText(renderProjectionPdf(report, namedStudio(), kNow)));
    EXPECT_TRUE(tracked.contains(QStringLiteral("Cliente 399")));

    // The cancel comes before the rendering starts, so both renderers have to look at the flag
    // themselves and leave by throwing rather than return a partial document.
    ExportProgress cancelled;
    cancelled.cancel();
    EXPECT_THROW(renderProjectionPdf(report, namedStudio(), kNow, &cancelled), ExportCancelledError);
    EXPECT_THROW(ProjectionCsvExporter().renderTracked(report, namedStudio(), cancelled), ExportCancelledError);
}

TEST(MonthlyCloseExportTest, ChangesFiguresAndStudioLines)
{
    // The change is a ratio printed as a percentage with one decimal and an explicit sign, so 0.25
    // gives +25.0% and zero counts as positive. No value at all means there was nothing to compare
    // with, which is different from a change of zero.
    const std::vector<std::pair<std::optional<double>, QString>> changes = {
        {std::nullopt, "Sin datos previos"}, {0.25, "+25.0%"}, {-0.2, "-20.0%"}, {0.0, "+0.0%"}};
    for (const auto& [change, text] : changes)
        EXPECT_EQ(changeText(change), text);

    // Collected goes from 100000 to 125000, a rise of 25%. The previous accrued amount is left
    // unset, so its row shows zero pesos and no percentage. The net flow is 125000 - 200000 =
    // -75000.
    MonthlySummary summary{ReportMonth(2026, 3)};
    summary.collected = Money(125000);
    summary.previousCollected = Money(100000);
    summary.accrued = Money(200000);
    summary.totalDebt = Money(90000);
    summary.debtorsCount = 0;
    QString text = pdfText(renderMonthlySummaryPdf(summary, namedStudio(), kNow));
    EXPECT_TRUE(text.contains(QStringLiteral("Cierre Mensual - marzo 2026")));
    EXPECT_TRUE(text.contains(QStringLiteral("Estudio Gómez")));
    EXPECT_TRUE(text.contains(QStringLiteral("CUIT: 20-12345678-6")));
    EXPECT_TRUE(text.contains(QStringLiteral("Cobrado en el mes ") + pesos(125000)));
    EXPECT_TRUE(text.contains(QStringLiteral("Flujo neto (Cobrado − Devengado) ") + pesos(-75000)));
    EXPECT_TRUE(text.contains(QStringLiteral("Clientes con deuda al cierre 0")));
    EXPECT_TRUE(text.contains(QStringLiteral("Sin deudores al cierre del mes.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Cobrado ") + pesos(100000) + QLatin1Char(' ') + pesos(125000)
                              + QStringLiteral(" +25.0%")));
    EXPECT_TRUE(text.contains(QStringLiteral("Devengado ") + pesos(0) + QLatin1Char(' ') + pesos(200000)
                              + QStringLiteral(" Sin datos previos")));
    EXPECT_TRUE(text.contains(QStringLiteral("Pág. 1/1")));

    // Only the CUIT toggle changes, while the number itself stays in the settings, so its absence
    // from the text comes from the toggle.
    StudioSettings withoutCuit = namedStudio();
    withoutCuit.headerToggles.showCuit = false;
    BalanceSnapshot debtor;
    debtor.businessName = QStringLiteral("Acme");
    debtor.balance = Money(90000);
    // The debtors table is filled from this list and not from debtorsCount, which is still 0 here.
    // The leading 1 in the expected text is the rank.
    summary.topDebtors = {debtor};
    text = pdfText(renderMonthlySummaryPdf(summary, withoutCuit, kNow));
    EXPECT_FALSE(text.contains(QStringLiteral("CUIT")));
    EXPECT_TRUE(text.contains(QStringLiteral("1 Acme ") + pesos(90000)));
}

TEST(GroupExportTest, TheScenarioGroupsInEveryFormat)
{
    // Group amounts use a dot for thousands and a comma for decimals, always with two decimals.
    // The last value does not fit in 32 bits, so it also guards the width of the arithmetic.
    const std::vector<std::pair<qint64, QString>> amounts = {
        {123456, "1.234,56"}, {5, "0,05"}, {-150000, "-1.500,00"}, {0, "0,00"}, {123456789012, "1.234.567.890,12"}};
    for (const auto& [cents, text] : amounts)
        EXPECT_EQ(groupAmountText(Money(cents)), text);

    ReportsScenario s;
    // The scenario owns both repositories, so the shared pointers get deleters that do nothing.
    // The scenario must outlive the service, which holds because it is declared first and
    // therefore destroyed last.
    GroupReportService service(std::shared_ptr<ClientReader>(&s.ledger().clients(), [](auto*) {}),
                               std::shared_ptr<LedgerRepository>(&s.ledger().ledger(), [](auto*) {}), s.database());
    const GroupReport report = runTask(service.buildReport(QDateTime(QDate(2026, 4, 10), QTime(12, 0), QTimeZone::utc())));
    // Client rows fill Saldo and the group line fills Total Grupo: 20 + 30 + 200 = 250, and the
    // ungrouped 70 and 0 bring the general total to 320. Amounts are quoted because their decimal
    // comma is also the field separator. A client with a zero balance is still listed.
    EXPECT_EQ(renderGroupReportCsv(report), QStringLiteral("Reporte por Grupo,Al 10/04/2026\n\n"
                                                           "Tipo,Nombre,Saldo,Total Grupo\n"
                                                           "Principal,Cliente 1,\"20,00\",\n"
                                                           "Secundaria,Cliente 2,\"30,00\",\n"
                                                           "Secundaria,Cliente 3,\"200,00\",\n"
                                                           "Total grupo,Cliente 1,,\"250,00\"\n\n"
                                                           "Sin grupo,,,\n"
                                                           "Sin grupo,Cliente 4,\"70,00\",\n"
                                                           "Sin grupo,Cliente 5,\"0,00\",\n\n"
                                                           "Total general,,,\"320,00\"\n"));

    const XlsxSheet sheet = workbook<GroupReportXlsxExporter>(report, namedStudio());
    EXPECT_EQ(sheet.sheetNames, QStringList{QStringLiteral("Por Grupo")});
    EXPECT_EQ(sheet.at(QStringLiteral("A1")).text, QStringLiteral("Reporte por Grupo — al 10/04/2026"));
    EXPECT_EQ(sheet.at(QStringLiteral("A3")).text, QStringLiteral("CUIT: 20-12345678-6"));
    EXPECT_EQ(sheet.row(9), QStringList({"Principal", "Cliente 1", "20", ""}));
    // A secondary client is indented with four spaces inside the cell text, so the comparison
    // depends on the reader keeping leading spaces.
    EXPECT_EQ(sheet.row(10), QStringList({"Secundaria", "    Cliente 2", "30", ""}));
    EXPECT_EQ(sheet.row(12), QStringList({"Total grupo", "Cliente 1", "", "250"}));
    EXPECT_EQ(sheet.row(14), QStringList({"Sin grupo", "Cuentas sin grupo", "", "Saldo"}));
    // Ungrouped balances sit in the fourth column, the one that holds the group totals above, so
    // that column adds up to the general total: 250 + 70 + 0 = 320.
    EXPECT_EQ(sheet.row(15), QStringList({"Sin grupo", "Cliente 4", "", "70"}));
    EXPECT_EQ(sheet.row(18), QStringList({"Total general", "", "", "320"}));

    const QString text = pdfText(renderGroupReportPdf(report, namedStudio(), kNow));
    // The first date is the report's own as-of day and the second comes from kNow; they only
    // happen to match.
    EXPECT_TRUE(text.contains(QStringLiteral("Al 10/04/2026 · Generado el 10/04/2026")));
    EXPECT_TRUE(text.contains(QStringLiteral("Cliente 1 (Principal) ") + pesos(2000)));
    EXPECT_TRUE(text.contains(QStringLiteral("Cliente 2 Secundaria ") + pesos(3000)));
    EXPECT_TRUE(text.contains(QStringLiteral("Total grupo ") + pesos(25000)));
    EXPECT_TRUE(text.contains(QStringLiteral("Cliente 5 Sin grupo ") + pesos(0)));
    EXPECT_TRUE(text.contains(QStringLiteral("Total general ") + pesos(32000)));
    EXPECT_TRUE(text.contains(QStringLiteral("Reporte por Grupo Página 1 de 1")));

    // With neither groups nor loose clients the ungrouped section disappears as well, and the
    // general total follows the header directly. The PDF replaces the table with a message.
    const GroupReport empty{{}, {}, report.asOf, Money(0)};
    EXPECT_TRUE(pdfText(renderGroupReportPdf(empty, StudioSettings{}, kNow)).contains(QStringLiteral("No hay clientes para mostrar.")));
    EXPECT_TRUE(renderGroupReportCsv(empty).endsWith(QStringLiteral("Tipo,Nombre,Saldo,Total Grupo\nTotal general,,,\"0,00\"\n")));
    EXPECT_EQ(workbook<GroupReportXlsxExporter>(empty, StudioSettings{}).row(9), QStringList({"Total general", "", "", "0"}));
}
