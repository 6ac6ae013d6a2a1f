/*
 * Exports reports to real workbooks and checks what a reader finds in them: sheet names, cell
 * texts, number flags, fills and bold. The fixture's helper runs an exporter into a temporary
 * folder and returns the parsed sheet, and one test covers the studio header data without any
 * workbook. The sheets share one layout that the row numbers below rely on: seven shaded rows for
 * the title and studio, the eighth left out, the table header on the ninth and data from the
 * tenth. The last test turns the temporary folder unusable to check how a failed export is
 * reported.
 */
#include "reports_scenario.h"

#include "documents/domain/document_types.h"
#include "reports/export/xlsx_writing.h"
#include "shared/scoped_time_zone.h"
#include "support/run_task.h"
#include "xlsx_reader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cerrno>

using namespace tallyra;
using tallyra::test::readXlsx;
using tallyra::test::ReportsScenario;
using tallyra::test::runTask;
using tallyra::test::XlsxCell;
using tallyra::test::XlsxSheet;

namespace {

// Fills as the reader returns them: eight hex digits, opacity first and then red, green and blue.
const QString kHeaderFill = QStringLiteral("FFF5F5F5");
const QString kTableHeaderFill = QStringLiteral("FFE0E0E0");
const QString kDebtFill = QStringLiteral("FFC62828");
const QString kAltFill = QStringLiteral("FFFAFAFA");
const QString kRowFill = QStringLiteral("FFFFFFFF");

// Every optional line is set, and the name carries spaces at both ends so that the tests notice if
// it is not trimmed.
StudioSettings studio()
{
    StudioSettings settings;
    settings.name = QStringLiteral("  Estudio Gómez  ");
    settings.cuit = Cuit::parse(QStringLiteral("20-12345678-6"));
    settings.address = QStringLiteral("Av. Siempreviva 742");
    settings.phone = PhoneNumber::parse(QStringLiteral("+54 11 1234-5678"));
    settings.email = Email::parse(QStringLiteral("estudio@example.com"));
    settings.condicionIva = QStringLiteral("Responsable inscripto");
    return settings;
}

class XlsxExportTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so each one gets its own folder, removed when the
    // test ends.
    QTemporaryDir dir;

    // Takes the exporter by reference because some need constructor arguments, such as a title or
    // a row limit. The path is the same on each call, so a second export in one test replaces the
    // first file; the sheet returned earlier is not affected, since it is already in memory.
    template <typename Exporter, typename Report>
    XlsxSheet exportWith(Exporter& exporter, const Report& report, const StudioSettings& settings)
    {
        const QString path = dir.filePath(QStringLiteral("libro.xlsx"));
        runTask(exporter.exportReport(ReportFormat::xlsx, report, settings, path));
        return readXlsx(path);
    }
};

} // namespace

TEST(FiscalHeaderTest, TogglesChooseTheStudioLines)
{
    // Default toggles show every line. The CUIT compares equal with or without its dashes, and the
    // phone is reduced to its digits.
    const FiscalHeaderData all = FiscalHeaderBuilder::build(studio(), FiscalHeaderToggles{});
    EXPECT_EQ(all.name, QStringLiteral("Estudio Gómez"));
    EXPECT_EQ(all.cuit, Cuit::parse(QStringLiteral("20123456786")));
    EXPECT_EQ(all.phone, QStringLiteral("541112345678"));
    EXPECT_EQ(all.email, QStringLiteral("estudio@example.com"));
    FiscalHeaderToggles off;
    off.showCuit = off.showAddress = off.showPhone = off.showEmail = off.showIva = false;
    const FiscalHeaderData none = FiscalHeaderBuilder::build(studio(), off);
    // With every toggle off the name still remains, as it has no toggle.
    EXPECT_EQ(none, (FiscalHeaderData{QStringLiteral("Estudio Gómez")}));
    // Text made only of spaces counts as missing: the result equals a header that was never
    // filled.
    StudioSettings blank;
    blank.name = QStringLiteral("   ");
    blank.address = QStringLiteral("  ");
    EXPECT_EQ(FiscalHeaderBuilder::build(blank, FiscalHeaderToggles{}), FiscalHeaderData{});
}

TEST_F(XlsxExportTest, BalancesWorkbookHoldsTheStudioBlockAndNumbers)
{
    // A zone behind UTC, where midnight UTC of the 15th is still the evening of the 14th. A title
    // that converted the day through UTC would print the wrong date.
    test::ScopedTimeZone argentina("America/Argentina/Buenos_Aires");
    BalanceReport report;
    report.asOf = AsOfDate::ofDay(QDate(2026, 3, 15)).value(); // "al 15/03" in any zone
    BalanceSnapshot a;
    a.businessName = QStringLiteral("Acme SA");
    a.cuit = Cuit::parse(QStringLiteral("20123456786"));
    a.categoriaNombre = QStringLiteral("RI");
    a.balance = Money(123456);
    // Starts as a copy of the first client and changes only what the second row is meant to show:
    // no CUIT, a zero balance and a suspended status.
    BalanceSnapshot b = a;
    b.businessName = QStringLiteral("Beta");
    b.cuit.reset();
    b.balance = Money(0);
    b.status = ClientStatus::suspended;
    report.rows = {a, b};
    BalanceXlsxExporter exporter;
    const XlsxSheet sheet = exportWith(exporter, report, studio());
    EXPECT_EQ(sheet.sheetNames, QStringList{QStringLiteral("Saldos")});
    // Expected texts of A1 to A7 in order. The IVA condition comes before the phone, and only the
    // title in the first row is bold.
    const QStringList block = {"Saldos al 15/03/2026", "Estudio Gómez",         "CUIT: 20-12345678-6",
                               "Av. Siempreviva 742",  "Responsable inscripto", "Tel: 541112345678",
                               "estudio@example.com"};
    for (int row = 0; row < 7; ++row) {
        const XlsxCell& cell = sheet.at(QStringLiteral("A%1").arg(row + 1));
        EXPECT_EQ(cell.text, block[row]) << row;
        EXPECT_EQ(cell.fill, kHeaderFill) << row;
        EXPECT_EQ(cell.bold, row == 0) << row;
    }
    // row() counts from zero, so this is the row of A9, the same one that E9 checks below.
    EXPECT_EQ(sheet.row(8), QStringList({"Cliente", "CUIT", "Categoría", "Estado", "Saldo"}));
    EXPECT_TRUE(sheet.at(QStringLiteral("E9")).bold);
    EXPECT_EQ(sheet.at(QStringLiteral("E9")).fill, kTableHeaderFill);
    EXPECT_EQ(sheet.row(9), QStringList({"Acme SA", "20-12345678-6", "RI", "Activo", "1234.56"}));
    // A positive balance paints its own cell over the row colour. The value is stored as a plain
    // 1234.56, and the thousands separator comes only from the number format.
    const XlsxCell& debt = sheet.at(QStringLiteral("E10"));
    EXPECT_TRUE(debt.isNumber);
    EXPECT_EQ(debt.fill, kDebtFill);
    EXPECT_EQ(debt.numberFormat, QStringLiteral("#,##0.00"));
    EXPECT_EQ(sheet.at(QStringLiteral("A10")).fill, kRowFill);
    EXPECT_EQ(sheet.at(QStringLiteral("A11")).fill, kAltFill);
    EXPECT_EQ(sheet.at(QStringLiteral("E11")).fill, kAltFill); // a zero balance keeps the row colour
    EXPECT_EQ(sheet.at(QStringLiteral("D11")).text, QStringLiteral("Suspendido"));
    EXPECT_EQ(sheet.at(QStringLiteral("A12")).text, QStringLiteral("Total deuda cartera"));
    EXPECT_TRUE(sheet.at(QStringLiteral("A12")).bold);
    EXPECT_EQ(sheet.at(QStringLiteral("E12")).text, QStringLiteral("1234.56"));
    EXPECT_EQ(sheet.at(QStringLiteral("E12")).fill, kTableHeaderFill);
}

TEST_F(XlsxExportTest, AStudioWithOnlyANameStillShadesSevenRows)
{
    StudioSettings settings;
    settings.name = QStringLiteral("Estudio");
    FiscalHeaderToggles off;
    off.showCuit = off.showAddress = off.showPhone = off.showEmail = off.showIva = false;
    settings.headerToggles = off;
    MonthlyReport report;
    report.buckets = {MonthBucket{ReportMonth(2026, 1)}, MonthBucket{ReportMonth(2026, 2), Money(-1050)}};
    report.total = Money(-1050);
    // The title serves twice: whole in A1, and shortened for the sheet name, where a colon is not
    // allowed. The colon and the bracketed ending are both gone from the name.
    MonthlyXlsxExporter exporter(QStringLiteral("Cobrado: por mes (ñ)"), ReportBreakdown::none,
                                 QStringLiteral("Cobrado"));
    const XlsxSheet sheet = exportWith(exporter, report, settings);
    EXPECT_EQ(sheet.sheetNames, QStringList{QStringLiteral("Cobrado por mes")});
    EXPECT_EQ(sheet.at(QStringLiteral("A1")).text, QStringLiteral("Cobrado: por mes (ñ)"));
    EXPECT_EQ(sheet.at(QStringLiteral("A2")).text, QStringLiteral("Estudio"));
    // The studio lines end at A2, but the shading still runs to the seventh row, so the table
    // starts at the same place however many lines the studio shows.
    for (int row = 3; row <= 7; ++row)
        EXPECT_EQ(sheet.at(QStringLiteral("A%1").arg(row)).fill, kHeaderFill) << row;
    EXPECT_FALSE(sheet.cells.contains(QStringLiteral("A8")));
    EXPECT_EQ(sheet.row(8), QStringList({"Mes", "Cobrado"}));
    // A bucket without an amount counts as zero and keeps its row, so months without movement are
    // not skipped.
    EXPECT_EQ(sheet.row(9), QStringList({"2026-01", "0"}));
    EXPECT_FALSE(sheet.at(QStringLiteral("A10")).isNumber); // months are text, not dates
    EXPECT_EQ(sheet.row(10), QStringList({"2026-02", "-10.5"}));
    EXPECT_EQ(sheet.row(11), QStringList({"Total", "-10.5"}));
}

TEST_F(XlsxExportTest, TheScenarioStatementAndTopDebtorsWorkbooks)
{
    ReportsScenario s;
    StatementRequest request = ReportsScenario::febToMarchOfClientOne();
    const ClientStatement statement = runTask(s.statements().getStatement(request));
    ClientStatementXlsxExporter statementExporter;
    const XlsxSheet sheet = exportWith(statementExporter, statement, StudioSettings{});
    EXPECT_EQ(sheet.sheetNames, QStringList{QStringLiteral("Extracto")});
    EXPECT_EQ(sheet.at(QStringLiteral("A1")).text, QStringLiteral("Extracto de cuenta corriente - Cliente 1"));
    EXPECT_EQ(sheet.row(8), QStringList({"Fecha", "Tipo", "Descripción", "Débito", "Crédito", "Saldo"}));
    // The opening balance takes the first data row and the running balance goes on from it: 100
    // plus a debit of 100 is 200, less a credit of 150 is 50. Payments appear as positive amounts
    // in the credit column.
    EXPECT_EQ(sheet.row(9), QStringList({"", "", "Saldo anterior al 01/02/2026", "", "", "100"}));
    EXPECT_EQ(sheet.row(10),
              QStringList({"01/02/2026", "Honorario", "Abono mensual - período 2026-02", "100", "", "200"}));
    EXPECT_EQ(sheet.row(11), QStringList({"10/02/2026", "Pago", "Transferencia", "", "150", "50"}));
    EXPECT_EQ(sheet.row(13), QStringList({"05/03/2026", "Pago", "Efectivo", "", "50", "120"}));
    EXPECT_EQ(sheet.row(14), QStringList({"Saldo final", "", "", "", "", "120"}));
    // F15 belongs to the closing row, row(14) counted from zero, which is shaded like the table
    // header.
    EXPECT_EQ(sheet.at(QStringLiteral("F15")).fill, kTableHeaderFill);

    const BalanceReport balances = runTask(s.reports().balancesAsOf(ReportsScenario::utc(2026, 4, 10)));
    // The limit goes into the title and cuts the list. Two debtors fill rows 10 and 11, and the
    // missing A12 shows that neither a third debtor nor a total line follows.
    TopDebtorsXlsxExporter topExporter(2);
    const XlsxSheet top = exportWith(topExporter, balances, StudioSettings{});
    EXPECT_EQ(top.sheetNames, QStringList{QStringLiteral("Top Deudores")});
    EXPECT_EQ(top.at(QStringLiteral("A1")).text, QStringLiteral("Top 2 Deudores"));
    EXPECT_EQ(top.row(9), QStringList({"1", "Cliente 3", "", s.categoriaNameB, "200"}));
    EXPECT_EQ(top.row(10), QStringList({"2", "Cliente 4", "", s.categoriaNameB, "70"}));
    EXPECT_EQ(top.at(QStringLiteral("E11")).fill, kDebtFill);
    EXPECT_FALSE(top.cells.contains(QStringLiteral("A12")));
}

// A NUL cannot stand in a workbook (it is XML) and would end the cell: the text after it is kept.
TEST_F(XlsxExportTest, ANulInATextKeepsTheTextAfterIt)
{
    ClientStatement statement;
    // The space belongs to the text after the NUL, so the expected "Gómez SA" shows that the NUL
    // is dropped and nothing is put in its place.
    statement.clientName = QStringLiteral("Gómez") + QChar(0) + QStringLiteral(" SA");
    ClientStatementEntry paid;
    paid.entry.id = 1;
    paid.entry.type = EntryType::payment;
    paid.entry.amount = Money(-5000);
    paid.entry.description = QStringLiteral("Pago") + QChar(0) + QStringLiteral(" en efectivo");
    paid.entry.occurredAt = QDateTime(QDate(2025, 3, 5), QTime(0, 0), QTimeZone::utc());
    statement.entries = {paid};
    statement.closingBalance = Money(-5000);
    ClientStatementXlsxExporter exporter;
    const XlsxSheet sheet = exportWith(exporter, statement, StudioSettings{});
    EXPECT_EQ(sheet.at(QStringLiteral("A1")).text, QStringLiteral("Extracto de cuenta corriente - Gómez SA"));
    // This statement produces no opening balance row, so its only entry sits in row 10, directly
    // under the table header.
    EXPECT_EQ(sheet.at(QStringLiteral("C10")).text, QStringLiteral("Pago en efectivo"));
    EXPECT_FALSE(sheet.at(QStringLiteral("C10")).isNumber);
}

// The workbook is built in the temporary folder first: a failure there names that folder and its
// cause instead of a general error.
TEST_F(XlsxExportTest, ATemporaryFolderThatCannotBeWrittenIsNamedWithItsCause)
{
    // TMPDIR belongs to the whole process, so its value is kept here and put back before the final
    // checks; otherwise later tests would inherit the broken folder.
    const QByteArray saved = qgetenv("TMPDIR");
    // A file where the folder should be: a missing one would make Qt fall back to the working folder.
    const QString missing = dir.filePath(QStringLiteral("not-a-folder"));
    QFile blocker(missing);
    // An ASSERT leaves the test at once, which does no harm here because the environment has not
    // been changed yet.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("TMPDIR", QFile::encodeName(missing));
    ClientStatement statement;
    statement.clientName = QStringLiteral("Gómez SA");
    ClientStatementXlsxExporter exporter;
    // The checks inside the catch run only if the exception arrives. This flag makes the test fail
    // when the export ends without one.
    bool told = false;
    try {
        exportWith(exporter, statement, StudioSettings{});
    } catch (const DocumentWriteError& error) {
        told = true;
        EXPECT_EQ(error.folder(), missing);
        // ENOTDIR is what the system reports when a path goes through something that is a plain
        // file, so it proves that the original cause reaches the error.
        EXPECT_EQ(error.systemError(), ENOTDIR);
        EXPECT_TRUE(error.userText().contains(QDir::toNativeSeparators(missing))) << error.userText().toStdString();
    }
    // A null array means the variable was not set at all, and it must then be removed rather than
    // set to an empty text.
    if (saved.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", saved);
    EXPECT_TRUE(told);
    // The target folder itself was writable, so a file here would mean that the export had touched
    // the destination before its temporary copy was complete.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("libro.xlsx"))));
}
