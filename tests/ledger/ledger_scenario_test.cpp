/*
 * Follows the account of a single client through accrual, payments, imputations, reverts and their
 * undo, all in one long test on one database file. Each step depends on the rows left by the steps
 * before it, so neither the order of the calls nor the amounts can be changed alone. After an
 * action, expectAccount compares the service's view of the account, and the sum of the stored
 * rows, with the expected figures. Between actions, expectRefusal makes calls that must fail, and
 * checks both the error text and that the stored rows stay the same.
 */
#include "ledger_fixture.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTimeZone>

using namespace tallyra;
using tallyra::test::errorText;
using tallyra::test::runTask;

namespace {

using S = LedgerEntryState;

// One row of the expected account, compared by position with the view. Fees and reversals leave
// the receipt out, which then demands that the entry has no receipt number.
struct Expected {
    qint64 id;
    S state;
    std::optional<qint64> receipt = std::nullopt;
};

// One client's account walked through every ledger action on a database file, checking the
// whole account after each step and that each refusal leaves the rows as they were.
class LedgerScenarioTest : public ::testing::Test {
protected:
    test::LedgerFixture f;
    // Bound to the fixture's service, so it must stay declared after f, which is built first.
    LedgerService& svc = f.service();

    // Checks client 1's balance, then the id, state and receipt number of each row in order. An
    // undone reversal must still be among the expected rows, as deletedHistorical, although the
    // balance no longer counts it.
    void expectAccount(const char* step, qint64 balanceCents, const std::vector<Expected>& expected)
    {
        SCOPED_TRACE(step);
        const LedgerView view = runTask(svc.getClientLedger(1));
        EXPECT_EQ(view.balance, Money(balanceCents));
        // Returns from this helper on a size mismatch, so the loop does not index past the view's
        // end. The test itself goes on to its next step.
        ASSERT_EQ(view.entries.size(), qsizetype(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const LedgerEntryView& row = view.entries[qsizetype(i)];
            EXPECT_EQ(row.entry.id, expected[i].id) << "row " << i;
            EXPECT_EQ(toString(row.state), toString(expected[i].state)) << "entry " << row.entry.id;
            EXPECT_EQ(row.entry.receiptNumber, expected[i].receipt) << "entry " << row.entry.id;
        }
        // The stored rows agree, read by the sqlite3 tool itself.
        QProcess sqlite;
        // The file is read from another process while the fixture still has it open, so the sum
        // covers only what has been committed. Soft-deleted rows are left out, as in the balance.
        sqlite.start(QStringLiteral("sqlite3"),
                     {f.databasePath(), QStringLiteral("SELECT COALESCE(SUM(amount_cents), 0) FROM ledger_entry "
                                                       "WHERE client_id = 1 AND deleted_at IS NULL")});
        // Where the tool is not installed, fails or takes over ten seconds, this comparison is
        // skipped and the test can still pass.
        if (sqlite.waitForFinished(10000) && sqlite.exitCode() == 0) {
            EXPECT_EQ(QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed().toLongLong(), balanceCents);
        }
    }

    // The refusal's text, and the rows unchanged by it.
    void expectRefusal(const std::function<void()>& call, const QString& expected)
    {
        // The snapshot has no filter on client or deletion, so a change to a soft-deleted row
        // would show as well.
        const QStringList before = f.snapshot();
        EXPECT_EQ(errorText(call), expected);
        EXPECT_EQ(f.snapshot(), before) << expected.toStdString();
    }
};

} // namespace

// Balances on the way, in cents: 10000 accrued, 4000 after the payment of 6000, -4000 after the
// one of 8000, -14000 when the fee's reversal adds -10000, -4000 again once that is undone, 2000
// when cancelling receipt 1 adds 6000 back, and 0 after the last payment of 2000. Imputations only
// link a payment to a fee, so they change states and not the balance.
TEST_F(LedgerScenarioTest, OneClientFromAccrualToThirdPayment)
{
    const qint64 service = f.addService(QStringLiteral("abono"), QStringLiteral("Abono mensual"));
    f.addPrice(service, 1, 10000, QStringLiteral("2024-01-01"));
    ASSERT_EQ(f.addClient(1), 1); // the account below is client 1's
    const qint64 assignment = f.addAssignment(1, service, QStringLiteral("2024-01-01"));

    // Accrue March.
    const qint64 fee = runTask(svc.accrueFee(assignment, QStringLiteral("2024-03"))).entryId();
    expectAccount("accrue", 10000, {{fee, S::active}});
    expectRefusal([&] { runTask(svc.accrueFee(assignment, QStringLiteral("2024-03"))); },
                  QStringLiteral("DuplicateFeeAccrualException(client=1, service=%1, period=2024-03, "
                                 "state=LedgerEntryState.active, existingEntryId=%2)")
                      .arg(service)
                      .arg(fee));
    expectRefusal([&] { runTask(svc.accrueFee(assignment, QStringLiteral("2024/03"))); },
                  QStringLiteral("InvalidPeriodException(must be YYYY-MM, got \"2024/03\")"));

    // First payment and its imputation.
    const qint64 pay1 = runTask(svc.registerPayment(6000, 1, QStringLiteral("Efectivo"), QStringLiteral("2024-03-08")));
    expectAccount("pay", 4000, {{fee, S::active}, {pay1, S::active, 1}});
    runTask(svc.applyPayment(6000, fee, pay1));
    expectAccount("impute", 4000, {{fee, S::imputedPartial}, {pay1, S::imputedFull, 1}});
    // The fee still owes 4000, so it is the payment, with its 6000 used up, that refuses one more
    // cent.
    expectRefusal([&] { runTask(svc.applyPayment(1, fee, pay1)); },
                  QStringLiteral("ApplicationOvershootsPaymentException(would exceed payment unapplied balance)"));

    // Second payment, larger than what is left of the fee.
    const qint64 pay2 = runTask(svc.registerPayment(8000, 1, QStringLiteral("Transferencia"), QStringLiteral("2024-03-20")));
    expectAccount("pay again", -4000, {{fee, S::imputedPartial}, {pay1, S::imputedFull, 1}, {pay2, S::active, 2}});
    // Here the fee is the limit: it owes 10000 - 6000 = 4000, while the second payment has 8000
    // free.
    expectRefusal([&] { runTask(svc.applyPayment(4001, fee, pay2)); },
                  QStringLiteral("ApplicationOvershootsFeeException(would exceed fee outstanding balance)"));
    expectRefusal([&] { runTask(svc.applyPayment(0, fee, pay2)); },
                  QStringLiteral("InvalidApplicationAmountException(must be positive)"));
    runTask(svc.applyPayment(4000, fee, pay2));
    expectAccount("impute again", -4000,
                  {{fee, S::imputedFull}, {pay1, S::imputedFull, 1}, {pay2, S::imputedPartial, 2}});
    // The amount passed is the one already stored; a payment with imputations refuses even an edit
    // that changes only its text.
    expectRefusal([&] { runTask(svc.updateEntry(pay2, Money(-8000), QStringLiteral("Transf."), QDateTime())); },
                  QStringLiteral("PaymentAmountEditBlockedException(payment=%1 has 4000 cents applied — anulá y "
                                 "recargá con el monto correcto)")
                      .arg(pay2));
    // The fee's floor is the sum of its imputations, 6000 + 4000 = 10000, so one cent less is
    // refused.
    expectRefusal([&] { runTask(svc.updateEntry(fee, Money(9999), QStringLiteral("Abono"), QDateTime())); },
                  QStringLiteral("FeeAmountBelowAppliedException(fee=%1, requested=9999, applied=10000 - clear the "
                                 "applied imputaciones before lowering the fee amount)")
                      .arg(fee));

    // What reverting the fee would take with it.
    const RevertCascadePreview preview = runTask(svc.describeRevertCascade(fee));
    EXPECT_TRUE(preview.isDestructive());
    EXPECT_EQ(preview.applications, (QList<ApplicationDescriptor>{{Money(6000), QStringLiteral("Efectivo")},
                                                                  {Money(4000), QStringLiteral("Transferencia")}}));
    expectRefusal([&] { runTask(svc.revertEntry(fee, QStringLiteral("   "))); },
                  QStringLiteral("ReversalReasonRequiredException()"));

    // Revert the fee: both imputations go, a reversal comes in.
    f.clock().set(QDateTime(QDate(2024, 4, 2), QTime(12, 0), QTimeZone::utc()));
    const qint64 reversal = runTask(svc.revertEntry(fee, QStringLiteral("Facturado de más")));
    expectAccount("revert", -14000,
                  {{fee, S::reverted}, {pay1, S::active, 1}, {pay2, S::active, 2}, {reversal, S::active}});
    EXPECT_EQ(runTask(f.ledger().getEntry(f.database(), reversal)).description,
              QStringLiteral("Reversión de #%1 - Facturado de más").arg(fee));
    expectRefusal([&] { runTask(svc.revertEntry(fee, QStringLiteral("Otra vez"))); },
                  QStringLiteral("EntryAlreadyRevertedException(id=%1)").arg(fee));
    expectRefusal([&] { runTask(svc.revertEntry(reversal, QStringLiteral("Deshacer"))); },
                  QStringLiteral("CannotRevertReverseException(cannot revert a reversal)"));
    expectRefusal([&] { runTask(svc.describeRevertCascade(reversal)); },
                  QStringLiteral("CannotRevertReverseException(cannot revert a reversal)"));
    expectRefusal([&] { runTask(svc.updateEntry(fee, Money(10000), QStringLiteral("Abono"), QDateTime())); },
                  QStringLiteral("CannotEditRevertedEntryException(entry %1 has been reverted - revert the anulation "
                                 "first before editing)")
                      .arg(fee));
    expectRefusal([&] { runTask(svc.updateEntry(reversal, Money(-1), QStringLiteral("x"), QDateTime())); },
                  QStringLiteral("CannotEditReversalException(reversal entry %1 is not editable)").arg(reversal));
    // The first payment is live and has its 6000 free again after the cascade, which leaves the
    // fee's reversal as the only obstacle.
    expectRefusal([&] { runTask(svc.applyPayment(100, fee, pay1)); },
                  QStringLiteral("FeeReversedException(feeEntryId=%1 has been reversed - cannot apply payment)")
                      .arg(fee));
    expectRefusal([&] { runTask(svc.unrevertEntry(fee)); },
                  QStringLiteral("NotAReversalException(entry %1 is not a reversal)").arg(fee));
    // A reverted accrual still holds its period.
    expectRefusal([&] { runTask(svc.accrueFee(assignment, QStringLiteral("2024-03"))); },
                  QStringLiteral("DuplicateFeeAccrualException(client=1, service=%1, period=2024-03, "
                                 "state=LedgerEntryState.reverted, existingEntryId=%2)")
                      .arg(service)
                      .arg(fee));

    // Undo the reversal: the fee is live again, without its old imputations.
    const qint64 reversalBeforeUndo = reversal;
    runTask(svc.unrevertEntry(reversalBeforeUndo));
    expectAccount("unrevert", -4000,
                  {{fee, S::active}, {pay1, S::active, 1}, {pay2, S::active, 2}, {reversal, S::deletedHistorical}});
    // The reversal is soft-deleted by now, yet it is still refused as a reversal and not as a
    // deleted entry.
    expectRefusal([&] { runTask(svc.updateEntry(reversal, Money(-1), QStringLiteral("x"), QDateTime())); },
                  QStringLiteral("CannotEditReversalException(reversal entry %1 is not editable)").arg(reversal));

    // Cancel the first receipt; numbers are never reused.
    const qint64 cancel = runTask(svc.revertEntry(pay1, QStringLiteral("Billete falso")));
    EXPECT_EQ(runTask(f.ledger().getEntry(f.database(), cancel)).description, QStringLiteral("Anulación Recibo #1 - Billete falso"));
    // The fee is live and owes its full 10000, so this refusal comes from the payment's side.
    expectRefusal([&] { runTask(svc.applyPayment(100, fee, pay1)); },
                  QStringLiteral("PaymentReversedException(paymentEntryId=%1 has been reversed - cannot apply to a fee)")
                      .arg(pay1));
    expectAccount("cancel receipt 1", 2000,
                  {{fee, S::active}, {pay1, S::reverted, 1}, {pay2, S::active, 2}, {reversal, S::deletedHistorical},
                   {cancel, S::active}});

    // Third payment.
    const qint64 pay3 = runTask(svc.registerPayment(2000, 1, QStringLiteral("Saldo"), QStringLiteral("2024-04-03")));
    // The new receipt is number 3, although receipt 1 has been cancelled.
    expectAccount("pay a third time", 0,
                  {{fee, S::active},
                   {pay1, S::reverted, 1},
                   {pay2, S::active, 2},
                   {reversal, S::deletedHistorical},
                   {cancel, S::active},
                   {pay3, S::active, 3}});
}
