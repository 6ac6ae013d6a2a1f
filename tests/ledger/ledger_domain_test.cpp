/*
 * Exercises the ledger's rules on entries built in memory, with no database involved. Small
 * builders make fees, payments, reversals and imputations, and the tests feed them to the
 * functions that derive an entry's state, add up amounts, build a reversal and validate an
 * imputation. State and sums are computed both by the scanning functions and by the index, which
 * must agree. The last tests pin the text forms of results and errors word for word.
 */
#include "ledger/domain/accrue_result.h"
#include "ledger/domain/ledger_errors.h"
#include "ledger/domain/ledger_rules.h"
#include "ledger_fixture.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace tallyra;

namespace {

QDateTime utc(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0), QTimeZone::utc());
}

// Amounts are signed cents: the tests pass fees as positive and payments as negative. Fields not
// set here keep their defaults, so an entry starts without receipt, service, reversal link or
// deletion date.
LedgerEntry entry(qint64 id, EntryType type, qint64 cents, qint64 clientId = 1)
{
    LedgerEntry e;
    e.id = id;
    e.clientId = clientId;
    e.type = type;
    e.amount = Money(cents);
    e.description = QStringLiteral("entry %1").arg(id);
    e.occurredAt = utc(2024, 3, 1);
    return e;
}

// Cancels the target by carrying its negated amount, the same client and a link to its id. With
// live false the reversal is itself soft-deleted, which is how an undone reversal looks.
LedgerEntry reversalOf(qint64 id, const LedgerEntry& target, bool live = true)
{
    LedgerEntry e = entry(id, EntryType::reversal, -target.amount.cents(), target.clientId);
    e.revertsEntryId = target.id;
    if (!live)
        e.deletedAt = utc(2024, 4, 1);
    return e;
}

// Works on a copy, so the shared constants below can be passed without being changed.
LedgerEntry deleted(LedgerEntry e)
{
    e.deletedAt = utc(2024, 4, 1);
    return e;
}

// The payment's id comes first, then the fee's; swapping them would still compile.
PaymentApplication app(qint64 payment, qint64 fee, qint64 cents)
{
    return PaymentApplication{payment, fee, Money(cents)};
}

// One row of the state table: the entry asked about, the other entries in the ledger, and the
// imputations given with them.
struct StateCase {
    const char* name;
    LedgerEntry subject;
    QList<LedgerEntry> others;
    QList<PaymentApplication> applications;
    LedgerEntryState expected;
};

// The imputations in the tables refer to these two entries by id, 1 for the fee and 2 for the
// payment.
const LedgerEntry fee = entry(1, EntryType::feeAccrual, 10000);
const LedgerEntry payment = entry(2, EntryType::payment, -5000);

} // namespace

TEST(LedgerStateTest, StateRulesInOrder)
{
    const LedgerEntry reversalOfFee = reversalOf(9, fee);
    // Rows cover which rule wins when several apply. Deletion comes first, then a reversal is
    // active whatever points at it, then a live reversal of the entry, then imputations. For the
    // payment of 5000, 3000 + 2000 is full and 3000 alone partial. For the fee of 10000, the 9000
    // imputed to fee 6 does not count, while 6000 + 6000 passes its size and is still full. A zero
    // amount stays active although nothing remains to be covered.
    const std::vector<StateCase> cases = {
        {"fresh fee", fee, {}, {}, LedgerEntryState::active},
        {"zero payment is never full", entry(3, EntryType::payment, 0), {}, {}, LedgerEntryState::active},
        {"zero fee is never full", entry(3, EntryType::feeAccrual, 0), {}, {}, LedgerEntryState::active},
        {"payment fully imputed in two", payment, {}, {app(2, 1, 3000), app(2, 7, 2000)}, LedgerEntryState::imputedFull},
        {"payment partly imputed", payment, {}, {app(2, 1, 3000)}, LedgerEntryState::imputedPartial},
        {"fee counts imputations naming it as fee", fee, {}, {app(2, 1, 3000), app(5, 6, 9000)},
         LedgerEntryState::imputedPartial},
        {"fee imputed beyond its size", fee, {}, {app(2, 1, 6000), app(5, 1, 6000)}, LedgerEntryState::imputedFull},
        {"live reversal reverts", fee, {reversalOfFee}, {app(2, 1, 3000)}, LedgerEntryState::reverted},
        {"undone reversal falls back to imputations", fee, {reversalOf(9, fee, false)}, {app(2, 1, 3000)},
         LedgerEntryState::imputedPartial},
        {"soft-deleted wins over everything", deleted(fee), {reversalOfFee}, {}, LedgerEntryState::deletedHistorical},
        {"soft-deleted reversal", deleted(reversalOfFee), {}, {}, LedgerEntryState::deletedHistorical},
        {"live reversal is active even when reverted", reversalOfFee, {reversalOf(10, reversalOfFee)}, {},
         LedgerEntryState::active},
        {"adjustment ignores imputations", entry(4, EntryType::adjustment, 500), {}, {app(2, 4, 500)},
         LedgerEntryState::active},
        {"interest can be reverted", entry(4, EntryType::interest, 500),
         {reversalOf(11, entry(4, EntryType::interest, 500))}, {}, LedgerEntryState::reverted},
    };
    for (const StateCase& c : cases) {
        QList<LedgerEntry> all = c.others;
        // The subject belongs in the list too, as it would in a real ledger; the rules must not be
        // confused by finding it there.
        all.push_back(c.subject);
        EXPECT_EQ(stateOf(c.subject, all, c.applications), c.expected) << c.name;
        // The index gives the same answer as the scanning rule.
        EXPECT_EQ(LedgerIndex(all, c.applications).stateOf(c.subject), c.expected) << c.name;
    }
}

TEST(LedgerStateTest, SumsAndRevertedIds)
{
    const QList<LedgerEntry> entries = {fee, payment, reversalOf(3, fee), reversalOf(4, payment, false)};
    // The sum includes the soft-deleted reversal's 5000 and comes to zero: balance adds what it is
    // given, so a caller that wants deleted entries left out must filter them first.
    EXPECT_EQ(balance(entries), Money(10000 - 5000 - 10000 + 5000));
    // The result holds the ids of the reverted entries, not of the reversals. Payment 2 is absent
    // because its reversal is deleted.
    EXPECT_EQ(entriesReverting(entries), QSet<qint64>{1});

    const QList<PaymentApplication> apps = {app(2, 1, 300), app(2, 5, 200), app(6, 1, 50)};
    // Payment 2 gives 300 + 200, while fee 1 receives 300 + 50 from two different payments.
    EXPECT_EQ(appliedFromPayment(2, apps), Money(500));
    EXPECT_EQ(appliedToFee(1, apps), Money(350));
    // An id without imputations sums to zero.
    EXPECT_EQ(appliedToFee(99, apps), Money(0));
    const LedgerIndex index(entries, apps);
    EXPECT_EQ(index.appliedFromPayment(2), Money(500));
    EXPECT_EQ(index.appliedToFee(1), Money(350));
    EXPECT_TRUE(index.isReverted(1));
    EXPECT_FALSE(index.isReverted(2));
}

TEST(LedgerReversalTest, BuildsTheNegatedEntry)
{
    // Receipt, service and metadata are filled in so that the comparison shows they are not
    // copied: the expected reversal leaves all three unset.
    LedgerEntry paid = entry(12, EntryType::payment, -5000, 3);
    paid.receiptNumber = 7;
    paid.serviceId = 4;
    paid.metadata = QStringLiteral("{}");
    // A time other than midnight shows that the reversal keeps the full moment it is given, not
    // just the day.
    const QDateTime now = QDateTime(QDate(2024, 5, 2), QTime(10, 0), QTimeZone::utc());

    const LedgerEntry reversal = buildReversal(false, now, paid, QStringLiteral(" Cheque rechazado "));
    LedgerEntry expected;
    expected.clientId = 3;
    expected.type = EntryType::reversal;
    expected.amount = Money(5000);
    // The reason goes in untrimmed, spaces included, although a reason of blanks alone is refused.
    expected.description = QStringLiteral("Anulación Recibo #7 -  Cheque rechazado ");
    expected.occurredAt = now;
    expected.revertsEntryId = 12;
    EXPECT_EQ(reversal, expected);

    paid.receiptNumber.reset();
    // Without a receipt number the text names the entry's id instead, for payments and fees alike.
    EXPECT_EQ(buildReversal(false, now, paid, QStringLiteral("x")).description, QStringLiteral("Reversión de #12 - x"));
    EXPECT_EQ(buildReversal(false, now, fee, QStringLiteral("x")).description, QStringLiteral("Reversión de #1 - x"));
}

TEST(LedgerReversalTest, RefusalsInOrder)
{
    const QDateTime now = utc(2024, 5, 2);
    const LedgerEntry reversal = reversalOf(5, fee);
    // A reversal is refused before the flag and the reason are looked at.
    EXPECT_THROW(buildReversal(true, now, reversal, QString()), CannotRevertReverseException);
    // The reason is empty here as well, so this also proves that the flag is tested before the
    // reason.
    EXPECT_THROW(buildReversal(true, now, fee, QString()), EntryAlreadyRevertedException);
    EXPECT_THROW(buildReversal(false, now, fee, QStringLiteral(" \t ")), ReversalReasonRequiredException);
}

// The amounts are, in order, what is to be imputed, what the fee already has and what the payment
// has already given; then come the fee and the payment. Several calls break more than one rule,
// and the exception shows which is tested first.
TEST(LedgerApplicationTest, ValidationOrderAndBounds)
{
    const LedgerEntry otherClientFee = entry(8, EntryType::feeAccrual, 10000, 2);
    const LedgerEntry bigPayment = entry(2, EntryType::payment, -10000);
    // Kind tests come before any amount test, even for a zero amount.
    EXPECT_THROW(validateApplication(Money(0), Money(0), Money(0), fee, fee), NotAPaymentException);
    EXPECT_THROW(validateApplication(Money(0), Money(0), Money(0), bigPayment, bigPayment), NotAFeeAccrualException);
    // The amount is valid here, so only the differing clients, 2 for the fee and 1 for the
    // payment, can cause the refusal.
    EXPECT_THROW(validateApplication(Money(1), Money(0), Money(0), otherClientFee, bigPayment),
                 CrossClientApplicationException);
    EXPECT_THROW(validateApplication(Money(0), Money(0), Money(0), fee, bigPayment), InvalidApplicationAmountException);
    // The payment of 10000 has given 6000, so 4000 is left: 5000 is too much and exactly 4000 is
    // accepted.
    EXPECT_THROW(validateApplication(Money(5000), Money(0), Money(6000), fee, bigPayment),
                 ApplicationOvershootsPaymentException);
    EXPECT_NO_THROW(validateApplication(Money(4000), Money(0), Money(6000), fee, bigPayment));
    // Fee of 10000 with 4000 imputed: exactly 6000 fits, 6001 does not.
    EXPECT_NO_THROW(validateApplication(Money(6000), Money(4000), Money(0), fee, bigPayment));
    // Caught by hand because EXPECT_THROW would not give access to the figures the exception
    // carries.
    try {
        validateApplication(Money(6001), Money(4000), Money(0), fee, bigPayment);
        ADD_FAILURE() << "6001 accepted";
    } catch (const ApplicationOvershootsFeeException& refusal) {
        // The refusal names the fee and what was left of it, for the screen to point at.
        EXPECT_EQ(refusal.feeEntryId(), fee.id);
        EXPECT_EQ(refusal.outstandingCents(), 6000);
    }
}

TEST(LedgerManualFeeTest, MarkerIsRecognisedOnlyExactly)
{
    EXPECT_TRUE(isManualFee(QString::fromUtf16(kManualFeeMetadata)));
    // Other spacing and an extra key are accepted, so the marker is read as JSON and not compared
    // as text.
    EXPECT_TRUE(isManualFee(QStringLiteral("{ \"kind\" : \"manual_fee\", \"note\": 1 }")));
    // Refused: empty text, an array, a bare word, another kind, a kind that is not a string, and
    // cut-off JSON. None of them may throw.
    for (const char* text : {"", "[\"manual_fee\"]", "manual_fee", "{\"kind\":\"automatic\"}", "{\"kind\":1}", "{"})
        EXPECT_FALSE(isManualFee(QString::fromUtf8(text))) << text;
}

TEST(LedgerResultTest, AccrueResultEqualityAndText)
{
    EXPECT_EQ(AccrueResult::created(5), AccrueResult::created(5));
    EXPECT_NE(AccrueResult::created(5), AccrueResult::created(6));
    EXPECT_EQ(AccrueResult::skipped(), AccrueResult::skipped());
    // A skipped result must stay distinct from a created one even when the id is zero.
    EXPECT_NE(AccrueResult::skipped(), AccrueResult::created(0));
    // The hash of a skipped result is that of its reason text, so changing the reason changes both
    // this and the text form below.
    EXPECT_EQ(qHash(AccrueResult::skipped()), qHash(QStringLiteral("already_accrued")));
    EXPECT_EQ(AccrueResult::created(5).toString(), QStringLiteral("AccrueResult.created(entryId=5)"));
    EXPECT_EQ(AccrueResult::skipped().toString(), QStringLiteral("AccrueResult.skipped(reason=\"already_accrued\")"));
    EXPECT_EQ(fee.toString(), QStringLiteral("LedgerEntry(id=1, client=1, type=fee_accrual, amount=10000c)"));
    EXPECT_EQ(toString(LedgerEntryState::imputedPartial), QStringLiteral("LedgerEntryState.imputedPartial"));
}

TEST(LedgerErrorsTest, TextForms)
{
    const QDateTime at = utc(2024, 3, 1);
    // Each pair holds the text an exception gives and the exact text expected. Some arguments do
    // not show up in it: the service name of a missing fee, the date of a duplicate accrual and
    // the figures of an overshot fee. An absent subcategory is written as null.
    const std::vector<std::pair<QString, QString>> cases = {
        {EntryNotFoundException(-3).toString(), "EntryNotFoundException(id=-3)"},
        {CannotRevertReverseException().toString(), "CannotRevertReverseException(cannot revert a reversal)"},
        {EntryAlreadyRevertedException(4).toString(), "EntryAlreadyRevertedException(id=4)"},
        {ReversalReasonRequiredException().toString(), "ReversalReasonRequiredException()"},
        {InvalidPeriodException("2024-3").toString(), "InvalidPeriodException(must be YYYY-MM, got \"2024-3\")"},
        {NotAPaymentException(5).toString(), "NotAPaymentException(entry 5 is not a payment)"},
        {NotAFeeAccrualException(5).toString(), "NotAFeeAccrualException(entry 5 is not a fee_accrual)"},
        {CrossClientApplicationException().toString(),
         "CrossClientApplicationException(payment and fee belong to different clients)"},
        {InvalidApplicationAmountException().toString(), "InvalidApplicationAmountException(must be positive)"},
        {ApplicationOvershootsPaymentException().toString(),
         "ApplicationOvershootsPaymentException(would exceed payment unapplied balance)"},
        {ApplicationOvershootsFeeException(9, 100).toString(),
         "ApplicationOvershootsFeeException(would exceed fee outstanding balance)"},
        {InvalidLedgerAmountException().toString(), "InvalidLedgerAmountException()"},
        {FeeReversedException(6).toString(),
         "FeeReversedException(feeEntryId=6 has been reversed - cannot apply payment)"},
        {PaymentReversedException(7).toString(),
         "PaymentReversedException(paymentEntryId=7 has been reversed - cannot apply to a fee)"},
        {EmptyDescriptionException().toString(), "EmptyDescriptionException(description must not be empty)"},
        {CannotEditReversalException(8).toString(), "CannotEditReversalException(reversal entry 8 is not editable)"},
        {CannotEditDeletedEntryException(8).toString(), "CannotEditDeletedEntryException(entry 8 is soft-deleted)"},
        {CannotEditRevertedEntryException(8).toString(),
         "CannotEditRevertedEntryException(entry 8 has been reverted - revert the anulation first before editing)"},
        {NotAReversalException(8).toString(), "NotAReversalException(entry 8 is not a reversal)"},
        {PaymentAmountEditBlockedException(9, 300).toString(),
         QStringLiteral("PaymentAmountEditBlockedException(payment=9 has 300 cents applied — anulá y recargá con el "
                        "monto correcto)")},
        {FeeAmountBelowAppliedException(10, 3999, 4000).toString(),
         "FeeAmountBelowAppliedException(fee=10, requested=3999, applied=4000 - clear the applied imputaciones "
         "before lowering the fee amount)"},
        {MissingMasterFeeException("Monotributo", "2024-03", 2, 3, 4, std::nullopt).toString(),
         "MissingMasterFeeException(service=2, client=3, period=2024-03, categoria=4, subcategoria=null)"},
        {MissingMasterFeeException("Monotributo", "2024-03", 2, 3, 4, 11).toString(),
         "MissingMasterFeeException(service=2, client=3, period=2024-03, categoria=4, subcategoria=11)"},
        {DuplicateFeeAccrualException(12, 3, 2, "2024-03", LedgerEntryState::reverted, at).toString(),
         "DuplicateFeeAccrualException(client=3, service=2, period=2024-03, state=LedgerEntryState.reverted, "
         "existingEntryId=12)"},
    };
    // A mismatch does not stop the loop, so one run reports every text that differs.
    for (const auto& [actual, expected] : cases)
        EXPECT_EQ(actual, expected);
    // what() is the text form, so logs and unexpected-error messages show it.
    EXPECT_STREQ(EntryNotFoundException(3).what(), "EntryNotFoundException(id=3)");
}
