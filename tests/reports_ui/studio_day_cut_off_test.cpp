/*
 * Checks that reports cut off at the studio's day follow that day and not the UTC date of the
 * clock. StudioDay sets the time zone and the clock, then loads one client with movements on both
 * sides of the limit. The tests open the pages on that data, export files, send a message, and
 * compare each result with the same constants. Two further tests carry the question to the turn of
 * the year, where a wrong day would also mean a wrong month and year. Pages load and export
 * asynchronously, so a wait precedes the reads of their results.
 */
#include "reports_ui_fixture.h"

#include "reports/application/report_services.h"
#include "reports/presentation/pages/aging_page.h"
#include "reports/presentation/pages/balances_pages.h"
#include "reports/presentation/pages/client_statement_page.h"
#include "reports/presentation/pages/monthly_report_pages.h"
#include "reports/presentation/report_cut_off.h"
#include "reports/xlsx_reader.h"
#include "shared/scoped_time_zone.h"
#include "support/pdf_text.h"
#include "support/run_task.h"
#include "support/wait_until.h"

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::ReportsUiFixture;
using tallyra::test::runTask;

// "Al D" is the studio's calendar day D in Buenos Aires (UTC−3): at 22:30 of 30 June the machine's
// UTC clock already reads 1 July, and the entries dated 1 July must stay out of every report and
// file "al 30/06/2023", while everything dated 30 June (a payment registered at that very moment
// included) is in.

namespace {

// The two texts below are this day and the next one in the dd/MM/yyyy form the reports print, so
// all three have to change together.
const QDate kDay(2023, 6, 30);
const QString kDayText = QStringLiteral("30/06/2023");
const QString kNextDayText = QStringLiteral("01/07/2023");
const QString kClient = QStringLiteral("Límite del Día SA");

// The local time in Buenos Aires as the UTC instant a clock holds.
QDateTime buenosAires(const QDate& day, int hour, int minute)
{
    // Takes the wall time as if it were UTC and adds the three hours: 22:30 of 30 June becomes
    // 01:30Z of 1 July.
    return QDateTime(day, QTime(hour, minute), QTimeZone::utc()).addSecs(3 * 3600);
}

// The boundary table: each movement, its date as stored, and whether "al 30/06" takes it in.
struct Movement {
    enum Kind { fee, payment } kind;
    // An invalid date means the day is taken from the clock when the movement is registered.
    QDate day;
    // Positive for both kinds; the kind decides whether it adds to the balance or lowers it.
    qint64 cents;
    bool inCutOff;
};

const Movement kMovements[] = {
    {Movement::fee, QDate(2023, 6, 1), 100000, true},
    {Movement::fee, kDay, 30000, true},
    // Registered at 22:30 of the 30th (the clock reads 01:30Z of the 1st): dated the 30th.
    {Movement::payment, QDate(), 20000, true},
    {Movement::fee, kDay.addDays(1), 50000, false},
    {Movement::payment, kDay.addDays(1), 5000, false},
};

// Fees add, payments subtract.
constexpr qint64 kClosingAtDay = 100000 + 30000 - 20000;
// 110000 cents at the cut-off become 155000 with the two movements of 1 July. Because the figures
// differ, a report that lets July in cannot pass by chance.
constexpr qint64 kClosingAfter = kClosingAtDay + 50000 - 5000;

// The zone is declared before the fixture, so it is in force when the fixture is built and is
// released only after the fixture is gone.
struct StudioDay {
    test::ScopedTimeZone zone{"America/Argentina/Buenos_Aires"};
    ReportsUiFixture fixture;
    qint64 clientId = 0;

    StudioDay()
    {
        // Has to precede the movements, since the undated payment takes its day from this clock;
        // the fixture starts it in March 2025.
        fixture.clock().set(buenosAires(kDay, 22, 30));
        // The phone is needed by the test that sends the balance by WhatsApp.
        clientId = fixture.addClient(kClient, ClientStatus::active, std::nullopt, QStringLiteral("1155667788"));
        for (const Movement& movement : kMovements) {
            const QDate day = movement.day.isValid() ? movement.day : studioToday(&fixture.clock());
            if (movement.kind == Movement::fee)
                fixture.addFee(clientId, movement.cents, day);
            else
                fixture.addPayment(clientId, movement.cents, day);
        }
    }
};

// True once loading has ended, however it ended, so callers still have to check the report itself.
template <typename Page>
bool waitLoaded(const Page& page)
{
    return QTest::qWaitFor([&] { return page.loadState() != ReportPageShell::LoadState::loading; }, test::kPatienceMs);
}

// Waits for the export to end, not for it to succeed; callers look for the file afterwards. It
// relies on exportAs marking the page as exporting before it returns, or the wait would end at
// once.
bool waitExported(ReportPageShell& page, ReportFormat format)
{
    page.exportAs(format);
    return QTest::qWaitFor([&] { return !page.isExporting(); }, test::kPatienceMs);
}

// Every file written under the documents folder whose name ends with `suffix`.
QStringList filesEndingWith(const ReportsUiFixture& fixture, const QString& suffix)
{
    // The suffix is compared with the whole path, so "2023-06-30.pdf" matches any report of that
    // day. The list is empty when the folder does not exist.
    QStringList found;
    QDirIterator it(fixture.documentsRoot(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(suffix))
            found << path;
    }
    return found;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    // An unreadable file gives no bytes, so the test fails on its content check.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The texts of every cell of a workbook.
QStringList workbookTexts(const QString& path)
{
    // Cell positions are lost here; a check that depends on the place reads the workbook by
    // address.
    QStringList texts;
    for (const test::XlsxCell& cell : test::readXlsx(path).cells)
        texts << cell.text;
    return texts;
}

QStringList statementDays(const ClientStatement& statement)
{
    QStringList days;
    for (const ClientStatementEntry& line : statement.entries)
        days << line.entry.occurredAt.toUTC().date().toString(QStringLiteral("dd/MM/yyyy"));
    return days;
}

QStringList expectedDays()
{
    QStringList days;
    for (const Movement& movement : kMovements) {
        // Gives 01/06/2023 once and 30/06/2023 twice, the second for the payment without a date of
        // its own.
        if (movement.inCutOff)
            days << (movement.day.isValid() ? movement.day : kDay).toString(QStringLiteral("dd/MM/yyyy"));
    }
    // This orders text, not dates: 01/07/2023 would come before 30/06/2023. It serves because the
    // statement's days are sorted the same way before comparing.
    days.sort();
    return days;
}

} // namespace

TEST(StudioDayCutOffTest, TheStatementOpenedLateOnTheDayStopsAtThatDayOnScreenInItsFilesAndItsMessage)
{
    StudioDay studio;
    ClientStatementPage page(studio.fixture.deps(), std::nullopt);
    page.resize(1200, 800);
    page.show();
    // The client list has to be there before a client can be toggled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.clientListState() == ClientStatementPage::LoadState::data; },
                                test::kPatienceMs));
    page.toggleClient(studio.clientId);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.statementState() == ClientStatementPage::LoadState::data; },
                                test::kPatienceMs));
    // No day was chosen, so this is the page's own default, taken while the UTC clock already
    // reads 1 July.
    EXPECT_EQ(page.asOfDay(), kDay);
    QStringList days = statementDays(*page.statement());
    days.sort();
    EXPECT_EQ(days, expectedDays());
    EXPECT_EQ(page.statement()->closingBalance, Money(kClosingAtDay));

    // The files: the same lines and balance, named after the day.
    for (ReportFormat format : {ReportFormat::pdf, ReportFormat::csv, ReportFormat::xlsx}) {
        page.exportAs(format);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isExporting(); }, test::kPatienceMs));
    }
    const QStringList pdfs = filesEndingWith(studio.fixture, QStringLiteral("resumen-cta-cte_2023-06-30.pdf"));
    ASSERT_EQ(pdfs.size(), 1);
    // The date column is narrow: pdftotext may wrap the year's last digit. The day's lines, and the
    // "Generado el" line printed by the program's clock.
    const QString pdf = test::pdfText(bytesOf(pdfs.front()));
    // Searches for "30/06/202" and expects three: the fee and the payment of the 30th, plus the
    // generated line.
    EXPECT_EQ(pdf.count(kDayText.left(9)), expectedDays().count(kDayText) + 1) << pdf.toStdString();
    EXPECT_FALSE(pdf.contains(kNextDayText.left(9))) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains(test::pesos(kClosingAtDay))) << pdf.toStdString();
    EXPECT_FALSE(pdf.contains(test::pesos(kClosingAfter))) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains(QStringLiteral("Generado el 30/06/2023 22:30"))) << pdf.toStdString();

    const QStringList csvs = filesEndingWith(studio.fixture, QStringLiteral("resumen-cta-cte_2023-06-30.csv"));
    ASSERT_EQ(csvs.size(), 1);
    const QString csv = QString::fromUtf8(bytesOf(csvs.front()));
    // The running balance closes the row: 1000.00 plus 300.00 less 200.00 is 1100.00. The payment
    // therefore has to follow the fee of the same day.
    EXPECT_TRUE(csv.contains(kDayText + QStringLiteral(",Pago,Pago,,200.00,1100.00\n"))) << csv.toStdString();
    EXPECT_FALSE(csv.contains(kNextDayText)) << csv.toStdString();
    EXPECT_TRUE(csv.endsWith(QStringLiteral("Saldo final,,,,,1100.00\n"))) << csv.toStdString();

    const QStringList books = filesEndingWith(studio.fixture, QStringLiteral("resumen-cta-cte_2023-06-30.xlsx"));
    ASSERT_EQ(books.size(), 1);
    const QStringList cells = workbookTexts(books.front());
    EXPECT_TRUE(cells.contains(kDayText)) << cells.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(cells.contains(kNextDayText)) << cells.join(QLatin1Char('|')).toStdString();

    // The WhatsApp balance: the same day and the same closing balance.
    runTask(page.sendViaWhatsApp());
    ASSERT_EQ(studio.fixture.port().sent.size(), 1);
    const QString body = studio.fixture.port().sent.front().second;
    // The month named is that of the cut-off, June, although the clock's UTC date is in July.
    EXPECT_TRUE(body.contains(QStringLiteral("del mes junio 2023") + QStringLiteral(". Tu saldo es ")
                              + formatPesos(Money(kClosingAtDay))))
        << body.toStdString();

    // Two weeks later the statement "al 30/06" still reads the same.
    studio.fixture.clock().set(buenosAires(QDate(2023, 7, 15), 10, 0));
    // Going to 1 July first makes the return to the 30th a real change: the second wait cannot be
    // met by a statement that was already on screen.
    page.setAsOfDay(kDay.addDays(1));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The state alone is not enough, as it may still describe the previous statement right
            // after the day changes; the day shows which one is loaded.
            return page.statementState() == ClientStatementPage::LoadState::data
                && page.statement()->asOf.day() == kDay.addDays(1);
        },
        test::kPatienceMs));
    EXPECT_EQ(page.statement()->closingBalance, Money(kClosingAfter));
    page.setAsOfDay(kDay);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return page.statementState() == ClientStatementPage::LoadState::data
                && page.statement()->asOf.day() == kDay;
        },
        test::kPatienceMs));
    // The July movements were counted a moment ago, so getting 110000 back shows that the limit
    // follows the chosen day and not the clock, now at 15 July.
    EXPECT_EQ(page.statement()->closingBalance, Money(kClosingAtDay));
    EXPECT_EQ(page.statement()->entries.size(), expectedDays().size());
}

TEST(StudioDayCutOffTest, TheBalancePagesFirstLoadIsTodaysStudioDayAndTheirFilesSayIt)
{
    StudioDay studio;
    BalancesPage balances(studio.fixture.deps());
    balances.show();
    ASSERT_TRUE(waitLoaded(balances));
    ASSERT_NE(balances.report(), nullptr);
    // One client exists, so one row is expected, carrying its whole balance.
    ASSERT_EQ(balances.report()->rows.size(), 1);
    EXPECT_EQ(balances.report()->rows.front().balance, Money(kClosingAtDay));
    EXPECT_EQ(balances.report()->asOf, AsOfDate::ofDay(kDay).value());
    for (ReportFormat format : {ReportFormat::pdf, ReportFormat::csv, ReportFormat::xlsx})
        ASSERT_TRUE(waitExported(balances, format));
    // This search has to run before the aging export below, whose file name ends the same way and
    // would make two matches.
    const QStringList pdfs = filesEndingWith(studio.fixture, QStringLiteral("2023-06-30.pdf"));
    ASSERT_EQ(pdfs.size(), 1);
    const QString pdf = test::pdfText(bytesOf(pdfs.front()));
    EXPECT_TRUE(pdf.contains(QStringLiteral("Al ") + kDayText)) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains(test::pesos(kClosingAtDay))) << pdf.toStdString();
    const QStringList csvs = filesEndingWith(studio.fixture, QStringLiteral("2023-06-30.csv"));
    ASSERT_EQ(csvs.size(), 1);
    EXPECT_TRUE(QString::fromUtf8(bytesOf(csvs.front())).contains(kClient + QStringLiteral(",,")))
        << bytesOf(csvs.front()).toStdString();
    EXPECT_TRUE(QString::fromUtf8(bytesOf(csvs.front())).contains(QStringLiteral(",1100.00\n")));
    const QStringList books = filesEndingWith(studio.fixture, QStringLiteral("2023-06-30.xlsx"));
    ASSERT_EQ(books.size(), 1);
    EXPECT_EQ(test::readXlsx(books.front()).at(QStringLiteral("A1")).text, QStringLiteral("Saldos al ") + kDayText);

    // Neither this page nor the aging page is shown, so the test relies on them loading without
    // it.
    TopDebtorsPage top(studio.fixture.deps());
    ASSERT_TRUE(waitLoaded(top));
    ASSERT_TRUE(top.report().has_value());
    // Asking for five returns one, since there is only one debtor.
    ASSERT_EQ(top.report()->topDebtors(5).size(), 1);
    EXPECT_EQ(top.report()->topDebtors(5).front().balance, Money(kClosingAtDay));

    AgingPage aging(studio.fixture.deps());
    ASSERT_TRUE(waitLoaded(aging));
    EXPECT_EQ(aging.findChild<QLabel*>(QStringLiteral("asOfText"))->text(), QStringLiteral("Al: <b>%1</b>").arg(kDayText));
    ASSERT_NE(aging.report(), nullptr);
    // The payment is taken off the total: 130000 in fees less 20000 leaves 110000.
    EXPECT_EQ(aging.report()->grandTotal(), Money(kClosingAtDay));
    ASSERT_TRUE(waitExported(aging, ReportFormat::pdf));
    const QStringList agingPdfs = filesEndingWith(studio.fixture, QStringLiteral("mora_2023-06-30.pdf"));
    ASSERT_EQ(agingPdfs.size(), 1);
    EXPECT_TRUE(test::pdfText(bytesOf(agingPdfs.front())).contains(QStringLiteral("Reporte de Mora - ") + kDayText));

    // June's close takes in the 30th and nothing of July.
    const MonthlySummary june = runTask(studio.fixture.deps().monthlySummary->generate(ReportMonth(2023, 6)));
    // With nothing before June, the debt is the month's accrued less its collected: 130000 - 20000
    // = 110000.
    EXPECT_EQ(june.totalDebt, Money(kClosingAtDay));
    EXPECT_EQ(june.collected, Money(20000));
    EXPECT_EQ(june.accrued, Money(130000));
}

// At the year's turn: late on 31 December the monthly pages open on December, and the
// collections of a payment dated the 31st and one dated 1 January fall in their own months.
TEST(StudioDayCutOffTest, LateOnNewYearsEveTheMonthsAreDecemberAndJanuaryAsDated)
{
    test::ScopedTimeZone zone("America/Argentina/Buenos_Aires");
    ReportsUiFixture fixture;
    const QDate eve(2023, 12, 31);
    // 22:30 in Buenos Aires is 01:30Z of 1 January 2024, so a month taken from the UTC date would
    // be January.
    fixture.clock().set(buenosAires(eve, 22, 30));
    const qint64 id = fixture.addClient(QStringLiteral("Fin de Año SRL"));
    fixture.addFee(id, 40000, eve);
    // Dated by the studio's today, this payment belongs to the 31st; the next one is given 1
    // January outright.
    fixture.addPayment(id, 30000, studioToday(&fixture.clock()));
    fixture.addPayment(id, 10000, eve.addDays(1));

    CollectionsPage collections(fixture.deps());
    ASSERT_TRUE(waitLoaded(collections));
    EXPECT_EQ(collections.filters().months.to(), ReportMonth(2023, 12));
    ASSERT_TRUE(collections.report().has_value());
    // Only the payment of the 31st counts. 40000 would mean that January's 10000 had slipped in.
    EXPECT_EQ(collections.report()->total, Money(30000));

    // Copies the page's filters so that only the months differ from what the page itself loaded.
    ReportFilters turn = collections.filters();
    turn.months = MonthRange(ReportMonth(2023, 12), ReportMonth(2024, 1));
    const MonthlyReport both = runTask(fixture.deps().monthly->byMonth(ReportKind::collections, turn));
    ASSERT_EQ(both.buckets.size(), 2);
    EXPECT_EQ(both.buckets[0].total, Money(30000));
    EXPECT_EQ(both.buckets[1].total, Money(10000));

    const MonthlySummary december = runTask(fixture.deps().monthlySummary->generate(ReportMonth(2023, 12)));
    // The fee of 40000 less the 30000 paid on the 31st. January's payment of 10000 then brings the
    // debt to 0.
    EXPECT_EQ(december.totalDebt, Money(10000));
    const MonthlySummary january = runTask(fixture.deps().monthlySummary->generate(ReportMonth(2024, 1)));
    EXPECT_EQ(january.collected, Money(10000));
    EXPECT_EQ(january.totalDebt, Money(0));
}

// A payment of 100,00 made in December and reversed at 23:00 of 31 December: the reversal is an
// entry of the studio's 31 December, so December collects nothing and January only its own 30,00,
// on every side of UTC.
class ReversalOnNewYearsEve : public ::testing::TestWithParam<const char*> {};

TEST_P(ReversalOnNewYearsEve, IsDatedTheStudiosDayAndLeavesDecemberAtZero)
{
    const test::ScopedTimeZone zone(GetParam());
    ReportsUiFixture fixture;
    const QDate eve(2023, 12, 31);
    // 23:00 on the wall in each zone is a different instant: 02:00Z of 1 January for Buenos Aires,
    // 23:00Z of the 31st for UTC and 14:00Z of the 31st for Tokyo. The result has to be the same
    // for all three.
    fixture.clock().set(QDateTime(eve, QTime(23, 0), QTimeZone(QByteArray(GetParam()))).toUTC());
    const qint64 id = fixture.addClient(QStringLiteral("Cheque Rechazado SA"));
    const qint64 paid = fixture.addPayment(id, 10000, QDate(2023, 12, 15));
    // Gives January a figure of its own. Were the reversal dated in January, December would show
    // 10000 and January 3000 - 10000 = -7000.
    fixture.addPayment(id, 3000, QDate(2024, 1, 5));
    const qint64 reversal = runTask(fixture.ledger().revertEntry(paid, QStringLiteral("Cheque rechazado")));

    const LedgerView ledger = runTask(fixture.ledger().getClientLedger(id));
    // Found by the id revertEntry returned, so the test does not depend on the order of the
    // ledger's rows.
    const auto stored = std::find_if(ledger.entries.cbegin(), ledger.entries.cend(),
                                     [reversal](const LedgerEntryView& row) { return row.entry.id == reversal; });
    ASSERT_NE(stored, ledger.entries.cend());
    // The entry keeps the day alone, as midnight UTC, without the 23:00 at which it was made.
    EXPECT_EQ(stored->entry.occurredAt, QDateTime(eve, QTime(0, 0), QTimeZone::utc()));

    // The monthly page opens on December, and December's collections are nothing.
    CollectionsPage collections(fixture.deps());
    ASSERT_TRUE(waitLoaded(collections));
    EXPECT_EQ(collections.filters().months.to(), ReportMonth(2023, 12));
    ASSERT_TRUE(collections.report().has_value());
    // The payment of 15 December and its reversal cancel out: 10000 - 10000 = 0.
    EXPECT_EQ(collections.report()->total, Money(0));

    ReportFilters turn = collections.filters();
    turn.months = MonthRange(ReportMonth(2023, 12), ReportMonth(2024, 1));
    const MonthlyReport both = runTask(fixture.deps().monthly->byMonth(ReportKind::collections, turn));
    ASSERT_EQ(both.buckets.size(), 2);
    EXPECT_EQ(both.buckets[0].total, Money(0));
    EXPECT_EQ(both.buckets[1].total, Money(3000));
    const MonthlySummary december = runTask(fixture.deps().monthlySummary->generate(ReportMonth(2023, 12)));
    EXPECT_EQ(december.collected, Money(0));
}

INSTANTIATE_TEST_SUITE_P(StudioDayCutOffTest, ReversalOnNewYearsEve,
                         ::testing::Values("America/Argentina/Buenos_Aires", "UTC", "Asia/Tokyo"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Names follow the order of the values above and have to change with
                             // it. The zone names cannot serve as they are, since GoogleTest does
                             // not accept slashes in a test name. A fourth zone would need its own
                             // branch, or it would also be called Tokyo.
                             return std::string(info.index == 0 ? "BuenosAires" : info.index == 1 ? "Utc" : "Tokyo");
                         });
