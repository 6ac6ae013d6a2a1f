#pragma once

#include "ledger/ledger_fixture.h"
#include "reports/application/client_statement_service.h"
#include "reports/infrastructure/sqlite_reports_repository.h"

#include <QTimeZone>

namespace tallyra::test {

// One studio on a real database file that every report reads:
//   client 1 (categoría A) is a principal with clients 2 (A) and 3 (B) as its secondary
//   accounts; client 4 (B) and client 5 (A, no movements) stand alone.
//   Service "Abono mensual" is priced per categoría (A: 100.00, 120.00 from March 2026;
//   B: 200.00); "Sueldos" costs 50.00 for A.
//   Client 1: fees Jan, Feb, Mar 2026; a payment of 150.00 on 10 Feb imputed 100.00 to
//   January; a payment of 50.00 on 5 Mar reverted on 20 Mar and the reversal undone; the
//   February fee reverted on 2 Apr.  Client 2: a Sueldos fee for Feb, a payment of 20.00 on
//   15 Mar.  Client 3: the March fee (200.00).  Client 4: a manual fee of 70.00 on 20 Jan for
//   January and a payment of 30.00 on 1 Mar that was soft-deleted.
class ReportsScenario {
public:
    ReportsScenario();

    LedgerFixture& ledger() { return m_ledger; }
    db::Executor& database() { return m_ledger.database(); }
    SqliteReportsRepository& reports() { return *m_reports; }
    std::shared_ptr<SqliteReportsRepository> sharedReports() { return m_reports; }
    ClientStatementService& statements() { return *m_statements; }

    qint64 categoriaA = 0;
    qint64 categoriaB = 0;
    QString categoriaNameA;
    QString categoriaNameB;
    qint64 abono = 0;
    qint64 sueldos = 0;
    qint64 janFee = 0, febFee = 0, marFee = 0, payment150 = 0, payment50 = 0, payment50Reversal = 0,
           febFeeReversal = 0;
    qint64 child2Fee = 0, child2Payment = 0, child3Fee = 0, manualFee4 = 0, deletedPayment4 = 0;

    // Client 1's statement from 1 February to the end of March 2026.
    static StatementRequest febToMarchOfClientOne()
    {
        StatementRequest request;
        request.asOf = AsOfDate::ofDay(QDate(2026, 3, 31));
        request.clientId = 1;
        request.clientName = QStringLiteral("Cliente 1");
        request.from = utc(2026, 2, 1);
        return request;
    }

    static QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0)
    {
        return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
    }

private:
    LedgerFixture m_ledger;
    std::shared_ptr<ClientStatementService> m_statements;
    std::shared_ptr<SqliteReportsRepository> m_reports;
};

} // namespace tallyra::test
