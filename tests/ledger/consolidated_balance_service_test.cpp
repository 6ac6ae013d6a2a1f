/*
 * Checks how a client's balance is put together when clients are grouped under a principal. One
 * test fills a ledger through the service, with a reverted, a paid and a soft-deleted entry among
 * the fees, then asks the balance service for the same clients in two recipient modes.
 */
#include "ledger_fixture.h"

#include "ledger/application/consolidated_balance_service.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::runTask;

TEST(ConsolidatedBalanceServiceTest, PrincipalSpeaksForItsGroupOnlyWhenAsked)
{
    test::LedgerFixture f;
    const qint64 principal = f.addClient(1);
    const qint64 child1 = f.addClient(1, std::nullopt, principal);
    const qint64 child2 = f.addClient(1, std::nullopt, principal);
    const qint64 alone = f.addClient(1);
    LedgerService& ledger = f.service();
    const QDateTime when = QDateTime::fromString(QStringLiteral("2024-03-01T00:00:00Z"), Qt::ISODate);
    runTask(ledger.accrueManualFee(Money(1000), principal, QStringLiteral("a"), when, QStringLiteral("2024-03")));
    runTask(ledger.accrueManualFee(Money(200), child1, QStringLiteral("b"), when, QStringLiteral("2024-03")));
    const qint64 reverted = runTask(ledger.accrueManualFee(Money(999), child1, QStringLiteral("c"), when,
                                                           QStringLiteral("2024-03")));
    // The 999 and its reversal must add nothing together, which leaves child1 at 200.
    runTask(ledger.revertEntry(reverted, QStringLiteral("error")));
    runTask(ledger.accrueManualFee(Money(30), child2, QStringLiteral("d"), when, QStringLiteral("2024-03")));
    runTask(ledger.registerPayment(5, child2, QStringLiteral("e"), QStringLiteral("2024-03-02")));
    runTask(ledger.accrueManualFee(Money(7), alone, QStringLiteral("f"), when, QStringLiteral("2024-03")));
    const qint64 gone = runTask(ledger.accrueManualFee(Money(5000), principal, QStringLiteral("g"), when,
                                                       QStringLiteral("2024-03")));
    // Deleted through the repository, so no reversal offsets the 5000: the balance itself has to
    // leave the row out.
    runTask(f.ledger().softDelete(f.database(), gone, when));

    // The fixture owns both repositories, hence the deleters that do nothing; the service must not
    // outlive f.
    ConsolidatedBalanceService balances(
        std::shared_ptr<LedgerRepository>(&f.ledger(), [](LedgerRepository*) {}),
        std::shared_ptr<ClientRepository>(&f.clients(), [](ClientRepository*) {}), f.database());
    // The group's sum is 1225: the payment of 5 counts as negative, and the 7 of the ungrouped
    // client stays out.
    EXPECT_EQ(runTask(balances.balanceFor(principal, RecipientMode::principalsAndUngrouped)), Money(1000 + 200 + 30 - 5));
    EXPECT_EQ(runTask(balances.balanceFor(principal, RecipientMode::all)), Money(1000));
    EXPECT_EQ(runTask(balances.balanceFor(child1, RecipientMode::principalsAndUngrouped)), Money(200));
    EXPECT_EQ(runTask(balances.balanceFor(child1, RecipientMode::all)), Money(200));
    EXPECT_EQ(runTask(balances.balanceFor(alone, RecipientMode::principalsAndUngrouped)), Money(7));
    // An id that matches none of the clients above gives zero, not an error.
    EXPECT_EQ(runTask(balances.balanceFor(99, RecipientMode::principalsAndUngrouped)), Money(0));
}
