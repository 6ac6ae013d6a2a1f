// A statement of a varied account, its figures and its three files written out by hand: the
// balances below were added up on paper, not by the code under test.
#include "ledger/ledger_fixture.h"
#include "reports/application/client_statement_service.h"
#include "reports/export/csv_writing.h"
#include "reports/export/statement_pdfs.h"
#include "reports/export/xlsx_writing.h"
#include "platform/studio_day.h"
#include "support/pdf_text.h"
#include "support/run_task.h"
#include "xlsx_reader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace tallyra;
using tallyra::test::LedgerFixture;
using tallyra::test::pdfText;
using tallyra::test::pesos;
using tallyra::test::readXlsx;
using tallyra::test::runTask;
using tallyra::test::XlsxSheet;

namespace {

// Midnight UTC of the given day, the form in which manual fee dates are passed and a range start
// is set. Fixing the zone keeps the calendar day independent of the zone of the machine that runs
// the tests.
QDateTime storedDay(int year, int month, int d)
{
    return QDateTime(QDate(year, month, d), QTime(0, 0), QTimeZone::utc());
}

// Noon UTC falls on the same calendar day from UTC−12 to UTC+11, so reversals (dated the studio's
// day of the clock) land on the same day nearly everywhere; further east they move a day, hidden
// with their pairs, and only "Generado el" shows it.
QDateTime noonUtc(int year, int month, int d)
{
    return QDateTime(QDate(year, month, d), QTime(12, 0), QTimeZone::utc());
}

// One expected statement line: entry id, running balance in cents after that entry, and whether it
// shows as reverted. The flag comes last and defaults to false, so an expected list spells it out
// just for reverted lines, as in {cheque2, 242709, true}. The defaulted comparison lets whole
// vectors go into one EXPECT_EQ.
struct GoldenLine {
    qint64 id;
    qint64 balance;
    bool reverted = false;
    bool operator==(const GoldenLine&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GoldenLine. It makes a failed comparison print ids and balances instead of the raw bytes of the
// struct.
void PrintTo(const GoldenLine& line, std::ostream* os)
{
    *os << "{" << line.id << ", " << line.balance << (line.reverted ? ", reverted" : "") << "}";
}

// Reduces a statement to the three facts the tests check per line, keeping the order of the
// entries. Comparing the result therefore checks sorting and the presence or absence of lines as
// well as the balances.
std::vector<GoldenLine> goldenLines(const ClientStatement& statement)
{
    std::vector<GoldenLine> lines;
    for (const ClientStatementEntry& e : statement.entries)
        lines.push_back({e.entry.id, e.runningBalance.cents(), e.isReverted});
    return lines;
}

// Client G (id 1) and its secondary account H (id 2), both categoría A. G has a monthly fee of
// 1.543,21 from January 2026. Dates are the days the entries are stored for (00:00Z); the clock
// only dates reversals and the moment rows are written.
//   before 10 Jan 2026: G fee 1.000,50 (15 Dec), payment 400,25 (20 Dec), a payment of 50,00
//     (22 Dec) reverted on 23 Dec, a payment of 123,45 (28 Dec) deleted, the January fee;
//     H fee 11,11 (31 Dec).
//   10 Jan – 28 Feb: G payment 1.200,00 (15 Jan, imputed 1.000,50 to the December fee and
//     199,50 to the February one), fee 250,75 (20 Jan) reverted only on 5 March, payment 77,77
//     (25 Jan) deleted, the February fee, payment 10,00 (5 Feb) reverted on 6 Feb and the
//     reversal undone, payment 300,33 (10 Feb) reverted on 12 Feb, payment 99,99 on 28 Feb
//     written on 10 March; H fee 333,33 (31 Jan) and payment 0,01 on 28 Feb.
//   after 28 Feb: G payment 500,00 dated 1 March but written on 20 Feb, the March fee, the
//     reversal of 5 March; H payment 333,33 (2 March).
class StatementGoldenTest : public ::testing::Test {
protected:
    // Writes the history described above the class through the ledger service. The order of the
    // steps matters: reversals take their date from the clock, so the clock is moved before each
    // one, and an imputation needs both its fee and its payment to exist already. Changing an
    // amount, a date or the order of writing changes the balances expected in the tests below.
    void SetUp() override
    {
        LedgerFixture& f = m_ledger;
        LedgerService& svc = f.service();
        const qint64 categoria = std::get<qint64>(f.scalar(QStringLiteral("SELECT MIN(id) FROM categorias")));
        const qint64 abono = f.addService(QStringLiteral("gold-abono"), QStringLiteral("Abono mensual"));
        // The price starts a year before the assignment, so one price of 154321 cents covers the
        // January, February and March fees.
        f.addPrice(abono, categoria, 154321, QStringLiteral("2025-01-01"));
        g = f.addClient(categoria);
        // The last argument ties H to G as its secondary account. H's entries stay out of G's
        // plain statement and come in when a request is consolidated.
        h = f.addClient(categoria, std::nullopt, g);
        const qint64 assignment = f.addAssignment(g, abono, QStringLiteral("2026-01-01"));

        // The clock stands at 22 December while entries of 15 and 20 December are written: the
        // date of a fee or payment comes from its argument, not from the clock.
        f.clock().set(noonUtc(2025, 12, 22));
        decFee = runTask(svc.accrueManualFee(Money(100050), g, QStringLiteral("Honorarios diciembre"), storedDay(2025, 12, 15),
                                             QStringLiteral("2025-12")));
        // Payments are passed as positive cents and lower the balance: 100050 − 40025 leaves
        // 60025.
        decPayment = runTask(svc.registerPayment(40025, g, QStringLiteral("Transferencia"), QStringLiteral("2025-12-20")));
        cheque = runTask(svc.registerPayment(5000, g, QStringLiteral("Cheque"), QStringLiteral("2025-12-22")));
        f.clock().set(noonUtc(2025, 12, 23));
        // Dated 23 December by the clock set just above. Both halves of this pair fall before 10
        // January, so they cancel out inside the opening balance of the range and appear as two
        // lines in the whole history.
        chequeReversal = runTask(svc.revertEntry(cheque, QStringLiteral("cheque rechazado")));
        deletedDec = runTask(svc.registerPayment(12345, g, QStringLiteral("Pago anulado"), QStringLiteral("2025-12-28")));
        // Deletes the payment softly, so its row remains. The whole history still lists it, with
        // the balance staying at 60025 on that line.
        runTask(f.ledger().softDelete(f.database(), deletedDec, noonUtc(2025, 12, 29)));
        hDecFee = runTask(svc.accrueManualFee(Money(1111), h, QStringLiteral("Sueldos diciembre"), storedDay(2025, 12, 31),
                                              QStringLiteral("2025-12")));
        f.clock().set(noonUtc(2026, 1, 2));
        // The amount comes from the assignment's price and the date from the period: the statement
        // shows this fee on 01/01/2026 although the clock reads 2 January.
        janFee = runTask(svc.accrueFee(assignment, QStringLiteral("2026-01"))).entryId();
        janPayment =
            runTask(svc.registerPayment(120000, g, QStringLiteral("Transferencia enero"), QStringLiteral("2026-01-15")));
        // First part of the imputation of the January payment: 100050 of its 120000 cents settle
        // the December fee in full. The remaining 19950 go to the February fee once that exists.
        // Imputations do not move the running balance; they show in the applied and outstanding
        // figures.
        runTask(svc.applyPayment(100050, decFee, janPayment));
        tramite = runTask(svc.accrueManualFee(Money(25075), g, QStringLiteral("Trámite AFIP"), storedDay(2026, 1, 20),
                                              QStringLiteral("2026-01")));
        deletedJan = runTask(svc.registerPayment(7777, g, QStringLiteral("Pago duplicado"), QStringLiteral("2026-01-25")));
        runTask(f.ledger().softDelete(f.database(), deletedJan, noonUtc(2026, 1, 26)));
        hJanFee = runTask(svc.accrueManualFee(Money(33333), h, QStringLiteral("Sueldos enero"), storedDay(2026, 1, 31),
                                              QStringLiteral("2026-01")));
        // Accrued with the clock still at 2 January, yet listed on 1 February, after the entries
        // of January that were written before it and ahead of the cash payment of 5 February.
        febFee = runTask(svc.accrueFee(assignment, QStringLiteral("2026-02"))).entryId();
        runTask(svc.applyPayment(19950, febFee, janPayment));
        cash = runTask(svc.registerPayment(1000, g, QStringLiteral("Efectivo"), QStringLiteral("2026-02-05")));
        f.clock().set(noonUtc(2026, 2, 6));
        cashReversal = runTask(svc.revertEntry(cash, QStringLiteral("error de carga")));
        // Undoing the reversal makes the payment count again and leaves the reversal row behind as
        // one that is not live. The plain statement thus lists both, with 272742 on each line and
        // no reverted mark on the payment.
        runTask(svc.unrevertEntry(cashReversal));
        cheque2 = runTask(svc.registerPayment(30033, g, QStringLiteral("Cheque 2"), QStringLiteral("2026-02-10")));
        f.clock().set(noonUtc(2026, 2, 12));
        // Payment and reversal both fall inside the range from 10 January to 28 February. The
        // statement lists the two, going down to 242709 and back to 272742, while the files leave
        // the pair out.
        cheque2Reversal = runTask(svc.revertEntry(cheque2, QStringLiteral("cheque sin fondos")));
        f.clock().set(noonUtc(2026, 2, 20));
        // Written before the cut-off but dated after it. A statement that selected by the moment
        // of writing would wrongly take in these 500,00.
        advance = runTask(svc.registerPayment(50000, g, QStringLiteral("Pago adelantado"), QStringLiteral("2026-03-01")));
        f.clock().set(noonUtc(2026, 3, 5));
        // The fee is of 20 January and its reversal of 5 March, so a statement at 28 February has
        // to show the fee as owed and not as reverted, whatever happened to it later.
        tramiteReversal = runTask(svc.revertEntry(tramite, QStringLiteral("bonificado")));
        f.clock().set(noonUtc(2026, 3, 10));
        // The opposite case of the advance payment: dated on the cut-off day but written ten days
        // after it, so it belongs in the statement.
        deposit = runTask(svc.registerPayment(9999, g, QStringLiteral("Depósito"), QStringLiteral("2026-02-28")));
        // One cent, the smallest amount, dated the same day as the deposit and written right after
        // it. It tests how entries of one day are ordered across the two accounts, and how the
        // files render 0.01.
        hCent = runTask(svc.registerPayment(1, h, QStringLiteral("Ajuste"), QStringLiteral("2026-02-28")));
        marFee = runTask(svc.accrueFee(assignment, QStringLiteral("2026-03"))).entryId();
        hMarPayment = runTask(svc.registerPayment(33333, h, QStringLiteral("Pago sueldos"), QStringLiteral("2026-03-02")));

        // The fixture owns the ledger repository, so the shared pointer gets a deleter that does
        // nothing; an ordinary one would delete the repository a second time.
        m_statements = std::make_shared<ClientStatementService>(
            std::shared_ptr<LedgerRepository>(&f.ledger(), [](auto*) {}), f.database());
    }

    // "al 28/02/2026", from 10 January when `withStart`.
    StatementRequest request(bool withStart, bool consolidated = false) const
    {
        // Leaving `from` unset asks for the whole history, which opens at zero. With it, whatever
        // is dated earlier is folded into the opening balance. The clientName holds a comma and
        // double quotes on purpose for the CSV: the field has to be quoted and its inner quotes
        // doubled.
        StatementRequest r;
        r.asOf = AsOfDate::ofDay(QDate(2026, 2, 28));
        r.clientId = g;
        r.clientName = QStringLiteral("Ganadera, \"La Pampa\" SA");
        if (withStart)
            r.from = storedDay(2026, 1, 10);
        // The names are keyed by client id. The one given here comes back as the "[Sucursal
        // Norte]" prefix on the descriptions of H's entries.
        if (consolidated) {
            r.consolidated = true;
            r.childrenIds = {h};
            r.childrenNames = {{h, QStringLiteral("Sucursal Norte")}};
        }
        return r;
    }

    ClientStatement statement(const StatementRequest& r) { return runTask(m_statements->getStatement(r)); }

    static StudioSettings studio()
    {
        StudioSettings settings;
        settings.name = QStringLiteral("Estudio Gómez");
        return settings;
    }

    // The three files of a statement, rendered as an export writes them; the PDF's "Generado el"
    // reads the fixed clock.
    struct Files {
        QByteArray csv, xlsx, pdf;
    };
    // Renders all three formats from the same statement, so a difference between them comes from
    // an exporter and not from the figures. The clock goes to the PDF exporter alone, as the other
    // two take none.
    Files filesOf(const ClientStatement& s)
    {
        auto clock = std::make_shared<ManualClock>(noonUtc(2026, 3, 10));
        return Files{ClientStatementCsvExporter().render(s, studio()), ClientStatementXlsxExporter().render(s, studio()),
                     ClientStatementPdfExporter(clock).render(s, studio())};
    }

    // A row of the sheet (0-based), columns A to F, its numbers as cents: the file stores
    // doubles, whose shortest text is not always the amount's.
    static QStringList rowInCents(const XlsxSheet& sheet, int row)
    {
        QStringList texts;
        for (const char column : {'A', 'B', 'C', 'D', 'E', 'F'}) {
            const QString ref = QLatin1Char(column) + QString::number(row + 1);
            // A cell absent from the sheet gives an empty text, the same as an empty cell, so each
            // row compares as six columns. This is how the blank Débito or Crédito of a line is
            // checked.
            if (!sheet.cells.contains(ref)) {
                texts << QString();
                continue;
            }
            const auto& cell = sheet.at(ref);
            // Rounding, not truncating, is needed: a double such as 943.46 times 100 may land just
            // below 94346. Cells that are not numbers, among them the dates, keep their text as it
            // is.
            texts << (cell.isNumber && !cell.text.isEmpty() ? QString::number(qRound64(cell.text.toDouble() * 100)) : cell.text);
        }
        return texts;
    }

    // Writes the bytes to disk because the reader takes a path. Each call reuses the same file
    // name, so Truncate is needed to drop what an earlier, longer workbook left.
    XlsxSheet sheetOf(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("extracto.xlsx"));
        QFile file(path);
        // EXPECT and not ASSERT, since the fatal assertions of GoogleTest work just in functions
        // that return void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // Closing flushes what QFile still buffers; without it the reader could find an incomplete
        // workbook.
        file.close();
        return readXlsx(path);
    }

    qint64 g = 0, h = 0;
    // Ids kept as SetUp writes the rows, so the expected lists name entries and do not rely on the
    // numbers the database hands out.
    qint64 decFee = 0, decPayment = 0, cheque = 0, chequeReversal = 0, deletedDec = 0, hDecFee = 0, janFee = 0,
           janPayment = 0, tramite = 0, deletedJan = 0, hJanFee = 0, febFee = 0, cash = 0, cashReversal = 0,
           cheque2 = 0, cheque2Reversal = 0, advance = 0, tramiteReversal = 0, deposit = 0, hCent = 0, marFee = 0,
           hMarPayment = 0;

private:
    // Declared before m_statements so that it is destroyed after it: the service holds a pointer
    // to this fixture's repository that does not own it.
    LedgerFixture m_ledger;
    QTemporaryDir m_dir;
    std::shared_ptr<ClientStatementService> m_statements;
};

// The UTF-8 byte order mark expected at the start of each CSV. It is kept as raw bytes and joined
// to the expected text after that has been converted with toUtf8().
const QByteArray kGoldenBom("\xEF\xBB\xBF");

} // namespace

TEST_F(StatementGoldenTest, ARangeOpensWithWhatCameBeforeAndStopsAtTheCutOffDay)
{
    const ClientStatement s = statement(request(true));
    // 1.000,50 − 400,25 − 50,00 + 50,00 + 1.543,21; the deleted 123,45 counts for nothing.
    EXPECT_EQ(s.openingBalance, Money(214346));
    // Soft-deleted lines are listed and change nothing; the payment dated 1 March, though written
    // before the cut-off, stays out; the one dated 28 February, written after it, is in.
    EXPECT_EQ(goldenLines(s), (std::vector<GoldenLine>{{janPayment, 94346},
                                             {tramite, 119421},
                                             {deletedJan, 119421},
                                             {febFee, 273742},
                                             {cash, 272742},
                                             {cashReversal, 272742},
                                             {cheque2, 242709, true},
                                             {cheque2Reversal, 272742},
                                             {deposit, 262743}}));
    EXPECT_EQ(s.closingBalance, Money(262743));
    // Entries 2 and 5 are the deleted payment of 25 January and the undone reversal of the cash
    // payment. Each repeats the balance of the line above it.
    EXPECT_FALSE(s.entries[2].entry.isLive());
    EXPECT_FALSE(s.entries[5].entry.isLive());
    // The imputation figures of the listed fees and payments.
    EXPECT_EQ(s.entries[0].appliedFromPayment, Money(120000));
    // Nothing is left of the payment: 100050 + 19950 = 120000. The part that went to the December
    // fee counts even though that fee lies before the range and is not listed.
    EXPECT_EQ(s.entries[0].unapplied, Money(0));
    EXPECT_EQ(s.entries[1].appliedToFee, Money(0));
    // The whole fee is outstanding, because its reversal of 5 March is later than the cut-off.
    EXPECT_EQ(s.entries[1].outstanding, Money(25075));
    EXPECT_EQ(s.entries[3].appliedToFee, Money(19950));
    // 154321 − 19950 = 134371, the February fee less its share of the January payment.
    EXPECT_EQ(s.entries[3].outstanding, Money(134371));
    EXPECT_EQ(s.entries[4].appliedFromPayment, Money(0));
    EXPECT_EQ(s.entries[4].unapplied, Money(1000));
    EXPECT_EQ(s.from, storedDay(2026, 1, 10));
    EXPECT_EQ(s.asOf.day(), QDate(2026, 2, 28));

    // The pair reverted inside the range cancels out in the files; the fee reverted on 5 March
    // is still owed on 28 February.
    const Files files = filesOf(s);
    // The opening row fills just the description and the balance. With the deleted payment, the
    // undone reversal and the reverted pair left out, the printed balances still follow from one
    // row to the next: 2727.42 − 99.99 = 2627.43.
    EXPECT_EQ(files.csv, kGoldenBom + QStringLiteral("\"Cliente: Ganadera, \"\"La Pampa\"\" SA\"\n\n"
                                               "Fecha,Tipo,Descripción,Débito,Crédito,Saldo\n"
                                               ",,Saldo anterior al 10/01/2026,,,2143.46\n"
                                               "15/01/2026,Pago,Transferencia enero,,1200.00,943.46\n"
                                               "20/01/2026,Honorario,Trámite AFIP,250.75,,1194.21\n"
                                               "01/02/2026,Honorario,Abono mensual - período 2026-02,1543.21,,2737.42\n"
                                               "05/02/2026,Pago,Efectivo,,10.00,2727.42\n"
                                               "28/02/2026,Pago,Depósito,,99.99,2627.43\n"
                                               "Saldo final,,,,,2627.43\n")
                                    .toUtf8());

    const XlsxSheet sheet = sheetOf(files.xlsx);
    // Row 9 counted from zero is row 10 of the sheet, where the opening balance stands. The five
    // movements and the closing row follow without gaps, in the same order as in the CSV.
    EXPECT_EQ(rowInCents(sheet, 9), QStringList({"", "", "Saldo anterior al 10/01/2026", "", "", "214346"}));
    EXPECT_EQ(rowInCents(sheet, 10), QStringList({"15/01/2026", "Pago", "Transferencia enero", "", "120000", "94346"}));
    EXPECT_EQ(rowInCents(sheet, 11), QStringList({"20/01/2026", "Honorario", "Trámite AFIP", "25075", "", "119421"}));
    EXPECT_EQ(rowInCents(sheet, 12),
              QStringList({"01/02/2026", "Honorario", "Abono mensual - período 2026-02", "154321", "", "273742"}));
    EXPECT_EQ(rowInCents(sheet, 13), QStringList({"05/02/2026", "Pago", "Efectivo", "", "1000", "272742"}));
    EXPECT_EQ(rowInCents(sheet, 14), QStringList({"28/02/2026", "Pago", "Depósito", "", "9999", "262743"}));
    EXPECT_EQ(rowInCents(sheet, 15), QStringList({"Saldo final", "", "", "", "", "262743"}));
    // The closing row is row 16 of the sheet, so an empty A17 shows that no hidden or deleted
    // entry was added below it.
    EXPECT_FALSE(sheet.cells.contains(QStringLiteral("A17")));

    const QString pdf = pdfText(files.pdf);
    EXPECT_TRUE(pdf.contains(QStringLiteral("Saldo anterior al 10/01/2026 ") + pesos(214346))) << pdf.toStdString();
    // The expected texts join the cells of a row with single spaces. Amount and balance stand side
    // by side because the unused Débito or Crédito cell adds no text between them.
    EXPECT_TRUE(pdf.contains(QStringLiteral("15/01/2026 Pago Transferencia enero ") + pesos(120000) + QLatin1Char(' ')
                             + pesos(94346)));
    EXPECT_TRUE(pdf.contains(QStringLiteral("20/01/2026 Honorario Trámite AFIP ") + pesos(25075) + QLatin1Char(' ')
                             + pesos(119421)));
    EXPECT_TRUE(pdf.contains(QStringLiteral("28/02/2026 Pago Depósito ") + pesos(9999) + QLatin1Char(' ')
                             + pesos(262743)));
    // The studio's day of the clock: 11/03 east of UTC+11.
    const QString generatedOn = studioDayOf(noonUtc(2026, 3, 10)).toString(QStringLiteral("dd/MM/yyyy"));
    EXPECT_TRUE(pdf.contains(QStringLiteral("Generado el ") + generatedOn)) << pdf.toStdString();
    // Three different reasons to be absent: a pair cancelled inside the range, a payment dated
    // after the cut-off, and a deleted payment that the statement itself does list.
    EXPECT_FALSE(pdf.contains(QStringLiteral("Cheque 2")));
    EXPECT_FALSE(pdf.contains(QStringLiteral("Pago adelantado")));
    EXPECT_FALSE(pdf.contains(QStringLiteral("Pago duplicado")));
}

TEST_F(StatementGoldenTest, TheWholeHistoryUpToTheCutOff)
{
    const ClientStatement s = statement(request(false));
    EXPECT_EQ(s.openingBalance, Money(0));
    // The January fee brings the balance to 214346, the opening balance of the range test, and
    // from there on the lines match the ones listed there. Where a statement starts must not alter
    // its later balances.
    EXPECT_EQ(goldenLines(s), (std::vector<GoldenLine>{{decFee, 100050},
                                             {decPayment, 60025},
                                             {cheque, 55025, true},
                                             {chequeReversal, 60025},
                                             {deletedDec, 60025},
                                             {janFee, 214346},
                                             {janPayment, 94346},
                                             {tramite, 119421},
                                             {deletedJan, 119421},
                                             {febFee, 273742},
                                             {cash, 272742},
                                             {cashReversal, 272742},
                                             {cheque2, 242709, true},
                                             {cheque2Reversal, 272742},
                                             {deposit, 262743}}));
    EXPECT_EQ(s.closingBalance, Money(262743));
    // Without a start date there is no "Saldo anterior" row. The December cheque and its reversal
    // are left out, so the balance goes straight from 600.25 to 2143.46 with the January fee.
    EXPECT_EQ(filesOf(s).csv,
              kGoldenBom + QStringLiteral("\"Cliente: Ganadera, \"\"La Pampa\"\" SA\"\n\n"
                                    "Fecha,Tipo,Descripción,Débito,Crédito,Saldo\n"
                                    "15/12/2025,Honorario,Honorarios diciembre,1000.50,,1000.50\n"
                                    "20/12/2025,Pago,Transferencia,,400.25,600.25\n"
                                    "01/01/2026,Honorario,Abono mensual - período 2026-01,1543.21,,2143.46\n"
                                    "15/01/2026,Pago,Transferencia enero,,1200.00,943.46\n"
                                    "20/01/2026,Honorario,Trámite AFIP,250.75,,1194.21\n"
                                    "01/02/2026,Honorario,Abono mensual - período 2026-02,1543.21,,2737.42\n"
                                    "05/02/2026,Pago,Efectivo,,10.00,2727.42\n"
                                    "28/02/2026,Pago,Depósito,,99.99,2627.43\n"
                                    "Saldo final,,,,,2627.43\n")
                         .toUtf8());
}

TEST_F(StatementGoldenTest, AConsolidatedRangeNamesTheSecondaryAccount)
{
    const ClientStatement s = statement(request(true, true));
    // G's 2.143,46 and H's 11,11.
    EXPECT_EQ(s.openingBalance, Money(215457));
    // Live lines only; on the cut-off day G's deposit (written first) comes before H's cent.
    EXPECT_EQ(goldenLines(s), (std::vector<GoldenLine>{{janPayment, 95457},
                                             {tramite, 120532},
                                             {hJanFee, 153865},
                                             {febFee, 308186},
                                             {cash, 307186},
                                             {cheque2, 277153, true},
                                             {cheque2Reversal, 307186},
                                             {deposit, 297187},
                                             {hCent, 297186}}));
    // G's own 262743 plus H's 1111 + 33333 − 1 = 34443 gives 297186.
    EXPECT_EQ(s.closingBalance, Money(297186));
    EXPECT_EQ(s.entries[2].entry.description, QStringLiteral("[Sucursal Norte] Sueldos enero"));
    // A consolidated statement leaves the imputation figures unset, which differs from a figure of
    // zero: in G's own statement this same payment has 120000 applied.
    EXPECT_FALSE(s.entries[0].appliedFromPayment.has_value());

    const Files files = filesOf(s);
    EXPECT_EQ(files.csv, kGoldenBom + QStringLiteral("\"Cliente: Ganadera, \"\"La Pampa\"\" SA\"\n\n"
                                               "Fecha,Tipo,Descripción,Débito,Crédito,Saldo\n"
                                               ",,Saldo anterior al 10/01/2026,,,2154.57\n"
                                               "15/01/2026,Pago,Transferencia enero,,1200.00,954.57\n"
                                               "20/01/2026,Honorario,Trámite AFIP,250.75,,1205.32\n"
                                               "31/01/2026,Honorario,[Sucursal Norte] Sueldos enero,333.33,,1538.65\n"
                                               "01/02/2026,Honorario,Abono mensual - período 2026-02,1543.21,,3081.86\n"
                                               "05/02/2026,Pago,Efectivo,,10.00,3071.86\n"
                                               "28/02/2026,Pago,Depósito,,99.99,2971.87\n"
                                               "28/02/2026,Pago,[Sucursal Norte] Ajuste,,0.01,2971.86\n"
                                               "Saldo final,,,,,2971.86\n")
                                    .toUtf8());
    const XlsxSheet sheet = sheetOf(files.xlsx);
    // H's two entries make seven movements instead of five, in rows 10 to 16 counted from zero,
    // which moves the closing row to 17.
    EXPECT_EQ(rowInCents(sheet, 16), QStringList({"28/02/2026", "Pago", "[Sucursal Norte] Ajuste", "", "1", "297186"}));
    EXPECT_EQ(rowInCents(sheet, 17), QStringList({"Saldo final", "", "", "", "", "297186"}));
    const QString pdf = pdfText(files.pdf);
    EXPECT_TRUE(pdf.contains(QStringLiteral("28/02/2026 Pago [Sucursal Norte] Ajuste ") + pesos(1) + QLatin1Char(' ')
                             + pesos(297186)))
        << pdf.toStdString();
}
