#include "ledger_fixture.h"

#include "ledger/application/consolidated_balance_service.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::runTask;

TEST(ConsolidatedBalanceServiceTest, PrincipalSpeaksForItsGroupOnlyWhenAsked)
{
    test::LedgerFixture f;
    f.addClient(1, 1);
    f.addClient(2, 1, std::nullopt, 1);
    f.addClient(3, 1, std::nullopt, 1);
    f.addClient(4, 1);
    LedgerService& ledger = f.service();
    const QDateTime when = QDateTime::fromString(QStringLiteral("2024-03-01T00:00:00Z"), Qt::ISODate);
    runTask(ledger.accrueManualFee(Money(1000), 1, QStringLiteral("a"), when, QStringLiteral("2024-03")));
    runTask(ledger.accrueManualFee(Money(200), 2, QStringLiteral("b"), when, QStringLiteral("2024-03")));
    const qint64 reverted = runTask(ledger.accrueManualFee(Money(999), 2, QStringLiteral("c"), when,
                                                           QStringLiteral("2024-03")));
    runTask(ledger.revertEntry(reverted, QStringLiteral("error")));
    runTask(ledger.accrueManualFee(Money(30), 3, QStringLiteral("d"), when, QStringLiteral("2024-03")));
    runTask(ledger.registerPayment(5, 3, QStringLiteral("e"), QStringLiteral("2024-03-02")));
    runTask(ledger.accrueManualFee(Money(7), 4, QStringLiteral("f"), when, QStringLiteral("2024-03")));
    const qint64 gone = runTask(ledger.accrueManualFee(Money(5000), 1, QStringLiteral("g"), when,
                                                       QStringLiteral("2024-03")));
    runTask(f.ledger().softDelete(gone, when));

    ConsolidatedBalanceService balances(
        std::shared_ptr<LedgerRepository>(&f.ledger(), [](LedgerRepository*) {}),
        std::shared_ptr<ClientRepository>(&f.clients(), [](ClientRepository*) {}));
    EXPECT_EQ(runTask(balances.balanceFor(1, RecipientMode::principalsAndUngrouped)), Money(1000 + 200 + 30 - 5));
    EXPECT_EQ(runTask(balances.balanceFor(1, RecipientMode::all)), Money(1000));
    EXPECT_EQ(runTask(balances.balanceFor(2, RecipientMode::principalsAndUngrouped)), Money(200));
    EXPECT_EQ(runTask(balances.balanceFor(2, RecipientMode::all)), Money(200));
    EXPECT_EQ(runTask(balances.balanceFor(4, RecipientMode::principalsAndUngrouped)), Money(7));
    EXPECT_EQ(runTask(balances.balanceFor(99, RecipientMode::principalsAndUngrouped)), Money(0));
}
