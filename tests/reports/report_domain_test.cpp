/*
 * Checks the report domain's value types by building them by hand, with no store or service
 * involved: months and ranges, the end-of-day cut-off, filters, and the result structs that derive
 * totals, counts, changes and labels from their rows. Amounts are whole cents, so Money(150)
 * prints as ARS 1.50 and sums are compared exactly. The cut-off test is the one that touches
 * shared state, since it swaps the time zone for each case.
 */
#include "reports/domain/report_errors.h"
#include "reports/domain/report_filters.h"
#include "reports/domain/report_results.h"
#include "shared/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace tallyra;

namespace {

// Builds a balance row whose name follows from its id and leaves the other fields at their
// defaults. The sign of cents matters: above zero is a debt, below zero a credit.
BalanceSnapshot snapshot(qint64 id, qint64 cents)
{
    BalanceSnapshot row;
    row.clientId = id;
    row.businessName = QStringLiteral("Cliente %1").arg(id);
    row.balance = Money(cents);
    return row;
}

} // namespace

TEST(ReportPeriodTest, MonthsStepAcrossYearsAndRangesListEveryMonth)
{
    EXPECT_EQ(ReportMonth(2025, 12).next(), ReportMonth(2026, 1));
    EXPECT_EQ(ReportMonth(2026, 1).previous(), ReportMonth(2025, 12));
    // The year is padded to four digits, which keeps codes in date order when they are compared as
    // text.
    EXPECT_EQ(ReportMonth(999, 3).code(), QStringLiteral("0999-03"));
    // The year decides before the month: March 2026 is later than December 2025 although 3 is less
    // than 12.
    EXPECT_EQ(ReportMonth(2026, 3).compareTo(ReportMonth(2025, 12)), 1);
    EXPECT_TRUE(ReportMonth(2026, 3) >= ReportMonth(2026, 3));

    // Both ends belong to the range, so November to February gives four months, and a range with
    // equal ends gives one.
    const MonthRange range(ReportMonth(2025, 11), ReportMonth(2026, 2));
    QStringList codes;
    for (const ReportMonth& month : range.months())
        codes << month.code();
    EXPECT_EQ(codes, QStringList({"2025-11", "2025-12", "2026-01", "2026-02"}));
    EXPECT_EQ(MonthRange::single(ReportMonth(2026, 3)).months().size(), 1);
    EXPECT_EQ(range.toString(), QStringLiteral("[2025-11..2026-02]"));

    // The constructor itself must throw. ADD_FAILURE is reached only if it returns, and an
    // exception of another type would leave the catch and fail the test.
    try {
        MonthRange(ReportMonth(2026, 3), ReportMonth(2026, 1));
        ADD_FAILURE() << "an inverted range was built";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("from (2026-03) must be <= to (2026-01)"));
    }
}

// "Al D" is the studio's calendar day D, and the cut-off is D at 23:59:59 in the stored form of
// ledger dates (00:00Z of their day), whatever the machine's zone: an entry dated D counts, one
// dated D + 1 does not.
TEST(ReportPeriodTest, TheCutOffOfAnInstantIsTheEndOfItsStudioDayInTheStoredForm)
{
    struct Case {
        const char* zone;
        QDateTime instant;
        QDate day;
    };
    const Case cases[] = {
        // 22:30 on 31 March at UTC−3 is 01:30 UTC on 1 April: the studio's day is still 31 March.
        {"America/Argentina/Buenos_Aires", QDateTime(QDate(2026, 4, 1), QTime(1, 30), QTimeZone::utc()), QDate(2026, 3, 31)},
        // 00:30 on 1 April in Buenos Aires.
        {"America/Argentina/Buenos_Aires", QDateTime(QDate(2026, 4, 1), QTime(3, 30), QTimeZone::utc()), QDate(2026, 4, 1)},
        // 22:30 on 31 December in Buenos Aires, already the new year in UTC.
        {"America/Argentina/Buenos_Aires", QDateTime(QDate(2027, 1, 1), QTime(1, 30), QTimeZone::utc()), QDate(2026, 12, 31)},
        // East of UTC the local day runs ahead: 08:00 on 1 April in Tokyo is 31 March in UTC.
        {"Asia/Tokyo", QDateTime(QDate(2026, 3, 31), QTime(23, 0), QTimeZone::utc()), QDate(2026, 4, 1)},
        {"UTC", QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59), QTimeZone::utc()), QDate(2026, 3, 31)},
    };
    for (const Case& c : cases) {
        // The zone has to be in force before endOfDay runs, because the instant alone does not
        // settle the day: 01:30 UTC on 1 April is 31 March in Buenos Aires but 1 April in UTC.
        test::ScopedTimeZone zone(c.zone);
        const AsOfDate asOf = AsOfDate::endOfDay(c.instant);
        const QDateTime cutOff(c.day, QTime(23, 59, 59), QTimeZone::utc());
        EXPECT_EQ(asOf.value(), cutOff) << c.zone << " " << c.instant.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(asOf, AsOfDate::ofDay(c.day)) << c.zone;
        EXPECT_EQ(asOf.day(), c.day) << c.zone;
        // The texts and the file date are derived from the stored UTC value and must give back the
        // same day. Converting 23:59:59 UTC to Tokyo time first would show the following day.
        EXPECT_EQ(cutOffDayText(asOf.value()), c.day.toString(QStringLiteral("dd/MM/yyyy"))) << c.zone;
        EXPECT_EQ(cutOffDayIso(asOf.value()), c.day.toString(Qt::ISODate)) << c.zone;
        EXPECT_EQ(cutOffFileDate(asOf.value()).date(), c.day) << c.zone;
        EXPECT_EQ(asOf.toString(), QStringLiteral("AsOfDate(") + c.day.toString(Qt::ISODate)
                                       + QStringLiteral("T23:59:59.000Z)"));
    }
}

TEST(ReportFiltersTest, EqualityIgnoresTheOrderOfTheSetsAndCopiesReplaceOnlyWhatIsGiven)
{
    const ReportFilters base = defaultFilters(QDate(2026, 3, 15));
    EXPECT_EQ(base.months, MonthRange::single(ReportMonth(2026, 3)));
    // The two sets are written in opposite orders but hold the same ids, so the filters must be
    // equal, and equal filters must also hash alike.
    const ReportFilters a = base.copyWith({.clientIds = std::set<qint64>{9, 4}});
    const ReportFilters b = base.copyWith({.clientIds = std::set<qint64>{4, 9}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, base);
    const ReportFilters flagged = a.copyWith({.debtorsOnly = true});
    EXPECT_TRUE(flagged.debtorsOnly);
    EXPECT_EQ(flagged.clientIds, a.clientIds);
    EXPECT_FALSE(flagged.creditorsOnly);
}

TEST(ReportResultsTest, DebtFiguresCountOnlyBalancesAboveZero)
{
    BalanceReport report;
    // Ten rows that must not count: five at zero and five at -100. Adding the credits in would
    // bring the total down from 1900 to 1400.
    for (qint64 i = 0; i < 10; ++i)
        report.rows.append(snapshot(10 + i, i % 2 == 0 ? 0 : -100));
    // The debtors are placed among the others so that their order has to come from sorting: 900
    // first, then the two of 500, with client 1 ahead of client 3 as in the report.
    report.rows.insert(2, snapshot(1, 500));
    report.rows.insert(5, snapshot(2, 900));
    report.rows.append(snapshot(3, 500));
    EXPECT_EQ(report.totalDebt(), Money(1900));
    EXPECT_EQ(report.debtorsCount(), 3);
    const QList<BalanceSnapshot> top = report.topDebtors(5);
    ASSERT_EQ(top.size(), 3);
    // Equal balances keep the report's order.
    EXPECT_EQ(top[0].clientId, 2);
    EXPECT_EQ(top[1].clientId, 1);
    EXPECT_EQ(top[2].clientId, 3);
    EXPECT_EQ(report.topDebtors(1).size(), 1);
    EXPECT_TRUE(report.topDebtors(0).isEmpty());
}

TEST(ReportResultsTest, AMonthlyReportIsEmptyOnlyWhenNoMonthHasMovements)
{
    MonthlyReport netZero;
    // One row of zero cents makes the month's total zero, yet the month has a movement. Emptiness
    // therefore depends on the rows and not on the total.
    netZero.buckets.append(MonthBucket{ReportMonth(2026, 3), Money(0), {ReportRow{std::nullopt, QString(), Money(0)}}});
    EXPECT_FALSE(netZero.isEmpty());
    MonthlyReport none;
    none.buckets.append(MonthBucket{ReportMonth(2026, 3)});
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(ReportRow({std::nullopt, QStringLiteral("x"), Money(150)}).toString(), QStringLiteral("ReportRow(x = ARS 1.50)"));
}

TEST(ReportResultsTest, LabelsChangesAndTotals)
{
    EXPECT_EQ((AgingBucket{0, 30}).label(), QStringLiteral("0-30 días"));
    EXPECT_EQ((AgingBucket{31, 60}).label(), QStringLiteral("31-60 días"));
    // An open bracket is labelled with the day before its start, so one that begins at 91 reads
    // 90+.
    EXPECT_EQ((AgingBucket{91, std::nullopt}).label(), QStringLiteral("90+ días"));

    MonthlySummary summary{ReportMonth(2026, 3)};
    summary.collected = Money(15000);
    summary.previousCollected = Money(20000);
    summary.accrued = Money(30000);
    // The change is a fraction of the previous amount: (15000 - 20000) / 20000 = -0.25. No
    // previous accrued amount is set, so the accrued change has no value instead of dividing by
    // zero.
    EXPECT_DOUBLE_EQ(*summary.collectedDeltaPct(), -0.25);
    EXPECT_FALSE(summary.accruedDeltaPct().has_value());
    // Collected less accrued: 15000 - 30000 = -15000.
    EXPECT_EQ(summary.netCashFlow(), Money(-15000));
    EXPECT_EQ(summary.toString(), QStringLiteral("MonthlySummary(2026-03: collected=ARS 150.00, accrued=ARS 300.00)"));

    ProjectionReport projection;
    // The two May rows are not adjacent, so picking a month has to look through the whole list:
    // 100 and 50 belong to May, and the total is 100 + 250 + 50 = 400.
    projection.rows = {{1, "A", 1, "S", "2026-05", Money(100)}, {2, "B", 1, "S", "2026-06", Money(250)},
                       {3, "C", 1, "S", "2026-05", Money(50)}};
    EXPECT_EQ(projection.grandTotal(), Money(400));
    EXPECT_EQ(projection.rowsForMonth(QStringLiteral("2026-05")).size(), 2);

    EXPECT_EQ(ReportFilterInvalidError(QStringLiteral("boundaries"), QStringLiteral("x")).toString(),
              QStringLiteral("ReportFilterInvalidError: Filtro inválido: boundaries - x"));
    EXPECT_EQ(ReportError(QStringLiteral("falló")).toString(), QStringLiteral("ReportError: falló"));
}
