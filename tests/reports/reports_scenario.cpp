/*
 * Fills a fresh ledger with a small fixed set of clients, prices and movements, and keeps the ids
 * that tests look up later. Setup runs in dependency order: services and prices, clients,
 * assignments, then fees and payments made through the ledger service while the clock is moved by
 * hand. The statement service and the reports repository are created last, over the same database.
 * Expected totals in the tests are worked out from these amounts, so changing one here changes
 * them too.
 */
#include "reports_scenario.h"

#include "support/run_task.h"

namespace tallyra::test {

ReportsScenario::ReportsScenario()
{
    LedgerFixture& f = m_ledger;
    LedgerService& svc = f.service();
    categoriaA = std::get<qint64>(f.scalar(QStringLiteral("SELECT MIN(id) FROM categorias")));
    categoriaB = std::get<qint64>(f.scalar(QStringLiteral("SELECT MIN(id) FROM categorias WHERE id > ?"), {categoriaA}));
    categoriaNameA = std::get<QString>(f.scalar(QStringLiteral("SELECT nombre FROM categorias WHERE id = ?"), {categoriaA}));
    categoriaNameB = std::get<QString>(f.scalar(QStringLiteral("SELECT nombre FROM categorias WHERE id = ?"), {categoriaB}));

    abono = f.addService(QStringLiteral("rep-abono"), QStringLiteral("Abono mensual"));
    f.addPrice(abono, categoriaA, 10000, QStringLiteral("2026-01-01"));
    f.addPrice(abono, categoriaA, 12000, QStringLiteral("2026-03-01"));
    f.addPrice(abono, categoriaB, 20000, QStringLiteral("2026-01-01"));
    sueldos = f.addService(QStringLiteral("rep-sueldos"), QStringLiteral("Sueldos"));
    f.addPrice(sueldos, categoriaA, 5000, QStringLiteral("2026-01-01"));

    // Tests refer to clients by the literal ids 1 to 5, so this order of creation must stay.
    const qint64 c1 = f.addClient(categoriaA);
    const qint64 c2 = f.addClient(categoriaA, std::nullopt, c1);
    const qint64 c3 = f.addClient(categoriaB, std::nullopt, c1);
    const qint64 c4 = f.addClient(categoriaB);
    f.addClient(categoriaA);

    const qint64 a1 = f.addAssignment(c1, abono, QStringLiteral("2026-01-01"));
    const qint64 a2 = f.addAssignment(c2, sueldos, QStringLiteral("2026-01-01"));
    const qint64 a3 = f.addAssignment(c3, abono, QStringLiteral("2026-01-01"));

    f.clock().set(utc(2026, 3, 31, 12));
    janFee = runTask(svc.accrueFee(a1, QStringLiteral("2026-01"))).entryId();
    febFee = runTask(svc.accrueFee(a1, QStringLiteral("2026-02"))).entryId();
    marFee = runTask(svc.accrueFee(a1, QStringLiteral("2026-03"))).entryId();
    payment150 = runTask(svc.registerPayment(15000, c1, QStringLiteral("Transferencia"), QStringLiteral("2026-02-10")));
    // Only 10000 of the 15000 is applied to January, which leaves 5000 of the payment without a
    // fee.
    runTask(svc.applyPayment(10000, janFee, payment150));
    payment50 = runTask(svc.registerPayment(5000, c1, QStringLiteral("Efectivo"), QStringLiteral("2026-03-05")));
    // The clock steps back because revertEntry takes no date of its own, and this reversal belongs
    // to 20 March.
    f.clock().set(utc(2026, 3, 20, 12));
    payment50Reversal = runTask(svc.revertEntry(payment50, QStringLiteral("cheque rechazado")));
    runTask(svc.unrevertEntry(payment50Reversal));
    // Placed after March so that reports cut off at the end of March still count the February fee,
    // while later balances do not.
    f.clock().set(utc(2026, 4, 2, 12));
    febFeeReversal = runTask(svc.revertEntry(febFee, QStringLiteral("bonificado")));

    child2Fee = runTask(svc.accrueFee(a2, QStringLiteral("2026-02"))).entryId();
    child2Payment = runTask(svc.registerPayment(2000, c2, QStringLiteral("Pago parcial"), QStringLiteral("2026-03-15")));
    child3Fee = runTask(svc.accrueFee(a3, QStringLiteral("2026-03"))).entryId();

    manualFee4 = runTask(svc.accrueManualFee(Money(7000), c4, QStringLiteral("Trámite especial"), utc(2026, 1, 20),
                                             QStringLiteral("2026-01")));
    deletedPayment4 = runTask(svc.registerPayment(3000, c4, QStringLiteral("Pago duplicado"), QStringLiteral("2026-03-01")));
    runTask(f.ledger().softDelete(f.database(), deletedPayment4, utc(2026, 3, 2)));
    // The present that tests inherit unless they move the clock: projections start in May.
    f.clock().set(utc(2026, 4, 10, 12));

    // The pointer only borrows the repository held by m_ledger, so copies of the service must not
    // outlive the scenario.
    m_statements = std::make_shared<ClientStatementService>(std::shared_ptr<LedgerRepository>(&f.ledger(), [](auto*) {}),
                                                            f.database());
    m_reports = std::make_shared<SqliteReportsRepository>(f.database());
}

} // namespace tallyra::test
