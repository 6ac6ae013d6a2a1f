/*
 * Runs the ledger store's coroutines against the fixture's SQLite database and compares what they
 * return with entries and amounts worked out by hand. Each test writes its rows through the store,
 * then reads them back through other store calls; runTask finishes one task before the next
 * starts. Raw SQL through the fixture steps in where the store's own methods would hide a mistake
 * or could not write the row: stored texts, broken values, bulk rows. Googletest builds a new
 * fixture object for each test, so expected ids, receipt numbers and balances rest on the rows
 * that test adds. The pricing tests also run the domain's price rule beside the database's answer
 * and require both to agree.
 */
#include "ledger_fixture.h"

#include "db/sqlite/executor.h"
#include "db/table/table.h"
#include "ledger/domain/ledger_errors.h"
#include "ledger/infrastructure/ledger_row_mapping.h"
#include "service_catalog/domain/master_fee.h"
#include "shared/domain/amount_range.h"
#include "shared/domain/argument_value_error.h"
#include "shared/domain/format_exception.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <algorithm>
#include <limits>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

// Builds a UTC instant with minutes and seconds at zero. The last argument is milliseconds, so
// at(2024, 3, 1, 13, 250) is 13:00:00.250.
QDateTime at(int y, int m, int d, int hour = 0, int ms = 0)
{
    return QDateTime(QDate(y, m, d), QTime(hour, 0, 0, ms), QTimeZone::utc());
}

// The date is 1 March 2024 whatever period is passed. A test that needs a February accrual to fall
// in February must set occurredAt itself, as the statement window test does.
LedgerEntry accrual(qint64 clientId, qint64 serviceId, const QString& period, qint64 cents = 10000)
{
    LedgerEntry e;
    e.clientId = clientId;
    e.type = EntryType::feeAccrual;
    e.amount = Money(cents);
    e.description = QStringLiteral("Honorarios - período ") + period;
    e.occurredAt = at(2024, 3, 1);
    e.period = period;
    e.serviceId = serviceId;
    return e;
}

// Takes the paid amount as a positive number and leaves period and service unset, which the NULL
// checks in the round trip rely on.
LedgerEntry payment(qint64 clientId, qint64 cents, std::optional<qint64> receipt, QDateTime when = at(2024, 3, 5))
{
    LedgerEntry e;
    e.clientId = clientId;
    e.type = EntryType::payment;
    // Payments lower the balance, so the sign is turned here: payment(3, 4000, 4) stores -4000
    // cents. Passing a negative amount would record a debt.
    e.amount = Money(-cents);
    e.description = QStringLiteral("Pago");
    e.occurredAt = when;
    e.receiptNumber = receipt;
    return e;
}

class SqliteLedgerRepositoryTest : public ::testing::Test {
protected:
    test::LedgerFixture f;
    // Refers to the repository inside f, so f has to stay declared above it: members are
    // initialised in declaration order.
    SqliteLedgerRepository& store = f.ledger();

    qint64 append(const LedgerEntry& e) { return runTask(store.appendEntry(f.database(), e)); }
};

} // namespace

TEST_F(SqliteLedgerRepositoryTest, RoundTripOfEveryField)
{
    LedgerEntry full = accrual(3, 2, QStringLiteral("2024-03"));
    // An hour and a millisecond part that are not zero, so that dropping either one on the way in
    // or out shows up in the comparison.
    full.occurredAt = at(2024, 3, 1, 13, 250);
    full.revertsEntryId = 77;
    full.sourceJobRunId = 5;
    full.metadata = QStringLiteral("{\"kind\":\"manual_fee\"}");
    full.categoriaIdAtTime = 1;
    full.subcategoriaIdAtTime = 4;
    full.receiptNumber = 9;
    full.id = 999;                     // ignored by the insert
    full.deletedAt = at(2024, 1, 1);   // ignored by the insert
    const qint64 id = append(full);

    // The expected entry differs from the input in the two fields the insert does not take: the id
    // comes from the database and the deletion mark is empty. Comparing whole entries spares a
    // check for each field.
    LedgerEntry expected = full;
    expected.id = id;
    expected.deletedAt.reset();
    EXPECT_EQ(runTask(store.getEntry(f.database(), id)), expected);
    // Looks at the column's text itself, since a mistake made alike in writing and reading would
    // cancel out in the round trip above.
    EXPECT_EQ(std::get<QString>(f.scalar("SELECT occurred_at FROM ledger_entry WHERE id = ?", {id})),
              QStringLiteral("2024-03-01T13:00:00.250Z"));

    // Empty period and metadata are stored as NULL and read back as empty texts.
    const qint64 plain = append(payment(3, 500, 1));
    EXPECT_TRUE(db::isNull(f.scalar("SELECT period FROM ledger_entry WHERE id = ?", {plain})));
    EXPECT_TRUE(db::isNull(f.scalar("SELECT metadata FROM ledger_entry WHERE id = ?", {plain})));
    const LedgerEntry read = runTask(store.getEntry(f.database(), plain));
    EXPECT_TRUE(read.period.isEmpty());
    EXPECT_TRUE(read.metadata.isEmpty());
    EXPECT_FALSE(read.serviceId.has_value());

    // An unknown id is an error of its own, not an empty entry.
    EXPECT_THROW(runTask(store.getEntry(f.database(), 123456)), EntryNotFoundException);
}

TEST_F(SqliteLedgerRepositoryTest, BadStoredValuesFailTheRead)
{
    const qint64 id = append(payment(3, 500, 1));
    f.scalar("UPDATE ledger_entry SET occurred_at = 'yesterday' WHERE id = ?", {id});
    // One unreadable date fails the whole list; the row is neither skipped nor given a default
    // date.
    EXPECT_THROW(runTask(store.listByClient(f.database(), 3)), FormatException);
    // Other ISO forms are still read.
    f.scalar("UPDATE ledger_entry SET occurred_at = '2024-03-05T10:00:00+02:00' WHERE id = ?", {id});
    // 10:00 at two hours ahead of UTC is 08:00 UTC, so the offset is applied and not just dropped.
    EXPECT_EQ(runTask(store.getEntry(f.database(), id)).occurredAt, at(2024, 3, 5, 8));
    // The table's CHECK keeps unknown kinds out; a file written without it still fails the read.
    f.scalar("PRAGMA ignore_check_constraints = ON");
    // The constraint is lifted for this one statement and put back at once, so the read below runs
    // under the usual settings.
    f.scalar("UPDATE ledger_entry SET entry_type = 'gift' WHERE id = ?", {id});
    f.scalar("PRAGMA ignore_check_constraints = OFF");
    try {
        // Caught by hand because EXPECT_THROW checks the type alone, and here the argument name
        // and message matter too. Without ADD_FAILURE a read that succeeded would pass unnoticed.
        runTask(store.getEntry(f.database(), id));
        ADD_FAILURE() << "no error";
    } catch (const ArgumentValueError& error) {
        EXPECT_EQ(error.argumentName(), QStringLiteral("code"));
        EXPECT_EQ(error.message(), QStringLiteral("unknown entry type"));
    }
}

// The stored shape is read by hand; every instant must come out as the general ISO parser reads it.
TEST(LedgerInstantTest, TheStoredShapeReadsAsTheGeneralParserDoes)
{
    // The samples sit where hand-written date arithmetic tends to slip: a leap day, the ends of
    // years, the epoch and the millisecond before it, 1900 (not a leap year), and the first and
    // last four-digit years. The last one has six fraction digits, longer than the stored shape,
    // and must still agree with Qt's parser.
    for (const char* text : {"2024-03-01T00:00:00.000Z", "2024-02-29T23:59:59.999Z", "2023-12-31T23:59:59.001Z",
                             "1970-01-01T00:00:00.000Z", "1969-12-31T23:59:59.999Z", "1900-03-01T12:30:45.500Z",
                             "0001-01-01T00:00:00.000Z", "9999-12-31T23:59:59.999Z", "2024-03-01T10:20:30.123456Z"}) {
        const QString stored = QString::fromLatin1(text);
        const QDateTime expected = QDateTime::fromString(stored, Qt::ISODateWithMs).toUTC();
        // Guards the comparison: if Qt could not read a sample, two invalid values could compare
        // equal and prove nothing.
        ASSERT_TRUE(expected.isValid()) << text;
        const QDateTime read = parseLedgerInstant(stored);
        EXPECT_EQ(read, expected) << text;
        // QDateTime's equality compares instants, not how they are expressed, so a local time for
        // the same moment would pass the line above. The UTC form needs its own check.
        EXPECT_EQ(read.timeSpec(), Qt::UTC) << text;
    }
    // Impossible dates and times of the same shape are refused, not rolled over.
    for (const char* text : {"2023-02-29T00:00:00.000Z", "2024-13-01T00:00:00.000Z", "2024-04-31T00:00:00.000Z",
                             "2024-03-01T10:60:00.000Z", "0000-01-01T00:00:00.000Z",
                             "2024-03-01T10:00:0x.000Z"})
        EXPECT_THROW(parseLedgerInstant(QString::fromLatin1(text)), FormatException) << text;
}

TEST_F(SqliteLedgerRepositoryTest, ListsInTimeThenIdOrderAndHidesSoftDeleted)
{
    // Written out of time order on purpose: the latest payment gets the lowest id, so sorting by
    // id alone gives a wrong list. The next two share one instant, which leaves the id to decide
    // between them.
    const qint64 late = append(payment(3, 100, 1, at(2024, 3, 9)));
    const qint64 early1 = append(payment(3, 200, 2, at(2024, 3, 1)));
    const qint64 early2 = append(payment(3, 300, 3, at(2024, 3, 1)));
    const qint64 other = append(payment(4, 400, 1, at(2024, 3, 2)));
    runTask(store.softDelete(f.database(), early1, at(2024, 4, 1)));
    runTask(store.softDelete(f.database(), 424242, at(2024, 4, 1))); // no such row: nothing happens

    // Keeps the order of the entries, so the comparisons below check the sorting as well as the
    // content.
    auto ids = [](const QList<LedgerEntry>& entries) {
        QList<qint64> result;
        for (const LedgerEntry& e : entries)
            result << e.id;
        return result;
    };
    EXPECT_EQ(ids(runTask(store.listByClient(f.database(), 3))), (QList<qint64>{early2, late}));
    EXPECT_EQ(ids(runTask(store.listByClientIncludingSoftDeleted(f.database(), 3))), (QList<qint64>{early1, early2, late}));
    // Reading by id still finds a soft-deleted entry and shows when it was deleted; the plain list
    // is what hides it.
    EXPECT_EQ(runTask(store.getEntry(f.database(), early1)).deletedAt, at(2024, 4, 1));

    // An empty set of clients gives no groups; it does not mean all clients.
    EXPECT_TRUE(runTask(store.listByClientIds(f.database(), {})).empty());
    const EntriesByClient groups = runTask(store.listByClientIds(f.database(), {3, 4, 99}));
    // Three ids are asked for and two groups come back: client 99 has no entries and gets no empty
    // group. This is an ASSERT because the lines below index into the result.
    ASSERT_EQ(groups.size(), 2u);
    // Keys in order of first appearance: client 3's entry of 1 March comes first.
    EXPECT_EQ(groups[0].first, 3);
    EXPECT_EQ(ids(groups[0].second), (QList<qint64>{early2, late}));
    EXPECT_EQ(groups[1].first, 4);
    EXPECT_EQ(ids(groups[1].second), (QList<qint64>{other}));
}

TEST_F(SqliteLedgerRepositoryTest, BalancesReceiptNumbersAndEdits)
{
    // A client without payments starts at receipt number 1.
    EXPECT_EQ(runTask(store.nextReceiptNumberFor(f.database(), 3)), 1);
    const qint64 fee = append(accrual(3, 2, QStringLiteral("2024-03"), 10000));
    append(payment(3, 4000, 4));
    const qint64 dropped = append(payment(3, 6000, 9));
    LedgerEntry oddEntry = accrual(3, 2, QStringLiteral("2024-04"), 1);
    oddEntry.receiptNumber = 20; // a receipt number on another kind counts for nothing
    append(oddEntry);
    append(payment(5, 100, 1));
    append(accrual(5, 2, QStringLiteral("2024-03"), 100));
    runTask(store.softDelete(f.database(), dropped, at(2024, 4, 1)));

    // Client 3's live payment has receipt 4, so the next is 5. The soft-deleted 9 no longer
    // counts, nor does the 20 on an accrual. Client 5 counts separately: its 1 leads to 2.
    EXPECT_EQ(runTask(store.nextReceiptNumberFor(f.database(), 3)), 5);
    EXPECT_EQ(runTask(store.nextReceiptNumberFor(f.database(), 5)), 2);
    const BalancesByClient balances = runTask(store.getBalancesByClient(f.database()));
    // The deleted payment of 6000 is left out, so client 3 owes 6001 cents. Client 5's fee and
    // payment cancel, and it must still appear, with a balance of zero.
    const std::map<qint64, Money> expected = {{3, Money(10000 - 4000 + 1)}, {5, Money(0)}};
    EXPECT_EQ(balances.balances, expected);
    EXPECT_TRUE(balances.unreadable.empty());

    runTask(store.updateEntryFields(f.database(), fee, Money(12000), QStringLiteral("Nuevo"), at(2024, 3, 2)));
    const LedgerEntry edited = runTask(store.getEntry(f.database(), fee));
    EXPECT_EQ(edited.amount, Money(12000));
    EXPECT_EQ(edited.description, QStringLiteral("Nuevo"));
    EXPECT_EQ(edited.occurredAt, at(2024, 3, 2));
    // An edit replaces amount, description and date. Period and service have to survive it, since
    // they decide which month an accrual occupies.
    EXPECT_EQ(edited.period, QStringLiteral("2024-03"));
    EXPECT_EQ(edited.serviceId, 2);
}

TEST_F(SqliteLedgerRepositoryTest, AppendIfAbsentSkipsOnlyTheTakenPeriod)
{
    const qint64 first = append(accrual(3, 2, QStringLiteral("2024-03")));
    // A taken period is an ordinary outcome, reported as an empty optional; an exception here
    // would fail the test.
    EXPECT_EQ(runTask(store.appendEntryIfAbsent(f.database(), accrual(3, 2, QStringLiteral("2024-03")))), std::nullopt);
    // Other service, other period, other client, or no service (a manual fee): inserted.
    EXPECT_TRUE(runTask(store.appendEntryIfAbsent(f.database(), accrual(3, 1, QStringLiteral("2024-03")))).has_value());
    EXPECT_TRUE(runTask(store.appendEntryIfAbsent(f.database(), accrual(3, 2, QStringLiteral("2024-04")))).has_value());
    EXPECT_TRUE(runTask(store.appendEntryIfAbsent(f.database(), accrual(4, 2, QStringLiteral("2024-03")))).has_value());
    LedgerEntry manual = accrual(3, 2, QStringLiteral("2024-03"));
    // SQLite's unique indexes treat NULLs as different from one another, so entries without a
    // service never collide on client, service and period, even beside the accrual already there.
    manual.serviceId.reset();
    const std::optional<qint64> manualId = runTask(store.appendEntryIfAbsent(f.database(), manual));
    ASSERT_TRUE(manualId.has_value());
    EXPECT_EQ(runTask(store.getEntry(f.database(), *manualId)), [&] {
        LedgerEntry e = manual;
        e.id = *manualId;
        return e;
    }());

    // The period stays taken when the first accrual is reverted or soft-deleted.
    LedgerEntry reversal;
    reversal.clientId = 3;
    reversal.type = EntryType::reversal;
    reversal.amount = Money(-10000);
    reversal.description = QStringLiteral("Reversión");
    reversal.occurredAt = at(2024, 3, 2);
    reversal.revertsEntryId = first;
    append(reversal);
    EXPECT_EQ(runTask(store.appendEntryIfAbsent(f.database(), accrual(3, 2, QStringLiteral("2024-03")))), std::nullopt);
    runTask(store.softDelete(f.database(), first, at(2024, 3, 3)));
    // Taken after the soft deletion, so any difference can come only from the skipped append: it
    // may not write a row or revive the deleted one.
    const QStringList before = f.snapshot();
    EXPECT_EQ(runTask(store.appendEntryIfAbsent(f.database(), accrual(3, 2, QStringLiteral("2024-03")))), std::nullopt);
    EXPECT_EQ(f.snapshot(), before);

    // Period comes before service here, the other way round from accrual(). The one hit is the
    // soft-deleted first accrual: the manual fee has no service and the reversal is another kind.
    const QList<LedgerEntry> found = runTask(store.findFeeAccrualsFor(f.database(), 3, QStringLiteral("2024-03"), 2));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].id, first);
    EXPECT_TRUE(found[0].deletedAt.has_value());
}

TEST_F(SqliteLedgerRepositoryTest, AppendIfAbsentReportsOtherConstraintFailures)
{
    // A connection-local copy of the table with one more CHECK shadows the real one: a row that
    // breaks a CHECK must fail, not pass for "already accrued".
    f.scalar(
        "CREATE TEMP TABLE ledger_entry (id INTEGER PRIMARY KEY AUTOINCREMENT, client_id INTEGER NOT NULL, "
        "entry_type TEXT NOT NULL, amount_cents INTEGER NOT NULL, description TEXT NOT NULL "
        "CHECK (description <> ''), occurred_at TEXT NOT NULL, period TEXT, service_id INTEGER, "
        "reverts_entry_id INTEGER, source_job_run_id INTEGER, metadata TEXT, categoria_id_at_time INTEGER, "
        "subcategoria_id_at_time INTEGER, created_at INTEGER NOT NULL DEFAULT 0, deleted_at TEXT, "
        "receipt_number INTEGER)");
    // The copy needs this index for the end of the test, where a repeated accrual must be skipped.
    // It covers fee accruals that revert nothing, so reversals and payments stay outside the rule.
    f.scalar("CREATE UNIQUE INDEX temp.idx_fee_accrual_unique_copy ON ledger_entry (client_id, service_id, period) "
             "WHERE entry_type = 'fee_accrual' AND reverts_entry_id IS NULL");
    // The period is still free and the empty description breaks the added CHECK, so an empty
    // optional here could only be a constraint failure mistaken for a taken month.
    LedgerEntry bad = accrual(3, 2, QStringLiteral("2024-03"));
    bad.description.clear();
    try {
        runTask(store.appendEntryIfAbsent(f.database(), bad));
        ADD_FAILURE() << "a CHECK failure passed for an accrued period";
    } catch (const db::SqliteException& error) {
        // The message is checked as well, so that a failure of some other constraint does not pass
        // for the expected one.
        EXPECT_TRUE(error.sqliteMessage().contains(QStringLiteral("CHECK constraint failed")))
            << error.sqliteMessage().toStdString();
    }
    // The failed insert left nothing behind, so the same period is accepted now. The repeat after
    // it then shows that the copy's index does its work.
    EXPECT_TRUE(runTask(store.appendEntryIfAbsent(f.database(), accrual(3, 2, QStringLiteral("2024-03")))).has_value());
    EXPECT_EQ(runTask(store.appendEntryIfAbsent(f.database(), accrual(3, 2, QStringLiteral("2024-03")))), std::nullopt);
    // SQLite looks up an unqualified name among temporary tables first; dropping the copy brings
    // the real table back into view.
    f.scalar("DROP TABLE temp.ledger_entry");
}

TEST_F(SqliteLedgerRepositoryTest, Imputations)
{
    const qint64 fee = append(accrual(3, 2, QStringLiteral("2024-03")));
    const qint64 pay = append(payment(3, 5000, 1));
    // Another client's payment, put towards client 3's fee below. It shows that the listing
    // follows the payment's owner and not the fee's.
    const qint64 otherPay = append(payment(4, 5000, 1));
    runTask(store.appendApplication(f.database(), {pay, fee, Money(3000)}));
    runTask(store.appendApplication(f.database(), {otherPay, fee, Money(1000)}));
    // This pair is already stored, so the call is wrong twice over; the amount error is the one
    // the caller gets.
    EXPECT_THROW(runTask(store.appendApplication(f.database(), {pay, fee, Money(0)})), InvalidApplicationAmountException);
    // The same pair twice breaks the primary key; the database error reaches the caller.
    EXPECT_THROW(runTask(store.appendApplication(f.database(), {pay, fee, Money(5)})), db::SqliteException);

    // Only imputations whose payment belongs to the client, soft-deleted payments included.
    runTask(store.softDelete(f.database(), pay, at(2024, 4, 1)));
    EXPECT_EQ(runTask(store.listApplicationsForClient(f.database(), 3)), (QList<PaymentApplication>{{pay, fee, Money(3000)}}));

    const ClientAccount account = runTask(store.loadClientAccount(f.database(), 3));
    // The two entries are the fee and the payment soft-deleted above: loading an account keeps
    // deleted entries, so each imputation still finds its payment.
    EXPECT_EQ(account.entries.size(), 2);
    EXPECT_EQ(account.applications, (QList<PaymentApplication>{{pay, fee, Money(3000)}}));

    // The fee comes first here and the payment second, the reverse of PaymentApplication. Both are
    // plain integers, so the compiler would not notice a swap.
    runTask(store.removeApplication(f.database(), fee, pay));
    runTask(store.removeApplication(f.database(), fee, pay)); // already gone: nothing happens
    EXPECT_TRUE(runTask(store.listApplicationsForClient(f.database(), 3)).isEmpty());
    // Client 4's imputation to the same fee remains: removal matches the pair, not the fee alone.
    EXPECT_EQ(runTask(store.listApplicationsForClient(f.database(), 4)).size(), 1);
}

TEST_F(SqliteLedgerRepositoryTest, AStatementWindowSumsWhatComesBeforeItAndStopsAtTheCutOff)
{
    LedgerEntry febFee = accrual(3, 2, QStringLiteral("2024-02"), 300);
    febFee.occurredAt = at(2024, 2, 1);
    const qint64 beforeFee = append(febFee);
    const qint64 beforePayment = append(payment(3, 1000, 1, at(2024, 2, 28)));
    const qint64 fee = append(accrual(3, 2, QStringLiteral("2024-03"), 10000));
    const qint64 dropped = append(payment(3, 4000, 2, at(2024, 3, 5)));
    const qint64 onCutOff = append(payment(3, 1, 3, at(2024, 3, 31)));
    const qint64 after = append(payment(3, 500, 4, at(2024, 4, 1)));
    // A reversal dated before what it reverts (a payment entered ahead of its day).
    LedgerEntry early = accrual(3, 2, QString(), 1);
    // Made from an accrual and turned into a reversal: one cent up, to cancel the one cent of the
    // payment dated 31 March. Its own date of 29 February puts it before the window.
    early.type = EntryType::reversal;
    early.period.clear();
    early.serviceId.reset();
    early.occurredAt = at(2024, 2, 29);
    early.revertsEntryId = onCutOff;
    append(early);
    LedgerEntry otherFee = accrual(5, 2, QStringLiteral("2024-02"), 100);
    otherFee.occurredAt = at(2024, 2, 1);
    append(otherFee);
    LedgerEntry otherMarch = accrual(5, 2, QStringLiteral("2024-03"), 77);
    otherMarch.occurredAt = at(2024, 3, 10);
    const qint64 otherInRange = append(otherMarch);
    // The three imputations cover the possible positions: both sides inside the window, the
    // payment before it, and both sides outside. The last one, 300 from the April payment to the
    // February fee, must not be listed.
    runTask(store.appendApplication(f.database(), {dropped, fee, Money(2000)}));
    runTask(store.appendApplication(f.database(), {beforePayment, fee, Money(1000)}));
    runTask(store.appendApplication(f.database(), {after, beforeFee, Money(300)}));
    runTask(store.softDelete(f.database(), dropped, at(2024, 3, 6)));

    // The last millisecond of 31 March. The payment of 1 April at midnight falls one millisecond
    // later and stays out.
    const QDateTime cutOff(QDate(2024, 3, 31), QTime(23, 59, 59, 999), QTimeZone::utc());
    // The two flags ask for soft-deleted entries and for imputations. The later queries leave them
    // at their defaults and get neither.
    LedgerWindowQuery query{{3}, at(2024, 3, 1), cutOff, true, true};
    const LedgerWindow window = runTask(store.readWindow(f.database(), query));
    // 3,00 − 10,00 + 0,01.
    EXPECT_EQ(window.openingBalance, Money(-699));
    QList<qint64> ids;
    for (const LedgerEntry& e : window.entries)
        ids << e.id;
    // The fee lies exactly on the start instant and belongs to the window, not to the opening
    // balance; counting it on both sides would double it.
    EXPECT_EQ(ids, (QList<qint64>{fee, dropped, onCutOff}));
    // The reversal itself is not listed, being older than the start, so this set is what tells a
    // reader that the listed payment has been reverted.
    EXPECT_EQ(window.revertedBeforeStart, QSet<qint64>{onCutOff});
    // The imputations that touch a listed entry, whichever side is outside the window.
    EXPECT_EQ(window.applications, (QList<PaymentApplication>{{beforePayment, fee, Money(1000)},
                                                              {dropped, fee, Money(2000)}}));

    // Two accounts, live entries only, no imputations; without a start nothing is summed.
    const LedgerWindow both = runTask(store.readWindow(f.database(), LedgerWindowQuery{{3, 5}, at(2024, 3, 1), cutOff}));
    // Client 3's -699 plus client 5's February fee of 100: one opening balance for both accounts
    // together.
    EXPECT_EQ(both.openingBalance, Money(-599));
    ids.clear();
    for (const LedgerEntry& e : both.entries)
        ids << e.id;
    // Entries of both accounts are merged by date: client 5's fee of 10 March comes before the
    // payment of 31 March although its id is higher.
    EXPECT_EQ(ids, (QList<qint64>{fee, otherInRange, onCutOff}));
    EXPECT_TRUE(both.applications.isEmpty());
    const LedgerWindow whole = runTask(store.readWindow(f.database(), LedgerWindowQuery{{3}, std::nullopt, std::nullopt}));
    EXPECT_EQ(whole.openingBalance, Money(0));
    // Client 3 has seven entries, one of them soft-deleted.
    EXPECT_EQ(whole.entries.size(), 6);
    EXPECT_TRUE(runTask(store.readWindow(f.database(), LedgerWindowQuery{})).entries.isEmpty());

    // A row before the start that no sum may hold fails the read as reading it would.
    f.scalar("UPDATE ledger_entry SET amount_cents = ? WHERE id = ?", {qint64(kMaxAmountCents) + 1, beforePayment});
    EXPECT_THROW(runTask(store.readWindow(f.database(), query)), db::RowMappingException);
    // The column's integer affinity turns this text into the number 12.5, which is still not whole
    // cents and is refused as well.
    f.scalar("UPDATE ledger_entry SET amount_cents = '12.5' WHERE id = ?", {beforePayment});
    EXPECT_THROW(runTask(store.readWindow(f.database(), query)), db::RowMappingException);
}

TEST_F(SqliteLedgerRepositoryTest, AStatementOpeningIsExactOrRefusedNeverWrapped)
{
    // Rows at the bound: past 2^53 the doubles would round, so the database's integer sum is used.
    const QString insert = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, period) "
        "SELECT ?, 'fee_accrual', ?, 'Importe máximo', '2024-01-01T00:00:00.000Z', NULL FROM n");
    // The bound values are the number of rows, the client and the amount: one statement writes a
    // hundred rows at the largest amount.
    f.scalar(insert, {qint64(100), qint64(7), qint64(kMaxAmountCents)});
    // The rows are dated 1 January and the window starts on 1 February, so all of them go into the
    // opening balance.
    const LedgerWindowQuery query{{7}, at(2024, 2, 1), std::nullopt};
    EXPECT_EQ(runTask(store.readWindow(f.database(), query)).openingBalance, Money(100 * kMaxAmountCents));
    // More than a 64-bit sum can hold: refused with the amount error, never a wrapped balance.
    f.scalar(insert, {qint64(92'000), qint64(7), qint64(kMaxAmountCents)});
    // The first hundred rows are still there, so the sum runs over 92,100.
    EXPECT_THROW(runTask(store.readWindow(f.database(), query)), AmountOutOfRangeException);
}

// The month's fee the database works out (one assignment's, and a batch's) is the price rule's:
// the assignment's own amount, else the latest row on or before the month's first day, of the
// client's categoría unless the service is priced alike.
TEST_F(SqliteLedgerRepositoryTest, TheDatabasePricesAMonthAsThePriceRuleDoes)
{
    const qint64 byCategoria = f.addService(QStringLiteral("iva-mensual"), QStringLiteral("IVA mensual"));
    f.addPrice(byCategoria, 1, 1000, QStringLiteral("2024-01-01"));
    f.addPrice(byCategoria, 1, 1500, QStringLiteral("2024-07-01"));
    f.addPrice(byCategoria, 1, 2000, QStringLiteral("2025-02-01"));
    f.addPrice(byCategoria, 2, 3000, QStringLiteral("2024-07-01"));
    const qint64 alike = f.addService(QStringLiteral("sueldos-planta"), QStringLiteral("Sueldos de planta"), false);
    f.addPrice(alike, 3, 900, QStringLiteral("2024-01-01"));
    f.addPrice(alike, 2, 500, QStringLiteral("2024-03-01")); // equal dates: the lowest categoría's row
    f.addPrice(alike, 1, 700, QStringLiteral("2024-03-01"));
    f.addPrice(alike, 2, 800, QStringLiteral("2025-01-01"));
    // The price rule below needs the same flag that each service was created with; if the two
    // drift apart, the comparison fails for no real reason.
    const std::map<qint64, bool> dependsOn{{byCategoria, true}, {alike, false}};

    struct Member {
        qint64 client;
        qint64 categoria;
        qint64 assignment;
        qint64 service;
        std::optional<qint64> override;
    };
    // Filled in the order the batch returns its fees, because the two lists are compared by
    // position: clients and services are created in ascending order.
    QList<Member> members;
    for (const qint64 categoria : {1, 2, 3}) {
        const qint64 client = f.addClient(categoria);
        members.push_back({client, categoria, f.addAssignment(client, byCategoria, QStringLiteral("2023-01-01")),
                           byCategoria, std::nullopt});
        // Categoría 3 has no price for this service, so its plain assignment comes to nothing
        // while this one has its own 4242, even in December 2023, before any price exists.
        if (categoria == 3)
            members.push_back({client, categoria,
                               f.addAssignment(client, byCategoria, QStringLiteral("2023-06-01"), std::nullopt, 4242),
                               byCategoria, 4242});
        members.push_back({client, categoria, f.addAssignment(client, alike, QStringLiteral("2023-01-01")), alike,
                           std::nullopt});
    }

    // The price each member's assignment comes to, by month: members in the order above (the
    // batch's: by client, then service and assignment).
    const std::optional<qint64> none;
    struct Case {
        QString period;
        QList<std::optional<qint64>> expected;
    };
    // For the first member, July 2024 gives 1500 because a price dated on the month's first day
    // already counts; January 2025 still gives 1500, and February moves to 2000. For the service
    // priced alike, March 2024 gives 700 to every client, whatever their categoría.
    const Case cases[] = {
        {QStringLiteral("2023-12"), {none, none, none, none, none, 4242, none}},
        {QStringLiteral("2024-01"), {1000, 900, none, 900, none, 4242, 900}},
        {QStringLiteral("2024-03"), {1000, 700, none, 700, none, 4242, 700}},
        {QStringLiteral("2024-07"), {1500, 700, 3000, 700, none, 4242, 700}},
        {QStringLiteral("2025-01"), {1500, 800, 3000, 800, none, 4242, 800}},
        {QStringLiteral("2025-02"), {2000, 800, 3000, 800, none, 4242, 800}},
    };
    // A client appears once per assignment in members, but is passed to the batch once.
    QList<qint64> clients;
    for (const Member& member : members) {
        if (!clients.contains(member.client))
            clients.push_back(member.client);
    }
    qint64 run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period.toStdString());
        const QDateTime day = parseDateOnly(c.period + QStringLiteral("-01"));
        const QList<MonthlyFee> batch = runTask(store.accrueMonthlyFees(f.database(), clients, c.period, ++run));
        // An assignment without a price still gets its place in the result, with no amount. The
        // check must stop the test, as the loop indexes both lists together.
        ASSERT_EQ(batch.size(), members.size());
        for (qsizetype i = 0; i < members.size(); ++i) {
            const Member& member = members[i];
            SCOPED_TRACE(i);
            const MasterFee history(runTask(f.catalogue().listFeeEntries(f.database(), member.service)));
            const Service service(member.service, QStringLiteral("s"), QStringLiteral("S"), Periodicity::monthly, true,
                                  ServiceTipo::recurring, dependsOn.at(member.service));
            // The domain's rule works from the service's full price history. Its answer is held
            // against the table above and then against both database results, so a mistake in any
            // of them stands out.
            const std::optional<FeeEntry> inForce = history.priceAtFor(service, member.categoria, day);
            const std::optional<qint64> byRule =
                member.override ? member.override
                                : (inForce ? std::optional<qint64>(inForce->amount().cents()) : std::nullopt);
            EXPECT_EQ(byRule, c.expected[i]);
            // Asked after the batch has already accrued this month: the fee of a single assignment
            // does not depend on whether the month is taken.
            const std::optional<MonthlyFee> one = runTask(store.monthlyFeeOf(f.database(), member.assignment, c.period));
            ASSERT_TRUE(one.has_value());
            EXPECT_EQ(one->cents, byRule);
            EXPECT_EQ(batch[i].assignmentId, member.assignment);
            EXPECT_EQ(batch[i].cents, byRule);
        }
    }
}

// Of two assignments of one service on one account, the first (the lower id) takes the month:
// the written row holds its amount and the batch hands the written id to it, whichever of the
// two amounts is larger.
TEST_F(SqliteLedgerRepositoryTest, OfTwoAssignmentsOfOneServiceTheFirstTakesTheMonth)
{
    const qint64 service = f.addService(QStringLiteral("liquidacion-doble"), QStringLiteral("Liquidación"));
    f.addPrice(service, 1, 5000, QStringLiteral("2024-01-01"));
    struct Case {
        const char* name;
        std::optional<qint64> first;
        std::optional<qint64> second;
        qint64 written; // the amount the month's row holds
    };
    // Both orders of the amounts are tried, so picking the smaller or the larger cannot pass. In
    // the third case the first assignment has no amount of its own and takes the list price of
    // 5000.
    const Case cases[] = {
        {"the first's amount smaller", 1111, 2222, 1111},
        {"the first's amount larger", 2222, 1111, 2222},
        {"the first at the list price", std::nullopt, 3333, 5000},
    };
    QList<qint64> clients;
    std::vector<std::pair<qint64, qint64>> assignments;
    for (const Case& c : cases) {
        const qint64 client = f.addClient(1);
        clients.push_back(client);
        // The first written starts later: the order is the assignments', not their dates'.
        const qint64 first = f.addAssignment(client, service, QStringLiteral("2023-06-01"), std::nullopt, c.first);
        const qint64 second = f.addAssignment(client, service, QStringLiteral("2023-01-01"), std::nullopt, c.second);
        assignments.emplace_back(first, second);
    }

    const QList<MonthlyFee> batch = runTask(store.accrueMonthlyFees(f.database(), clients, QStringLiteral("2024-03"), 1));
    ASSERT_EQ(batch.size(), 2 * qsizetype(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each client gives two neighbouring fees, the lower assignment id first: the second case,
        // with i = 1, sits at positions 2 and 3.
        const MonthlyFee& first = batch[qsizetype(2 * i)];
        const MonthlyFee& second = batch[qsizetype(2 * i + 1)];
        EXPECT_EQ(first.assignmentId, assignments[i].first);
        EXPECT_EQ(second.assignmentId, assignments[i].second);
        ASSERT_TRUE(first.writtenId.has_value());
        // The second assignment is still reported with its fee, but without a written id, which is
        // how a caller knows it added no row.
        EXPECT_FALSE(second.writtenId.has_value());
        EXPECT_EQ(runTask(store.getEntry(f.database(), *first.writtenId)).amount, Money(c.written));
        EXPECT_EQ(std::get<qint64>(f.scalar("SELECT COUNT(*) FROM ledger_entry WHERE client_id = ?", {clients[qsizetype(i)]})),
                  1);
    }
}

// Every client's balance comes from one read that neither a bad row nor a sum past 64 bits can
// fail: a row that is not whole cents inside the range makes only its own client unreadable, a
// total past 64 bits is unreadable rather than wrapped, and a running sum that leaves 64 bits
// before coming back still gives the exact total. Soft-deleted rows count for nothing. The sums
// SQLite finishes are read first alone, then again beside those it cannot.
TEST_F(SqliteLedgerRepositoryTest, BalancesNeverFailTheReadAndStayExact)
{
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    // The largest count of rows at the bound whose sum fits 64 bits, and what tops it up to the end.
    const qint64 fitting = kMax / kMaxAmountCents;
    // On a small scale, with a limit of 127 and a bound of 10: 12 rows fit, and 7 more reach 127
    // exactly. The remainder is below the bound, so it is a valid amount itself. The negative end
    // lies one further, hence the extra -1 in the minimum cases.
    const qint64 toTheEnd = kMax - fitting * kMaxAmountCents;
    struct Rows {
        // A database value and not an integer, so that a case can also store text or a fraction.
        db::SqlValue cents;
        qint64 times = 1;
        bool deleted = false;
    };
    struct Case {
        const char* name;
        std::vector<Rows> rows;
        std::optional<qint64> balance; // none: unreadable
        bool sqliteSums;               // SQLite's own SUM finishes over the client's rows
    };
    // A client with only soft-deleted rows has no balance and is not unreadable either; it appears
    // in neither result. In the last case the sum leaves 64 bits after the negative rows, the
    // positive ones cancel them, and 5 remains.
    const std::vector<Case> cases = {
        {"whole cents", {{qint64(700)}, {qint64(-200)}}, 500, true},
        {"soft-deleted bad rows", {{QStringLiteral("abc"), 1, true}, {kMin, 1, true}, {qint64(30)}}, 30, true},
        {"only soft-deleted rows", {{qint64(40), 1, true}}, std::nullopt, true},
        {"not whole cents", {{1.5}, {qint64(2)}}, std::nullopt, true},
        {"not a number", {{QStringLiteral("abc")}, {qint64(2)}}, std::nullopt, true},
        {"beyond the bound", {{kMaxAmountCents + 1}}, std::nullopt, true},
        {"the 64-bit maximum exactly", {{kMaxAmountCents, fitting}, {toTheEnd}}, kMax, true},
        {"the 64-bit minimum exactly", {{-kMaxAmountCents, fitting}, {-toTheEnd - 1}}, kMin, true},
        {"past the 64-bit maximum", {{kMaxAmountCents, fitting + 1}}, std::nullopt, false},
        {"past the 64-bit minimum", {{-kMaxAmountCents, fitting}, {-toTheEnd - 1}, {qint64(-1)}}, std::nullopt, false},
        {"past 64 bits on the way, back inside at the end",
         {{-kMaxAmountCents, fitting + 1}, {kMaxAmountCents, fitting + 1}, {qint64(5)}}, 5, false},
    };
    // Indexed like cases. A place holds 0 until write() creates its client, so check(false) has to
    // skip the cases not written yet.
    std::vector<qint64> clients(cases.size());
    const auto write = [&](bool sqliteSums) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (cases[i].sqliteSums != sqliteSums)
                continue;
            clients[i] = f.addClient(1);
            for (const Rows& rows : cases[i].rows)
                f.scalar(QStringLiteral(
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                             "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, "
                             "deleted_at) SELECT ?2, 'adjustment', ?3, 'x', '2024-03-01T00:00:00.000Z', ?4 FROM n"),
                         {rows.times, clients[i], rows.cents,
                          rows.deleted ? db::SqlValue(QStringLiteral("2024-03-02T00:00:00.000Z")) : db::SqlValue()});
        }
    };
    const auto check = [&](bool all) {
        BalancesByClient expected;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (!all && !cases[i].sqliteSums)
                continue;
            // Tells the two meanings of an empty balance apart: with a live row the client must be
            // unreadable, without one it must be absent.
            const bool live = std::any_of(cases[i].rows.begin(), cases[i].rows.end(), [](const Rows& r) { return !r.deleted; });
            if (cases[i].balance)
                expected.balances.emplace(clients[i], Money(*cases[i].balance));
            else if (live)
                expected.unreadable.insert(clients[i]);
        }
        const BalancesByClient balances = runTask(store.getBalancesByClient(f.database()));
        // Goes through the cases one by one so that a failure names its case; the comparison of
        // the whole result afterwards also catches clients that belong to no case.
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (!all && !cases[i].sqliteSums)
                continue;
            SCOPED_TRACE(cases[i].name);
            const auto found = balances.balances.find(clients[i]);
            EXPECT_EQ(found != balances.balances.end() ? std::optional<qint64>(found->second.cents()) : std::nullopt,
                      cases[i].balance);
            EXPECT_EQ(balances.unreadable.count(clients[i]), expected.unreadable.count(clients[i]));
        }
        EXPECT_EQ(balances, expected);
    };
    // The order matters, because rows are never removed: once the overflowing ones are in,
    // SQLite's own sum can no longer be tried alone. The last check repeats the first group too,
    // whose balances must not change beside them.
    write(true);
    check(false);
    write(false);
    check(true);
}
