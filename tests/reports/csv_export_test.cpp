/*
 * Pins the exact text of the CSV files: quoting, amounts, formula guards and which rows a file
 * keeps or leaves out. Most tests feed hand-built data to the rendering functions and compare the
 * resulting strings. The last one takes the scenario ledger through the statement service and the
 * exporter to a file on disk, reads the bytes back, and then renders the monthly and balances
 * files from the same ledger.
 */
#include "reports_scenario.h"

#include "reports/export/csv_writing.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace tallyra;
using tallyra::test::ReportsScenario;
using tallyra::test::runTask;

namespace {

// Returns a marker when the file can't be opened, so a missing file shows up as such in the failed
// comparison instead of looking like an empty one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The status keeps its default, which the files print as "Activo"; a row without a CUIT gives an
// empty cell.
BalanceSnapshot row(qint64 id, const QString& name, qint64 cents, std::optional<QString> cuit = std::nullopt)
{
    BalanceSnapshot snapshot;
    snapshot.clientId = id;
    snapshot.businessName = name;
    snapshot.cuit = Cuit::tryParse(cuit);
    snapshot.categoriaNombre = QStringLiteral("Monotributo");
    snapshot.balance = Money(cents);
    return snapshot;
}

// Leaves the running balance unset: the renderer adds up the amounts itself from the opening
// balance. Positive cents are a debit, negative ones a credit.
ClientStatementEntry line(qint64 id, EntryType type, qint64 cents, const QString& description, QDate day)
{
    ClientStatementEntry e;
    e.entry.id = id;
    e.entry.type = type;
    e.entry.amount = Money(cents);
    e.entry.description = description;
    e.entry.occurredAt = QDateTime(day, QTime(0, 0), QTimeZone::utc());
    return e;
}

} // namespace

TEST(CsvRulesTest, QuotingAmountsAndFormulaGuards)
{
    // A comma, a quote, a line feed or a lone carriage return makes the field quoted, and inner
    // quotes are doubled. Spaces at the edges do not, and are kept.
    const std::vector<std::pair<QString, QString>> fields = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"di \"x\"", "\"di \"\"x\"\"\""},
        {"dos\nlíneas", "\"dos\nlíneas\""},
        {"cr\ronly", "\"cr\ronly\""},
        {"a\r=2+3", "\"a\r=2+3\""},
        {"a\r\n@x", "\"a\r\n@x\""},
        {" borde ", " borde "},
    };
    for (const auto& [field, escaped] : fields)
        EXPECT_EQ(csvEscape(field), escaped) << field.toStdString();

    // The edge cases are the sign and the range: -5 / 100 is 0 in whole numbers, which would lose
    // the minus of "-0.05", and the smallest qint64 has no positive counterpart, so simply
    // negating it would overflow.
    const std::vector<std::pair<qint64, QString>> amounts = {
        {1, "0.01"},          {-5, "-0.05"},      {0, "0.00"}, {123456, "1234.56"}, {-123456, "-1234.56"},
        {100000000, "1000000.00"}, {std::numeric_limits<qint64>::min(), "-92233720368547758.08"},
    };
    for (const auto& [cents, text] : amounts)
        EXPECT_EQ(csvAmount(Money(cents)), text) << cents;

    // The short form drops a second decimal that is zero but keeps at least one: 2550 gives
    // "25.5", 150000 gives "1500.0", and 123456 keeps both.
    const std::vector<std::pair<qint64, QString>> shortAmounts = {
        {150000, "1500.0"}, {2550, "25.5"}, {123456, "1234.56"}, {5, "0.05"}, {100000, "1000.0"}, {-2550, "-25.5"}};
    for (const auto& [cents, text] : shortAmounts)
        EXPECT_EQ(csvShortAmount(cents), text) << cents;

    // Spreadsheets may run text that starts like this as a formula; the leading apostrophe keeps
    // it text. The guard looks only at text cells, so "-2" gets one here while negative amounts
    // are written without it.
    for (const char* risky : {"=1+1", "+54 11", "-2", "@SUMA", "\tx", "\rx"})
        EXPECT_EQ(csvUserText(QString::fromUtf8(risky)), QLatin1Char('\'') + QString::fromUtf8(risky)) << risky;
    EXPECT_EQ(csvUserText(QStringLiteral("Pérez SA")), QStringLiteral("Pérez SA"));
    EXPECT_EQ(csvUserText(QString()), QString());
    // These three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding and show accents correctly.
    EXPECT_TRUE(csvBytes(QStringLiteral("ñ")).startsWith("\xEF\xBB\xBF"));
}

TEST(CsvRulesTest, BalancesAndTopDebtorsFiles)
{
    BalanceReport report;
    // The second row is in credit on purpose. The portfolio's debt counts positive balances only:
    // 1500.00 + 900.00 = 2400.00, not 2380.00.
    report.rows = {row(1, "Acme, SA", 150000, "20-12345678-6"), row(2, "=HYPERLINK(\"x\")", -2000),
                   row(3, "Zeta", 90000)};
    report.rows[1].status = ClientStatus::baja;
    // The guard is applied before the quoting, so the apostrophe ends up inside the quotes, as the
    // first character of the cell's value.
    EXPECT_EQ(renderBalancesCsv(report),
              QStringLiteral("Cliente,CUIT,Categoría,Estado,Saldo\n"
                             "\"Acme, SA\",20-12345678-6,Monotributo,Activo,1500.00\n"
                             "\"'=HYPERLINK(\"\"x\"\")\",,Monotributo,Dado de baja,-20.00\n"
                             "Zeta,,Monotributo,Activo,900.00\n"
                             "Total deuda cartera,,,,2400.00\n"));
    // The limit is a maximum: asking for 10 with two debtors gives two rows. The row in credit is
    // left out and takes no position, so Zeta is second.
    EXPECT_EQ(renderTopDebtorsCsv(report, 10),
              QStringLiteral("Posición,Cliente,CUIT,Categoría,Saldo\n"
                             "1,\"Acme, SA\",20-12345678-6,Monotributo,1500.00\n"
                             "2,Zeta,,Monotributo,900.00\n"));
    // With no rows the debtors file is just its header, while the balances file still writes its
    // total line, with 0.00.
    EXPECT_EQ(renderTopDebtorsCsv(BalanceReport{}, 5), QStringLiteral("Posición,Cliente,CUIT,Categoría,Saldo\n"));
    EXPECT_EQ(renderBalancesCsv(BalanceReport{}), QStringLiteral("Cliente,CUIT,Categoría,Estado,Saldo\n"
                                                                 "Total deuda cartera,,,,0.00\n"));
}

TEST(CsvRulesTest, StatementListsPairsOnlyWhenBothAreInside)
{
    ClientStatement statement;
    statement.clientName = QStringLiteral("Pérez, Juan");
    statement.openingBalance = Money(150000);
    // The opening 1500.00 less the payment of 1500.00 gives 0.00. An amount of zero leaves both
    // the debit and the credit cell blank.
    statement.entries = {line(1, EntryType::payment, -150000, "Pago\nen dos líneas", QDate(2025, 3, 5)),
                         line(2, EntryType::feeAccrual, 0, "-Sin cargo", QDate(2025, 3, 6)),
                         line(3, EntryType::feeAccrual, 5000, "Honorario anulado", QDate(2025, 3, 7)),
                         line(4, EntryType::reversal, -5000, "Reversión de #3", QDate(2025, 3, 8)),
                         // Reverts an entry outside the lines: it stays, so the balance adds up.
                         line(5, EntryType::reversal, -700, "Reversión de #99", QDate(2025, 3, 9)),
                         line(6, EntryType::adjustment, 900, "Borrado", QDate(2025, 3, 10))};
    // Entries 3 and 4 form a pair, 5000 and -5000: dropping both leaves the balance as it was,
    // whereas dropping one alone would put every later line off by 50.00.
    statement.entries[2].isReverted = true;
    statement.entries[3].entry.revertsEntryId = 3;
    statement.entries[4].entry.revertsEntryId = 99;
    // A deleted entry is neither listed nor added up: its 9.00 must not show in the final -7.00.
    statement.entries[5].entry.deletedAt = QDateTime(QDate(2025, 3, 11), QTime(), QTimeZone::utc());
    statement.closingBalance = Money(-700);
    EXPECT_EQ(renderClientStatementCsvFromStatement(statement),
              QStringLiteral("\"Cliente: Pérez, Juan\"\n\n"
                             "Fecha,Tipo,Descripción,Débito,Crédito,Saldo\n"
                             ",,Saldo anterior,,,1500.00\n"
                             "05/03/2025,Pago,\"Pago\nen dos líneas\",,1500.00,0.00\n"
                             "06/03/2025,Honorario,'-Sin cargo,,,0.00\n"
                             "09/03/2025,Reversión,Reversión de #99,,7.00,-7.00\n"
                             "Saldo final,,,,,-7.00\n"));
}

// The client's name on the statement's first line is quoted like every other text cell: a comma
// or a line break in it never makes a second cell (a formula) or a second line.
TEST(CsvRulesTest, TheStatementsFirstLineKeepsTheWholeNameInOneCell)
{
    // No apostrophe is expected in any case, because the cell starts with "Cliente: " and so never
    // with a formula character; quoting alone keeps the name together.
    const std::pair<const char*, const char*> cases[] = {
        {"Gómez SA", "Cliente: Gómez SA\n"},
        {"ACME,=2+3", "\"Cliente: ACME,=2+3\"\n"},
        {"Primera línea\n=1+1", "\"Cliente: Primera línea\n=1+1\"\n"},
        {"Primera línea\r=1+1", "\"Cliente: Primera línea\r=1+1\"\n"},
        {"Dice \"hola\"", "\"Cliente: Dice \"\"hola\"\"\"\n"},
    };
    for (const auto& [name, first] : cases) {
        ClientStatement statement;
        statement.clientName = QString::fromUtf8(name);
        const QString text = renderClientStatementCsvFromStatement(statement);
        // The extra line break is the blank line between the name and the header. Comparing only
        // the start leaves the rest of the file to the other tests.
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(first) + QStringLiteral("\nFecha,Tipo,"))) << text.toStdString();
    }
}

TEST(CsvRulesTest, MonthlyAndClientsListFiles)
{
    MonthlyReport report;
    // January is given no amount and must still have its line, as 0.00, so that the months have no
    // gaps.
    report.buckets = {MonthBucket{ReportMonth(2026, 1)}, MonthBucket{ReportMonth(2026, 2), Money(-1050)}};
    report.total = Money(-1050);
    EXPECT_EQ(renderReportCsv(QStringLiteral("Cobrado"), report),
              QStringLiteral("Mes,Cobrado\n2026-01,0.00\n2026-02,-10.50\nTotal,-10.50\n"));

    const QDateTime at(QDate(2026, 3, 1), QTime(13, 5, 9, 250), QTimeZone::utc());
    // An empty filter text is replaced by "sin filtros", and an empty list by a message row whose
    // six commas keep it at the header's seven columns.
    EXPECT_EQ(renderClientsListCsv(QString(), at, {}),
              QStringLiteral("Filtros: sin filtros,Generado: 2026-03-01T13:05:09.250Z\n"
                             "Razón social,CUIT,Categoría,Subcategoría,Tipo,Estado,Saldo\n"
                             "Sin clientes con esos filtros,,,,,,\n"));
    ClientFields fields;
    fields.businessName = QStringLiteral("+Uno");
    fields.tipo = ClientTipo::oneTime;
    const QList<ClientListRow> rows = {{Client(fields), Money(12345), false, QStringLiteral("RI"), std::nullopt}};
    // Section 2 is the third line, the first client after the filters and the header. The labels
    // come from labelOf, so rewording them does not break this test.
    EXPECT_EQ(renderClientsListCsv(QStringLiteral("Activos"), at, rows).section(QLatin1Char('\n'), 2, 2),
              QStringLiteral("'+Uno,,RI,,") + labelOf(ClientTipo::oneTime) + QLatin1Char(',')
                  + labelOf(ClientStatus::active) + QStringLiteral(",123.45"));
}

TEST(CsvRulesTest, TheScenarioStatementFileClosesAtItsLastLine)
{
    ReportsScenario s;
    StatementRequest request = ReportsScenario::febToMarchOfClientOne();
    const ClientStatement ranged = runTask(s.statements().getStatement(request));
    // The folder is deleted with everything in it when this object goes out of scope, so the file
    // must be read back before the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("extracto.csv"));
    ClientStatementCsvExporter exporter;
    EXPECT_EQ(runTask(exporter.exportReport(ReportFormat::csv, ranged, StudioSettings{}, path)), path);
    // The February fee is reverted only on 2 April, outside the range: it is listed.
    EXPECT_EQ(readAll(path),
              QByteArray("\xEF\xBB\xBF")
                  + QStringLiteral("Cliente: Cliente 1\n\n"
                             "Fecha,Tipo,Descripción,Débito,Crédito,Saldo\n"
                             ",,Saldo anterior al 01/02/2026,,,100.00\n"
                             "01/02/2026,Honorario,Abono mensual - período 2026-02,100.00,,200.00\n"
                             "10/02/2026,Pago,Transferencia,,150.00,50.00\n"
                             "01/03/2026,Honorario,Abono mensual - período 2026-03,120.00,,170.00\n"
                             "05/03/2026,Pago,Efectivo,,50.00,120.00\n"
                             "Saldo final,,,,,120.00\n")
                  .toUtf8());

    // The whole history as of 10 April: the February fee and its reversal cancel out and are both
    // left out.
    request.from.reset();
    request.asOf = AsOfDate::ofDay(QDate(2026, 4, 10));
    const ClientStatement whole = runTask(s.statements().getStatement(request));
    const QString text = renderClientStatementCsvFromStatement(whole);
    // The month closes the fee's description and is followed by its debit, so this text would
    // appear only if the February fee were listed.
    EXPECT_FALSE(text.contains(QStringLiteral("2026-02,100.00")));
    EXPECT_FALSE(text.contains(QStringLiteral("bonificado")));
    EXPECT_FALSE(text.contains(QStringLiteral("cheque rechazado")));
    // With the pair gone the balances are worked out afresh: 100.00 - 150.00 + 120.00 - 50.00 =
    // 20.00. The statement's own running balance on this payment is 120.00, because there the fee
    // still counts.
    EXPECT_TRUE(text.endsWith(QStringLiteral("05/03/2026,Pago,Efectivo,,50.00,20.00\nSaldo final,,,,,20.00\n")));

    // The monthly and balances files of the same scenario.
    const MonthlyReport collections = runTask(
        s.reports().collectionsByMonth(ReportFilters{MonthRange(ReportMonth(2026, 1), ReportMonth(2026, 3))}));
    // A month with no collections keeps its line. March exceeds client 1's payment of 50.00
    // because the report covers the other clients too.
    EXPECT_EQ(renderReportCsv(QStringLiteral("Cobrado"), collections),
              QStringLiteral("Mes,Cobrado\n2026-01,0.00\n2026-02,150.00\n2026-03,70.00\nTotal,220.00\n"));
    const BalanceReport balances = runTask(s.reports().balancesAsOf(ReportsScenario::utc(2026, 4, 10)));
    // The total is 20.00 + 30.00 + 200.00 + 70.00 + 0.00 = 320.00, and client 5 is listed although
    // it has no entries. The call to arg binds to the second literal only, and fills every repeat
    // of %1 and %2 in it.
    EXPECT_EQ(renderBalancesCsv(balances),
              QStringLiteral("Cliente,CUIT,Categoría,Estado,Saldo\n") + QStringLiteral("Cliente 1,,%1,Activo,20.00\n"
                                                                                      "Cliente 2,,%1,Activo,30.00\n"
                                                                                      "Cliente 3,,%2,Activo,200.00\n"
                                                                                      "Cliente 4,,%2,Activo,70.00\n"
                                                                                      "Cliente 5,,%1,Activo,0.00\n"
                                                                                      "Total deuda cartera,,,,320.00\n")
                                                                           .arg(s.categoriaNameA, s.categoriaNameB));
}
