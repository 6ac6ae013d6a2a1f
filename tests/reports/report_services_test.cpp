/*
 * Runs the aging, group and projection services, mostly against a real ledger database, and
 * compares whole reports with amounts worked out by hand. Tests that need data build their own
 * scenario or bare ledger fixture, adjust it through fixture calls or direct SQL, set the clock
 * where the current month matters, and then wait for the service's task with runTask. Services
 * borrow the fixture's repositories and clock through shared pointers with an empty deleter, so
 * the fixture is declared first and outlives them. Client ids such as 1 or 4 rely on the order in
 * which clients were added.
 */
#include "reports_scenario.h"

#include "reports/application/aging_report_service.h"
#include "reports/application/group_report_service.h"
#include "reports/application/projection_service.h"
#include "reports/domain/report_errors.h"
#include "reports/infrastructure/sqlite_projection_reader.h"
#include "shared/scoped_time_zone.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace tallyra;
using tallyra::test::ReportsScenario;
using tallyra::test::runTask;

namespace {

// Builds an entry that is already aged: days is given directly, so the brackets can be tested
// without dates or a database.
AgingEntry aging(qint64 id, int days, qint64 cents)
{
    return AgingEntry{id, QStringLiteral("Cliente %1").arg(id), days, cents};
}

} // namespace

TEST(AgingReportTest, EntriesLandInTheirBrackets)
{
    // Each pair holds the first and last day tried for one bracket, which pins the edges: day 30
    // still belongs to 0-30 and day 31 opens the next.
    const QList<int> days = {0, 30, 31, 60, 61, 90, 91, 400};
    QList<AgingEntry> entries;
    // Amounts fall by one cent per entry, so an entry in the wrong bracket changes that bracket's
    // total. The first holds 1000 + 999 = 1999, and the whole is 8000 - (0 + 1 + ... + 7) = 7972.
    for (int i = 0; i < days.size(); ++i)
        entries.append(aging(i + 1, days[i], 1000 - i));
    // Three boundaries make four brackets, the last one open. The null date is enough here because
    // the entries carry their age in days.
    const AgingReport report = AgingReportService::buildReport(QDateTime(), {30, 60, 90}, entries);
    ASSERT_EQ(report.buckets.size(), 4);
    QStringList labels;
    std::vector<std::vector<qint64>> ids;
    for (const AgingBucket& bucket : report.buckets) {
        labels << bucket.label();
        ids.emplace_back();
        for (const AgingEntry& entry : bucket.entries)
            ids.back().push_back(entry.clientId);
    }
    EXPECT_EQ(labels, QStringList({"0-30 días", "31-60 días", "61-90 días", "90+ días"}));
    EXPECT_EQ(ids, (std::vector<std::vector<qint64>>{{1, 2}, {3, 4}, {5, 6}, {7, 8}}));
    EXPECT_EQ(report.buckets[0].total, Money(1999));
    EXPECT_EQ(report.grandTotal(), Money(8000 - 28));

    // Without entries the brackets are still present, each with nothing in it, so a reader of the
    // report can count on their number.
    const AgingReport empty = AgingReportService::buildReport(QDateTime(), {30, 60, 90}, {});
    EXPECT_EQ(empty.buckets.size(), 4);
    EXPECT_EQ(empty.grandTotal(), Money(0));
}

TEST(AgingReportTest, BoundariesMustBePositiveAndIncreasing)
{
    // Each list breaks one rule only: 30, 30 is positive but does not increase, while 0, 30
    // increases but starts at zero. The messages name the position and the value at fault.
    const std::vector<std::pair<QList<int>, QString>> refused = {
        {{30, 30}, "ReportFilterInvalidError: Filtro inválido: boundaries - boundaries must be strictly increasing: "
                   "30 at [0] >= 30 at [1]"},
        {{0, 30}, "ReportFilterInvalidError: Filtro inválido: boundaries[0] - all boundaries must be > 0, got 0"},
    };
    for (const auto& [boundaries, message] : refused) {
        try {
            AgingReportService::validateBoundaries(boundaries);
            ADD_FAILURE() << message.toStdString();
        } catch (const ReportFilterInvalidError& error) {
            EXPECT_EQ(error.toString(), message);
        }
    }
}

TEST(AgingReportTest, TheServiceReadsTheStoreAtTheCutOff)
{
    ReportsScenario s;
    // The lambda keeps its own copy of the pointer, so the repository lives as long as the service
    // that calls it.
    std::shared_ptr<SqliteReportsRepository> store = s.sharedReports();
    AgingReportService service(
        [store](QDateTime asOf, QList<int>) { return store->aging(std::move(asOf)); }, {30, 60, 90});
    // One millisecond before April starts, so the February fee's reversal of 2 April is not yet in
    // effect.
    const AgingReport report = runTask(service.generate(ReportMonth(2026, 4).firstInstantUtc().addMSecs(-1)));
    std::vector<std::vector<qint64>> ids;
    for (const AgingBucket& bucket : report.buckets) {
        ids.emplace_back();
        for (const AgingEntry& entry : bucket.entries)
            ids.back().push_back(entry.clientId);
    }
    // Client 4's fee of 20 January is 70 days old on 31 March, hence the 61-90 bracket. The open
    // bracket stays in the list although it is empty.
    EXPECT_EQ(ids, (std::vector<std::vector<qint64>>{{3, 1}, {2}, {4}, {}}));
    // Client 1 owes 32000 in fees less 20000 in payments, which is 12000. With 3000, 20000 and
    // 7000 from clients 2, 3 and 4 that makes 42000.
    EXPECT_EQ(report.grandTotal(), Money(42000));
}

TEST(GroupReportTest, GroupsSumTheirAccountsOnceAndPrincipalsAloneAreUngrouped)
{
    ReportsScenario s;
    // The empty deleters lend the fixture's objects to the service without handing over ownership.
    // A default deleter would destroy members that the scenario still owns.
    GroupReportService service(std::shared_ptr<ClientReader>(&s.ledger().clients(), [](auto*) {}),
                               std::shared_ptr<LedgerRepository>(&s.ledger().ledger(), [](auto*) {}), s.database());
    // A date before every movement: if the balances were cut off at it, they would all be zero.
    const QDateTime shown = ReportsScenario::utc(2025, 1, 1);
    const GroupReport report = runTask(service.buildReport(shown));
    ASSERT_EQ(report.groups.size(), 1);
    const GroupReportRow& group = report.groups.front();
    EXPECT_EQ(group.principal.id(), 1);
    // The undone reversal counts in no balance.
    EXPECT_EQ(group.ownBalance, Money(2000));
    ASSERT_EQ(group.children.size(), 2);
    EXPECT_EQ(group.children[0].client.id(), 2);
    EXPECT_EQ(group.children[0].balance, Money(3000));
    EXPECT_EQ(group.children[1].balance, Money(20000));
    // The principal's own balance is part of its group: 2000 + 3000 + 20000.
    EXPECT_EQ(group.total, Money(25000));
    ASSERT_EQ(report.ungrouped.size(), 2);
    // Client 4 owes its whole manual fee, because the soft-deleted payment of 3000 does not reduce
    // the balance.
    EXPECT_EQ(report.ungrouped[0], (UngroupedRow{report.ungrouped[0].client, Money(7000)}));
    // Client 5 has no movements and is listed all the same, with a balance of zero.
    EXPECT_EQ(report.ungrouped[1].balance, Money(0));
    // The group's 25000 plus 7000 and 0 from the accounts that stand alone. Secondary accounts are
    // not added again.
    EXPECT_EQ(report.grandTotal, Money(32000));
    EXPECT_EQ(report.asOf, shown); // shown only: the balances are today's
    EXPECT_TRUE(report.hasUngrouped());
    EXPECT_FALSE(report.isEmpty());
}

// What the report shows of each account is its name: groups, their secondary accounts and the
// principals alone follow the Spanish order of those names (accents and case aside, ñ after n).
TEST(GroupReportTest, AccountsShowTheirNamesInSpanishOrder)
{
    ReportsScenario s;
    // The names separate Spanish order from simpler ones. By code point Álvarez would come after
    // zeta, and with ñ read as n, Ñandú would come before Nube.
    const std::vector<std::pair<qint64, QString>> names = {
        {1, QStringLiteral("Ñandú S.A.")}, {2, QStringLiteral("zeta hija")}, {3, QStringLiteral("Álvarez hija")},
        {4, QStringLiteral("Nube")},       {5, QStringLiteral("árbol")}};
    for (const auto& [id, name] : names) {
        db::SqlParams params{name, id};
        runTask(s.database().execute(QStringLiteral("UPDATE clients SET business_name = ? WHERE id = ?"), params));
    }
    // A secondary account under client 4 turns that client into a principal, so it leaves the
    // ungrouped list and there are two groups to put in order.
    const qint64 second = s.ledger().addClient(s.categoriaA, std::nullopt, 4);
    runTask(s.database().execute(QStringLiteral("UPDATE clients SET business_name = 'Nube Sur' WHERE id = ?"),
                                 db::SqlParams{second}));
    GroupReportService service(std::shared_ptr<ClientReader>(&s.ledger().clients(), [](auto*) {}),
                               std::shared_ptr<LedgerRepository>(&s.ledger().ledger(), [](auto*) {}), s.database());
    const GroupReport report = runTask(service.buildReport(ReportsScenario::utc(2025, 1, 1)));

    // (principal, account, name, balance) per line, as the screen and the exports list them.
    using Line = std::tuple<qint64, qint64, QString, qint64>;
    // Flattening the report into one list lets a single comparison check the order, the nesting
    // and the balances together.
    std::vector<Line> lines;
    for (const GroupReportRow& group : report.groups) {
        lines.emplace_back(group.principal.id(), group.principal.id(), group.principal.businessName(),
                           group.ownBalance.cents());
        for (const ChildRow& child : group.children)
            lines.emplace_back(group.principal.id(), child.client.id(), child.client.businessName(),
                               child.balance.cents());
    }
    // Zero stands in for the principal's id, which keeps accounts without a group apart from the
    // groups' own lines.
    for (const UngroupedRow& row : report.ungrouped)
        lines.emplace_back(0, row.client.id(), row.client.businessName(), row.balance.cents());
    EXPECT_EQ(lines, (std::vector<Line>{{4, 4, QStringLiteral("Nube"), 7000},
                                        {4, second, QStringLiteral("Nube Sur"), 0},
                                        {1, 1, QStringLiteral("Ñandú S.A."), 2000},
                                        {1, 3, QStringLiteral("Álvarez hija"), 20000},
                                        {1, 2, QStringLiteral("zeta hija"), 3000},
                                        {0, 5, QStringLiteral("árbol"), 0}}));
    EXPECT_EQ(report.groups.size(), 2);
    // Renaming clients and adding one without movements shifts no money, so the total is the same
    // 32000 as with the original names.
    EXPECT_EQ(report.grandTotal, Money(32000));
}

namespace {

// The projection opened at 22:30 of a month's last day: it starts with the studio's next month.
struct ProjectionStartCase {
    // This becomes part of the generated test's name, so it has to be unique and made of letters,
    // digits or underscores.
    const char* name;
    const char* zone;
    QDate day;
    // The month codes expected from the report, in the order of its rows.
    QStringList months;
};

// Carries nothing but the parameter. Each case builds its own scenario inside the test body, so no
// data passes from one case to the next.
class ProjectionLateOnTheLastDay : public ::testing::TestWithParam<ProjectionStartCase> {};

// The twelve month codes from year-month on.
QStringList projectionMonths(int year, int month)
{
    QStringList months;
    // Counting from the first of the month avoids clamping: a 31st moved on by months would be cut
    // to shorter months' last days.
    const QDate first(year, month, 1);
    for (int i = 0; i < 12; ++i)
        months << first.addMonths(i).toString(QStringLiteral("yyyy-MM"));
    return months;
}

} // namespace

TEST_P(ProjectionLateOnTheLastDay, StartsWithTheMonthAfterTheStudiosCurrentOne)
{
    const ProjectionStartCase& c = GetParam();
    // Set before the service runs, so that its current month is read in the case's zone, and
    // restored when the test ends.
    const test::ScopedTimeZone zone(c.zone);
    ReportsScenario s;
    test::LedgerFixture& f = s.ledger();
    // The clock holds UTC. In Buenos Aires 22:30 on 30 June is 01:30 UTC on 1 July, so a month
    // taken from the UTC date would start the projection in August instead of July.
    f.clock().set(QDateTime(c.day, QTime(22, 30), QTimeZone(QByteArray(c.zone))).toUTC());
    ProjectionService service(std::make_shared<SqliteProjectionReader>(s.database()),
                              std::shared_ptr<const Clock>(&f.clock(), [](auto*) {}));
    const ProjectionReport report = runTask(service.generate(12));
    // Codes are kept in the order they first appear, so the comparison checks that months ascend
    // as well as which ones are present. The scenario's open-ended assignments give each month a
    // row.
    QStringList months;
    for (const ProjectionRow& row : report.rows)
        if (!months.contains(row.monthCode))
            months << row.monthCode;
    EXPECT_EQ(months, c.months);
}

// Each zone is tried in the middle of the year and at its end, where the year must advance too: 31
// December 2026 starts at 2027-01. UTC and Tokyo serve as controls, since 22:30 there falls on the
// same date in UTC.
INSTANTIATE_TEST_SUITE_P(
    ProjectionTest, ProjectionLateOnTheLastDay,
    ::testing::Values(
        ProjectionStartCase{"BuenosAiresJune", "America/Argentina/Buenos_Aires", QDate(2026, 6, 30), projectionMonths(2026, 7)},
        ProjectionStartCase{"BuenosAiresDecember", "America/Argentina/Buenos_Aires", QDate(2026, 12, 31),
                            projectionMonths(2027, 1)},
        ProjectionStartCase{"UtcJune", "UTC", QDate(2026, 6, 30), projectionMonths(2026, 7)},
        ProjectionStartCase{"UtcDecember", "UTC", QDate(2026, 12, 31), projectionMonths(2027, 1)},
        ProjectionStartCase{"TokyoJune", "Asia/Tokyo", QDate(2026, 6, 30), projectionMonths(2026, 7)},
        ProjectionStartCase{"TokyoDecember", "Asia/Tokyo", QDate(2026, 12, 31), projectionMonths(2027, 1)}),
    [](const ::testing::TestParamInfo<ProjectionStartCase>& info) { return std::string(info.param.name); });

// Clients of one categoría share a price; another categoría, a service
// priced alike for every categoría (the lowest categoría among prices of the same date), a price
// rise within the horizon, an override and an end date each keep their own amount.
TEST(ProjectionTest, EachAssignmentTakesThePriceOfItsServiceCategoriaAndMonth)
{
    // A bare ledger is used instead of the scenario, so the rows come solely from the clients and
    // assignments added below.
    test::LedgerFixture f;
    const qint64 a = std::get<qint64>(f.scalar(QStringLiteral("SELECT MIN(id) FROM categorias")));
    const qint64 b = std::get<qint64>(f.scalar(QStringLiteral("SELECT MIN(id) FROM categorias WHERE id > ?"), {a}));
    const qint64 abono = f.addService(QStringLiteral("pr-abono"), QStringLiteral("Abono mensual"));
    f.addPrice(abono, a, 10000, QStringLiteral("2026-01-01"));
    // This rise falls inside the horizon: categoría a pays 10000 in May and 11000 from June on.
    f.addPrice(abono, a, 11000, QStringLiteral("2026-06-01"));
    f.addPrice(abono, b, 20000, QStringLiteral("2026-01-01"));
    const qint64 sueldos = f.addService(QStringLiteral("pr-sueldos"), QStringLiteral("Sueldos"), false);
    // The higher categoría's price is written first on purpose. With both dated 1 January, the
    // lower id must win whatever the order of writing, so everyone pays 6000.
    f.addPrice(sueldos, b, 5000, QStringLiteral("2026-01-01"));
    f.addPrice(sueldos, a, 6000, QStringLiteral("2026-01-01"));
    // From July the latest date outranks the lower categoría, so 7000 applies to clients of both,
    // although it was entered under b alone.
    f.addPrice(sueldos, b, 7000, QStringLiteral("2026-07-01"));
    // Clients get ids 1 to 5 in this order, which is what the branches on client 4 and client 5
    // depend on.
    for (const qint64 categoria : {a, a, b, a, b}) {
        const qint64 client = f.addClient(categoria);
        if (client == 4) {
            // The override of 9900 replaces the price in all three months, so the June rise does
            // not reach this client.
            f.addAssignment(client, abono, QStringLiteral("2026-01-01"), std::nullopt, 9900);
        } else if (client == 5) {
            // The end date is exclusive: an assignment that ends on 1 July is projected for May
            // and June but not for July.
            f.addAssignment(client, abono, QStringLiteral("2026-01-01"), QStringLiteral("2026-07-01"));
        } else {
            f.addAssignment(client, abono, QStringLiteral("2026-01-01"));
            f.addAssignment(client, sueldos, QStringLiteral("2026-01-01"));
        }
    }
    // In April the projection starts with May, so three months cover both the June and the July
    // price changes.
    f.clock().set(ReportsScenario::utc(2026, 4, 10));
    ProjectionService service(std::make_shared<SqliteProjectionReader>(f.database()),
                              std::shared_ptr<const Clock>(&f.clock(), [](auto*) {}));

    QStringList rows;
    for (const ProjectionRow& row : runTask(service.generate(3)).rows)
        rows << row.monthCode + QLatin1Char(' ') + row.clientName + QLatin1Char(' ') + row.serviceName + QLatin1Char(' ')
                + QString::number(row.amount.cents());
    EXPECT_EQ(rows, QStringList({
                        "2026-05 Cliente 1 Abono mensual 10000", "2026-05 Cliente 1 Sueldos 6000",
                        "2026-05 Cliente 2 Abono mensual 10000", "2026-05 Cliente 2 Sueldos 6000",
                        "2026-05 Cliente 3 Abono mensual 20000", "2026-05 Cliente 3 Sueldos 6000",
                        "2026-05 Cliente 4 Abono mensual 9900",  "2026-05 Cliente 5 Abono mensual 20000",
                        "2026-06 Cliente 1 Abono mensual 11000", "2026-06 Cliente 1 Sueldos 6000",
                        "2026-06 Cliente 2 Abono mensual 11000", "2026-06 Cliente 2 Sueldos 6000",
                        "2026-06 Cliente 3 Abono mensual 20000", "2026-06 Cliente 3 Sueldos 6000",
                        "2026-06 Cliente 4 Abono mensual 9900",  "2026-06 Cliente 5 Abono mensual 20000",
                        "2026-07 Cliente 1 Abono mensual 11000", "2026-07 Cliente 1 Sueldos 7000",
                        "2026-07 Cliente 2 Abono mensual 11000", "2026-07 Cliente 2 Sueldos 7000",
                        "2026-07 Cliente 3 Abono mensual 20000", "2026-07 Cliente 3 Sueldos 7000",
                        "2026-07 Cliente 4 Abono mensual 9900",
                    }));
}

// Rows follow the client's name and the service's name as text (capitals before small letters,
// accented letters last), then the client's id, the service's id and the assignment's: two
// clients of one name interleave by service, and the order the assignments were written in
// plays no part. An override needs no price; without either there is no row.
TEST(ProjectionTest, RowsKeepTheirOrderThroughTiesWhateverOrderTheAssignmentsWereWrittenIn)
{
    test::LedgerFixture f;
    const qint64 a = std::get<qint64>(f.scalar(QStringLiteral("SELECT MIN(id) FROM categorias")));
    const qint64 sueldos = f.addService(QStringLiteral("pr-sueldos"), QStringLiteral("Sueldos"));
    const qint64 iva = f.addService(QStringLiteral("pr-iva"), QStringLiteral("IVA"));
    // This service gets no price at all, so a row for it can come only from an override. Its small
    // initial also places it after Sueldos.
    const qint64 unpriced = f.addService(QStringLiteral("pr-libre"), QStringLiteral("abono libre"));
    f.addPrice(sueldos, a, 1000, QStringLiteral("2026-01-01"));
    f.addPrice(iva, a, 2000, QStringLiteral("2026-01-01"));
    // Ids rise in this order, so the two clients that will both be called Zeta are told apart by
    // id, the first ahead of the third.
    const qint64 first = f.addClient(a);
    const qint64 accented = f.addClient(a);
    const qint64 third = f.addClient(a);
    // Renames through bound parameters. The literal is decoded as UTF-8 so that the accented
    // capital reaches the database intact.
    const auto rename = [&f](qint64 client, const char* name) {
        runTask(f.database().execute(QStringLiteral("UPDATE clients SET business_name = ? WHERE id = ?"),
                                     {QString::fromUtf8(name), client}));
    };
    rename(first, "Zeta");
    rename(accented, "Álvarez");
    rename(third, "Zeta");
    // Written last client first, the later service first, the same service twice.
    f.addAssignment(third, sueldos, QStringLiteral("2026-01-01"));
    f.addAssignment(accented, iva, QStringLiteral("2026-01-01"));
    f.addAssignment(first, unpriced, QStringLiteral("2026-01-01"), std::nullopt, 300);
    f.addAssignment(first, sueldos, QStringLiteral("2026-01-01"), std::nullopt, 700);
    f.addAssignment(first, iva, QStringLiteral("2026-01-01"));
    // The second Sueldos assignment ties with the earlier one on every key but its own id, so 700
    // must come before 500 in each month.
    f.addAssignment(first, sueldos, QStringLiteral("2026-02-01"), std::nullopt, 500);
    // The same service with neither a price nor an override: the client's row for it is left out
    // rather than shown as zero.
    f.addAssignment(third, unpriced, QStringLiteral("2026-01-01"));
    // Starting in the middle of May, this assignment gives no May row and first appears in June. A
    // month counts only if the assignment has begun by its first day.
    f.addAssignment(accented, sueldos, QStringLiteral("2026-05-15"));
    f.clock().set(ReportsScenario::utc(2026, 4, 10));
    ProjectionService service(std::make_shared<SqliteProjectionReader>(f.database()),
                              std::shared_ptr<const Clock>(&f.clock(), [](auto*) {}));

    QStringList rows;
    for (const ProjectionRow& row : runTask(service.generate(2)).rows)
        rows << row.monthCode + QLatin1Char(' ') + QString::number(row.clientId) + QLatin1Char(' ') + row.clientName
                + QLatin1Char(' ') + row.serviceName + QLatin1Char(' ') + QString::number(row.amount.cents());
    const QString z1 = QString::number(first);
    const QString z3 = QString::number(third);
    const QString al = QString::number(accented);
    // Service names are compared before client ids, so the third client's Sueldos row falls
    // between the first client's Sueldos and abono libre rows.
    EXPECT_EQ(rows, QStringList({
                        "2026-05 " + z1 + " Zeta IVA 2000",
                        "2026-05 " + z1 + " Zeta Sueldos 700",
                        "2026-05 " + z1 + " Zeta Sueldos 500",
                        "2026-05 " + z3 + " Zeta Sueldos 1000",
                        "2026-05 " + z1 + " Zeta abono libre 300",
                        "2026-05 " + al + " Álvarez IVA 2000",
                        "2026-06 " + z1 + " Zeta IVA 2000",
                        "2026-06 " + z1 + " Zeta Sueldos 700",
                        "2026-06 " + z1 + " Zeta Sueldos 500",
                        "2026-06 " + z3 + " Zeta Sueldos 1000",
                        "2026-06 " + z1 + " Zeta abono libre 300",
                        "2026-06 " + al + " Álvarez IVA 2000",
                        "2026-06 " + al + " Álvarez Sueldos 1000",
                    }));
}

TEST(ProjectionTest, ActiveAssignmentsOfRecurringClientsProjectOneFeeAMonth)
{
    ReportsScenario s;
    test::LedgerFixture& f = s.ledger();
    f.addPrice(s.abono, s.categoriaA, 15000, QStringLiteral("2026-06-01"));
    // It starts after 1 May and ends on 1 July, so June is its only month, charged at the
    // override.
    f.addAssignment(4, s.abono, QStringLiteral("2026-05-15"), QStringLiteral("2026-07-01"), 99900);
    // Client 2 still has an active Sueldos assignment. Changing its tipo is what removes its rows
    // from the projection.
    runTask(s.database().execute(QStringLiteral("UPDATE clients SET tipo = 'one_time' WHERE id = 2")));
    ProjectionService service(std::make_shared<SqliteProjectionReader>(s.database()),
                              std::shared_ptr<const Clock>(&f.clock(), [](auto*) {}));
    const ProjectionReport report = runTask(service.generate(3)); // now: 10 April 2026
    QStringList rows;
    for (const ProjectionRow& row : report.rows)
        rows << row.monthCode + QLatin1Char(' ') + row.clientName + QLatin1Char(' ') + row.serviceName + QLatin1Char(' ')
                + QString::number(row.amount.cents());
    EXPECT_EQ(rows, QStringList({"2026-05 Cliente 1 Abono mensual 12000", "2026-05 Cliente 3 Abono mensual 20000",
                                 "2026-06 Cliente 1 Abono mensual 15000", "2026-06 Cliente 3 Abono mensual 20000",
                                 "2026-06 Cliente 4 Abono mensual 99900", "2026-07 Cliente 1 Abono mensual 15000",
                                 "2026-07 Cliente 3 Abono mensual 20000"}));
    EXPECT_EQ(report.horizonMonths, 3);
    // Client 1 pays 12000 in May and 15000 twice, client 3 pays 20000 three times and client 4
    // pays 99900 once: 201900 in all.
    EXPECT_EQ(report.grandTotal(), Money(12000 + 20000 * 3 + 15000 * 2 + 99900));

    // Across the year's end.
    f.clock().set(ReportsScenario::utc(2026, 11, 20));
    QStringList months;
    for (const ProjectionRow& row : runTask(service.generate(3)).rows)
        if (!months.contains(row.monthCode))
            months << row.monthCode;
    EXPECT_EQ(months, QStringList({"2026-12", "2027-01", "2027-02"}));

    // There is no WHERE clause, so no recurring client remains. The result is an empty report with
    // a zero total, not an error.
    runTask(s.database().execute(QStringLiteral("UPDATE clients SET tipo = 'one_time'")));
    const ProjectionReport none = runTask(service.generate(12));
    EXPECT_TRUE(none.rows.isEmpty());
    EXPECT_EQ(none.grandTotal(), Money(0));
}
