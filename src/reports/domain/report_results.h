#pragma once

#include "audit/domain/change_event.h"
#include "reports/domain/report_period.h"
#include "shared/domain/client_status.h"
#include "shared/domain/cuit.h"
#include "shared/domain/money.h"

#include <QList>

#include <optional>
#include <vector>

namespace tallyra {

// Which of the two monthly reports a file holds.
enum class ReportKind { collections, accruals };
// "ReportKind.collections".
QString toString(ReportKind kind);

// How a monthly report's rows are grouped within a month; the system uses none (one row a month).
enum class ReportBreakdown { none };
QString toString(ReportBreakdown breakdown);

// One row of a month: the month's sum (the monthly queries do not group within a month).
struct ReportRow {
    std::optional<QString> groupKey{};
    QString groupLabel{};
    Money amount{0};

    bool operator==(const ReportRow&) const = default;
    // "ReportRow(<label> = <amount>)".
    QString toString() const;
};

struct MonthBucket {
    ReportMonth month;
    Money total{0};
    QList<ReportRow> rows{}; // one row when the month had movements, none otherwise

    bool operator==(const MonthBucket&) const = default;
};

// Collections or accruals: one bucket for every month of the range, in calendar order.
struct MonthlyReport {
    QList<MonthBucket> buckets{};
    Money total{0};

    // No month has movements. A range whose movements net to zero is not empty.
    bool isEmpty() const;
    bool operator==(const MonthlyReport&) const = default;
};

struct BalanceSnapshot {
    qint64 clientId = 0;
    QString businessName{};
    std::optional<Cuit> cuit{}; // none when the stored text is empty or not a valid CUIT
    QString categoriaNombre{};
    ClientStatus status = ClientStatus::active;
    Money balance{0}; // positive: the client owes

    bool isDebtor() const { return balance > Money(0); }
    bool isCreditor() const { return balance < Money(0); }
    bool operator==(const BalanceSnapshot&) const = default;
};

// The debt of every client of a report whose rows are only some of them.
struct DebtTotals {
    Money debt{0};   // sum of the balances above zero
    int debtors = 0; // clients whose balance is above zero
    bool operator==(const DebtTotals&) const = default;
};

// Every listed client's balance at a cut-off, by business name; or, read on their own, the largest
// debtors only (largest first), with the figures of every client in `whole`.
struct BalanceReport {
    QDateTime asOf{};
    QList<BalanceSnapshot> rows{};
    std::optional<DebtTotals> whole{};

    // Sum of the balances above zero (of every client, also when the rows are only some).
    Money totalDebt() const;
    int debtorsCount() const; // likewise of every client
    // The debtors, highest balance first (equal balances keep the report's order), at most n.
    QList<BalanceSnapshot> topDebtors(int n) const;
    bool operator==(const BalanceReport&) const = default;
};

struct AgingEntry {
    qint64 clientId = 0;
    QString clientName{};
    int daysOverdue = 0; // since the latest fee accrual; 0 without one
    qint64 outstandingCents = 0;

    // The name is not compared.
    bool operator==(const AgingEntry& other) const
    {
        return clientId == other.clientId && daysOverdue == other.daysOverdue
            && outstandingCents == other.outstandingCents;
    }
};

struct AgingBucket {
    int minDays = 0;
    std::optional<int> maxDays{}; // none for the last, open bracket
    QList<AgingEntry> entries{};
    Money total{0};

    // "0-30 días", "31-60 días"; "90+ días" for the open bracket that starts at 91.
    QString label() const;
    bool operator==(const AgingBucket& other) const
    {
        return minDays == other.minDays && maxDays == other.maxDays && total == other.total;
    }
};

struct AgingReport {
    QDateTime asOf{};
    QList<AgingBucket> buckets{};

    Money grandTotal() const;
};

// The monthly close.
struct MonthlySummary {
    ReportMonth selectedMonth;
    Money collected{0};
    Money accrued{0};
    Money totalDebt{0}; // sum of the positive balances at the month's last instant
    int debtorsCount = 0;
    QList<BalanceSnapshot> topDebtors{}; // at most five, highest first
    Money previousCollected{0};
    Money previousAccrued{0};

    Money collectedDelta() const { return collected - previousCollected; }
    // As a fraction (0.25 for a rise of a quarter); none when the previous month had 0.
    std::optional<double> collectedDeltaPct() const;
    Money accruedDelta() const { return accrued - previousAccrued; }
    std::optional<double> accruedDeltaPct() const;
    Money netCashFlow() const { return collected - accrued; }

    // Every field but topDebtors.
    bool operator==(const MonthlySummary& other) const;
    // "MonthlySummary(2026-03: collected=…, accrued=…)".
    QString toString() const;
};

struct ProjectionRow {
    qint64 clientId = 0;
    QString clientName{};
    qint64 serviceId = 0;
    QString serviceName{};
    QString monthCode{}; // "YYYY-MM"
    Money amount{0};     // above zero

    bool operator==(const ProjectionRow& other) const
    {
        return clientId == other.clientId && serviceId == other.serviceId && monthCode == other.monthCode
            && amount == other.amount;
    }
};

struct ProjectionReport {
    QList<ProjectionRow> rows{}; // by month code, client name, service name
    int horizonMonths = 0;

    Money grandTotal() const;
    QList<ProjectionRow> rowsForMonth(const QString& code) const;
};

struct AuditTrailReport {
    // The studio's calendar days the period covers, both whole.
    QDate firstDay{};
    QDate lastDay{};
    std::vector<ChangeEvent> events{}; // newest first, at most 500
};

} // namespace tallyra

// Texts and numbers only: a projection of 100,000 rows grows its list by moving memory, not row by row.
Q_DECLARE_TYPEINFO(tallyra::ProjectionRow, Q_RELOCATABLE_TYPE);
