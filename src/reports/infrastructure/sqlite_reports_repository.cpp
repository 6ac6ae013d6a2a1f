/*
 * Answers the report queries from the ledger, whose entries hold signed cents. A public method
 * builds its SQL with ? marks, gathers the values in the order of those marks, and hands both to
 * the executor with a function that turns the rows into the report. Text and values come from
 * separate steps that must agree on that order, so a filter added to one has to be added to the
 * other. Entries with deleted_at set are left out of every sum.
 */
#include "reports/infrastructure/sqlite_reports_repository.h"

#include "db/sqlite/executor.h"
#include "db/sqlite/sqlite_connection.h"
#include "shared/domain/iso_time.h"

#include <QHash>

namespace tallyra {

namespace {

QString placeholders(std::size_t count)
{
    QStringList marks;
    for (std::size_t i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

// " AND <column> IN (?, ?)" for a set that is not empty.
QString inClause(const char* column, std::size_t count)
{
    // An empty set means no restriction. IN () would instead match no row, so the clause is
    // dropped, and no value is bound for it.
    if (count == 0)
        return {};
    return QStringLiteral(" AND ") + QLatin1String(column) + QStringLiteral(" IN (") + placeholders(count)
        + QStringLiteral(")");
}

// The order client, tipo, categoría is repeated by bindClientFilters(). Clients 4 and 7 with one
// tipo give " AND c.id IN (?, ?) AND c.tipo IN (?)" and three values.
QString clientFilterClauses(const ReportFilters& filters)
{
    return inClause("c.id", filters.clientIds.size()) + inClause("c.tipo", filters.tipos.size())
        + inClause("c.categoria_id", filters.categoriaIds.size());
}

void bindClientFilters(db::SqlParams& params, const ReportFilters& filters)
{
    for (const qint64 id : filters.clientIds)
        params.emplace_back(id);
    for (const ClientTipo tipo : filters.tipos)
        params.emplace_back(codeOf(tipo));
    for (const qint64 id : filters.categoriaIds)
        params.emplace_back(id);
}

QString monthExpression(ReportKind kind)
{
    // A collection, or its reversal, counts in the month it happened: 2024-03 out of 2024-03-15.
    // An accrual counts in its period, and a reversal without one takes the period of the entry it
    // reverts, so undoing a March charge in May lowers March.
    return kind == ReportKind::collections ? QStringLiteral("substr(e.occurred_at, 1, 7)")
                                           : QStringLiteral("COALESCE(e.period, orig.period)");
}

// Gives one bucket for each month of the range, even where the query found no rows. The total is
// summed over the rows, not the buckets, so the two agree only while the SQL returns no month
// outside the range.
MonthlyReport monthlyFrom(db::SqliteRows rows, ReportKind kind, const MonthRange& range)
{
    QHash<QString, QList<ReportRow>> byMonth;
    Money total(0);
    while (rows.next()) {
        const QString month = rows.text(0);
        ReportRow row;
        if (!rows.isNull(1))
            row.groupKey = rows.text(1);
        row.groupLabel = rows.text(2);
        const qint64 cents = rows.isNull(3) ? 0 : rows.integer(3);
        // Payments are stored as negative amounts: one of -50000 and a reversal of 20000 in the
        // same month sum to -30000 and show as 300.00 collected.
        row.amount = Money(kind == ReportKind::collections ? -cents : cents);
        total = total + row.amount;
        byMonth[month].append(std::move(row));
    }
    MonthlyReport report;
    report.total = total;
    for (const ReportMonth& month : range.months()) {
        MonthBucket bucket{month};
        bucket.rows = byMonth.value(month.code());
        for (const ReportRow& row : bucket.rows)
            bucket.total = bucket.total + row.amount;
        report.buckets.append(std::move(bucket));
    }
    return report;
}

// A client's balance row: id, name and CUIT first, then from `categoria` on its categoría, status
// and balance.
BalanceSnapshot balanceSnapshotOf(const db::SqliteRows& rows, int categoria)
{
    // The position is passed in because balancesSql() also selects the categoría id, which puts
    // the name in column 4, while topDebtorsSql() has it in column 3. Status and balance must
    // follow it directly. An unknown status throws and fails the whole report.
    BalanceSnapshot row;
    row.clientId = rows.integer(0);
    row.businessName = rows.text(1);
    row.cuit = Cuit::tryParse(rows.isNull(2) ? std::nullopt : std::optional<QString>(rows.text(2)));
    row.categoriaNombre = rows.text(categoria);
    row.status = parseOrThrow<ClientStatus>(rows.text(categoria + 1));
    row.balance = Money(rows.integer(categoria + 2));
    return row;
}

} // namespace

SqliteReportsRepository::SqliteReportsRepository(db::Executor& database) : m_database(&database)
{
}

// Reversals are summed with the entries they undo. The marks take the client filters, the service
// list twice, then the first and last month, both included.
QString SqliteReportsRepository::monthlySql(ReportKind kind, const ReportFilters& filters)
{
    const QString month = monthExpression(kind);
    // The entry's own type is tested first, so the reverted entry is looked up for reversals only.
    const QString condition = kind == ReportKind::collections
        ? QStringLiteral("(e.entry_type = 'payment' OR e.entry_type = 'reversal') AND (e.entry_type = 'payment' OR "
                         "(e.entry_type = 'reversal' AND orig.entry_type = 'payment'))")
        : QStringLiteral("(e.entry_type = 'fee_accrual' OR e.entry_type = 'reversal') AND ((e.entry_type = "
                         "'fee_accrual' AND e.period IS NOT NULL) OR (e.entry_type = 'reversal' AND orig.entry_type = "
                         "'fee_accrual'))");
    QString services;
    if (!filters.serviceIds.empty()) {
        // A reversal also counts when the entry it reverts has one of the services, so two
        // services take four values.
        const QString marks = placeholders(filters.serviceIds.size());
        services = QStringLiteral(" AND (e.service_id IN (") + marks
            + QStringLiteral(") OR (e.entry_type = 'reversal' AND orig.service_id IN (") + marks + QStringLiteral(")))");
    }
    return QStringLiteral("SELECT ") + month
        + QStringLiteral(" AS month_code, NULL AS group_key, '' AS group_label, SUM(e.amount_cents) AS total_cents "
                         // CROSS JOIN keeps the entries as the outer loop: one pass over the table,
                         // not a walk of each client's index with a table lookup per entry.
                         "FROM ledger_entry e LEFT JOIN ledger_entry orig ON orig.id = e.reverts_entry_id "
                         "CROSS JOIN clients c ON c.id = e.client_id WHERE (")
        + condition + QStringLiteral(") AND e.deleted_at IS NULL") + clientFilterClauses(filters) + services
        // The range filters the rows before they are grouped: only the asked months are summed.
        + QStringLiteral(" AND ") + month + QStringLiteral(" BETWEEN ? AND ? GROUP BY ") + month
        + QStringLiteral(" ORDER BY month_code");
}

QString SqliteReportsRepository::balancesSql(const std::optional<ReportFilters>& filters)
{
    // The cut-off and the deletion test stand in the join, not in WHERE, so a client without
    // matching entries still gets a row with balance 0. WHERE 1=1 gives the filter clauses, which
    // start with AND, something to follow. The filters' services and months play no part here.
    return QStringLiteral(
               "SELECT c.id AS client_id, c.business_name AS business_name, c.cuit AS cuit, "
               "c.categoria_id AS categoria_id, COALESCE(cat.nombre, '#' || c.categoria_id) AS categoria_nombre, "
               "c.status AS status, COALESCE(SUM(e.amount_cents), 0) AS balance_cents "
               // Every client, as in the other reports: one whose categoría row is gone (old or
               // imported data) shows "#" and the id, as the clients list does.
               "FROM clients c LEFT JOIN categorias cat ON cat.id = c.categoria_id "
               "LEFT JOIN ledger_entry e ON e.client_id = c.id AND e.occurred_at <= ? AND e.deleted_at IS NULL")
        + (filters ? QString(QStringLiteral(" WHERE 1=1") + clientFilterClauses(*filters)) : QString())
        + QStringLiteral(" GROUP BY c.id, c.business_name, c.cuit, c.categoria_id, cat.nombre, c.status "
                         // The names' Spanish order, from the clients' stored collation keys.
                         "ORDER BY c.sort_key, c.id");
}

// The window figures are worked out after WHERE and before LIMIT: debts of 500, 300 and 200 cents
// with a limit of 2 give two rows, each carrying 1000 and 3.
QString SqliteReportsRepository::topDebtorsSql()
{
    // The balances summed per client, the debtors kept, and the whole set's debt and count read
    // beside each row before the limit cuts it.
    return QStringLiteral(
        "SELECT c.id, c.business_name, c.cuit, COALESCE(cat.nombre, '#' || c.categoria_id), c.status, d.cents, "
        "SUM(d.cents) OVER (), COUNT(*) OVER () "
        "FROM (SELECT client_id, SUM(amount_cents) AS cents FROM ledger_entry "
        "WHERE occurred_at <= ? AND deleted_at IS NULL GROUP BY client_id) d "
        "JOIN clients c ON c.id = d.client_id LEFT JOIN categorias cat ON cat.id = c.categoria_id "
        "WHERE d.cents > 0 ORDER BY d.cents DESC, c.sort_key, c.id LIMIT ?");
}

QString SqliteReportsRepository::agingSql()
{
    // Days run from the client's latest accrual to the cut-off, and the cast drops the part of a
    // day: 30.5 becomes 30. Without an accrual the value is NULL. HAVING drops clients who owe
    // nothing, once their entries are summed.
    return QStringLiteral(
        "SELECT c.id AS client_id, c.business_name AS client_name, "
        "COALESCE(SUM(e.amount_cents), 0) AS outstanding_cents, "
        "CAST(julianday(?) - julianday(MAX(CASE WHEN e.entry_type = 'fee_accrual' THEN e.occurred_at ELSE NULL END)) "
        "AS INTEGER) AS days_overdue "
        "FROM clients c LEFT JOIN ledger_entry e ON e.client_id = c.id AND e.occurred_at <= ? "
        "AND e.deleted_at IS NULL GROUP BY c.id, c.business_name HAVING outstanding_cents > 0 "
        "ORDER BY outstanding_cents DESC, c.id");
}

QCoro::Task<MonthlyReport> SqliteReportsRepository::collectionsByMonth(ReportFilters filters)
{
    auto report = monthly(ReportKind::collections, std::move(filters));
    co_return co_await std::move(report);
}

QCoro::Task<MonthlyReport> SqliteReportsRepository::accrualsByMonth(ReportFilters filters)
{
    auto report = monthly(ReportKind::accruals, std::move(filters));
    co_return co_await std::move(report);
}

QCoro::Task<MonthlyReport> SqliteReportsRepository::monthly(ReportKind kind, ReportFilters filters)
{
    const QString sql = monthlySql(kind, filters);
    db::SqlParams params;
    bindClientFilters(params, filters);
    // The service list appears twice: the entry's own service, then the reverted entry's.
    for (const qint64 id : filters.serviceIds)
        params.emplace_back(id);
    for (const qint64 id : filters.serviceIds)
        params.emplace_back(id);
    params.emplace_back(filters.months.from().code());
    params.emplace_back(filters.months.to().code());
    const MonthRange range = filters.months;
    auto call = m_database->run(
        [sql, params, kind, range](db::SqliteConnection& c) { return monthlyFrom(c.rows(sql, params), kind, range); },
        sql);
    co_return co_await call;
}

QCoro::Task<BalanceReport> SqliteReportsRepository::balancesAsOf(QDateTime asOf)
{
    auto report = balances(std::move(asOf), std::nullopt);
    co_return co_await std::move(report);
}

QCoro::Task<BalanceReport> SqliteReportsRepository::balancesAsOfWithFilters(QDateTime asOf, ReportFilters filters)
{
    auto report = balances(std::move(asOf), std::move(filters));
    co_return co_await std::move(report);
}

QCoro::Task<BalanceReport> SqliteReportsRepository::balances(QDateTime asOf, std::optional<ReportFilters> filters)
{
    const QString sql = balancesSql(filters);
    // The cut-off comes first because its mark stands in the join, ahead of the filters. It is
    // compared with occurred_at as text, so both must have the same UTC form.
    db::SqlParams params{isoUtcText(asOf)};
    if (filters)
        bindClientFilters(params, *filters);
    auto call = m_database->run(
        [sql, params, asOf](db::SqliteConnection& c) {
            BalanceReport report;
            report.asOf = asOf;
            db::SqliteRows rows = c.rows(sql, params);
            while (rows.next())
                report.rows.append(balanceSnapshotOf(rows, 4));
            return report;
        },
        sql);
    co_return co_await call;
}

QCoro::Task<BalanceReport> SqliteReportsRepository::topDebtorsAsOf(QDateTime asOf, int limit)
{
    // SQLite reads a negative LIMIT as no limit, which the floor of 1 below also rules out.
    const QString sql = topDebtorsSql();
    // One row at least, which carries the figures of every client.
    const db::SqlParams params{isoUtcText(asOf), qint64(std::max(limit, 1))};
    auto call = m_database->run(
        [sql, params, asOf, limit](db::SqliteConnection& c) {
            BalanceReport report;
            report.asOf = asOf;
            // Set before the loop, so that with no debtors the report still carries totals, the
            // default ones.
            report.whole = DebtTotals{};
            db::SqliteRows rows = c.rows(sql, params);
            while (rows.next()) {
                report.whole = DebtTotals{Money(rows.integer(6)), int(rows.integer(7))};
                // Matters for a limit of 0 or less: the one row fetched gives its totals and is
                // then kept out of the list. With a limit of 5 the query itself stops at five
                // rows.
                if (report.rows.size() >= limit)
                    break;
                report.rows.append(balanceSnapshotOf(rows, 3));
            }
            return report;
        },
        sql);
    co_return co_await call;
}

QCoro::Task<QList<AgingEntry>> SqliteReportsRepository::aging(QDateTime asOf)
{
    const QString sql = agingSql();
    const QString cutOff = isoUtcText(asOf);
    // Bound twice: once to count the days, once to choose the entries.
    const db::SqlParams params{cutOff, cutOff};
    auto call = m_database->run(
        [sql, params](db::SqliteConnection& c) {
            QList<AgingEntry> entries;
            db::SqliteRows rows = c.rows(sql, params);
            while (rows.next()) {
                // AgingEntry takes the days before the amount, the reverse of the SELECT, hence
                // column 3 before 2. A client who owes without an accrual has NULL days and gets
                // 0.
                entries.append(AgingEntry{rows.integer(0), rows.text(1), rows.isNull(3) ? 0 : int(rows.integer(3)),
                                          rows.integer(2)});
            }
            return entries;
        },
        sql);
    co_return co_await call;
}

} // namespace tallyra
