/*
 * Runs the current account service against a real ledger fixture and checks its answers to typed
 * payments, accruals, imputations and loads. The fixture class prepares one client with one priced
 * service assigned to it, and the tests add entries either through the account service or directly
 * through the ledger service behind it. Expected results are then read back from the same
 * database, by entry, by ledger view or by a snapshot that shows whether anything was written.
 */
#include "ledger_fixture.h"

#include "client/application/client_service.h"
#include "ledger/application/current_account_service.h"
#include "ledger/domain/ledger_errors.h"
#include "service_catalog/application/service_catalog_service.h"
#include "shared/domain/typed_pesos.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <algorithm>

using namespace tallyra;
using tallyra::test::runTask;

namespace current_account_service_test {

// The price and the client are both set up under this value, so accruals for that client find the
// price.
constexpr qint64 kMonotributista = 1;

// A shared pointer to what the fixture owns.
template <typename T>
std::shared_ptr<T> borrowed(T& owned)
{
    // The aliasing constructor over an empty pointer gives a pointer without a control block:
    // nothing is ever deleted through it, and the fixture has to outlive whoever holds it.
    return std::shared_ptr<T>(std::shared_ptr<T>(), &owned);
}

// Midnight UTC, the form in which the tests expect a calendar day to be stored as an entry's date.
QDateTime dayValue(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), QTimeZone::utc());
}

// Member order matters here: f is declared before account, so the repositories exist when the
// services borrow them and are destroyed after those services.
class CurrentAccountServiceTest : public ::testing::Test {
protected:
    CurrentAccountServiceTest()
    {
        service = f.addService(QStringLiteral("honorarios"), QStringLiteral("Honorarios mensuales"));
        f.addPrice(service, kMonotributista, 10000, QStringLiteral("2024-01-01"));
        client = f.addClient(kMonotributista);
        assignment = f.addAssignment(client, service, QStringLiteral("2024-01-01"));
    }

    // Reads the ledger anew on every call, so a view taken earlier can be compared with the
    // present state.
    LedgerView ledger() { return runTask(f.service().getClientLedger(client)); }

    test::LedgerFixture f;
    CurrentAccountService account{borrowed(f.service()),
                                  std::make_shared<ClientService>(borrowed(f.clients()), f.database()),
                                  std::make_shared<ServiceCatalogService>(borrowed(f.catalogue()), f.database())};
    qint64 service = 0;
    qint64 client = 0;
    qint64 assignment = 0;
};

} // namespace current_account_service_test

using current_account_service_test::borrowed;
using current_account_service_test::CurrentAccountServiceTest;
using current_account_service_test::dayValue;

// A payment is read as the program shows amounts, on the day typed, and "Pago" when nothing is
// described; a refused amount says why and stores nothing.
TEST_F(CurrentAccountServiceTest, ATypedPaymentIsStoredAsTypedOrRefusedBeforeAnythingIsWritten)
{
    struct Case {
        QString amount;
        QString description;
        std::optional<qint64> storedCents; // none: refused
        QString refusal;
        QString storedDescription;
    };
    // The accepted maximum and the refused amount after it are one cent apart: 99999999999999
    // cents is stored, 100000000000000 is not. The parser's own error text is the expected refusal
    // for input that is not a number, so the test does not fix that wording.
    const Case cases[] = {
        {QStringLiteral("1.500,50"), QStringLiteral("  Transferencia  "), 150050, {}, QStringLiteral("Transferencia")},
        {QStringLiteral("777,25 $"), QStringLiteral("   "), 77725, {}, QStringLiteral("Pago")},
        {QStringLiteral("999.999.999.999,99"), QString(), 99'999'999'999'999, {}, QStringLiteral("Pago")},
        {QStringLiteral("1.000.000.000.000,00"), QString(), std::nullopt, amountOutOfRangeMessage(), {}},
        {QStringLiteral("abc"), QString(), std::nullopt, parseTypedPesos(QStringLiteral("abc")).error, {}},
        {QString(), QString(), std::nullopt, parseTypedPesos(QString()).error, {}},
        {QStringLiteral("0,00"), QString(), std::nullopt, QStringLiteral("El monto debe ser mayor a cero."), {}},
        {QStringLiteral("-5"), QString(), std::nullopt, QStringLiteral("El monto debe ser mayor a cero."), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount.toStdString());
        const QStringList before = f.snapshot();
        const TypedPaymentAnswer answer = runTask(
            account.registerPayment(client, TypedPayment{c.amount, QDate(2024, 3, 7), c.description}));
        EXPECT_EQ(answer.refusal, c.refusal);
        // Stops the test on a mismatch, because the code below dereferences the entry id.
        ASSERT_EQ(answer.entryId.has_value(), c.storedCents.has_value());
        if (!c.storedCents) {
            // Expected refusals partly come from the parser; were one empty, the comparison above
            // would pass without any reason being given.
            EXPECT_FALSE(c.refusal.isEmpty());
            EXPECT_EQ(f.snapshot(), before);
            continue;
        }
        const LedgerEntry stored = runTask(f.ledger().getEntry(f.database(), *answer.entryId));
        EXPECT_EQ(stored.type, EntryType::payment);
        // Payments are stored negative: 1.500,50 typed becomes -150050 cents.
        EXPECT_EQ(stored.amount, Money(-*c.storedCents));
        EXPECT_EQ(stored.description, c.storedDescription);
        EXPECT_EQ(stored.occurredAt, dayValue(2024, 3, 7));
    }
}

// An accrual of a period already accrued answers with the one there (and its state), so the tab
// can show it; any other refusal stays an error.
TEST_F(CurrentAccountServiceTest, AnAccrualAlreadyThereIsTheAnswerAndOtherRefusalsThrow)
{
    // No value means that the accrual was created; a value describes the one that stood in the
    // way.
    EXPECT_EQ(runTask(account.accrue(assignment, QStringLiteral("2024-03"))), std::nullopt);
    const QStringList accrued = f.snapshot();
    std::optional<ExistingAccrual> existing = runTask(account.accrue(assignment, QStringLiteral("2024-03")));
    ASSERT_TRUE(existing.has_value());
    EXPECT_EQ(existing->serviceId, service);
    EXPECT_EQ(existing->period, QStringLiteral("2024-03"));
    EXPECT_EQ(existing->state, LedgerEntryState::active);
    EXPECT_EQ(existing->occurredAt, dayValue(2024, 3, 1));
    // The repeated accrual wrote nothing.
    EXPECT_EQ(f.snapshot(), accrued);

    // The accrue call does not return the new entry's id, so it is looked up by its period.
    qint64 fee = 0;
    for (const LedgerEntryView& view : ledger().entries)
        if (view.entry.period == QStringLiteral("2024-03"))
            fee = view.entry.id;
    runTask(f.service().revertEntry(fee, QStringLiteral("Cargado por error")));
    // A reverted accrual still occupies its period: a new one is not created, and the answer
    // carries the reverted state.
    existing = runTask(account.accrue(assignment, QStringLiteral("2024-03")));
    ASSERT_TRUE(existing.has_value());
    EXPECT_EQ(existing->state, LedgerEntryState::reverted);

    // This service is assigned but has no price, so the refusal is a missing fee and not a
    // duplicate, and it must come out as an exception.
    const qint64 unpriced = f.addAssignment(
        client, f.addService(QStringLiteral("sin-precio"), QStringLiteral("Sin precio")), QStringLiteral("2024-01-01"));
    EXPECT_THROW(runTask(account.accrue(unpriced, QStringLiteral("2024-03"))), MissingMasterFeeException);
}

// "Imputar" works on the account as it is now: the payment's figures and the fees still open
// (oldest first; none paid, reverted or deleted) come from a fresh read, and a change since the
// shown read is said.
TEST_F(CurrentAccountServiceTest, AnImputationWorksOnTheAccountAsItIsNow)
{
    // Accrued out of order on purpose: ids run April, February, March, January, so a list sorted
    // by id would fail the checks on order below.
    const qint64 april = runTask(f.service().accrueFee(assignment, QStringLiteral("2024-04"))).entryId();
    const qint64 february = runTask(f.service().accrueFee(assignment, QStringLiteral("2024-02"))).entryId();
    const qint64 march = runTask(f.service().accrueFee(assignment, QStringLiteral("2024-03"))).entryId();
    const qint64 january = runTask(f.service().accrueFee(assignment, QStringLiteral("2024-01"))).entryId();
    runTask(f.service().revertEntry(march, QStringLiteral("Duplicado")));
    const qint64 payment = runTask(f.service().registerPayment(25000, client, QStringLiteral("Pago"),
                                                               QStringLiteral("2024-05-02")));
    const LedgerView shown = ledger();
    LedgerEntryView shownPayment;
    for (const LedgerEntryView& view : shown.entries)
        if (view.entry.id == payment)
            shownPayment = view;

    // Nothing was written between the shown read and this call, so no change may be reported.
    const ImputationChoice unchanged = runTask(account.imputationChoice(client, shownPayment, shown));
    EXPECT_FALSE(unchanged.changedSinceShown);
    QList<qint64> open;
    for (const LedgerEntryView& view : unchanged.pendingFees)
        open << view.entry.id;
    // March is missing because it was reverted.
    EXPECT_EQ(open, (QList<qint64>{january, february, april}));

    // Another screen imputes part of the payment to January in full.
    runTask(f.service().applyPayment(10000, january, payment));
    // The stale payment and ledger are passed again, as a screen that has not refreshed would do.
    const ImputationChoice now = runTask(account.imputationChoice(client, shownPayment, shown));
    EXPECT_TRUE(now.changedSinceShown);
    EXPECT_EQ(now.ledger, ledger());
    // 25000 paid less the 10000 imputed to January leaves 15000.
    EXPECT_EQ(now.payment.unapplied, std::optional<Money>(Money(15000)));
    open.clear();
    for (const LedgerEntryView& view : now.pendingFees)
        open << view.entry.id;
    // January's fee of 10000 is now fully covered, so it drops out of the open fees.
    EXPECT_EQ(open, (QList<qint64>{february, april}));
}

// What the tab shows: the ledger, the client's assignments and the catalogue's services.
TEST_F(CurrentAccountServiceTest, ALoadReadsTheLedgerTheAssignmentsAndTheServices)
{
    runTask(f.service().accrueFee(assignment, QStringLiteral("2024-03")));
    const CurrentAccountData data = runTask(account.load(client));
    ASSERT_TRUE(data.ledger.has_value());
    EXPECT_EQ(*data.ledger, ledger());
    ASSERT_EQ(data.assignments.size(), 1);
    EXPECT_EQ(data.assignments.first().id(), assignment);
    const QList<Service> catalogue = runTask(ServiceCatalogService(borrowed(f.catalogue()), f.database()).listServices());
    EXPECT_EQ(data.services, catalogue);
    // Guards against two empty lists comparing equal above.
    EXPECT_TRUE(std::any_of(catalogue.cbegin(), catalogue.cend(), [&](const Service& s) { return s.id() == service; }));

    // Without the client and catalogue services only the ledger is read.
    CurrentAccountService ledgerOnly(borrowed(f.service()), nullptr, nullptr);
    // Null client and catalogue services are accepted: their lists stay empty and the ledger is
    // the same.
    const CurrentAccountData bare = runTask(ledgerOnly.load(client));
    EXPECT_EQ(bare.ledger, data.ledger);
    EXPECT_TRUE(bare.assignments.isEmpty());
    EXPECT_TRUE(bare.services.isEmpty());
}
