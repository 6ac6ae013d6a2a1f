#include "reports_scenario.h"

#include "shared/scoped_time_zone.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tallyra;
using tallyra::test::ReportsScenario;
using tallyra::test::runTask;

namespace {

ReportFilters months(ReportMonth from, ReportMonth to)
{
    return ReportFilters{MonthRange(from, to)};
}

// Month code, total and whether the month has a row, for every bucket.
std::vector<std::tuple<QString, qint64, bool>> bucketsOf(const MonthlyReport& report)
{
    std::vector<std::tuple<QString, qint64, bool>> buckets;
    for (const MonthBucket& bucket : report.buckets)
        buckets.emplace_back(bucket.month.code(), bucket.total.cents(), !bucket.rows.isEmpty());
    return buckets;
}

std::vector<std::pair<qint64, qint64>> balancesOf(const BalanceReport& report)
{
    std::vector<std::pair<qint64, qint64>> rows;
    for (const BalanceSnapshot& row : report.rows)
        rows.emplace_back(row.clientId, row.balance.cents());
    return rows;
}

class ReportsStoreTest : public ::testing::Test {
protected:
    ReportsScenario s;
};

} // namespace

TEST_F(ReportsStoreTest, CollectionsNetPaymentsOfTheirLiveReversalsByMonth)
{
    const MonthlyReport report = runTask(s.reports().collectionsByMonth(months({2026, 1}, {2026, 4})));
    // February: 150.00; March: 50.00 (its reversal was undone) + 20.00; the deleted payment counts nowhere.
    EXPECT_EQ(bucketsOf(report), (std::vector<std::tuple<QString, qint64, bool>>{
                                     {"2026-01", 0, false}, {"2026-02", 15000, true}, {"2026-03", 7000, true},
                                     {"2026-04", 0, false}}));
    EXPECT_EQ(report.total, Money(22000));
    EXPECT_FALSE(report.isEmpty());
}

TEST_F(ReportsStoreTest, AccrualsCountAReversalInThePeriodOfTheAccrualItReverts)
{
    const MonthlyReport report = runTask(s.reports().accrualsByMonth(months({2026, 1}, {2026, 4})));
    EXPECT_EQ(bucketsOf(report), (std::vector<std::tuple<QString, qint64, bool>>{
                                     {"2026-01", 17000, true}, {"2026-02", 5000, true}, {"2026-03", 32000, true},
                                     {"2026-04", 0, false}}));
    EXPECT_EQ(report.total, Money(54000));
}

TEST_F(ReportsStoreTest, FiltersNarrowTheMonthlyReports)
{
    struct Case {
        const char* name;
        ReportFilters filters;
        bool collections;
        std::vector<qint64> totals; // Jan, Feb, Mar
        bool empty;
    };
    const ReportFilters q1 = months({2026, 1}, {2026, 3});
    const std::vector<Case> cases = {
        // February nets to zero for the abono: one row of 0, so the report is not empty.
        {"abono accruals", q1.copyWith({.serviceIds = std::set<qint64>{s.abono}}), false, {10000, 0, 32000}, false},
        {"sueldos accruals", q1.copyWith({.serviceIds = std::set<qint64>{s.sueldos}}), false, {0, 5000, 0}, false},
        {"payments carry no service", q1.copyWith({.serviceIds = std::set<qint64>{s.abono}}), true, {0, 0, 0}, true},
        {"client 2 only", q1.copyWith({.clientIds = std::set<qint64>{2}}), true, {0, 0, 2000}, false},
        {"categoría B", q1.copyWith({.categoriaIds = std::set<qint64>{s.categoriaB}}), false, {7000, 0, 20000}, false},
        {"one-time clients", q1.copyWith({.tipos = std::set<ClientTipo>{ClientTipo::oneTime}}), false, {0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MonthlyReport report = runTask(c.collections ? s.reports().collectionsByMonth(c.filters)
                                                           : s.reports().accrualsByMonth(c.filters));
        std::vector<qint64> totals;
        for (const MonthBucket& bucket : report.buckets)
            totals.push_back(bucket.total.cents());
        EXPECT_EQ(totals, c.totals);
        EXPECT_EQ(report.isEmpty(), c.empty);
    }
    const ReportFilters abonoFeb = q1.copyWith({.serviceIds = std::set<qint64>{s.abono}});
    const MonthlyReport netZero = runTask(s.reports().accrualsByMonth(abonoFeb));
    ASSERT_EQ(netZero.buckets[1].rows.size(), 1);
    EXPECT_EQ(netZero.buckets[1].rows.front(), (ReportRow{std::nullopt, QString(), Money(0)}));
}

TEST_F(ReportsStoreTest, SetFiltersBecomeOneBoundClauseEach)
{
    const ReportFilters none = months({2026, 1}, {2026, 1});
    EXPECT_FALSE(SqliteReportsRepository::monthlySql(ReportKind::accruals, none).contains(QStringLiteral(" IN (")));
    const QString sql =
        SqliteReportsRepository::monthlySql(ReportKind::accruals, none.copyWith({.clientIds = std::set<qint64>{4, 9}}));
    EXPECT_EQ(sql.count(QStringLiteral(" IN (")), 1);
    EXPECT_TRUE(sql.contains(QStringLiteral("c.id IN (?, ?)")));
    EXPECT_FALSE(sql.contains(QStringLiteral("4")));
}

TEST_F(ReportsStoreTest, BalancesAtACutOffListEveryClientByName)
{
    // The last millisecond of March: the February fee's reversal of 2 April is not in yet.
    const QDateTime endOfMarch = ReportMonth(2026, 4).firstInstantUtc().addMSecs(-1);
    const BalanceReport march = runTask(s.reports().balancesAsOf(endOfMarch));
    EXPECT_EQ(balancesOf(march), (std::vector<std::pair<qint64, qint64>>{
                                     {1, 12000}, {2, 3000}, {3, 20000}, {4, 7000}, {5, 0}}));
    EXPECT_EQ(march.asOf, endOfMarch);
    EXPECT_EQ(march.rows[2].categoriaNombre, s.categoriaNameB);
    EXPECT_EQ(march.rows[0].businessName, QStringLiteral("Cliente 1"));
    EXPECT_EQ(march.rows[0].status, ClientStatus::active);
    EXPECT_EQ(march.totalDebt(), Money(42000));

    // Today every live entry counts: client 1 owes what its page shows.
    const BalanceReport now = runTask(s.reports().balancesAsOf(ReportsScenario::utc(2026, 4, 10)));
    EXPECT_EQ(now.rows[0].balance, runTask(s.ledger().service().getClientLedger(1)).balance);
    EXPECT_EQ(now.rows[0].balance, Money(2000));

    // An entry dated exactly at the cut-off counts.
    const BalanceReport atFee = runTask(s.reports().balancesAsOf(ReportsScenario::utc(2026, 3, 1)));
    EXPECT_EQ(atFee.rows[2].balance, Money(20000));

    const ReportFilters filters = months({2026, 1}, {2026, 1}).copyWith(
        {.categoriaIds = std::set<qint64>{s.categoriaB}, .debtorsOnly = true});
    const BalanceReport categoriaB = runTask(s.reports().balancesAsOfWithFilters(endOfMarch, filters));
    EXPECT_EQ(balancesOf(categoriaB), (std::vector<std::pair<qint64, qint64>>{{3, 20000}, {4, 7000}}));
}

// "Al D" takes in the entries dated D and none dated D + 1, also late on D in Buenos Aires, where
// the UTC clock already reads D + 1. Client 3's only entry is its fee dated 1 March.
TEST_F(ReportsStoreTest, ACutOffTakesInExactlyTheEntriesDatedThatDayOrEarlier)
{
    test::ScopedTimeZone argentina("America/Argentina/Buenos_Aires");
    struct Case {
        AsOfDate cutOff;
        qint64 client3;
    };
    const Case cases[] = {
        {AsOfDate::ofDay(QDate(2026, 2, 28)), 0},
        // 22:30 on 28 February in Buenos Aires is 01:30 UTC on 1 March.
        {AsOfDate::endOfDay(ReportsScenario::utc(2026, 3, 1, 1, 30)), 0},
        {AsOfDate::ofDay(QDate(2026, 3, 1)), 20000},
        // 00:30 on 1 March in Buenos Aires.
        {AsOfDate::endOfDay(ReportsScenario::utc(2026, 3, 1, 3, 30)), 20000},
    };
    for (const Case& c : cases) {
        const BalanceReport balances = runTask(s.reports().balancesAsOf(c.cutOff.value()));
        EXPECT_EQ(balances.rows[2].clientId, 3);
        EXPECT_EQ(balances.rows[2].balance, Money(c.client3)) << c.cutOff.toString().toStdString();
        const QList<AgingEntry> aging = runTask(s.reports().aging(c.cutOff.value()));
        const bool owes = std::any_of(aging.cbegin(), aging.cend(), [](const AgingEntry& e) { return e.clientId == 3; });
        EXPECT_EQ(owes, c.client3 > 0) << c.cutOff.toString().toStdString();
        StatementRequest request;
        request.asOf = c.cutOff;
        request.clientId = 3;
        const ClientStatement statement = runTask(s.statements().getStatement(request));
        EXPECT_EQ(statement.closingBalance, Money(c.client3)) << c.cutOff.toString().toStdString();
    }
}

// A client whose categoría row is gone (old or imported data) is in the balances as in the
// aging, with "#" and the categoría id: every report lists the same clients and sums.
TEST_F(ReportsStoreTest, AClientWithoutItsCategoriaRowIsInTheBalancesAsInTheAging)
{
    runTask(s.database().execute(QStringLiteral("UPDATE clients SET categoria_id = 999 WHERE id = 4")));
    const QDateTime endOfMarch = ReportMonth(2026, 4).firstInstantUtc().addMSecs(-1);
    const BalanceReport balances = runTask(s.reports().balancesAsOf(endOfMarch));
    EXPECT_EQ(balancesOf(balances), (std::vector<std::pair<qint64, qint64>>{
                                        {1, 12000}, {2, 3000}, {3, 20000}, {4, 7000}, {5, 0}}));
    EXPECT_EQ(balances.rows[3].categoriaNombre, QStringLiteral("#999"));
    const QList<AgingEntry> aging = runTask(s.reports().aging(endOfMarch));
    std::vector<std::pair<qint64, qint64>> debtors;
    for (const BalanceSnapshot& row : balances.rows) {
        if (row.isDebtor())
            debtors.emplace_back(row.clientId, row.balance.cents());
    }
    std::vector<std::pair<qint64, qint64>> aged;
    for (const AgingEntry& entry : aging)
        aged.emplace_back(entry.clientId, entry.outstandingCents);
    std::sort(aged.begin(), aged.end());
    EXPECT_EQ(debtors, aged);

    // The filters still narrow it by its (missing) categoría id.
    const BalanceReport only = runTask(s.reports().balancesAsOfWithFilters(
        endOfMarch, months({2026, 3}, {2026, 3}).copyWith({.categoriaIds = std::set<qint64>{999}})));
    EXPECT_EQ(balancesOf(only), (std::vector<std::pair<qint64, qint64>>{{4, 7000}}));
}

TEST_F(ReportsStoreTest, AgingCountsWholeDaysSinceTheLatestLiveAccrual)
{
    const QDateTime endOfMarch = ReportMonth(2026, 4).firstInstantUtc().addMSecs(-1);
    const QList<AgingEntry> aging = runTask(s.reports().aging(endOfMarch));
    const QList<AgingEntry> expected = {
        {3, QString(), 30, 20000}, {1, QString(), 30, 12000}, {4, QString(), 70, 7000}, {2, QString(), 58, 3000}};
    EXPECT_EQ(aging, expected);
    EXPECT_EQ(aging.front().clientName, QStringLiteral("Cliente 3"));

    // A debt made only of adjustments and payments has no accrual to count from.
    runTask(s.database().execute(QStringLiteral(
        "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at) "
        "VALUES (5, 'adjustment', 900, 'Ajuste', '2026-03-10T00:00:00.000Z')")));
    const QList<AgingEntry> withAdjustment = runTask(s.reports().aging(endOfMarch));
    ASSERT_EQ(withAdjustment.size(), 5);
    EXPECT_EQ(withAdjustment.back(), (AgingEntry{5, QString(), 0, 900}));
}

// The largest debtors read on their own are the rows the whole balances' topDebtors gives, in the
// same order, with the figures of every client: equal debts by name the Spanish way (accents and
// case do not decide, ñ after n, numbers by value), no client at zero or in credit, a deleted
// entry nowhere, an entry dated after the cut-off not yet, and at most the limit.
TEST_F(ReportsStoreTest, TopDebtorsReadOnTheirOwnAreTheLargestDebtorsOfTheWholeBalances)
{
    LedgerService& ledger = s.ledger().service();
    const auto client = [this](const char* name) {
        const qint64 id = s.ledger().addClient(s.categoriaA);
        runTask(s.database().execute(QStringLiteral("UPDATE clients SET business_name = ? WHERE id = ?"),
                                     {QString::fromUtf8(name), id}));
        return id;
    };
    const auto owes = [&ledger](qint64 id, qint64 cents, QDate day) {
        return runTask(ledger.accrueManualFee(Money(cents), id, QStringLiteral("Honorarios"),
                                              QDateTime(day, QTime(0, 0), QTimeZone::utc()),
                                              day.toString(QStringLiteral("yyyy-MM"))));
    };
    // 7,000 at the end of March, as "Cliente 4" owes then.
    for (const char* name : {"Ñandú SRL", "nuñez", "Nuñez", "Álvarez", "alvarez",
                             "Estudio Contable Integral de la Provincia de Buenos Aires 10",
                             "Estudio Contable Integral de la Provincia de Buenos Aires 2", "Oscar"})
        owes(client(name), 7000, QDate(2026, 3, 10));
    // 20,000 from 31 March on, as "Cliente 3" owes from 1 March.
    owes(client("zeta"), 20000, QDate(2026, 3, 31));
    // Would lead the list if its deleted fee counted.
    const qint64 deleted = client("Borrado");
    const qint64 fee = owes(deleted, 900000, QDate(2026, 3, 1));
    runTask(s.ledger().ledger().softDelete(s.database(), fee, ReportsScenario::utc(2026, 3, 2)));
    // In credit, and at zero.
    const qint64 creditor = client("Acreedor");
    runTask(ledger.registerPayment(4000, creditor, QStringLiteral("Anticipo"), QStringLiteral("2026-03-01")));
    const qint64 even = client("Cero");
    owes(even, 3000, QDate(2026, 3, 1));
    runTask(ledger.registerPayment(3000, even, QStringLiteral("Pago"), QStringLiteral("2026-03-02")));

    const auto names = [](const QList<BalanceSnapshot>& rows) {
        QStringList list;
        for (const BalanceSnapshot& row : rows)
            list << row.businessName + QLatin1Char('=') + QString::number(row.balance.cents());
        return list;
    };
    // The end of March, spelled out once.
    const QDateTime endOfMarch = AsOfDate::ofDay(QDate(2026, 3, 31)).value();
    EXPECT_EQ(names(runTask(s.reports().topDebtorsAsOf(endOfMarch, 50)).rows),
              (QStringList{"Cliente 3=20000", "zeta=20000", "Cliente 1=12000", "alvarez=7000", "Álvarez=7000",
                           "Cliente 4=7000", "Estudio Contable Integral de la Provincia de Buenos Aires 2=7000",
                           "Estudio Contable Integral de la Provincia de Buenos Aires 10=7000", "Nuñez=7000",
                           "nuñez=7000", "Ñandú SRL=7000", "Oscar=7000", "Cliente 2=3000"}));

    for (const QDate day : {QDate(2026, 2, 28), QDate(2026, 3, 30), QDate(2026, 3, 31), QDate(2026, 4, 10)}) {
        const QDateTime cutOff = AsOfDate::ofDay(day).value();
        const BalanceReport whole = runTask(s.reports().balancesAsOf(cutOff));
        for (const int limit : {0, 1, 2, 5, 13, 50}) {
            SCOPED_TRACE(day.toString(Qt::ISODate).toStdString() + " top " + std::to_string(limit));
            const BalanceReport top = runTask(s.reports().topDebtorsAsOf(cutOff, limit));
            EXPECT_EQ(names(top.rows), names(whole.topDebtors(limit)));
            EXPECT_EQ(top.rows, whole.topDebtors(limit));
            EXPECT_EQ(top.asOf, cutOff);
            EXPECT_EQ(top.totalDebt(), whole.totalDebt());
            EXPECT_EQ(top.debtorsCount(), whole.debtorsCount());
            EXPECT_EQ(top.topDebtors(limit), whole.topDebtors(limit));
        }
    }
}
