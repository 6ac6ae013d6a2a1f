#include "ledger/infrastructure/sqlite_ledger_repository.h"

#include "db/sqlite/executor.h"
#include "db/sqlite/constraint_violation.h"
#include "db/sqlite/storage_failure.h"
#include "db/sqlite/sqlite_connection.h"
#include "ledger/domain/ledger_errors.h"
#include "db/table/json_rows.h"
#include "db/table/table.h"
#include "db/table/typed_ops.h"
#include "ledger/infrastructure/ledger_row_mapping.h"
#include "shared/domain/amount_range.h"
#include "shared/domain/date_functions.h"
#include "shared/domain/iso_time.h"
#include "shared/domain/typed_pesos.h"

#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>
#include <limits>

namespace tallyra {

namespace {

const QString kLiveByClient = QStringLiteral(
    "SELECT * FROM ledger_entry WHERE client_id = ? AND deleted_at IS NULL ORDER BY occurred_at ASC, id ASC");
const QString kAllByClient =
    QStringLiteral("SELECT * FROM ledger_entry WHERE client_id = ? ORDER BY occurred_at ASC, id ASC");
// Every client's live sum and whether each of its rows is whole cents inside the accepted range
// (?1, ?2), one row per client from the live rows' own (client, amount) index without visiting
// the table. SUM fails the statement with "integer overflow" when a running sum leaves 64 bits.
const QString kLiveSums = QStringLiteral(
    "SELECT client_id, SUM(amount_cents), MIN(typeof(amount_cents) = 'integer' AND amount_cents BETWEEN ?1 AND ?2) "
    "FROM ledger_entry WHERE deleted_at IS NULL GROUP BY client_id");
// Every live amount in account order from the same index, for the sums SQLite cannot finish.
const QString kLiveAmounts = QStringLiteral(
    "SELECT client_id, amount_cents FROM ledger_entry WHERE deleted_at IS NULL ORDER BY client_id");
// Below this, doubles hold every partial sum exactly.
constexpr double kExactInDouble = 9007199254740992.0; // 2^53
// Below this (with room for the doubles' rounding), SQLite's integer SUM cannot overflow.
constexpr double kSafeForIntegerSum = 9.0e18;

// Ordered so the revert preview lists the imputations the same way every time.
const QString kApplicationsForClient = QStringLiteral(
    "SELECT payment_application.payment_entry_id, payment_application.fee_entry_id, "
    "payment_application.amount_cents FROM payment_application "
    "INNER JOIN ledger_entry ON ledger_entry.id = payment_application.payment_entry_id "
    "WHERE ledger_entry.client_id = ? ORDER BY payment_application.payment_entry_id, "
    "payment_application.fee_entry_id");
const QString kInsertColumns = QStringLiteral(
    "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, period, service_id, "
    "reverts_entry_id, source_job_run_id, metadata, categoria_id_at_time, subcategoria_id_at_time, "
    "receipt_number) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
// Only the one-accrual-per-period index may swallow the row: the conflict target names that
// partial index (columns and condition), so NOT NULL and CHECK failures still raise.
const QString kUnlessPeriodTaken = QStringLiteral(
    " ON CONFLICT (client_id, service_id, period) WHERE entry_type = 'fee_accrual' AND reverts_entry_id IS NULL "
    "DO NOTHING");
const QString kInsertIfAbsentTail = kUnlessPeriodTaken + QStringLiteral(" RETURNING id");
const QString kInsertIfAbsent = kInsertColumns + kInsertIfAbsentTail;
const QString kNextReceipt = QStringLiteral(
    "SELECT MAX(receipt_number) AS max_rn FROM ledger_entry WHERE client_id = ? AND entry_type = 'payment' "
    "AND deleted_at IS NULL");

// A month's fee of each assignment that the FROM and WHERE after it pick (?2: the month's first
// day as dates are stored, "YYYY-MM-DD"): the assignment's own amount, else the latest price on or
// before that day, of the client's categoría unless the service is priced alike (equal dates: the
// lowest categoría, then the first row, as the price list is ordered); none without a service. A
// categoría's price is one seek in the price list's (service, categoría, date) index.
const QString kActiveOnFirstDay =
    QStringLiteral("a.start_date <= ?2 AND (a.end_date IS NULL OR a.end_date > ?2)");
const QString kMonthlyFeeColumns = QStringLiteral(
    "SELECT a.id AS assignment_id, a.client_id, a.service_id, s.name, c.categoria_id, c.subcategoria_id, "
    "CASE WHEN a.override_amount_cents IS NOT NULL THEN a.override_amount_cents "
    "WHEN s.depende_de_categoria = 0 THEN (SELECT f.amount_cents FROM master_fee f WHERE f.service_id = a.service_id "
    "AND f.effective_from <= ?2 ORDER BY f.effective_from DESC, f.categoria_id, f.id LIMIT 1) "
    "WHEN s.id IS NOT NULL THEN (SELECT f.amount_cents FROM master_fee f WHERE f.service_id = a.service_id "
    "AND f.categoria_id = c.categoria_id AND f.effective_from <= ?2 ORDER BY f.effective_from DESC LIMIT 1) "
    "END AS cents, ")
    + kActiveOnFirstDay + QStringLiteral(" AS active ");
const QString kMonthlyFeeOf = kMonthlyFeeColumns
    + QStringLiteral("FROM service_assignment a LEFT JOIN clients c ON c.id = a.client_id "
                     "LEFT JOIN services s ON s.id = a.service_id WHERE a.id = ?1");
// The recurring assignments due on the month's first day of the clients in ?1 (a JSON array), in
// no particular order. The array becomes one sorted list that the assignments' (client, ...) index
// walks, rather than a join that visits each client and sorts the rows by the array's order.
const QString kDueFees = kMonthlyFeeColumns
    + QStringLiteral("FROM service_assignment a JOIN clients c ON c.id = a.client_id "
                     "LEFT JOIN services s ON s.id = a.service_id "
                     "WHERE a.client_id IN (SELECT value FROM json_each(?1)) AND a.mode = 'recurring' AND ")
    + kActiveOnFirstDay;
// The due fees that can be written, each with its service's description as monthlyFeeEntry makes
// it (?3: [[service id, description], ...], from accrualDescriptions; a fee whose service has no
// row is not written), ?4 the month's first instant, ?5 the period, ?6 the run, ?7 and ?8 the
// accepted amount range. Each account's rows go in by service and assignment: of two assignments
// of one service the first takes the period, as the read back sees it. The descriptions (a studio
// has tens of services) are joined after the fees: CROSS JOIN keeps that order.
const QString kAccrueDueFees =
    QStringLiteral("WITH described (service_id, description) AS MATERIALIZED (SELECT json_extract(value, '$[0]'), "
                   "json_extract(value, '$[1]') FROM json_each(?3)) "
                   "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, period, "
                   "service_id, source_job_run_id, categoria_id_at_time, subcategoria_id_at_time) "
                   "SELECT d.client_id, 'fee_accrual', d.cents, described.description, ?4, ?5, d.service_id, ?6, "
                   "d.categoria_id, d.subcategoria_id FROM (")
    + kDueFees
    + QStringLiteral(") d CROSS JOIN described ON described.service_id = d.service_id "
                     "WHERE d.cents BETWEEN ?7 AND ?8 ORDER BY d.client_id, d.service_id, d.assignment_id")
    + kUnlessPeriodTaken + QStringLiteral(" RETURNING id, client_id, service_id");

// Every service's accrual description for the month as kAccrueDueFees binds them, each made by
// monthlyFeeEntry, where a fee accrual's description is made.
QString accrualDescriptions(db::SqliteConnection& c, const QString& period, const QDateTime& day)
{
    QJsonArray described;
    db::SqliteRows services = c.rows(QStringLiteral("SELECT id, name FROM services WHERE name IS NOT NULL"));
    while (services.next()) {
        MonthlyFee fee;
        fee.serviceId = services.integer(0);
        fee.serviceName = services.text(1);
        described.append(QJsonArray{fee.serviceId, monthlyFeeEntry(fee, period, day, std::nullopt).description});
    }
    return QString::fromUtf8(QJsonDocument(described).toJson(QJsonDocument::Compact));
}

MonthlyFee monthlyFeeFrom(const db::SqliteRows& row)
{
    const auto optional = [&row](int column) {
        return row.isNull(column) ? std::optional<qint64>() : std::optional<qint64>(row.integer(column));
    };
    MonthlyFee fee;
    fee.assignmentId = row.integer(0);
    fee.clientId = row.integer(1);
    fee.serviceId = row.integer(2);
    if (!row.isNull(3))
        fee.serviceName = row.text(3);
    fee.categoriaId = optional(4);
    fee.subcategoriaId = optional(5);
    fee.cents = optional(6);
    fee.activeOnFirstDay = row.integer(7) != 0;
    return fee;
}

// What a statement's read binds: ?1 and ?2 the accepted amount range, then the clients, then the
// ends of the window that are present.
struct WindowSql {
    QString clients;          // "client_id IN (?3, …)"
    QString from;             // "?n", empty without a start
    QString to;               // "?n", empty without a cut-off
    db::SqlParams params;
    db::SqlParams beforeStart; // without the cut-off: the reads before the start bind up to it
};

WindowSql windowSql(const LedgerWindowQuery& query)
{
    WindowSql sql;
    sql.params = {-kMaxAmountCents, kMaxAmountCents};
    QStringList marks;
    for (const qint64 id : query.clientIds) {
        sql.params.emplace_back(id);
        marks << QStringLiteral("?%1").arg(sql.params.size());
    }
    sql.clients = QStringLiteral("client_id IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    // Stored instants are UTC text of one shape, compared as text like the other reports do.
    if (query.from) {
        sql.params.emplace_back(isoUtcText(*query.from));
        sql.from = QStringLiteral("?%1").arg(sql.params.size());
    }
    sql.beforeStart = sql.params;
    if (query.to) {
        sql.params.emplace_back(isoUtcText(*query.to));
        sql.to = QStringLiteral("?%1").arg(sql.params.size());
    }
    return sql;
}

// " AND <column> >= from AND <column> <= to" for the ends present.
QString withinWindow(const WindowSql& sql, const QString& column)
{
    QString condition;
    if (!sql.from.isEmpty())
        condition += QStringLiteral(" AND ") + column + QStringLiteral(" >= ") + sql.from;
    if (!sql.to.isEmpty())
        condition += QStringLiteral(" AND ") + column + QStringLiteral(" <= ") + sql.to;
    return condition;
}

// The live entries before the start, summed exactly: in doubles while that is exact, else
// SQLite's integer SUM once it cannot overflow. A row that is not whole cents inside the range
// is refused, as reading it would be.
Money openingBalanceIn(db::SqliteConnection& c, const WindowSql& sql)
{
    const QString before =
        QStringLiteral(" FROM ledger_entry WHERE ") + sql.clients + QStringLiteral(" AND deleted_at IS NULL AND occurred_at < ") + sql.from;
    const QString sums = QStringLiteral(
        "SELECT TOTAL(CASE WHEN typeof(amount_cents) = 'integer' AND amount_cents BETWEEN ?1 AND ?2 "
        "THEN amount_cents ELSE 0 END), "
        "TOTAL(CASE WHEN typeof(amount_cents) = 'integer' AND amount_cents BETWEEN ?1 AND ?2 "
        "THEN abs(amount_cents) ELSE 0 END), "
        "COUNT(*) - COUNT(CASE WHEN typeof(amount_cents) = 'integer' AND amount_cents BETWEEN ?1 AND ?2 THEN 1 END)")
        + before;
    const db::QueryResult result = c.query(sums, sql.beforeStart);
    const double total = std::get<double>(result.rows[0][0]);
    const double magnitude = std::get<double>(result.rows[0][1]);
    if (std::get<qint64>(result.rows[0][2]) > 0)
        throw db::RowMappingException(
            QStringLiteral("Column amount_cents holds an amount outside the accepted range before the statement's start"));
    if (magnitude < kExactInDouble)
        return Money(qint64(total));
    if (magnitude < kSafeForIntegerSum)
        return Money(std::get<qint64>(c.query(QStringLiteral("SELECT SUM(amount_cents)") + before, sql.beforeStart).scalar()));
    throw AmountOutOfRangeException(total < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max());
}

// A readable client's rows are all whole cents inside the range, so its SUM is an integer.
BalancesByClient balancesSummedInSql(db::SqliteConnection& c)
{
    BalancesByClient balances;
    db::SqliteRows rows = c.rows(kLiveSums, {-kMaxAmountCents, kMaxAmountCents});
    while (rows.next()) {
        const qint64 client = rows.integer(0);
        if (rows.integer(2) != 0)
            balances.balances.emplace_hint(balances.balances.end(), client, Money(rows.integer(1)));
        else
            balances.unreadable.insert(client);
    }
    return balances;
}

// SUM's own failure when a client's running sum leaves 64 bits, whatever its total.
bool isIntegerOverflow(const db::SqliteException& error)
{
    constexpr int kSqliteError = 1; // SQLITE_ERROR
    return error.resultCode() == kSqliteError && error.sqliteMessage() == QLatin1StringView("integer overflow");
}

// Every live row stepped and summed in 128 bits: exact whatever the order of the rows. A client
// whose rows are all whole cents inside the accepted range has a balance when its sum fits a Money.
BalancesByClient balancesSummedExactly(db::SqliteConnection& c)
{
    BalancesByClient balances;
    db::SqliteRows rows = c.rows(kLiveAmounts);
    std::optional<qint64> client;
    __int128 sum = 0;
    bool readable = true;
    const auto close = [&] {
        if (!client)
            return;
        if (readable && sum >= std::numeric_limits<qint64>::min() && sum <= std::numeric_limits<qint64>::max())
            balances.balances.emplace_hint(balances.balances.end(), *client, Money(qint64(sum)));
        else
            balances.unreadable.insert(*client);
    };
    while (rows.next()) {
        const qint64 id = rows.integer(0);
        if (id != client) {
            close();
            client = id;
            sum = 0;
            readable = true;
        }
        if (rows.type(1) != db::SqlType::integer) {
            readable = false;
            continue;
        }
        const qint64 cents = rows.integer(1);
        if (cents < -kMaxAmountCents || cents > kMaxAmountCents)
            readable = false;
        else
            sum += cents;
    }
    close();
    return balances;
}

} // namespace

QCoro::Task<QList<LedgerEntry>> SqliteLedgerRepository::listByClient(db::Executor& executor, qint64 clientId)
{
    auto call = executor.run([clientId](db::SqliteConnection& c) {
        return ledgerEntriesFrom(c.rows(kLiveByClient, {clientId}));
    });
    co_return co_await call;
}

QCoro::Task<QList<LedgerEntry>> SqliteLedgerRepository::listByClientIncludingSoftDeleted(db::Executor& executor,
                                                                                        qint64 clientId)
{
    auto call = executor.run([clientId](db::SqliteConnection& c) {
        return ledgerEntriesFrom(c.rows(kAllByClient, {clientId}));
    });
    co_return co_await call;
}

QCoro::Task<EntriesByClient> SqliteLedgerRepository::listByClientIds(db::Executor& executor, QList<qint64> clientIds)
{
    if (clientIds.isEmpty())
        co_return EntriesByClient{};
    QStringList marks;
    db::SqlParams params;
    params.reserve(std::size_t(clientIds.size()));
    for (qint64 id : clientIds) {
        marks << QStringLiteral("?");
        params.emplace_back(id);
    }
    const QString sql = QStringLiteral("SELECT * FROM ledger_entry WHERE client_id IN (") +
                        marks.join(QStringLiteral(", ")) +
                        QStringLiteral(") AND deleted_at IS NULL ORDER BY occurred_at ASC, id ASC");
    auto call = executor.run([sql, params](db::SqliteConnection& c) {
        EntriesByClient groups;
        QHash<qint64, std::size_t> slot;
        for (LedgerEntry& entry : ledgerEntriesFrom(c.rows(sql, params))) {
            auto found = slot.constFind(entry.clientId);
            if (found == slot.constEnd()) {
                found = slot.insert(entry.clientId, groups.size());
                groups.emplace_back(entry.clientId, QList<LedgerEntry>());
            }
            groups[*found].second.push_back(std::move(entry));
        }
        return groups;
    });
    co_return co_await call;
}

QCoro::Task<BalancesByClient> SqliteLedgerRepository::getBalancesByClient(db::Executor& executor)
{
    auto call = executor.run([](db::SqliteConnection& c) {
        try {
            return balancesSummedInSql(c);
        } catch (const db::SqliteException& error) {
            if (!isIntegerOverflow(error))
                throw;
        }
        return balancesSummedExactly(c);
    }, kLiveSums);
    co_return co_await call;
}

QCoro::Task<LedgerEntry> SqliteLedgerRepository::getEntry(db::Executor& executor, qint64 entryId)
{
    auto call = executor.run([entryId](db::SqliteConnection& c) {
        return ledgerEntriesFrom(c.rows(QStringLiteral("SELECT * FROM ledger_entry WHERE id = ?"), {entryId}));
    });
    const QList<LedgerEntry> found = co_await call;
    if (found.isEmpty())
        throw EntryNotFoundException(entryId);
    co_return found.front();
}

QCoro::Task<qint64> SqliteLedgerRepository::appendEntry(db::Executor& executor, LedgerEntry entry)
{
    db::SqlParams params = ledgerInsertParams(entry);
    const db::ExecResult result = co_await executor.execute(kInsertColumns, std::move(params));
    co_return result.lastInsertRowId;
}

QCoro::Task<std::optional<qint64>> SqliteLedgerRepository::appendEntryIfAbsent(db::Executor& executor, LedgerEntry entry)
{
    db::SqlParams params = ledgerInsertParams(entry);
    const db::QueryResult result = co_await executor.select(kInsertIfAbsent, std::move(params));
    if (result.isEmpty())
        co_return std::nullopt;
    co_return std::get<qint64>(result.scalar());
}

QCoro::Task<QList<LedgerEntry>> SqliteLedgerRepository::findFeeAccrualsFor(db::Executor& executor,
                                                                          qint64 clientId, QString period,
                                                                            qint64 serviceId)
{
    auto call = executor.run([clientId, period, serviceId](db::SqliteConnection& c) {
        return ledgerEntriesFrom(c.rows(
            QStringLiteral("SELECT * FROM ledger_entry WHERE client_id = ? AND service_id = ? AND period = ? "
                           "AND entry_type = 'fee_accrual' ORDER BY occurred_at ASC, id ASC"),
            {clientId, serviceId, period}));
    });
    co_return co_await call;
}

QCoro::Task<qint64> SqliteLedgerRepository::nextReceiptNumberFor(db::Executor& executor, qint64 clientId)
{
    db::SqlParams params{clientId};
    const db::QueryResult result = co_await executor.select(kNextReceipt, std::move(params));
    qint64 highest = 0;
    if (!result.isEmpty()) {
        if (const qint64* value = std::get_if<qint64>(&result.scalar()))
            highest = *value;
    }
    co_return highest + 1;
}

QCoro::Task<void> SqliteLedgerRepository::softDelete(db::Executor& executor, qint64 entryId, QDateTime at)
{
    db::SqlParams params{isoUtcText(at), entryId};
    co_await executor.execute(QStringLiteral("UPDATE ledger_entry SET deleted_at = ? WHERE id = ?"), std::move(params));
}

QCoro::Task<void> SqliteLedgerRepository::updateEntryFields(db::Executor& executor, qint64 entryId, Money amount,
                                                           QString description, QDateTime occurredAt)
{
    db::SqlParams params{amount.cents(), std::move(description), isoUtcText(occurredAt), entryId};
    co_await executor.execute(
        QStringLiteral("UPDATE ledger_entry SET amount_cents = ?, description = ?, occurred_at = ? WHERE id = ?"),
        std::move(params));
}

QCoro::Task<QList<PaymentApplication>> SqliteLedgerRepository::listApplicationsForClient(db::Executor& executor,
                                                                                        qint64 clientId)
{
    auto call = executor.run([clientId](db::SqliteConnection& c) {
        return paymentApplicationsFrom(c.rows(kApplicationsForClient, {clientId}));
    });
    co_return co_await call;
}

QCoro::Task<void> SqliteLedgerRepository::appendApplication(db::Executor& executor, PaymentApplication application)
{
    if (application.amount.cents() < 1)
        throw InvalidApplicationAmountException();
    db::SqlParams params{application.paymentEntryId, application.feeEntryId, application.amount.cents()};
    co_await executor.execute(QStringLiteral("INSERT INTO payment_application (payment_entry_id, fee_entry_id, "
                                             "amount_cents) VALUES (?, ?, ?)"),
                              std::move(params));
}

QCoro::Task<void> SqliteLedgerRepository::removeApplication(db::Executor& executor, qint64 feeEntryId,
                                                           qint64 paymentEntryId)
{
    db::SqlParams params{paymentEntryId, feeEntryId};
    co_await executor.execute(
        QStringLiteral("DELETE FROM payment_application WHERE payment_entry_id = ? AND fee_entry_id = ?"),
        std::move(params));
}

QCoro::Task<ClientAccount> SqliteLedgerRepository::loadClientAccount(db::Executor& executor, qint64 clientId)
{
    auto call = executor.run([clientId](db::SqliteConnection& c) {
        ClientAccount account;
        account.entries = ledgerEntriesFrom(c.rows(kAllByClient, {clientId}));
        account.applications = paymentApplicationsFrom(c.rows(kApplicationsForClient, {clientId}));
        return account;
    });
    co_return co_await call;
}

} // namespace tallyra

namespace tallyra {

QCoro::Task<LedgerWindow> SqliteLedgerRepository::readWindow(db::Executor& executor, LedgerWindowQuery query)
{
    if (query.clientIds.isEmpty())
        co_return LedgerWindow{};
    auto call = executor.run([query, sql = windowSql(query)](db::SqliteConnection& c) {
        LedgerWindow window;
        // The statement's ends are bound: the index on (client_id, occurred_at) walks only the
        // window, in order.
        window.entries = ledgerEntriesFrom(c.rows(
            QStringLiteral("SELECT * FROM ledger_entry WHERE ") + sql.clients + withinWindow(sql, QStringLiteral("occurred_at"))
                + (query.withSoftDeleted ? QString() : QStringLiteral(" AND deleted_at IS NULL"))
                + QStringLiteral(" ORDER BY occurred_at ASC, id ASC"),
            sql.params));
        if (query.from) {
            window.openingBalance = openingBalanceIn(c, sql);
            db::SqliteRows reverting = c.rows(QStringLiteral("SELECT reverts_entry_id FROM ledger_entry WHERE ") + sql.clients
                                                  + QStringLiteral(" AND deleted_at IS NULL AND reverts_entry_id IS NOT NULL "
                                                                   "AND occurred_at < ")
                                                  + sql.from,
                                              sql.beforeStart);
            while (reverting.next())
                window.revertedBeforeStart.insert(reverting.integer(0));
        }
        if (query.withApplications) {
            // Through the client's payments (the key of payment_application), kept when either
            // side is one of the lines.
            window.applications = paymentApplicationsFrom(c.rows(
                QStringLiteral("SELECT pa.payment_entry_id, pa.fee_entry_id, pa.amount_cents FROM ledger_entry p "
                               "INNER JOIN payment_application pa ON pa.payment_entry_id = p.id "
                               "INNER JOIN ledger_entry f ON f.id = pa.fee_entry_id WHERE p.")
                    + sql.clients + QStringLiteral(" AND ((1 = 1") + withinWindow(sql, QStringLiteral("p.occurred_at"))
                    + QStringLiteral(") OR (1 = 1") + withinWindow(sql, QStringLiteral("f.occurred_at"))
                    + QStringLiteral(")) ORDER BY pa.payment_entry_id, pa.fee_entry_id"),
                sql.params));
        }
        return window;
    });
    co_return co_await call;
}

} // namespace tallyra

namespace tallyra {

QCoro::Task<std::optional<MonthlyFee>> SqliteLedgerRepository::monthlyFeeOf(db::Executor& executor,
                                                                            qint64 assignmentId, QString period)
{
    // Built in a statement of its own: GCC 12 mishandles a lambda's init-capture in a coroutine.
    const QString monthStart = period + QStringLiteral("-01");
    auto call = executor.run([assignmentId, monthStart](db::SqliteConnection& c) {
        db::SqliteRows row = c.rows(kMonthlyFeeOf, {assignmentId, monthStart});
        return row.next() ? std::optional<MonthlyFee>(monthlyFeeFrom(row)) : std::nullopt;
    });
    co_return co_await call;
}

QCoro::Task<QList<MonthlyFee>> SqliteLedgerRepository::accrueMonthlyFees(db::Executor& executor,
                                                                         QList<qint64> clientIds, QString period,
                                                                         qint64 sourceJobRunId)
{
    if (clientIds.isEmpty())
        co_return QList<MonthlyFee>();
    const QString ids = db::idArray(clientIds);
    // Each client's first place in the list.
    QHash<qint64, qsizetype> place;
    place.reserve(clientIds.size());
    for (qsizetype i = 0; i < clientIds.size(); ++i) {
        if (!place.contains(clientIds[i]))
            place.insert(clientIds[i], i);
    }
    const QString monthStart = period + QStringLiteral("-01");
    const QDateTime day = parseDateOnly(monthStart);
    auto call = executor.run([ids, place, monthStart, period, day, sourceJobRunId](db::SqliteConnection& c) {
        std::map<std::pair<qint64, qint64>, qint64> written;
        bool setBased = true;
        try {
            db::SqliteRows inserted =
                c.rows(kAccrueDueFees, {ids, monthStart, accrualDescriptions(c, period, day), isoUtcText(day), period,
                                        sourceJobRunId, -kMaxAmountCents, kMaxAmountCents});
            while (inserted.next())
                written.emplace(std::make_pair(inserted.integer(1), inserted.integer(2)), inserted.integer(0));
        } catch (const db::TransactionAbortedException&) {
            throw; // the whole run is gone, not one row
        } catch (const db::SqliteException& refused) {
            // Any other failure is the batch's own, never one row's.
            if (!db::isConstraintViolation(refused))
                throw;
            // A row some other rule refuses undid the statement: the rows go one by one below,
            // each with its own outcome.
            written.clear();
            setBased = false;
        }
        QList<MonthlyFee> fees;
        db::SqliteRows due = c.rows(kDueFees, {ids, monthStart});
        while (due.next())
            fees.push_back(monthlyFeeFrom(due));
        // The clients' order, then by service and assignment.
        std::sort(fees.begin(), fees.end(), [&place](const MonthlyFee& a, const MonthlyFee& b) {
            const qsizetype left = place.value(a.clientId);
            const qsizetype right = place.value(b.clientId);
            if (left != right)
                return left < right;
            return std::pair(a.serviceId, a.assignmentId) < std::pair(b.serviceId, b.assignmentId);
        });
        for (MonthlyFee& fee : fees) {
            if (setBased) {
                // The first row of an account and service takes what was written for them.
                const auto found = written.find(std::make_pair(fee.clientId, fee.serviceId));
                if (found != written.end()) {
                    fee.writtenId = found->second;
                    written.erase(found);
                }
                continue;
            }
            if (!fee.serviceName || !fee.cents || !isAmountInRange(*fee.cents))
                continue;
            try {
                const db::QueryResult result =
                    c.query(kInsertIfAbsent, ledgerInsertParams(monthlyFeeEntry(fee, period, day, sourceJobRunId)));
                if (!result.isEmpty())
                    fee.writtenId = std::get<qint64>(result.scalar());
            } catch (const db::TransactionAbortedException&) {
                throw;
            } catch (...) {
                fee.writeError = std::current_exception();
            }
        }
        return fees;
    }, kAccrueDueFees);
    co_return co_await call;
}

namespace {

// The accounts asked for: each account of ?1 (a JSON array of ids) with itself and with every
// account folded into it (?2, [[account, linked], ...]).
const QString kAsked = QStringLiteral(
    "WITH asked (owner, client) AS MATERIALIZED (SELECT value, value FROM json_each(?1) UNION "
    "SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]') FROM json_each(?2)) ");
// The live entries of the accounts of ?1, as the entries' own read takes them.
const QString kLiveOfAccounts = QStringLiteral(
    "SELECT * FROM ledger_entry WHERE client_id IN (SELECT value FROM json_each(?1)) AND deleted_at IS NULL");

// Every fact asked for in one pass over the live entries of the accounts asked for, summed per
// account in the index's order and then folded into the accounts they count for. The pass takes
// only rows the entries' own read takes (kLedgerRowReadable) dated as the program writes a day,
// 'YYYY-MM-DDT00:00:00.000Z', whose text orders as its day. Per account: how many rows are
// otherwise (`odd`: such an account is read alone, as its own read takes it); for the balance the
// sum in doubles with the least and largest amount and the count, to tell whether the doubles
// were exact; for the last payment the instant of the latest one and the entries the rows revert;
// for the next charge the instant of the earliest one dated after ?3 (only then bound). A fact not
// asked for is left NULL.
QString accountPass(const QList<AccountFact>& facts)
{
    const bool balance = facts.contains(AccountFact::balance);
    const bool lastPayment = facts.contains(AccountFact::lastPayment);
    const bool nextDue = facts.contains(AccountFact::nextDue);
    return kAsked
        + QStringLiteral(", per AS MATERIALIZED (SELECT client_id AS client, SUM(CASE WHEN substr(occurred_at, 11) = "
                         "'T00:00:00.000Z' AND %1 THEN 0 ELSE 1 END) AS odd, ").arg(kLedgerRowReadable)
        + (balance ? QStringLiteral("TOTAL(amount_cents) AS total, MIN(amount_cents) AS least, MAX(amount_cents) AS "
                                    "most, COUNT(*) AS n, ")
                   : QStringLiteral("NULL AS total, NULL AS least, NULL AS most, NULL AS n, "))
        + (lastPayment ? QStringLiteral("MAX(CASE WHEN entry_type = 'payment' THEN occurred_at END) AS paid, "
                                        "group_concat(reverts_entry_id) AS reverted, ")
                       : QStringLiteral("NULL AS paid, NULL AS reverted, "))
        + (nextDue ? QStringLiteral("MIN(CASE WHEN amount_cents >= 1 AND substr(occurred_at, 1, 10) > ?3 THEN "
                                    "occurred_at END) AS due ")
                   : QStringLiteral("NULL AS due "))
        + QStringLiteral(
              "FROM ledger_entry WHERE deleted_at IS NULL AND client_id IN (SELECT client FROM asked) "
              "GROUP BY client_id) "
              "SELECT a.owner, SUM(p.odd), TOTAL(p.total), MIN(p.least), MAX(p.most), SUM(p.n), MAX(p.paid), "
              "group_concat(p.reverted), MIN(p.due) FROM asked a CROSS JOIN per p ON p.client = a.client "
              "GROUP BY a.owner");
}
// The live payments among the entries of ?1, with their instant.
const QString kRevertedPayments = QStringLiteral(
    "SELECT id, occurred_at FROM ledger_entry WHERE id IN (SELECT value FROM json_each(?1)) "
    "AND entry_type = 'payment' AND deleted_at IS NULL");

// The day of an instant the pass took ('YYYY-MM-DDT00:00:00.000Z').
std::optional<QDate> dayOfInstant(const db::SqliteRows& row, int column)
{
    const QByteArrayView text = row.utf8(column);
    if (row.isNull(column) || text.size() < 10)
        return std::nullopt;
    const QDate day = QDate::fromString(QString::fromLatin1(text.first(10)), Qt::ISODate);
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

// The pass's parameters: ?1 the accounts, ?2 what folds into them.
db::SqlParams askedParams(const QList<qint64>& ids, const QHash<qint64, QList<qint64>>& linkedTo)
{
    db::JsonRows linked;
    for (const qint64 id : ids) {
        for (const qint64 account : linkedTo.value(id))
            linked.row().integer(id).integer(account);
    }
    return db::SqlParams{db::idArray(ids), linked.finish()};
}

// The facts of one account read as each client's own read takes its entries (with those of the
// accounts folded into it): for an account with a row the pass does not take, or whose latest
// payment was reverted. None when a row cannot be read or the balance leaves 64 bits.
std::optional<AccountFacts> readAccountAlone(db::SqliteConnection& c, QList<qint64> accounts, const QDate& today)
{
    QList<LedgerEntry> entries;
    try {
        entries = ledgerEntriesFrom(c.rows(kLiveOfAccounts, {db::idArray(accounts)}));
    } catch (const db::SqliteException&) {
        throw;
    } catch (...) {
        return std::nullopt;
    }
    return accountFactsOf(entries, today);
}

} // namespace

QCoro::Task<AccountFactsByClient> SqliteLedgerRepository::readAccountFacts(db::Executor& executor,
                                                                           AccountFactsQuery query)
{
    if (query.clientIds.isEmpty() || query.facts.isEmpty())
        co_return AccountFactsByClient{};
    db::SqlParams params = askedParams(query.clientIds, query.linkedTo);
    const QString today = query.today.toString(Qt::ISODate);
    if (query.facts.contains(AccountFact::nextDue))
        params.emplace_back(today);
    QString pass = accountPass(query.facts);
    auto call = executor.run(
        [query = std::move(query), params = std::move(params), pass](db::SqliteConnection& c) {
            const bool balance = query.facts.contains(AccountFact::balance);
            const bool lastPayment = query.facts.contains(AccountFact::lastPayment);
            const bool nextDue = query.facts.contains(AccountFact::nextDue);
            AccountFactsByClient read;
            read.facts.reserve(query.clientIds.size());
            for (const qint64 id : query.clientIds)
                read.facts.insert(id, AccountFacts{});
            QList<qint64> judged;
            QList<qint64> large;
            // Accounts whose rows revert something: their latest payment, as an instant, and what
            // they revert.
            std::vector<std::tuple<qint64, QByteArray, QByteArray>> reverting;
            defineLedgerRowReadable(c);
            db::SqliteRows rows = c.rows(pass, params);
            while (rows.next()) {
                const qint64 owner = rows.integer(0);
                if (rows.integer(1) != 0) {
                    judged.append(owner);
                    continue;
                }
                AccountFacts& facts = read.facts[owner];
                if (balance) {
                    const double size = std::max(std::abs(double(rows.integer(3))), std::abs(double(rows.integer(4))));
                    if (double(rows.integer(5)) * size < kExactInDouble)
                        facts.balance = Money(qint64(rows.real(2)));
                    else
                        large.append(owner);
                }
                if (lastPayment) {
                    facts.lastPayment = dayOfInstant(rows, 6);
                    if (facts.lastPayment && !rows.isNull(7))
                        reverting.emplace_back(owner, rows.utf8(6).toByteArray(), rows.utf8(7).toByteArray());
                }
                if (nextDue)
                    facts.nextDue = dayOfInstant(rows, 8);
            }
            // A latest payment that a row of its account reverts was never received: that
            // account is read alone.
            if (!reverting.empty()) {
                QList<qint64> ids;
                for (const auto& [owner, paid, reverted] : reverting) {
                    for (const QByteArray& id : reverted.split(','))
                        ids.append(id.toLongLong());
                }
                QHash<qint64, QByteArray> payments;
                db::SqliteRows found = c.rows(kRevertedPayments, db::SqlParams{db::idArray(ids)});
                while (found.next())
                    payments.insert(found.integer(0), found.utf8(1).toByteArray());
                for (const auto& [owner, paid, reverted] : reverting) {
                    for (const QByteArray& id : reverted.split(',')) {
                        const auto payment = payments.constFind(id.toLongLong());
                        if (payment != payments.cend() && *payment == paid) {
                            judged.append(owner);
                            break;
                        }
                    }
                }
            }
            // Past 2^53 the doubles may have rounded: those accounts are read alone too.
            judged.append(large);
            for (const qint64 owner : QSet<qint64>(judged.cbegin(), judged.cend())) {
                QList<qint64> accounts{owner};
                accounts.append(query.linkedTo.value(owner));
                const std::optional<AccountFacts> alone = readAccountAlone(c, accounts, query.today);
                if (!alone) {
                    read.unreadable.insert(owner);
                    continue;
                }
                AccountFacts& facts = read.facts[owner];
                if (balance)
                    facts.balance = alone->balance;
                if (lastPayment)
                    facts.lastPayment = alone->lastPayment;
                if (nextDue)
                    facts.nextDue = alone->nextDue;
            }
            for (const qint64 id : std::as_const(read.unreadable))
                read.facts.remove(id);
            return read;
        },
        pass);
    co_return co_await std::move(call);
}

} // namespace tallyra
