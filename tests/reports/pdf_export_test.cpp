#include "support/pdf_text.h"
#include "reports_scenario.h"

#include "reports/export/report_pdf.h"
#include "reports/export/statement_pdfs.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace tallyra;
using tallyra::test::ReportsScenario;
using tallyra::test::pdfText;
using tallyra::test::pesos;
using tallyra::test::runTask;

namespace {

const QDateTime kGenerated(QDate(2026, 4, 10), QTime(9, 30));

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
    EXPECT_TRUE(text.contains(QStringLiteral("Total Cobrado ") + pesos(Money(22000))));
    EXPECT_TRUE(text.contains(QStringLiteral("febrero 2026 ") + pesos(Money(15000))));
    EXPECT_TRUE(text.contains(QStringLiteral("marzo 2026 ") + pesos(Money(7000))));
    EXPECT_FALSE(text.contains(QStringLiteral("enero 2026 ") + pesos(0)));
    EXPECT_FALSE(text.contains(QStringLiteral("abril 2026 ") + pesos(0)));
    EXPECT_TRUE(text.contains(QStringLiteral("Página 1 de 1")));

    // Months whose movements net to zero are shown; a range without movements is not.
    const ReportFilters abono = filters.copyWith({.serviceIds = std::set<qint64>{s.abono}});
    const MonthlyReport accruals = runTask(s.reports().accrualsByMonth(abono));
    const QString accrualText = pdfText(renderReportPdf(abono, ReportKind::accruals, accruals, StudioSettings{}, kGenerated));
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
    Money running = statement.openingBalance;
    for (int i = 0; i < 90; ++i) {
        ClientStatementEntry line;
        line.entry.id = i + 1;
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
    ASSERT_FALSE(second.isEmpty());
    EXPECT_TRUE(second.contains(QStringLiteral("Extracto - Ganadera del Sur SA")));
    EXPECT_FALSE(second.contains(QStringLiteral("Extracto de cuenta corriente")));
    EXPECT_TRUE(second.contains(QStringLiteral("Fecha Tipo Descripción Débito Crédito Saldo")));
    EXPECT_TRUE(second.contains(QStringLiteral("Página 2 de ")));
    // Every line is printed once, the last one with the closing balance.
    const QString all = pdfText(bytes);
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
    EXPECT_FALSE(top.contains(QStringLiteral("Cliente 1 ")));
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
    ASSERT_TRUE(logo.save(*settings.logoPath));
    EXPECT_TRUE(renderBalancesPdf(BalanceReport{}, settings, std::nullopt, kGenerated).contains("/Subtype /Image"));
    settings.headerToggles.showLogo = false;
    EXPECT_FALSE(renderBalancesPdf(BalanceReport{}, settings, std::nullopt, kGenerated).contains("/Subtype /Image"));
}
