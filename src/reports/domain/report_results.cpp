/*
 * Derives the figures shown from report rows: totals, debtor counts, rankings, labels and
 * month-on-month changes. These methods compute on each call and leave the report unchanged. A
 * balance report's debt and count come from `whole` when it is present and from the rows
 * otherwise, so callers need not know which kind of read filled it.
 */
#include "reports/domain/report_results.h"

#include <algorithm>

namespace tallyra {

namespace {

std::optional<double> changeOf(Money previous, Money current)
{
    // A change from zero has no ratio, so there is no value and the division below never sees a
    // zero divisor.
    if (previous == Money(0))
        return std::nullopt;
    // Converting to double before dividing keeps the fraction: from 10000 to 12500 cents gives
    // 2500 / 10000 = 0.25.
    return double((current - previous).cents()) / double(previous.cents());
}

} // namespace

QString toString(ReportKind kind)
{
    return kind == ReportKind::collections ? QStringLiteral("ReportKind.collections")
                                           : QStringLiteral("ReportKind.accruals");
}

QString toString(ReportBreakdown)
{
    // The argument is ignored because the enum has a single value; a second one would need a
    // choice here.
    return QStringLiteral("ReportBreakdown.none");
}

QString ReportRow::toString() const
{
    return QStringLiteral("ReportRow(") + groupLabel + QStringLiteral(" = ") + amount.toString() + QStringLiteral(")");
}

bool MonthlyReport::isEmpty() const
{
    // The rows are tested and not the totals, since movements can net to zero. A report without
    // buckets is empty too.
    return std::all_of(buckets.cbegin(), buckets.cend(), [](const MonthBucket& b) { return b.rows.isEmpty(); });
}

Money BalanceReport::totalDebt() const
{
    // Rows may be the largest debtors only, and summing them would then understate the debt.
    if (whole)
        return whole->debt;
    Money total(0);
    for (const BalanceSnapshot& row : rows) {
        if (row.isDebtor())
            total = total + row.balance;
    }
    return total;
}

int BalanceReport::debtorsCount() const
{
    if (whole)
        return whole->debtors;
    return int(std::count_if(rows.cbegin(), rows.cend(), [](const BalanceSnapshot& r) { return r.isDebtor(); }));
}

QList<BalanceSnapshot> BalanceReport::topDebtors(int n) const
{
    QList<BalanceSnapshot> debtors;
    for (const BalanceSnapshot& row : rows) {
        if (row.isDebtor())
            debtors.append(row);
    }
    // The sort works on a copy, so the report's own row order is untouched.
    std::stable_sort(debtors.begin(), debtors.end(),
                     [](const BalanceSnapshot& a, const BalanceSnapshot& b) { return a.balance > b.balance; });
    // Cut only when there are more than `n`, so a short list isn't padded with default rows; a
    // negative `n` gives an empty list.
    if (debtors.size() > n)
        debtors.resize(std::max(n, 0));
    return debtors;
}

QString AgingBucket::label() const
{
    // The open bracket names the last day before it starts: a minimum of 91 reads "90+ días".
    if (!maxDays)
        return QString::number(minDays - 1) + QStringLiteral("+ días");
    return QString::number(minDays) + QStringLiteral("-") + QString::number(*maxDays) + QStringLiteral(" días");
}

Money AgingReport::grandTotal() const
{
    Money total(0);
    for (const AgingBucket& bucket : buckets)
        total = total + bucket.total;
    return total;
}

std::optional<double> MonthlySummary::collectedDeltaPct() const
{
    return changeOf(previousCollected, collected);
}

std::optional<double> MonthlySummary::accruedDeltaPct() const
{
    return changeOf(previousAccrued, accrued);
}

bool MonthlySummary::operator==(const MonthlySummary& other) const
{
    return selectedMonth == other.selectedMonth && collected == other.collected && accrued == other.accrued
        && totalDebt == other.totalDebt && debtorsCount == other.debtorsCount
        && previousCollected == other.previousCollected && previousAccrued == other.previousAccrued;
}

QString MonthlySummary::toString() const
{
    return QStringLiteral("MonthlySummary(") + selectedMonth.code() + QStringLiteral(": collected=")
        + collected.toString() + QStringLiteral(", accrued=") + accrued.toString() + QStringLiteral(")");
}

Money ProjectionReport::grandTotal() const
{
    Money total(0);
    for (const ProjectionRow& row : rows)
        total = total + row.amount;
    return total;
}

QList<ProjectionRow> ProjectionReport::rowsForMonth(const QString& code) const
{
    QList<ProjectionRow> found;
    for (const ProjectionRow& row : rows) {
        // Codes are compared as text, so the argument must have the form `ReportMonth::code()`
        // gives, such as "2026-03"; one that matches no row gives an empty list.
        if (row.monthCode == code)
            found.append(row);
    }
    return found;
}

} // namespace tallyra
