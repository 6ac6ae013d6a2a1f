/*
 * Checks account statements built from a scripted ledger: which entries a statement lists, how the
 * balance runs from opening to closing, and where its dates cut it off. The fixture supplies a
 * scenario and a request dated 10 April 2026; tests adjust the request, run the coroutine to its
 * end and compare reduced lines with balances in cents. Later tests cover consolidated accounts,
 * the limits of the studio's day and the batch export, whose callbacks report back through local
 * variables.
 */
#include "reports_scenario.h"

#include "core/error.h"
#include "platform/studio_day.h"
#include "support/run_task.h"
#include "support/studio_time.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::ReportsScenario;
using tallyra::test::runTask;

namespace {

// The part of a statement entry that the tests compare. Being an aggregate, it is written in
// braces in member order, and a line that is not reverted can leave out the third value.
struct Line {
    qint64 id;
    qint64 balance;
    bool reverted = false;
    bool operator==(const Line&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Line; without it a failed comparison would print raw bytes.
void PrintTo(const Line& line, std::ostream* os)
{
    *os << "{" << line.id << ", " << line.balance << (line.reverted ? ", reverted" : "") << "}";
}

// Keeps the statement's own order, so comparing the result checks the sorting of entries as well
// as their balances.
std::vector<Line> linesOf(const ClientStatement& statement)
{
    std::vector<Line> lines;
    for (const ClientStatementEntry& e : statement.entries)
        lines.push_back({e.entry.id, e.runningBalance.cents(), e.isReverted});
    return lines;
}

class ClientStatementTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so entries or changes made in one test
    // do not reach another.
    ReportsScenario s;

    StatementRequest request(qint64 clientId) const
    {
        StatementRequest r;
        // Client 1's last entry is the reversal of 2 April, so this date takes in its whole
        // history.
        r.asOf = AsOfDate(ReportsScenario::utc(2026, 4, 10));
        r.clientId = clientId;
        r.clientName = QStringLiteral("Cliente %1").arg(clientId);
        return r;
    }
};

} // namespace

TEST_F(ClientStatementTest, SingleStatementOfTheWholeHistory)
{
    // In cents: 10000 + 10000 = 20000, - 15000 = 5000, + 12000 = 17000, - 5000 = 12000, unchanged
    // by the undone reversal, and - 10000 for the fee's reversal = 2000.
    const ClientStatement statement = runTask(s.statements().getStatement(request(1)));
    // The undone reversal is listed and changes nothing; the February fee is marked reverted.
    EXPECT_EQ(linesOf(statement), (std::vector<Line>{{s.janFee, 10000},
                                                     {s.febFee, 20000, true},
                                                     {s.payment150, 5000},
                                                     {s.marFee, 17000},
                                                     {s.payment50, 12000},
                                                     {s.payment50Reversal, 12000},
                                                     {s.febFeeReversal, 2000}}));
    EXPECT_EQ(statement.openingBalance, Money(0));
    EXPECT_EQ(statement.closingBalance, Money(2000));
    // The ledger service works out the same balance by its own route, so the two must agree
    // whatever the scenario's amounts are.
    EXPECT_EQ(statement.closingBalance, runTask(s.ledger().service().getClientLedger(1)).balance);
    EXPECT_FALSE(statement.entries[5].entry.isLive());
    // The imputation figures come from the ledger view.
    EXPECT_EQ(statement.entries[0].appliedToFee, Money(10000));
    EXPECT_EQ(statement.entries[0].outstanding, Money(0));
    // The payment of 15000 splits into 10000 applied, which settles the January fee, and 5000
    // still unapplied.
    EXPECT_EQ(statement.entries[2].appliedFromPayment, Money(10000));
    EXPECT_EQ(statement.entries[2].unapplied, Money(5000));
    EXPECT_EQ(statement.clientName, QStringLiteral("Cliente 1"));
    EXPECT_EQ(statement.asOf, AsOfDate(ReportsScenario::utc(2026, 4, 10)));
}

TEST_F(ClientStatementTest, ARangeOpensWithWhatCameBeforeAndClosesAtItsEnd)
{
    StatementRequest r = request(1);
    // The start is inclusive: the fee dated 1 February is the first line, and only January's 10000
    // goes into the opening balance.
    r.from = ReportsScenario::utc(2026, 2, 1);
    // "Hasta" 31 March, the statement dated 10 April.
    r.lastDay = QDate(2026, 3, 31);
    const ClientStatement single = runTask(s.statements().getStatement(r));
    EXPECT_EQ(single.openingBalance, Money(10000));
    // On 31 March the February fee still stands: its reversal of 2 April is after the cut-off.
    EXPECT_EQ(linesOf(single), (std::vector<Line>{{s.febFee, 20000},
                                                  {s.payment150, 5000},
                                                  {s.marFee, 17000},
                                                  {s.payment50, 12000},
                                                  {s.payment50Reversal, 12000}}));
    // A statement that ends in the past never includes the later reversal of 2 April.
    EXPECT_EQ(single.closingBalance, Money(12000));
    EXPECT_EQ(single.from, r.from);

    // Same range, now through the consolidated path with no children: its closing balance must
    // follow the range too, not the whole history.
    r.consolidated = true;
    const ClientStatement consolidated = runTask(s.statements().getStatement(r));
    EXPECT_EQ(consolidated.closingBalance, consolidated.entries.back().runningBalance);

    // Entries before the start only: no lines, the opening balance is the whole balance.
    StatementRequest late = request(3);
    // Client 3's 20000 was all entered before April, so nothing is left to list and opening and
    // closing must be equal.
    late.from = ReportsScenario::utc(2026, 4, 1);
    const ClientStatement onlyBefore = runTask(s.statements().getStatement(late));
    EXPECT_TRUE(onlyBefore.entries.isEmpty());
    EXPECT_EQ(onlyBefore.openingBalance, Money(20000));
    EXPECT_EQ(onlyBefore.closingBalance, Money(20000));
}

TEST_F(ClientStatementTest, ConsolidatedStatementNamesEachSecondaryLine)
{
    StatementRequest r = request(1);
    r.consolidated = true;
    // Client 3 gets no name on purpose, so its lines must fall back to the "[Cuenta 3]" prefix.
    r.childrenIds = {2, 3};
    r.childrenNames = {{2, QStringLiteral("Sucursal Norte")}};
    const ClientStatement statement = runTask(s.statements().getStatement(r));
    // One balance runs across the three accounts in date order: child 2's fee takes 20000 to
    // 25000, child 3's takes 22000 to 42000. The final 25000 is the sum of the separate balances,
    // 2000 + 3000 + 20000.
    std::vector<Line> expected = {{s.janFee, 10000},       {s.febFee, 20000, true}, {s.child2Fee, 25000},
                                  {s.payment150, 10000},   {s.marFee, 22000},       {s.child3Fee, 42000},
                                  {s.payment50, 37000},    {s.child2Payment, 35000}, {s.febFeeReversal, 25000}};
    EXPECT_EQ(linesOf(statement), expected);
    EXPECT_EQ(statement.closingBalance, Money(25000));
    EXPECT_EQ(statement.entries[2].entry.description, QStringLiteral("[Sucursal Norte] Sueldos - período 2026-02"));
    EXPECT_EQ(statement.entries[5].entry.description, QStringLiteral("[Cuenta 3] Abono mensual - período 2026-03"));
    EXPECT_EQ(statement.entries[0].entry.description, QStringLiteral("Abono mensual - período 2026-01"));
    // Consolidated lines carry no imputation figures: the optional is empty, which is different
    // from a zero amount.
    EXPECT_FALSE(statement.entries[0].appliedToFee.has_value());

    // Without children: the principal's live entries alone.
    StatementRequest alone = request(1);
    alone.consolidated = true;
    const ClientStatement principal = runTask(s.statements().getStatement(alone));
    // Six rather than the seven lines of the single statement, because the undone reversal is not
    // listed here; the closing balance is the same either way.
    EXPECT_EQ(principal.entries.size(), 6);
    EXPECT_EQ(principal.closingBalance, Money(2000));
}

TEST_F(ClientStatementTest, ConsolidatedWithoutTheLedgerStoreIsRefused)
{
    // Only the ledger store is null; the database is real, so the error can come only from the
    // missing store.
    ClientStatementService service(nullptr, s.database());
    StatementRequest r = request(1);
    r.consolidated = true;
    EXPECT_THROW(runTask(service.getStatement(r)), StateError);
}

TEST_F(ClientStatementTest, ReadsEveryClientWithoutEntries)
{
    // A client with no entries gives an empty statement with zero balances, not an error.
    const ClientStatement empty = runTask(s.statements().getStatement(request(5)));
    EXPECT_TRUE(empty.entries.isEmpty());
    EXPECT_EQ(empty.openingBalance, Money(0));
    EXPECT_EQ(empty.closingBalance, Money(0));
}

// A statement of the studio's day reads that day's entries and none of the next day's, whatever
// the hour on the studio's clock and the machine's zone; a "Hasta" after that day reads no further.
TEST_F(ClientStatementTest, AStatementOfADayEndsWithThatDay)
{
    // The February fee's reversal is client 1's last entry; the day it is stored under.
    const ClientStatement whole = runTask(s.statements().getStatement(request(1)));
    // The cases below are built around this entry's day, so the test must stop here if another
    // entry comes last.
    ASSERT_EQ(whole.entries.back().entry.id, s.febFeeReversal);
    const QDate reversalDay = whole.entries.back().entry.occurredAt.toUTC().date();
    struct Case {
        QDate day;
        QTime clock;
        bool withReversal;
    };
    // Both ends of the day are tried, since near midnight the studio's date and another zone's
    // date can differ. The day before the reversal must close at 12000, the day itself at 2000.
    const Case cases[] = {{reversalDay.addDays(-1), QTime(0, 30), false},
                          {reversalDay.addDays(-1), QTime(23, 30), false},
                          {reversalDay, QTime(0, 30), true},
                          {reversalDay, QTime(23, 59), true}};
    for (const Case& c : cases) {
        const QDate day = studioDayOf(test::atStudioTime(c.day, c.clock));
        StatementRequest r = statementOfDay(day, 1, QStringLiteral("Cliente 1"));
        const ClientStatement statement = runTask(s.statements().getStatement(r));
        const std::string label = c.day.toString(Qt::ISODate).toStdString() + " at "
                                  + c.clock.toString(QStringLiteral("HH:mm")).toStdString();
        // An assertion that stops the test, because back() on an empty list is not allowed.
        ASSERT_FALSE(statement.entries.isEmpty()) << label;
        EXPECT_EQ(statement.asOf.day(), c.day) << label;
        EXPECT_EQ(statement.entries.back().entry.id == s.febFeeReversal, c.withReversal) << label;
        EXPECT_EQ(statement.closingBalance, Money(c.withReversal ? 2000 : 12000)) << label;

        // For the two earlier cases this last day is the reversal's own day, so reading past the
        // statement's date would add that line and the comparison would fail.
        r.lastDay = c.day.addDays(1);
        EXPECT_EQ(linesOf(runTask(s.statements().getStatement(r))), linesOf(statement)) << label;
    }
}

// A batch writes each client's statement of its day; a client whose file fails is kept with its
// cause and the others still go; "Cancelar" stops before the next client; a settings read that
// fails writes nothing.
TEST_F(ClientStatementTest, ABatchWritesEachClientKeepsEachFailureAndStopsWhenAsked)
{
    const QDate day(2026, 4, 10);
    struct Written {
        qint64 clientId;
        QDate asOf;
        qint64 closing;
    };
    std::vector<Written> written;
    QList<int> progress;
    bool stopAfterFirst = false;
    int settingsReads = 0;
    bool settingsFail = false;
    // The callbacks capture the locals by reference, so flags changed between runs take effect in
    // the next batch, and those locals must outlive each run.
    auto makeBatch = [&] {
        StatementBatch batch;
        batch.members = {{1, QStringLiteral("Uno")}, {2, QStringLiteral("Dos")}, {3, QStringLiteral("Tres")}};
        batch.asOf = day;
        // The captures of a coroutine lambda live in the closure, not in the coroutine's frame, so
        // the batch holding it must stay alive until the task ends.
        batch.settings = [&]() -> QCoro::Task<StudioSettings> {
            ++settingsReads;
            if (settingsFail)
                throw StateError(QStringLiteral("disk I/O error"));
            co_return StudioSettings{};
        };
        batch.write = [&](ClientStatement statement, StudioSettings) -> QCoro::Task<void> {
            if (statement.clientId == 2)
                throw StateError(QStringLiteral("database or disk is full"));
            written.push_back({statement.clientId, statement.asOf.day(), statement.closingBalance.cents()});
            co_return;
        };
        // Asks to stop only once a client has been reported, so the first one is finished and the
        // second is not begun.
        batch.stopRequested = [&] { return stopAfterFirst && !progress.isEmpty(); };
        batch.progressed = [&](int done) { progress.append(done); };
        return batch;
    };

    const StatementBatchOutcome whole = runTask(s.statements().exportBatch(makeBatch()));
    EXPECT_EQ(whole.written, 2);
    EXPECT_FALSE(whole.stopped);
    ASSERT_EQ(whole.failed.size(), 1);
    EXPECT_EQ(whole.failed[0].clientId, 2);
    EXPECT_EQ(whole.failed[0].name, QStringLiteral("Dos"));
    // The failure is kept as an exception pointer; rethrowing it is the way to check its type.
    EXPECT_THROW(std::rethrow_exception(whole.failed[0].error), StateError);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].clientId, 1);
    EXPECT_EQ(written[0].asOf, day);
    EXPECT_EQ(written[0].closing, runTask(s.statements().getStatement(request(1))).closingBalance.cents());
    EXPECT_EQ(written[1].clientId, 3);
    // Progress counts clients dealt with, not files written: the failed second client still moves
    // it to 2.
    EXPECT_EQ(progress, (QList<int>{1, 2, 3}));
    EXPECT_EQ(settingsReads, 1);

    written.clear();
    // Needed before the next run: the stop callback looks at this list, and leftovers from the
    // first run would stop the batch before any client.
    progress.clear();
    stopAfterFirst = true;
    const StatementBatchOutcome stopped = runTask(s.statements().exportBatch(makeBatch()));
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.written, 1);
    EXPECT_TRUE(stopped.failed.isEmpty());
    EXPECT_EQ(progress, (QList<int>{1}));

    written.clear();
    progress.clear();
    stopAfterFirst = false;
    settingsFail = true;
    // Unlike a client's failure, which is collected in the outcome, a settings failure leaves
    // exportBatch as an exception, before any progress is reported.
    EXPECT_THROW(runTask(s.statements().exportBatch(makeBatch())), StateError);
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(progress.isEmpty());
}
