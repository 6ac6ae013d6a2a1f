/*
 * Tests the ledger service one rule at a time on a database file: accruals by hand and by monthly
 * batch, payments and receipt numbers, imputations, edits, reverts, transactions, balances and
 * amount limits. Each test starts from the same priced assignment and acts through the service,
 * going to the store or to raw SQL where it needs data or states that the service would not
 * produce. Refusals are compared by their exact text, often with a snapshot before and after to
 * show that nothing was written. The coroutine helpers start operations together or run them
 * inside a caller's transaction.
 */
#include "db/table/table.h"
#include "ledger_fixture.h"

#include "client/domain/errors.h"
#include "db/sqlite/executor.h"
#include "ledger/domain/ledger_errors.h"
#include "shared/domain/amount_range.h"
#include "shared/domain/format_exception.h"
#include "support/run_task.h"
#include "support/studio_time.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QTimeZone>

#include <limits>
#include <tuple>

using namespace tallyra;
using tallyra::test::errorText;
using tallyra::test::runTask;

namespace {

// Midnight UTC of a date, the form in which accruals and payments store the day they occurred.
QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0), QTimeZone::utc());
}

constexpr qint64 kCategoria = 1; // "Monotributista" of the seed data

// Common starting point: a service priced at 10000 cents for categoría 1 from 1 January 2024, a
// client of that categoría with subcategoría 3, and an assignment between them with no end date
// and no override. Ledger tables start empty. The constructor body runs after the member
// initializers, so the ids it assigns replace the zeros.
class LedgerServiceTest : public ::testing::Test {
protected:
    LedgerServiceTest()
    {
        service = f.addService(QStringLiteral("honorarios"), QStringLiteral("Honorarios mensuales"));
        f.addPrice(service, kCategoria, 10000, QStringLiteral("2024-01-01"));
        client = f.addClient(kCategoria, 3);
        assignment = f.addAssignment(client, service, QStringLiteral("2024-01-01"));
    }

    LedgerView ledger() { return runTask(f.service().getClientLedger(client)); }
    LedgerView ledger(qint64 clientId) { return runTask(f.service().getClientLedger(clientId)); }
    // Reads through the store and not the service, so the checks see the entry as it was stored.
    LedgerEntry entry(qint64 id) { return runTask(f.ledger().getEntry(f.database(), id)); }

    test::LedgerFixture f;
    LedgerService& svc = f.service();
    qint64 service = 0;
    qint64 client = 0;
    qint64 assignment = 0;
};

// A store whose appendEntry fails once armed: shows what a failure half-way leaves behind.
class FailingAppendRepository final : public LedgerRepository {
public:
    // Calls are passed on to the wrapped store, and the flag affects appendEntry alone. The store
    // is held by reference, so it must outlive this object.
    explicit FailingAppendRepository(SqliteLedgerRepository& inner) : m_inner(inner) {}
    bool failAppend = false;

    QCoro::Task<QList<LedgerEntry>> listByClient(db::Executor& e, qint64 id) override
    {
        return m_inner.listByClient(e, id);
    }
    QCoro::Task<QList<LedgerEntry>> listByClientIncludingSoftDeleted(db::Executor& e, qint64 id) override
    {
        return m_inner.listByClientIncludingSoftDeleted(e, id);
    }
    QCoro::Task<EntriesByClient> listByClientIds(db::Executor& e, QList<qint64> ids) override
    {
        return m_inner.listByClientIds(e, std::move(ids));
    }
    QCoro::Task<BalancesByClient> getBalancesByClient(db::Executor& e) override
    {
        return m_inner.getBalancesByClient(e);
    }
    QCoro::Task<LedgerEntry> getEntry(db::Executor& e, qint64 id) override { return m_inner.getEntry(e, id); }
    QCoro::Task<qint64> appendEntry(db::Executor& e, LedgerEntry entry) override
    {
        // This is a plain function returning a task, not a coroutine, so the error is thrown at
        // the call itself and not when the task is awaited.
        if (failAppend)
            throw StateError(QStringLiteral("disk full"));
        return m_inner.appendEntry(e, std::move(entry));
    }
    QCoro::Task<std::optional<qint64>> appendEntryIfAbsent(db::Executor& e, LedgerEntry entry) override
    {
        return m_inner.appendEntryIfAbsent(e, std::move(entry));
    }
    QCoro::Task<QList<LedgerEntry>> findFeeAccrualsFor(db::Executor& e, qint64 c, QString p, qint64 s) override
    {
        return m_inner.findFeeAccrualsFor(e, c, std::move(p), s);
    }
    QCoro::Task<qint64> nextReceiptNumberFor(db::Executor& e, qint64 c) override
    {
        return m_inner.nextReceiptNumberFor(e, c);
    }
    QCoro::Task<void> softDelete(db::Executor& e, qint64 id, QDateTime t) override
    {
        return m_inner.softDelete(e, id, std::move(t));
    }
    QCoro::Task<void> updateEntryFields(db::Executor& e, qint64 id, Money a, QString d, QDateTime t) override
    {
        return m_inner.updateEntryFields(e, id, a, std::move(d), std::move(t));
    }
    QCoro::Task<QList<PaymentApplication>> listApplicationsForClient(db::Executor& e, qint64 c) override
    {
        return m_inner.listApplicationsForClient(e, c);
    }
    QCoro::Task<void> appendApplication(db::Executor& e, PaymentApplication a) override
    {
        return m_inner.appendApplication(e, a);
    }
    QCoro::Task<void> removeApplication(db::Executor& e, qint64 fee, qint64 pay) override
    {
        return m_inner.removeApplication(e, fee, pay);
    }
    QCoro::Task<ClientAccount> loadClientAccount(db::Executor& e, qint64 c) override
    {
        return m_inner.loadClientAccount(e, c);
    }
    QCoro::Task<AccountFactsByClient> readAccountFacts(db::Executor& e, AccountFactsQuery q) override
    {
        return m_inner.readAccountFacts(e, std::move(q));
    }
    QCoro::Task<LedgerWindow> readWindow(db::Executor& e, LedgerWindowQuery q) override
    {
        return m_inner.readWindow(e, std::move(q));
    }
    QCoro::Task<std::optional<MonthlyFee>> monthlyFeeOf(db::Executor& e, qint64 a, QString p) override
    {
        return m_inner.monthlyFeeOf(e, a, std::move(p));
    }
    QCoro::Task<QList<MonthlyFee>> accrueMonthlyFees(db::Executor& e, QList<qint64> c, QString p, qint64 r) override
    {
        return m_inner.accrueMonthlyFees(e, std::move(c), std::move(p), r);
    }

private:
    SqliteLedgerRepository& m_inner;
};

// Registers two payments at once and hands the new ids back through the pointers. The service and
// both targets are used after the first suspension, so they must stay alive until this task is
// done.
QCoro::Task<void> twoPayments(LedgerService& service, qint64 clientId, qint64* first, qint64* second)
{
    // Both start before either is awaited.
    QCoro::Task<qint64> a = service.registerPayment(1000, clientId, QStringLiteral("Pago A"), QStringLiteral("2024-03-05"));
    // A QCoro task begins to run when it is created, so this call is made while the first payment
    // may still be under way. The two must not read the same next receipt number.
    QCoro::Task<qint64> b = service.registerPayment(2000, clientId, QStringLiteral("Pago B"), QStringLiteral("2024-03-05"));
    *first = co_await std::move(a);
    *second = co_await std::move(b);
}

// Turns the outcome of a task into text. That lets a caller await several tasks in turn: a failure
// in the first would otherwise leave the function before the second was awaited. The task is taken
// by value, so this coroutine owns it while it runs.
QCoro::Task<void> captureError(QCoro::Task<void> task, QString* error)
{
    try {
        co_await std::move(task);
        *error = QStringLiteral("no error");
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> twoImputations(LedgerService& service, qint64 payment, qint64 fee1, qint64 fee2, QString* first,
                                 QString* second)
{
    // Both start before either is awaited; each fits alone, together they exceed the payment.
    QCoro::Task<void> a = captureError(service.applyPayment(6000, fee1, payment), first);
    // In the test the payment has 10000 and each fee owes 10000. Either 6000 fits, but both make
    // 12000, so the second one has to see what the first recorded.
    QCoro::Task<void> b = captureError(service.applyPayment(6000, fee2, payment), second);
    co_await std::move(a);
    co_await std::move(b);
}

// Registers a payment of 700 through a transaction opened here, as a caller with other work to
// commit would do. With rollBack the body throws after the payment has been written, so there is a
// row for the rollback to remove.
QCoro::Task<qint64> paymentInsideRun(LedgerService& service, db::Executor& database, qint64 clientId, bool rollBack)
{
    auto task = db::inTransaction(database, [&service, clientId, rollBack](db::Executor& tx) -> QCoro::Task<qint64> {
        const qint64 id = co_await service.registerPaymentOn(tx, 700, clientId, QStringLiteral("En corrida"),
                                                             QStringLiteral("2024-03-05"));
        if (rollBack)
            throw StateError(QStringLiteral("run failed"));
        co_return id;
    });
    co_return co_await std::move(task);
}

// Accrues March 2024 as run 7, with the executor of the open transaction. The lambda is no
// coroutine: it just returns the service's task for inTransaction to await.
QCoro::Task<AccrueResult> accrualInsideRun(LedgerService& service, db::Executor& database, qint64 assignmentId)
{
    auto task = db::inTransaction(database, [&service, assignmentId](db::Executor& tx) {
        return service.accrueFeeOn(tx, assignmentId, QStringLiteral("2024-03"), 7);
    });
    co_return co_await std::move(task);
}

} // namespace

TEST_F(LedgerServiceTest, AccrualOfAnAssignment)
{
    const AccrueResult result = runTask(svc.accrueFee(assignment, QStringLiteral("2024-03")));
    // Stops the test here if nothing was created, since entryId() is needed just below.
    ASSERT_TRUE(result.isCreated());
    LedgerEntry expected;
    expected.id = result.entryId();
    expected.clientId = client;
    expected.type = EntryType::feeAccrual;
    expected.amount = Money(10000);
    expected.description = QStringLiteral("Honorarios mensuales - período 2024-03");
    // A monthly accrual is dated the first day of its period, whatever the clock says.
    expected.occurredAt = day(2024, 3, 1);
    expected.period = QStringLiteral("2024-03");
    expected.serviceId = service;
    expected.categoriaIdAtTime = kCategoria;
    expected.subcategoriaIdAtTime = 3;
    EXPECT_EQ(entry(result.entryId()), expected);

    // The automation path skips a taken period and records its run on a new one.
    const QStringList before = f.snapshot();
    EXPECT_EQ(runTask(svc.accrueFee(assignment, QStringLiteral("2024-03"), 7)), AccrueResult::skipped());
    EXPECT_EQ(f.snapshot(), before);
    // April is a free period for the same assignment, so the run creates an entry and leaves its
    // id, 7, on it.
    const AccrueResult april = runTask(svc.accrueFee(assignment, QStringLiteral("2024-04"), 7));
    ASSERT_TRUE(april.isCreated());
    EXPECT_EQ(entry(april.entryId()).sourceJobRunId, 7);
}

TEST_F(LedgerServiceTest, AccrualRefusals)
{
    // Has no price rows at first, so an accrual finds the assignment active and then fails on the
    // price.
    const qint64 noPrice = f.addService(QStringLiteral("sin-precio"), QStringLiteral("Sin precio"));
    const qint64 a51 = f.addAssignment(client, noPrice, QStringLiteral("2024-01-01"));
    // Activity is judged on the first day of the period. This one starts on 15 March, so March is
    // refused although the assignment covers half of it.
    const qint64 a52 = f.addAssignment(client, service, QStringLiteral("2024-03-15"));
    // The end date is the first day no longer covered: ending on 1 March already rules out the
    // March accrual.
    const qint64 a53 = f.addAssignment(client, service, QStringLiteral("2023-01-01"), QStringLiteral("2024-03-01"));
    const QStringList before = f.snapshot();

    // The malformed periods go with assignment 999, which does not exist, and still report the
    // period: its format is checked before the assignment is looked up. The case ending in a
    // newline matters because a regular expression closed with a dollar sign can match just before
    // a final line break and let it through.
    const std::vector<std::pair<std::function<void()>, QString>> cases = {
        {[&] { runTask(svc.accrueFee(999, QStringLiteral("2024-3"))); },
         "InvalidPeriodException(must be YYYY-MM, got \"2024-3\")"},
        {[&] { runTask(svc.accrueFee(999, QStringLiteral("03-2024"))); },
         "InvalidPeriodException(must be YYYY-MM, got \"03-2024\")"},
        {[&] { runTask(svc.accrueFee(999, QStringLiteral("2024-03\n"))); },
         "InvalidPeriodException(must be YYYY-MM, got \"2024-03\n\")"},
        {[&] { runTask(svc.accrueFee(a52, QStringLiteral("2024-03"))); },
         QStringLiteral("StateError: assignment %1 is not active on 2024-03").arg(a52)},
        {[&] { runTask(svc.accrueFee(a53, QStringLiteral("2024-03"))); },
         QStringLiteral("StateError: assignment %1 is not active on 2024-03").arg(a53)},
        {[&] { runTask(svc.accrueFee(a51, QStringLiteral("2024-03"))); },
         QStringLiteral("MissingMasterFeeException(service=%1, client=%2, period=2024-03, categoria=1, "
                        "subcategoria=3)")
             .arg(noPrice)
             .arg(client)},
        // Prices start in 2024: nothing in force in December 2023.
        {[&] { runTask(svc.accrueFee(a53, QStringLiteral("2023-12"))); },
         QStringLiteral("MissingMasterFeeException(service=%1, client=%2, period=2023-12, categoria=1, "
                        "subcategoria=3)")
             .arg(service)
             .arg(client)},
    };
    for (const auto& [call, expected] : cases)
        EXPECT_EQ(errorText(call), expected);
    // With a well-formed period the same id gets as far as the lookup and fails there.
    EXPECT_THROW(runTask(svc.accrueFee(999, QStringLiteral("2024-03"))), AssignmentNotFoundException);
    EXPECT_EQ(f.snapshot(), before);

    // A price for another categoría does not apply when the service depends on it...
    f.addPrice(noPrice, 2, 5000, QStringLiteral("2024-01-01"));
    // The new price is for categoría 2 and the client is in categoría 1, so the accrual still
    // finds none.
    EXPECT_THROW(runTask(svc.accrueFee(a51, QStringLiteral("2024-03"))), MissingMasterFeeException);
}

TEST_F(LedgerServiceTest, OverrideAmountNeedsNoCatalogue)
{
    // A service id the catalogue does not know (the client store would refuse such a row, older
    // files may hold one): the name falls back, the override prices it.
    f.scalar("INSERT INTO service_assignment (id, client_id, service_id, start_date, override_amount_cents, mode) "
             "VALUES (60, ?, 4040, '2024-01-01', 7777, 'recurring')",
             {client});
    const AccrueResult result = runTask(svc.accrueFee(60, QStringLiteral("2024-03")));
    const LedgerEntry accrued = entry(result.entryId());
    EXPECT_EQ(accrued.amount, Money(7777));
    EXPECT_EQ(accrued.description, QStringLiteral("servicio #4040 - período 2024-03"));
}

// A month's batch inside a run's transaction, as an automation run calls it.
QList<MonthlyAccrual> monthlyBatch(test::LedgerFixture& f, QList<qint64> clients, const QString& period, qint64 run)
{
    // The client list and the period are copied into the lambda, and the named variable keeps the
    // lambda alive until runTask returns. The batch gets the transaction's executor, so its fees
    // are committed together.
    auto body = [&f, clients, period, run](db::Executor& tx) {
        return f.service().accrueMonthlyFeesOf(tx, clients, period, run);
    };
    return runTask(db::inTransaction(f.database(), body));
}

// (client, assignment, what came of it: the amount written, "skipped", the service that has no
// price or the error's text).
using Accrued = std::tuple<qint64, qint64, QString>;

// Flattens a batch into tuples that can be compared in a single check. An amount is read back from
// the stored entry, so the figure shown is what was written and not what the batch reported.
QList<Accrued> outcomesOf(test::LedgerFixture& f, const QList<MonthlyAccrual>& batch)
{
    QList<Accrued> out;
    for (const MonthlyAccrual& accrual : batch) {
        QString what;
        // The result is read only when there is neither a missing price nor an error, as the
        // optional may be empty in those cases. Skipped comes before the last branch, which needs
        // the id of a created entry.
        if (accrual.outcome.missingPriceOf)
            what = QStringLiteral("no price for ") + *accrual.outcome.missingPriceOf;
        else if (accrual.outcome.error)
            what = errorText([&] { std::rethrow_exception(accrual.outcome.error); });
        else if (accrual.outcome.result->isSkipped())
            what = QStringLiteral("skipped");
        else
            what = QString::number(
                runTask(f.ledger().getEntry(f.database(), accrual.outcome.result->entryId())).amount.cents());
        out.push_back({accrual.clientId, accrual.assignmentId, what});
    }
    return out;
}

TEST_F(LedgerServiceTest, AMonthsBatchTakesTheRecurringAssignmentsActiveOnItsFirstDay)
{
    // Each assignment gets a service of its own. Two on the same service would compete for one
    // client, service and period, and the second would be skipped as a duplicate, hiding the date
    // rule under test.
    const auto priced = [&](const QString& code) {
        const qint64 id = f.addService(code.toLower(), code);
        f.addPrice(id, kCategoria, 500, QStringLiteral("2024-01-01"));
        return id;
    };
    const qint64 owner = f.addClient(kCategoria);
    const qint64 startsOn2nd = f.addAssignment(owner, priced(QStringLiteral("A")), QStringLiteral("2025-03-02"));
    const qint64 startsOn1st = f.addAssignment(owner, priced(QStringLiteral("B")), QStringLiteral("2025-03-01"));
    const qint64 endsOn1st =
        f.addAssignment(owner, priced(QStringLiteral("C")), QStringLiteral("2025-01-01"), QStringLiteral("2025-03-01"));
    const qint64 endsOn2nd =
        f.addAssignment(owner, priced(QStringLiteral("D")), QStringLiteral("2025-01-01"), QStringLiteral("2025-03-02"));
    const qint64 oneOff = f.addAssignment(owner, priced(QStringLiteral("E")), QStringLiteral("2025-01-01"));
    // Active in all three months and priced like the others, so its mode alone keeps it out of the
    // batches.
    f.scalar(QStringLiteral("UPDATE service_assignment SET mode = 'one_time' WHERE id = ?"), {oneOff});
    // Has no assignments; it is passed along to show that such a client adds nothing to the
    // result.
    const qint64 without = f.addClient(kCategoria);

    // For March, A starts one day too late and C has ended on the 1st itself, which leaves B and
    // D. In April A and B are running while C and D are over. In February neither A nor B has
    // begun, and C and D are both active.
    const std::pair<QString, QList<qint64>> cases[] = {
        {QStringLiteral("2025-03"), {startsOn1st, endsOn2nd}},
        {QStringLiteral("2025-04"), {startsOn2nd, startsOn1st}},
        {QStringLiteral("2025-02"), {endsOn1st, endsOn2nd}},
    };
    qint64 run = 100;
    // The months differ, so fees left by one pass do not turn those of the next into duplicates.
    for (const auto& [period, expected] : cases) {
        SCOPED_TRACE(period.toStdString());
        QList<qint64> assignments;
        for (const MonthlyAccrual& accrual : monthlyBatch(f, {owner, without}, period, ++run)) {
            EXPECT_EQ(accrual.clientId, owner);
            EXPECT_TRUE(accrual.outcome.result && accrual.outcome.result->isCreated());
            assignments << accrual.assignmentId;
        }
        EXPECT_EQ(assignments, expected);
    }
}

TEST_F(LedgerServiceTest, AMonthsBatchPricesEachFeeAsAloneAndEachRefusalIsItsOwn)
{
    // The fixture's client and assignment: accrued by hand already, so the run skips it.
    EXPECT_TRUE(runTask(svc.accrueFee(assignment, QStringLiteral("2024-07"))).isCreated());
    // A rise in force on the month and one after it; categoría 2 has its own price.
    f.addPrice(service, kCategoria, 20000, QStringLiteral("2024-06-01"));
    // Takes effect a month after the batch's period, so it must not be used for July.
    f.addPrice(service, kCategoria, 90000, QStringLiteral("2024-08-01"));
    // The second client belongs to categoría 2 and must get these 5000 cents, although categoría 1
    // has a newer row of 20000 from June.
    f.addPrice(service, 2, 5000, QStringLiteral("2024-01-01"));
    // Priced alike for every categoría: the latest row of any, the lowest categoría on equal dates.
    const qint64 alike = f.addService(QStringLiteral("alike"), QStringLiteral("Igual"), false);
    f.addPrice(alike, 2, 700, QStringLiteral("2024-01-01"));
    f.addPrice(alike, kCategoria, 800, QStringLiteral("2024-01-01"));
    const qint64 alikeLater = f.addService(QStringLiteral("alike2"), QStringLiteral("Igual 2"), false);
    f.addPrice(alikeLater, kCategoria, 800, QStringLiteral("2024-01-01"));
    // The May row is the newer one, so the expected fee is 750 and not the 800 of categoría 1, the
    // lower number: categoría only decides between rows of equal date.
    f.addPrice(alikeLater, 2, 750, QStringLiteral("2024-05-01"));
    // Priced for categoría 1 only.
    const qint64 partly = f.addService(QStringLiteral("partly"), QStringLiteral("Parcial"));
    f.addPrice(partly, kCategoria, 1234, QStringLiteral("2024-01-01"));

    const qint64 second = f.addClient(2);
    const qint64 first = f.addAssignment(second, service, QStringLiteral("2024-01-01"));
    const qint64 again = f.addAssignment(second, service, QStringLiteral("2024-03-01")); // the same service twice
    // The override of 31500 wins over both catalogue rows of this service.
    const qint64 custom = f.addAssignment(second, alike, QStringLiteral("2024-01-01"), std::nullopt, 31500);
    const qint64 later = f.addAssignment(second, alikeLater, QStringLiteral("2024-01-01"));
    // This client is in categoría 2 and the service has a price for categoría 1 alone. The batch
    // reports the service's name as unpriced and goes on with the others.
    const qint64 unpriced = f.addAssignment(second, partly, QStringLiteral("2024-01-01"));
    const qint64 alikeOfFirst = f.addAssignment(client, alike, QStringLiteral("2024-01-01"));
    const qint64 partlyOfFirst = f.addAssignment(client, partly, QStringLiteral("2024-01-01"));
    const qint64 beyond = f.addAssignment(client, alikeLater, QStringLiteral("2024-01-01"));
    // The service does have a price in force, but the override, one cent over the limit, must
    // produce an error and not fall back on the catalogue.
    f.scalar(QStringLiteral("UPDATE service_assignment SET override_amount_cents = ? WHERE id = ?"),
             {kMaxAmountCents + 1, beyond});

    // The second client is passed first and its fees come first. Within a client the order is not
    // that of the assignments: beyond was added after partlyOfFirst and comes before it, as its
    // service does both by creation and by name.
    const QList<MonthlyAccrual> batch = monthlyBatch(f, {second, client}, QStringLiteral("2024-07"), 7);
    EXPECT_EQ(outcomesOf(f, batch),
              (QList<Accrued>{
                  {second, first, QStringLiteral("5000")},
                  {second, again, QStringLiteral("skipped")},
                  {second, custom, QStringLiteral("31500")},
                  {second, later, QStringLiteral("750")},
                  {second, unpriced, QStringLiteral("no price for Parcial")},
                  {client, assignment, QStringLiteral("skipped")},
                  {client, alikeOfFirst, QStringLiteral("800")},
                  {client, beyond, errorText([] { requireAmountInRange(kMaxAmountCents + 1); })},
                  {client, partlyOfFirst, QStringLiteral("1234")},
              }));

    // Written as by hand, tagged with the run.
    ASSERT_EQ(batch.size(), 9);
    // Index 6 is the client's fee for the service priced alike: five outcomes belong to the second
    // client, and the client's own skipped accrual sits at index 5.
    const LedgerEntry written = entry(batch[6].outcome.result->entryId());
    EXPECT_EQ(written.clientId, client);
    EXPECT_EQ(written.type, EntryType::feeAccrual);
    EXPECT_EQ(written.description, QStringLiteral("Igual - período 2024-07"));
    EXPECT_EQ(written.occurredAt, day(2024, 7, 1));
    EXPECT_EQ(written.period, QStringLiteral("2024-07"));
    EXPECT_EQ(written.serviceId, alike);
    EXPECT_EQ(written.sourceJobRunId, 7);
    EXPECT_EQ(written.categoriaIdAtTime, kCategoria);
    EXPECT_EQ(written.subcategoriaIdAtTime, 3);
}

TEST_F(LedgerServiceTest, AMonthsBatchRowThatAnotherRuleRefusesFailsAloneAndTheOthersAreWritten)
{
    const qint64 refused = f.addClient(kCategoria);
    const qint64 refusedAssignment = f.addAssignment(refused, service, QStringLiteral("2024-01-01"));
    // Makes the insert fail for one client only. RAISE(ABORT) undoes the failing statement but
    // leaves the transaction open, so the batch can carry on and commit the other fee. SQLite
    // allows no bound parameters inside a trigger, hence the id written into the text. A TEMP
    // trigger belongs to the connection that creates it, so nothing is left in the file.
    f.scalar(QStringLiteral("CREATE TEMP TRIGGER refuse_one BEFORE INSERT ON ledger_entry WHEN NEW.client_id = %1 "
                            "BEGIN SELECT RAISE(ABORT, 'refused here'); END")
                 .arg(refused));

    const QList<MonthlyAccrual> batch = monthlyBatch(f, {client, refused}, QStringLiteral("2024-03"), 7);
    ASSERT_EQ(batch.size(), 2);
    EXPECT_EQ(batch[0].assignmentId, assignment);
    ASSERT_TRUE(batch[0].outcome.result && batch[0].outcome.result->isCreated());
    EXPECT_EQ(entry(batch[0].outcome.result->entryId()).amount, Money(10000));
    EXPECT_EQ(batch[1].assignmentId, refusedAssignment);
    // Looks for the trigger's message inside the text, since the database layer may add words of
    // its own.
    EXPECT_TRUE(errorText([&] { std::rethrow_exception(batch[1].outcome.error); }).contains(u"refused here"));
    // The one row is the first client's fee; the refused insert left nothing.
    EXPECT_EQ(f.scalar(QStringLiteral("SELECT COUNT(*) FROM ledger_entry")), db::SqlValue(qint64(1)));
}

// A fee accrual holds its client, service and period in any state, even reverted or soft-deleted.
// The test takes one March fee through five states and tries to accrue it again in each.
TEST_F(LedgerServiceTest, DuplicateManualAccrualReportsTheExistingState)
{
    const qint64 fee = runTask(svc.accrueFee(assignment, QStringLiteral("2024-03"))).entryId();
    const qint64 pay = runTask(svc.registerPayment(4000, client, QStringLiteral("Pago"), QStringLiteral("2024-03-10")));
    const qint64 pay2 = runTask(svc.registerPayment(6000, client, QStringLiteral("Pago"), QStringLiteral("2024-03-11")));
    // Tries the accrual again and returns the state named by the refusal, after checking that it
    // points to the original fee and that no row changed. An exception of another type is not
    // caught and fails the test.
    auto duplicateState = [&]() -> LedgerEntryState {
        const QStringList before = f.snapshot();
        try {
            runTask(svc.accrueFee(assignment, QStringLiteral("2024-03")));
        } catch (const DuplicateFeeAccrualException& error) {
            EXPECT_EQ(error.existingEntryId(), fee);
            EXPECT_EQ(error.existingOccurredAt(), day(2024, 3, 1));
            EXPECT_EQ(f.snapshot(), before);
            return error.state();
        }
        // Reached only if the accrual went through. The value returned next is just to satisfy the
        // return type, as the failure is already recorded.
        ADD_FAILURE() << "no duplicate refusal";
        return LedgerEntryState::active;
    };
    EXPECT_EQ(duplicateState(), LedgerEntryState::active);
    runTask(svc.applyPayment(4000, fee, pay));
    EXPECT_EQ(duplicateState(), LedgerEntryState::imputedPartial);
    // 4000 + 6000 covers the fee's 10000 exactly, which moves it from partial to full.
    runTask(svc.applyPayment(6000, fee, pay2));
    EXPECT_EQ(duplicateState(), LedgerEntryState::imputedFull);
    const qint64 reversal = runTask(svc.revertEntry(fee, QStringLiteral("Error")));
    EXPECT_EQ(duplicateState(), LedgerEntryState::reverted);
    runTask(svc.unrevertEntry(reversal));
    // Done through the store, directly on the fee. The reversal was undone first, so the state
    // reported next comes from the deletion and not from the revert.
    runTask(f.ledger().softDelete(f.database(), fee, day(2024, 4, 1)));
    EXPECT_EQ(duplicateState(), LedgerEntryState::deletedHistorical);
    // With a run id the same taken period gives a skipped result where the accrual by hand throws.
    EXPECT_EQ(runTask(svc.accrueFee(assignment, QStringLiteral("2024-03"), 9)), AccrueResult::skipped());
}

TEST_F(LedgerServiceTest, ManualFee)
{
    // Hours and milliseconds are there on purpose: a manual fee keeps the moment it is given,
    // while an assignment's accrual is moved to midnight of the first day.
    const QDateTime when = QDateTime(QDate(2024, 3, 7), QTime(11, 45, 3, 120), QTimeZone::utc());
    const qint64 id = runTask(svc.accrueManualFee(Money(2500), client, QStringLiteral("  Consulta extra "), when,
                                                  QStringLiteral("2024-03")));
    const LedgerEntry manual = entry(id);
    EXPECT_EQ(manual.type, EntryType::feeAccrual);
    // The spaces around the text were removed before it was stored.
    EXPECT_EQ(manual.description, QStringLiteral("Consulta extra"));
    EXPECT_EQ(manual.occurredAt, when);
    EXPECT_EQ(manual.metadata, QStringLiteral("{\"kind\":\"manual_fee\"}"));
    EXPECT_EQ(manual.categoriaIdAtTime, kCategoria);
    // The client does have subcategoría 3, but a manual fee records only the categoría.
    EXPECT_FALSE(manual.subcategoriaIdAtTime.has_value());
    EXPECT_FALSE(manual.serviceId.has_value());
    // Several manual fees may share a period, and none blocks the assignment's accrual.
    runTask(svc.accrueManualFee(Money(100), client, QStringLiteral("Otra"), when, QStringLiteral("2024-03")));
    EXPECT_TRUE(runTask(svc.accrueFee(assignment, QStringLiteral("2024-03"))).isCreated());

    const QStringList before = f.snapshot();
    // The order of the checks shows here. The zero amount is reported although that call has no
    // description either, and the blank description is reported ahead of the missing period.
    const std::vector<std::pair<std::function<void()>, QString>> cases = {
        {[&] { runTask(svc.accrueManualFee(Money(0), client, QString(), when, QString())); },
         "InvalidLedgerAmountException()"},
        {[&] { runTask(svc.accrueManualFee(Money(1), client, QStringLiteral("  "), when, QString())); },
         "EmptyDescriptionException(description must not be empty)"},
        {[&] { runTask(svc.accrueManualFee(Money(1), client, QStringLiteral("x"), when, QStringLiteral("2024"))); },
         "InvalidPeriodException(must be YYYY-MM, got \"2024\")"},
        {[&] { runTask(svc.accrueManualFee(Money(1), 404, QStringLiteral("x"), when, QStringLiteral("2024-03"))); },
         "ClientNotFoundException(id=404)"},
    };
    for (const auto& [call, expected] : cases)
        EXPECT_EQ(errorText(call), expected);
    EXPECT_EQ(f.snapshot(), before);
}

TEST_F(LedgerServiceTest, PaymentsAndReceiptNumbers)
{
    const qint64 first = runTask(svc.registerPayment(15000, client, QStringLiteral("Transferencia"),
                                                     QStringLiteral("2024-03-05")));
    const LedgerEntry paid = entry(first);
    // Payments are given as positive amounts and stored as negative ones, so a client's balance is
    // a plain sum of the rows.
    EXPECT_EQ(paid.amount, Money(-15000));
    EXPECT_EQ(paid.occurredAt, day(2024, 3, 5));
    EXPECT_EQ(paid.receiptNumber, 1);
    EXPECT_TRUE(paid.period.isEmpty());

    const QStringList before = f.snapshot();
    EXPECT_EQ(errorText([&] { runTask(svc.registerPayment(0, client, QString(), QStringLiteral("2024-03-05"))); }),
              QStringLiteral("InvalidLedgerAmountException()"));
    // Dates must be in year-month-day form; a day-first date raises a format error and is not
    // reinterpreted.
    EXPECT_THROW(runTask(svc.registerPayment(100, client, QString(), QStringLiteral("05/03/2024"))), FormatException);
    EXPECT_EQ(f.snapshot(), before);

    // Started together, they still get consecutive numbers.
    qint64 a = 0;
    qint64 b = 0;
    // The two refused payments above used up no number, so these take 2 and 3, in the order in
    // which they were started.
    runTask(twoPayments(svc, client, &a, &b));
    EXPECT_EQ(entry(a).receiptNumber, 2);
    EXPECT_EQ(entry(b).receiptNumber, 3);
    // A reverted payment keeps its number; numbering goes on after the highest.
    runTask(svc.revertEntry(a, QStringLiteral("Duplicado")));
    const qint64 next = runTask(svc.registerPayment(1, client, QString(), QStringLiteral("2024-03-06")));
    // The highest number given is 3, on the second of the pair, and the reversal just added has
    // none of its own, so the next is 4.
    EXPECT_EQ(entry(next).receiptNumber, 4);
    // Other clients count on their own.
    const qint64 other = f.addClient(kCategoria);
    EXPECT_EQ(entry(runTask(svc.registerPayment(1, other, QString(), QStringLiteral("2024-03-06")))).receiptNumber, 1);
}

TEST_F(LedgerServiceTest, ImputationRefusalsComeInOrder)
{
    const qint64 other = f.addClient(kCategoria);
    const qint64 fee = runTask(svc.accrueFee(assignment, QStringLiteral("2024-03"))).entryId();
    const qint64 pay = runTask(svc.registerPayment(10000, client, QStringLiteral("P"), QStringLiteral("2024-03-05")));
    const qint64 otherPay = runTask(svc.registerPayment(10000, other, QStringLiteral("P2"), QStringLiteral("2024-03-05")));
    const qint64 manual = runTask(svc.accrueManualFee(Money(500), client, QStringLiteral("M"), day(2024, 3, 2),
                                                      QStringLiteral("2024-03")));
    // Arguments go amount, fee, payment. Both entries are of 10000, so each has 4000 left after
    // this.
    runTask(svc.applyPayment(6000, fee, pay));

    const qint64 revertedManual = manual;
    runTask(svc.revertEntry(revertedManual, QStringLiteral("No corresponde")));
    const QStringList before = f.snapshot();
    // Some calls break two rules, and the text shows which is tested first. 5000 exceeds the 4000
    // left on both sides, and the payment is the one reported. In the next to last case the
    // payment passed as a fee has the wrong kind and the other entry is reverted, and the reversal
    // wins.
    const std::vector<std::pair<std::function<void()>, QString>> cases = {
        {[&] { runTask(svc.applyPayment(5000, fee, pay)); },
         "ApplicationOvershootsPaymentException(would exceed payment unapplied balance)"},
        {[&] { runTask(svc.applyPayment(0, fee, pay)); }, "InvalidApplicationAmountException(must be positive)"},
        {[&] { runTask(svc.applyPayment(1, fee, otherPay)); },
         "CrossClientApplicationException(payment and fee belong to different clients)"},
        {[&] { runTask(svc.applyPayment(1, pay, pay)); },
         QStringLiteral("NotAFeeAccrualException(entry %1 is not a fee_accrual)").arg(pay)},
        {[&] { runTask(svc.applyPayment(1, fee, fee)); },
         QStringLiteral("NotAPaymentException(entry %1 is not a payment)").arg(fee)},
        {[&] { runTask(svc.applyPayment(1, revertedManual, pay)); },
         QStringLiteral("FeeReversedException(feeEntryId=%1 has been reversed - cannot apply payment)")
             .arg(revertedManual)},
        // The reversal test comes before the kind test.
        {[&] { runTask(svc.applyPayment(1, pay, revertedManual)); },
         QStringLiteral("PaymentReversedException(paymentEntryId=%1 has been reversed - cannot apply to a fee)")
             .arg(revertedManual)},
        {[&] { runTask(svc.applyPayment(1, fee, 777)); }, "EntryNotFoundException(id=777)"},
    };
    for (const auto& [call, expected] : cases)
        EXPECT_EQ(errorText(call), expected);
    EXPECT_EQ(f.snapshot(), before);
    // A second imputation of the same pair breaks the table's key: the database error passes.
    EXPECT_THROW(runTask(svc.applyPayment(100, fee, pay)), db::SqliteException);
    EXPECT_EQ(f.snapshot(), before);
}

// Several imputations of one payment in one call: each counts for the next, and a refusal of any
// leaves none recorded.
TEST_F(LedgerServiceTest, ImputationsOfOneCallAreRecordedAllOrNone)
{
    // Each fee is of 10000 and the payment of 15000, so either limit can be reached separately.
    const qint64 fee1 = runTask(svc.accrueFee(assignment, QStringLiteral("2024-03"))).entryId();
    const qint64 fee2 = runTask(svc.accrueFee(assignment, QStringLiteral("2024-04"))).entryId();
    const qint64 pay = runTask(svc.registerPayment(15000, client, QStringLiteral("P"), QStringLiteral("2024-04-05")));
    const QStringList before = f.snapshot();
    // Each fee owes 100 pesos.
    EXPECT_EQ(errorText([&] { runTask(svc.applyPayments(pay, {{fee1, 10000}, {fee2, 5001}})); }),
              QStringLiteral("ApplicationOvershootsPaymentException(would exceed payment unapplied balance)"));
    // Both parts go to the same fee: 6000 + 4001 = 10001 passes its 10000, while the payment has
    // plenty. The refusal comes from the amounts, before a repeated pair could reach the table's
    // key.
    EXPECT_EQ(errorText([&] { runTask(svc.applyPayments(pay, {{fee1, 6000}, {fee1, 4001}})); }),
              QStringLiteral("ApplicationOvershootsFeeException(would exceed fee outstanding balance)"));
    EXPECT_EQ(f.snapshot(), before);

    // 10000 + 5000 uses the payment to the last cent, which is allowed.
    runTask(svc.applyPayments(pay, {{fee1, 10000}, {fee2, 5000}}));
    EXPECT_EQ(runTask(f.ledger().listApplicationsForClient(f.database(), client)),
              (QList<PaymentApplication>{{pay, fee1, Money(10000)}, {pay, fee2, Money(5000)}}));
}

TEST_F(LedgerServiceTest, ImputationsStartedTogetherCannotOvershoot)
{
    const qint64 fee1 = runTask(svc.accrueFee(assignment, QStringLiteral("2024-03"))).entryId();
    const qint64 fee2 = runTask(svc.accrueFee(assignment, QStringLiteral("2024-04"))).entryId();
    const qint64 pay = runTask(svc.registerPayment(10000, client, QStringLiteral("P"), QStringLiteral("2024-04-05")));
    QString first;
    QString second;
    // The first imputation takes 6000 and leaves 4000, so the second, started before the first was
    // awaited, must be refused. If both had read the balance before either wrote, 12000 would be
    // applied from a payment of 10000.
    runTask(twoImputations(svc, pay, fee1, fee2, &first, &second));
    EXPECT_EQ(first, QStringLiteral("no error"));
    EXPECT_EQ(second, QStringLiteral("ApplicationOvershootsPaymentException(would exceed payment unapplied balance)"));
    EXPECT_EQ(runTask(f.ledger().listApplicationsForClient(f.database(), client)),
              (QList<PaymentApplication>{{pay, fee1, Money(6000)}}));
}

TEST_F(LedgerServiceTest, EditsAndTheirRefusals)
{
    const qint64 fee = runTask(svc.accrueFee(assignment, QStringLiteral("2024-03"))).entryId();
    const qint64 pay = runTask(svc.registerPayment(10000, client, QStringLiteral("P"), QStringLiteral("2024-03-05")));
    const qint64 freePay = runTask(svc.registerPayment(300, client, QStringLiteral("Q"), QStringLiteral("2024-03-06")));
    runTask(svc.applyPayment(4000, fee, pay));

    const QDateTime when = day(2024, 3, 2);
    const QStringList before = f.snapshot();
    // 4000 is applied to the fee, so 3999 is the first amount that is too low.
    EXPECT_EQ(errorText([&] { runTask(svc.updateEntry(fee, Money(3999), QStringLiteral("x"), when)); }),
              QStringLiteral("FeeAmountBelowAppliedException(fee=%1, requested=3999, applied=4000 - clear the applied "
                             "imputaciones before lowering the fee amount)")
                  .arg(fee));
    // The amount is unchanged and only the text is new, yet the imputation blocks the edit.
    EXPECT_EQ(errorText([&] { runTask(svc.updateEntry(pay, Money(-10000), QStringLiteral("Solo texto"), when)); }),
              QStringLiteral("PaymentAmountEditBlockedException(payment=%1 has 4000 cents applied — anulá y recargá "
                             "con el monto correcto)")
                  .arg(pay));
    EXPECT_EQ(f.snapshot(), before);

    // Exactly the applied amount is accepted, even though it lowers the fee from 10000.
    runTask(svc.updateEntry(fee, Money(4000), QStringLiteral("Ajustado"), when));
    // Nothing is applied from this payment, so its amount may change. Edits take the stored sign:
    // -350 turns a payment of 300 into one of 350.
    runTask(svc.updateEntry(freePay, Money(-350), QStringLiteral("Q bis"), day(2024, 3, 7)));
    EXPECT_EQ(entry(fee).amount, Money(4000));
    EXPECT_EQ(entry(fee).description, QStringLiteral("Ajustado"));
    EXPECT_EQ(entry(fee).occurredAt, when);
    EXPECT_EQ(entry(freePay).amount, Money(-350));
    EXPECT_EQ(entry(freePay).receiptNumber, 2);

    const qint64 reversal = runTask(svc.revertEntry(freePay, QStringLiteral("Error")));
    runTask(svc.unrevertEntry(reversal));
    // The reversal has been undone and is soft-deleted too; being a reversal is what gets
    // reported, so that test comes first.
    EXPECT_EQ(errorText([&] { runTask(svc.updateEntry(reversal, Money(1), QStringLiteral("x"), when)); }),
              QStringLiteral("CannotEditReversalException(reversal entry %1 is not editable)").arg(reversal));
    // Undoing the reversal made the payment live again, so the refusal below is due to this
    // deletion alone.
    runTask(f.ledger().softDelete(f.database(), freePay, day(2024, 4, 1)));
    EXPECT_EQ(errorText([&] { runTask(svc.updateEntry(freePay, Money(-1), QStringLiteral("x"), when)); }),
              QStringLiteral("CannotEditDeletedEntryException(entry %1 is soft-deleted)").arg(freePay));
}

// Spreads a payment of 15000 over two fees, reverts it and undoes that. The revert removes the
// imputations for good: the undo brings back the payment, not its links to the fees.
TEST_F(LedgerServiceTest, RevertOfAPaymentAndItsUndo)
{
    const qint64 fee1 = runTask(svc.accrueFee(assignment, QStringLiteral("2024-03"))).entryId();
    const qint64 fee2 = runTask(svc.accrueFee(assignment, QStringLiteral("2024-04"))).entryId();
    const qint64 pay = runTask(svc.registerPayment(15000, client, QStringLiteral("Cheque"), QStringLiteral("2024-04-05")));
    runTask(svc.applyPayment(10000, fee1, pay));
    runTask(svc.applyPayment(5000, fee2, pay));

    const RevertCascadePreview preview = runTask(svc.describeRevertCascade(pay));
    EXPECT_TRUE(preview.isDestructive());
    const QList<ApplicationDescriptor> expectedPreview = {
        {Money(10000), QStringLiteral("Honorarios mensuales - período 2024-03")},
        {Money(5000), QStringLiteral("Honorarios mensuales - período 2024-04")}};
    EXPECT_EQ(preview.applications, expectedPreview);
    // The label of an entry that is no longer live is its id.
    runTask(f.ledger().softDelete(f.database(), fee2, day(2024, 4, 6)));
    // Index 1 is the imputation to the second fee. It still appears in the preview, only without
    // the fee's description.
    EXPECT_EQ(runTask(svc.describeRevertCascade(pay)).applications[1].label, QStringLiteral("#%1").arg(fee2));
    // Brings the fee back by SQL, so that the revert below works on two live fees.
    f.scalar("UPDATE ledger_entry SET deleted_at = NULL WHERE id = ?", {fee2});

    // A time of day in the studio's zone. The reversal must carry that calendar day at midnight
    // UTC, not the instant itself.
    f.clock().set(test::atStudioTime(QDate(2024, 4, 20), QTime(9, 15)));
    const qint64 reversal = runTask(svc.revertEntry(pay, QStringLiteral("Cheque rechazado")));
    const LedgerEntry r = entry(reversal);
    // The payment is stored as -15000, and the reversal has the opposite sign, so the two add up
    // to zero.
    EXPECT_EQ(r.amount, Money(15000));
    EXPECT_EQ(r.description, QStringLiteral("Anulación Recibo #1 - Cheque rechazado"));
    EXPECT_EQ(r.occurredAt, QDateTime(QDate(2024, 4, 20), QTime(0, 0), QTimeZone::utc())) << "the studio's day";
    EXPECT_TRUE(runTask(f.ledger().listApplicationsForClient(f.database(), client)).isEmpty());
    // With no imputations left, a revert of this payment would take nothing with it.
    EXPECT_FALSE(runTask(svc.describeRevertCascade(pay)).isDestructive());

    // Moves the clock on, so that the deletion time checked below differs from the time of the
    // revert.
    f.clock().advanceSeconds(60);
    runTask(svc.unrevertEntry(reversal));
    EXPECT_EQ(entry(reversal).deletedAt, f.clock().nowUtc());
    runTask(svc.unrevertEntry(reversal)); // already undone: nothing changes
    EXPECT_EQ(entry(reversal).deletedAt, f.clock().nowUtc());
    const LedgerView view = ledger();
    // The two fees come first, so index 2 is the payment. All of its 15000 is free, which shows
    // that the imputations did not return.
    EXPECT_EQ(view.entries[2].state, LedgerEntryState::active);
    EXPECT_EQ(view.entries[2].unapplied, Money(15000));
    // After the undo it can be reverted again, with a new reversal.
    EXPECT_NE(runTask(svc.revertEntry(pay, QStringLiteral("Otra vez"))), reversal);
}

TEST_F(LedgerServiceTest, AFailureHalfWayLeavesNothingBehind)
{
    auto failing = std::make_shared<FailingAppendRepository>(f.ledger());
    // The fixture owns the client store and the clock, so these shared pointers get deleters that
    // do nothing; with the default ones both objects would be destroyed twice. No catalogue is
    // passed, as this service is used here only to revert a payment.
    LedgerService guarded(failing, std::shared_ptr<ClientRepository>(&f.clients(), [](ClientRepository*) {}),
                          nullptr, std::shared_ptr<const Clock>(&f.clock(), [](const Clock*) {}), f.database());
    const qint64 fee = runTask(svc.accrueFee(assignment, QStringLiteral("2024-03"))).entryId();
    const qint64 pay = runTask(svc.registerPayment(10000, client, QStringLiteral("P"), QStringLiteral("2024-03-05")));
    runTask(svc.applyPayment(3000, fee, pay));

    const QStringList before = f.snapshot();
    // The fee, the payment and the imputation are in place by now, so only the revert runs into
    // the failure.
    failing->failAppend = true;
    // The imputation is removed, then the reversal fails: the removal is rolled back.
    EXPECT_EQ(errorText([&] { runTask(guarded.revertEntry(pay, QStringLiteral("Error"))); }),
              QStringLiteral("StateError: disk full"));
    EXPECT_EQ(f.snapshot(), before);
    // 3000 of the payment's 10000 is still applied, so its state is partial as before. Had the
    // removal been kept, it would be active.
    EXPECT_EQ(ledger().entries[1].state, LedgerEntryState::imputedPartial);
}

TEST_F(LedgerServiceTest, WritesJoinTheCallersTransaction)
{
    const qint64 kept = runTask(paymentInsideRun(svc, f.database(), client, false));
    EXPECT_EQ(entry(kept).receiptNumber, 1);
    EXPECT_THROW(runTask(paymentInsideRun(svc, f.database(), client, true)), StateError);
    // Rolled back with the run: the number is free again.
    EXPECT_EQ(ledger().entries.size(), 1);
    // Receipt 1 is the only one stored, so the number 2 taken by the payment that was rolled back
    // is given out again.
    EXPECT_EQ(runTask(f.ledger().nextReceiptNumberFor(f.database(), client)), 2);

    // An automation run's accrual reads the catalogue through the run's transaction.
    const AccrueResult accrued = runTask(accrualInsideRun(svc, f.database(), assignment));
    ASSERT_TRUE(accrued.isCreated());
    EXPECT_EQ(entry(accrued.entryId()).sourceJobRunId, 7);
}

// Checks the derived figures for a fee of 10000, a payment of 4000, a manual fee of 900 and its
// reversal, in that order in the view.
TEST_F(LedgerServiceTest, ClientLedgerFigures)
{
    const qint64 fee = runTask(svc.accrueFee(assignment, QStringLiteral("2024-03"))).entryId();
    const qint64 pay = runTask(svc.registerPayment(4000, client, QStringLiteral("P"), QStringLiteral("2024-03-05")));
    const qint64 manual = runTask(svc.accrueManualFee(Money(900), client, QStringLiteral("M"), day(2024, 3, 6),
                                                      QStringLiteral("2024-03")));
    runTask(svc.applyPayment(4000, fee, pay));
    const qint64 reversal = runTask(svc.revertEntry(manual, QStringLiteral("Error")));
    // An imputation beyond the fee's size (stored data) never shows a negative outstanding.
    f.scalar("UPDATE payment_application SET amount_cents = 12000 WHERE fee_entry_id = ?", {fee});

    const LedgerView view = ledger();
    ASSERT_EQ(view.entries.size(), 4);
    EXPECT_EQ(view.entries[0].entry.id, fee);
    EXPECT_EQ(view.entries[0].appliedToFee, Money(12000));
    // 10000 - 12000 would be -2000, but the figure stops at zero.
    EXPECT_EQ(view.entries[0].outstanding, Money(0));
    // A fee has no unapplied amount at all, which is different from one of zero.
    EXPECT_FALSE(view.entries[0].unapplied.has_value());
    EXPECT_EQ(view.entries[1].appliedFromPayment, Money(12000));
    // The same floor holds on the payment's side, where 12000 is applied from only 4000.
    EXPECT_EQ(view.entries[1].unapplied, Money(0));
    EXPECT_TRUE(view.entries[2].isReverted);
    EXPECT_EQ(view.entries[2].state, LedgerEntryState::reverted);
    EXPECT_EQ(view.entries[3].entry.id, reversal);
    EXPECT_FALSE(view.entries[3].appliedToFee.has_value());
    // The manual fee's 900 and its reversal's -900 cancel out. Applied amounts play no part, so
    // the oversized imputation does not show.
    EXPECT_EQ(view.balance, Money(10000 - 4000));

    // An undone reversal is listed but counts for nothing.
    runTask(svc.unrevertEntry(reversal));
    const LedgerView after = ledger();
    EXPECT_EQ(after.entries.size(), 4);
    EXPECT_EQ(after.entries[3].state, LedgerEntryState::deletedHistorical);
    // Without the reversal the manual fee counts again: 10000 - 4000 + 900 = 6900.
    EXPECT_EQ(after.balance, Money(10000 - 4000 + 900));
    EXPECT_EQ(runTask(svc.getBalancesByClient()).balances, (std::map<qint64, Money>{{client, Money(6900)}}));
    // A client that does not exist gives an empty ledger and no error.
    EXPECT_TRUE(ledger(404).entries.isEmpty());
}

// Puts amounts just over the limit, and at the ends of the 64-bit range, into each operation that
// takes or looks up an amount. The same refusal is expected from all of them, with no row written.
TEST_F(LedgerServiceTest, AmountsBeyondTheBoundAreRefusedBeforeAnyWrite)
{
    const qint64 fee = runTask(svc.accrueFee(assignment, QStringLiteral("2024-03"))).entryId();
    const qint64 pay = runTask(svc.registerPayment(100, client, QStringLiteral("P"), QStringLiteral("2024-03-05")));
    // A custom price stored by an older version, beyond today's bound.
    const qint64 oldOverride = f.addAssignment(client, f.addService(QStringLiteral("viejo"), QStringLiteral("Viejo")),
                                               QStringLiteral("2024-01-01"), std::nullopt, kMaxAmountCents + 1);
    const QDateTime when = day(2024, 3, 2);
    const qint64 tooBig = kMaxAmountCents + 1;
    const qint64 huge = std::numeric_limits<qint64>::max();
    // The 64-bit minimum has no positive counterpart, so taking its absolute value or changing its
    // sign would overflow. The limit has to be tested without relying on that.
    const qint64 hugeNegative = std::numeric_limits<qint64>::min();

    const QStringList before = f.snapshot();
    const QString refusal = QStringLiteral("AmountOutOfRangeException: El monto no puede superar 999.999.999.999,99 $.");
    // The imputation also exceeds both the fee and the payment, but the limit is reported, so it
    // is tested ahead of the overshoot rules. The last case passes no amount: the one refused
    // comes from the stored assignment.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"payment", [&] { runTask(svc.registerPayment(tooBig, client, QString(), QStringLiteral("2024-03-05"))); }},
        {"payment, 64-bit maximum", [&] { runTask(svc.registerPayment(huge, client, QString(), QStringLiteral("2024-03-05"))); }},
        {"manual fee", [&] { runTask(svc.accrueManualFee(Money(tooBig), client, QStringLiteral("x"), when, QStringLiteral("2024-03"))); }},
        {"imputation", [&] { runTask(svc.applyPayment(tooBig, fee, pay)); }},
        {"edit of a fee", [&] { runTask(svc.updateEntry(fee, Money(tooBig), QStringLiteral("x"), when)); }},
        {"edit of a payment", [&] { runTask(svc.updateEntry(pay, Money(hugeNegative), QStringLiteral("x"), when)); }},
        {"accrual of a stored custom price", [&] { runTask(svc.accrueFee(oldOverride, QStringLiteral("2024-04"))); }},
    };
    for (const auto& [name, call] : cases)
        EXPECT_EQ(errorText(call), refusal) << name;
    EXPECT_EQ(f.snapshot(), before);

    // The bound itself is accepted.
    const qint64 largest = runTask(svc.registerPayment(kMaxAmountCents, client, QString(), QStringLiteral("2024-03-06")));
    // The limit applies to the size of the amount, so the largest payment is stored as its
    // negative.
    EXPECT_EQ(entry(largest).amount, Money(-kMaxAmountCents));
}

// One client with bad rows must not spoil the list for the rest. Clients whose rows can be summed
// get an exact balance, and the others are named as unreadable with no balance shown.
TEST_F(LedgerServiceTest, BalancesListEveryClientWhenOneHoldsRowsThatCannotBeSummed)
{
    runTask(svc.registerPayment(4000, client, QStringLiteral("P"), QStringLiteral("2024-03-05")));
    runTask(svc.accrueFee(assignment, QStringLiteral("2024-03")));
    // By the limit in the refusal text, 99,999,999,999,999 cents, a hundred such rows make
    // 9,999,999,999,999,900. That is above 2^53 = 9,007,199,254,740,992, where a double can no
    // longer hold every whole number.
    const qint64 large = f.addClient(kCategoria);
    // 100 entries at the bound: past what doubles sum exactly, still an exact balance.
    f.scalar(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                            "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at) "
                            "SELECT ?, 'adjustment', ?, 'x', '2024-03-01T00:00:00.000Z' FROM n"),
             {large, kMaxAmountCents});

    struct Poison {
        const char* what;
        // Written as the rows of an SQL VALUES list and pasted into the statement, so each literal
        // keeps its own type: integer, real or text.
        QString values; // amount_cents of the client's live rows
    };
    // Each case fails for its own reason. In the second, either amount fits in 64 bits but the two
    // together do not; in the third, a single row is one cent over the limit.
    const std::vector<Poison> poisons = {
        {"64-bit minimum (an unchecked conversion)", QStringLiteral("(-9223372036854775808), (100)")},
        {"a sum past 64 bits", QStringLiteral("(9223372036854775000), (9223372036854775000)")},
        {"beyond the bound", QStringLiteral("(100000000000000)")},
        {"not whole cents", QStringLiteral("(1.5)")},
        {"not a number", QStringLiteral("('abc')")},
    };
    std::set<qint64> poisoned;
    for (const Poison& poison : poisons) {
        const qint64 id = f.addClient(kCategoria);
        poisoned.insert(id);
        // Goes around the service, which would refuse such amounts. SQLite names the only column
        // of a VALUES list column1, and each of its rows becomes one entry of the client.
        f.scalar(QStringLiteral("INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at) "
                                "SELECT ?, 'adjustment', column1, 'x', '2024-03-01T00:00:00.000Z' FROM (VALUES ") +
                     poison.values + QStringLiteral(")"),
                 {id});
    }
    // A soft-deleted bad row counts for nothing.
    const qint64 cleaned = f.addClient(kCategoria);
    // The deleted row holds the 64-bit minimum and the live one 700. The balance must be 700, so
    // deleted rows have to be left out before the amounts are checked.
    f.scalar(QStringLiteral("INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, "
                            "deleted_at) VALUES (?, 'adjustment', -9223372036854775808, 'x', "
                            "'2024-03-01T00:00:00.000Z', '2024-03-02T00:00:00.000Z'), "
                            "(?, 'adjustment', 700, 'x', '2024-03-01T00:00:00.000Z', NULL)"),
             {cleaned, cleaned});

    // Every row within the bound, but together past 64 bits: refused, never a wrapped total.
    const qint64 beyond = f.addClient(kCategoria);
    // 92,234 is the smallest count that overflows: 92,233 rows at the limit make about 9.2233e18,
    // still under the 64-bit maximum of about 9.22337e18, and one more brings the sum to about
    // 9.2234e18.
    f.scalar(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 92234) "
                            "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at) "
                            "SELECT ?, 'adjustment', ?, 'x', '2024-03-01T00:00:00.000Z' FROM n"),
             {beyond, kMaxAmountCents});

    const BalancesByClient balances = runTask(svc.getBalancesByClient());
    const std::map<qint64, Money> expected = {
        {client, Money(10000 - 4000)}, {large, Money(100 * kMaxAmountCents)}, {cleaned, Money(700)}};
    // Compares the whole map, so an unreadable client that also got a balance here would fail the
    // test.
    EXPECT_EQ(balances.balances, expected);
    std::set<qint64> refused = poisoned;
    refused.insert(beyond);
    // The client whose rows are valid one by one but overflow together is listed with those
    // holding bad rows.
    EXPECT_EQ(balances.unreadable, refused);

    // A poisoned client's own account is refused rather than summed wrongly; the others still read.
    for (const qint64 id : poisoned)
        EXPECT_THROW(runTask(svc.getClientLedger(id)), db::RowMappingException) << id;
    // The large account also reads on its own, with the same exact total as in the list.
    EXPECT_EQ(runTask(svc.getClientLedger(large)).balance, Money(100 * kMaxAmountCents));
}
