// Ledger latency on a studio-sized database file: 5,000 clients, 10,000 assignments, about
// 200,000 entries and 90,000 imputations. Besides Google Benchmark's table it compares reads
// with bare SQLite: the client ledgers (heaviest and typical) against independent set-based SQL
// computing the same view (states, imputations, what is left, the balance), the typical client's
// also against the ledger's own two indexed statements stepped bare with the view worked out in
// C++ written apart (target: 1.5x or 0.1 ms above it, whichever is larger), the balances and the
// clients list against their statements run bare (the list last also at 20,002 clients, with valid
// CUITs and with 15,000 failing their check digit). The two sides run interleaved (pairs
// alternating which goes first, 25 pairs or BENCH_PAIRS), both results are checked to hold the
// same rows, and the ratio of the medians is printed with the machine's load. For the record it
// also prints the ledger's mapping timed without the thread hops and the round trip of an empty job.
// BENCH_COMPARE=<text> runs only the comparisons whose name holds it. Exits 1 when a target is
// missed or the two sides disagree.

#include "bench_data.h"
#include "interleaved.h"
#include "client/application/clients_list_service.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "db/sqlite/sqlite_connection.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "ledger/infrastructure/ledger_row_mapping.h"
#include "platform/clock.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "shared/domain/client_status.h"
#include "shared/domain/typed_pesos.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <thread>
#include <vector>

using namespace tallyra;
using namespace tallyra::bench;

namespace {

// The balances as set-based SQL written apart: sums that a row out of range cannot break.
const char* const kBalancesSql =
    "SELECT client_id, "
    "TOTAL(CASE WHEN typeof(amount_cents) = 'integer' AND amount_cents BETWEEN ?1 AND ?2 THEN amount_cents ELSE 0 END), "
    "TOTAL(CASE WHEN typeof(amount_cents) = 'integer' AND amount_cents BETWEEN ?1 AND ?2 THEN abs(amount_cents) "
    "ELSE 1e19 END) "
    "FROM ledger_entry WHERE deleted_at IS NULL GROUP BY client_id";
// The statements the ledger and the clients list run, for the bare side.
const char* const kEntriesSql = "SELECT * FROM ledger_entry WHERE client_id = ? ORDER BY occurred_at ASC, id ASC";
const char* const kApplicationsSql =
    "SELECT payment_application.payment_entry_id, payment_application.fee_entry_id, "
    "payment_application.amount_cents FROM payment_application "
    "INNER JOIN ledger_entry ON ledger_entry.id = payment_application.payment_entry_id "
    "WHERE ledger_entry.client_id = ? ORDER BY payment_application.payment_entry_id, "
    "payment_application.fee_entry_id";
// The ledger view written as set-based SQL of its own: every entry of the client oldest first
// with whether a live reversal undoes it, its state (0 active, 1 partly imputed, 2 fully
// imputed, 3 reverted, 4 deleted), the imputations of the client's payments on either side of it
// and what is left, and the live balance.
const char* const kLedgerBaseline =
    "WITH mine AS (SELECT * FROM ledger_entry WHERE client_id = ?1), "
    "imputed AS (SELECT a.payment_entry_id, a.fee_entry_id, a.amount_cents FROM payment_application a "
    "            WHERE a.payment_entry_id IN (SELECT id FROM mine)), "
    "to_fee AS (SELECT fee_entry_id AS id, SUM(amount_cents) AS cents FROM imputed GROUP BY fee_entry_id), "
    "from_payment AS (SELECT payment_entry_id AS id, SUM(amount_cents) AS cents FROM imputed GROUP BY payment_entry_id), "
    "undone AS (SELECT DISTINCT reverts_entry_id AS id FROM mine "
    "           WHERE entry_type = 'reversal' AND deleted_at IS NULL AND reverts_entry_id IS NOT NULL) "
    "SELECT m.id, m.entry_type, m.amount_cents, m.description, m.occurred_at, m.period, m.service_id, "
    "m.reverts_entry_id, m.source_job_run_id, m.metadata, m.categoria_id_at_time, m.subcategoria_id_at_time, "
    "m.deleted_at, m.receipt_number, u.id IS NOT NULL, "
    "CASE WHEN m.deleted_at IS NOT NULL THEN 4 WHEN m.entry_type = 'reversal' THEN 0 WHEN u.id IS NOT NULL THEN 3 "
    "     WHEN m.entry_type NOT IN ('payment', 'fee_accrual') THEN 0 "
    "     WHEN IFNULL(tf.cents, 0) + IFNULL(fp.cents, 0) >= abs(m.amount_cents) AND m.amount_cents <> 0 THEN 2 "
    "     WHEN IFNULL(tf.cents, 0) + IFNULL(fp.cents, 0) > 0 THEN 1 ELSE 0 END, "
    "CASE WHEN m.entry_type = 'fee_accrual' THEN IFNULL(tf.cents, 0) END, "
    "CASE WHEN m.entry_type = 'fee_accrual' THEN MAX(0, m.amount_cents - IFNULL(tf.cents, 0)) END, "
    "CASE WHEN m.entry_type = 'payment' THEN IFNULL(fp.cents, 0) END, "
    "CASE WHEN m.entry_type = 'payment' THEN MAX(0, -m.amount_cents - IFNULL(fp.cents, 0)) END, "
    "SUM(CASE WHEN m.deleted_at IS NULL THEN m.amount_cents ELSE 0 END) OVER () "
    "FROM mine m LEFT JOIN undone u ON u.id = m.id LEFT JOIN to_fee tf ON tf.id = m.id "
    "LEFT JOIN from_payment fp ON fp.id = m.id ORDER BY m.occurred_at, m.id";
const char* const kClientsSql = "SELECT * FROM clients ORDER BY business_name COLLATE ES ASC";
// A client of the common shape: two services a year, their payments and six manual fees.
constexpr qint64 kTypicalClient = 100;

// --- the environment shared by the benchmarks ------------------------------------------------------

struct Environment {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TallyraDatabase> database;
    std::shared_ptr<SqliteLedgerRepository> ledger;
    std::unique_ptr<LedgerService> service;
    std::unique_ptr<ClientsListService> clientsList;
    DataSet data;
    sqlite3* bare = nullptr;
    sqlite3_stmt* bareBalances = nullptr;
    sqlite3_stmt* bareLedgerView = nullptr;
    sqlite3_stmt* bareClients = nullptr;
    // The ledger's two indexed statements, for the baseline that computes the view in C++ of its own.
    sqlite3_stmt* bareEntries = nullptr;
    sqlite3_stmt* bareApplications = nullptr;
    // The store's mapping run on this thread, for the share of the overhead that is not the hops.
    db::SqliteConnection direct;

    Environment()
    {
        path = dir.filePath(QStringLiteral("tallyra.db"));
        database = std::make_unique<TallyraDatabase>(openDatabaseFile(path));
        ledger = std::make_shared<SqliteLedgerRepository>();
        auto clients = std::make_shared<SqliteClientRepository>();
        auto catalogue = std::make_shared<SqliteServiceCatalogRepository>();
        auto clock = std::make_shared<SystemClock>();
        service = std::make_unique<LedgerService>(ledger, clients, catalogue, clock, *database);
        clientsList = std::make_unique<ClientsListService>(clients, *database);

        data = populateNoted(*database, *catalogue);

        bare = openBare(path);
        sqlite3_prepare_v2(bare, kBalancesSql, -1, &bareBalances, nullptr);
        sqlite3_bind_int64(bareBalances, 1, -kMaxAmountCents);
        sqlite3_bind_int64(bareBalances, 2, kMaxAmountCents);
        if (sqlite3_prepare_v2(bare, kLedgerBaseline, -1, &bareLedgerView, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "the ledger baseline: %s\n", sqlite3_errmsg(bare));
        sqlite3_prepare_v2(bare, kClientsSql, -1, &bareClients, nullptr);
        sqlite3_prepare_v2(bare, kEntriesSql, -1, &bareEntries, nullptr);
        sqlite3_prepare_v2(bare, kApplicationsSql, -1, &bareApplications, nullptr);
        direct.open(path);
    }

    ~Environment()
    {
        for (sqlite3_stmt* statement : {bareClients, bareLedgerView, bareEntries, bareApplications})
            sqlite3_finalize(statement);
        sqlite3_finalize(bareBalances);
        sqlite3_close(bare);
        direct.close();
        service.reset();
        database->close();
    }
};

Environment* env = nullptr;

// --- benchmarks ------------------------------------------------------------------------------------

void BM_GetBalancesByClient(benchmark::State& state)
{
    std::size_t clients = 0;
    for (auto _ : state) {
        const BalancesByClient balances = await(env->service->getBalancesByClient());
        clients = balances.balances.size();
        benchmark::DoNotOptimize(clients);
    }
    state.counters["clients"] = double(clients);
}

// The same statement, bare: prepared once, stepped, the two columns read.
void BM_GetBalancesByClient_BareSqlite(benchmark::State& state)
{
    std::vector<std::pair<qint64, qint64>> rows;
    rows.reserve(kClients);
    for (auto _ : state) {
        rows.clear();
        while (sqlite3_step(env->bareBalances) == SQLITE_ROW)
            rows.emplace_back(sqlite3_column_int64(env->bareBalances, 0),
                              qint64(sqlite3_column_double(env->bareBalances, 1)));
        sqlite3_reset(env->bareBalances);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["clients"] = double(rows.size());
}

void BM_GetClientLedger_Heaviest(benchmark::State& state)
{
    qsizetype entries = 0;
    for (auto _ : state) {
        const LedgerView view = await(env->service->getClientLedger(kHeavyClient));
        entries = view.entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = double(entries);
}

void BM_RegisterPayment(benchmark::State& state)
{
    qint64 client = 2;
    for (auto _ : state) {
        const qint64 id = await(env->service->registerPayment(1500, client, QStringLiteral("Efectivo"),
                                                              QStringLiteral("2024-02-10")));
        benchmark::DoNotOptimize(id);
        client = client % (kClients - 1) + 2;
    }
}

// The client page's path: reads the assignment, client and catalogue, tests for a duplicate and
// stores the accrual, every time for a period not yet accrued.
void BM_AccrueFee(benchmark::State& state)
{
    static int next = 0;
    const QList<qint64>& ids = env->data.assignmentIds;
    for (auto _ : state) {
        const qint64 assignment = ids[next % ids.size()];
        const int round = next / int(ids.size());
        ++next;
        const QString period = periodText(2025 + round / 12, 1 + round % 12);
        const AccrueResult result = await(env->service->accrueFee(assignment, period));
        benchmark::DoNotOptimize(result);
    }
}

// --- interleaved comparison with the bare C API ------------------------------------------------

// Every column read the way a caller of the C API would keep it.
struct BareEntry {
    qint64 id = 0;
    qint64 amount = 0;
    std::string type, description, occurredAt, period, metadata, deletedAt;
    qint64 serviceId = 0, revertsEntryId = 0, receipt = 0, categoria = 0, subcategoria = 0, jobRun = 0;
    // The view's figures (the baseline only; -1 for none).
    bool reverted = false;
    int state = 0;
    qint64 appliedToFee = -1, outstanding = -1, appliedFromPayment = -1, unapplied = -1;
};
struct BareLedger {
    std::vector<BareEntry> entries;
    qint64 balance = 0;
};

std::string textAt(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, std::size_t(sqlite3_column_bytes(statement, column))) : std::string();
}

int columnIndex(sqlite3_stmt* statement, const char* name)
{
    for (int i = 0; i < sqlite3_column_count(statement); ++i)
        if (std::string(sqlite3_column_name(statement, i)) == name)
            return i;
    return -1;
}

// The baseline: the view computed by SQL, every column kept.
BareLedger baselineLedger(qint64 clientId)
{
    BareLedger ledger;
    sqlite3_stmt* e = env->bareLedgerView;
    const auto optional = [e](int column) {
        return sqlite3_column_type(e, column) == SQLITE_NULL ? qint64(-1) : sqlite3_column_int64(e, column);
    };
    sqlite3_bind_int64(e, 1, clientId);
    while (sqlite3_step(e) == SQLITE_ROW) {
        BareEntry row;
        row.id = sqlite3_column_int64(e, 0);
        row.type = textAt(e, 1);
        row.amount = sqlite3_column_int64(e, 2);
        row.description = textAt(e, 3);
        row.occurredAt = textAt(e, 4);
        row.period = textAt(e, 5);
        row.serviceId = sqlite3_column_int64(e, 6);
        row.revertsEntryId = sqlite3_column_int64(e, 7);
        row.jobRun = sqlite3_column_int64(e, 8);
        row.metadata = textAt(e, 9);
        row.categoria = sqlite3_column_int64(e, 10);
        row.subcategoria = sqlite3_column_int64(e, 11);
        row.deletedAt = textAt(e, 12);
        row.receipt = sqlite3_column_int64(e, 13);
        row.reverted = sqlite3_column_int64(e, 14) != 0;
        row.state = int(sqlite3_column_int64(e, 15));
        row.appliedToFee = optional(16);
        row.outstanding = optional(17);
        row.appliedFromPayment = optional(18);
        row.unapplied = optional(19);
        ledger.balance = sqlite3_column_int64(e, 20);
        ledger.entries.push_back(std::move(row));
    }
    sqlite3_reset(e);
    return ledger;
}

// The other baseline: the ledger's own two indexed statements (every entry of the client, the
// imputations of its payments) stepped bare, every column kept, and the view worked out here: a
// live reversal undoes its entry; a fee or payment is fully imputed when the imputations on it
// reach its amount, partly when there are some; what is left never goes below zero.
BareLedger twoStatementLedger(qint64 clientId)
{
    std::unordered_map<qint64, qint64> toFee;
    std::unordered_map<qint64, qint64> fromPayment;
    sqlite3_stmt* a = env->bareApplications;
    sqlite3_bind_int64(a, 1, clientId);
    while (sqlite3_step(a) == SQLITE_ROW) {
        const qint64 cents = sqlite3_column_int64(a, 2);
        fromPayment[sqlite3_column_int64(a, 0)] += cents;
        toFee[sqlite3_column_int64(a, 1)] += cents;
    }
    sqlite3_reset(a);

    BareLedger ledger;
    std::unordered_set<qint64> undone;
    sqlite3_stmt* e = env->bareEntries;
    static const int id = columnIndex(e, "id"), type = columnIndex(e, "entry_type"),
                     amount = columnIndex(e, "amount_cents"), description = columnIndex(e, "description"),
                     occurred = columnIndex(e, "occurred_at"), period = columnIndex(e, "period"),
                     service = columnIndex(e, "service_id"), reverts = columnIndex(e, "reverts_entry_id"),
                     job = columnIndex(e, "source_job_run_id"), metadata = columnIndex(e, "metadata"),
                     categoria = columnIndex(e, "categoria_id_at_time"),
                     subcategoria = columnIndex(e, "subcategoria_id_at_time"), deleted = columnIndex(e, "deleted_at"),
                     receipt = columnIndex(e, "receipt_number");
    sqlite3_bind_int64(e, 1, clientId);
    while (sqlite3_step(e) == SQLITE_ROW) {
        BareEntry row;
        row.id = sqlite3_column_int64(e, id);
        row.type = textAt(e, type);
        row.amount = sqlite3_column_int64(e, amount);
        row.description = textAt(e, description);
        row.occurredAt = textAt(e, occurred);
        row.period = textAt(e, period);
        row.serviceId = sqlite3_column_int64(e, service);
        row.revertsEntryId = sqlite3_column_int64(e, reverts);
        row.jobRun = sqlite3_column_int64(e, job);
        row.metadata = textAt(e, metadata);
        row.categoria = sqlite3_column_int64(e, categoria);
        row.subcategoria = sqlite3_column_int64(e, subcategoria);
        row.deletedAt = textAt(e, deleted);
        row.receipt = sqlite3_column_int64(e, receipt);
        if (row.type == "reversal" && row.deletedAt.empty() && row.revertsEntryId != 0)
            undone.insert(row.revertsEntryId);
        ledger.entries.push_back(std::move(row));
    }
    sqlite3_reset(e);

    for (BareEntry& row : ledger.entries) {
        const auto sum = [](const std::unordered_map<qint64, qint64>& sums, qint64 key) {
            const auto found = sums.find(key);
            return found == sums.end() ? qint64(0) : found->second;
        };
        const qint64 onFee = sum(toFee, row.id);
        const qint64 onPayment = sum(fromPayment, row.id);
        const bool fee = row.type == "fee_accrual";
        const bool payment = row.type == "payment";
        row.reverted = undone.count(row.id) > 0;
        if (!row.deletedAt.empty())
            row.state = 4;
        else if (row.type == "reversal")
            row.state = 0;
        else if (row.reverted)
            row.state = 3;
        else if (!fee && !payment)
            row.state = 0;
        else if (onFee + onPayment >= std::llabs(row.amount) && row.amount != 0)
            row.state = 2;
        else
            row.state = onFee + onPayment > 0 ? 1 : 0;
        row.appliedToFee = fee ? onFee : -1;
        row.outstanding = fee ? std::max<qint64>(0, row.amount - onFee) : -1;
        row.appliedFromPayment = payment ? onPayment : -1;
        row.unapplied = payment ? std::max<qint64>(0, -row.amount - onPayment) : -1;
        if (row.deletedAt.empty())
            ledger.balance += row.amount;
    }
    return ledger;
}

// What getClientLedger does besides the two thread hops: the same statements mapped by the store's
// own functions and the view built, all on this thread.
LedgerView ledgerWithoutHops(qint64 clientId)
{
    static const QString entries = QString::fromUtf8(kEntriesSql);
    static const QString applications = QString::fromUtf8(kApplicationsSql);
    return buildLedgerView(ledgerEntriesFrom(env->direct.rows(entries, {clientId})),
                           paymentApplicationsFrom(env->direct.rows(applications, {clientId})));
}

// Same entries in the same order with the same amounts, texts, states and imputations, and the same balance.
bool sameLedger(const LedgerView& view, const BareLedger& bare)
{
    if (std::size_t(view.entries.size()) != bare.entries.size())
        return false;
    for (std::size_t i = 0; i < bare.entries.size(); ++i) {
        const LedgerEntryView& row = view.entries[qsizetype(i)];
        const BareEntry& raw = bare.entries[i];
        if (row.entry.id != raw.id || row.entry.amount.cents() != raw.amount ||
            row.entry.description.toStdString() != raw.description || row.entry.isLive() != raw.deletedAt.empty())
            return false;
        {
            const auto cents = [](const std::optional<Money>& value) { return value ? value->cents() : qint64(-1); };
            static constexpr LedgerEntryState states[] = {LedgerEntryState::active, LedgerEntryState::imputedPartial,
                                                          LedgerEntryState::imputedFull, LedgerEntryState::reverted,
                                                          LedgerEntryState::deletedHistorical};
            if (row.isReverted != raw.reverted || row.state != states[raw.state]
                || cents(row.appliedToFee) != raw.appliedToFee || cents(row.outstanding) != raw.outstanding
                || cents(row.appliedFromPayment) != raw.appliedFromPayment || cents(row.unapplied) != raw.unapplied)
                return false;
        }
    }
    return view.balance.cents() == bare.balance;
}

struct BareClient {
    qint64 id = 0;
    std::string businessName, cuit, phone, email, status;
    qint64 categoriaId = 0;
    qint64 parentId = 0; // 0: none
};

std::vector<BareClient> bareClients()
{
    std::vector<BareClient> clients;
    clients.reserve(kClients);
    sqlite3_stmt* c = env->bareClients;
    static const int id = columnIndex(c, "id"), name = columnIndex(c, "business_name"), cuit = columnIndex(c, "cuit"),
                     phone = columnIndex(c, "phone"), email = columnIndex(c, "email"),
                     categoria = columnIndex(c, "categoria_id"), status = columnIndex(c, "status"),
                     parent = columnIndex(c, "parent_id");
    while (sqlite3_step(c) == SQLITE_ROW) {
        BareClient row;
        row.id = sqlite3_column_int64(c, id);
        row.businessName = textAt(c, name);
        row.cuit = textAt(c, cuit);
        row.phone = textAt(c, phone);
        row.email = textAt(c, email);
        row.categoriaId = sqlite3_column_int64(c, categoria);
        row.status = textAt(c, status);
        row.parentId = sqlite3_column_int64(c, parent);
        // Every other column is read too, as the service maps them.
        for (int i = 0; i < sqlite3_column_count(c); ++i)
            benchmark::DoNotOptimize(sqlite3_column_text(c, i));
        clients.push_back(std::move(row));
    }
    sqlite3_reset(c);
    return clients;
}

bool sameClients(const QList<Client>& service, const std::vector<BareClient>& bare)
{
    if (std::size_t(service.size()) != bare.size())
        return false;
    // Every field a row of the list shows or is grouped by: name, CUIT, categoría, status and
    // the principal it belongs to.
    for (std::size_t i = 0; i < bare.size(); ++i) {
        const Client& client = service[qsizetype(i)];
        const BareClient& row = bare[i];
        // A stored CUIT that fails its check digit is shown as stored.
        const QString cuit = client.cuit() ? client.cuit()->digits() : client.storedCuitText().value_or(QString());
        if (client.id() != row.id || client.businessName().toStdString() != row.businessName
            || cuit.toStdString() != row.cuit
            || client.categoriaId() != row.categoriaId || codeOf(client.status()).toStdString() != row.status
            || client.parentId().value_or(0) != row.parentId)
            return false;
    }
    return true;
}

QCoro::Task<qint64> clientCount()
{
    auto call = env->database->run([](db::SqliteConnection& c) {
        return std::get<qint64>(c.query(QStringLiteral("SELECT COUNT(*) FROM clients")).scalar());
    });
    co_return co_await call;
}

// The first `invalid` stored CUITs fail their check digit (the last digit moved by one: still
// unique, as the first ten digits are); the others are valid.
QCoro::Task<void> invalidateCuits(int invalid)
{
    auto call = env->database->run([invalid](db::SqliteConnection& c) {
        c.execute(QStringLiteral("UPDATE clients SET cuit = substr(cuit, 1, 10) || "
                                 "((CAST(substr(cuit, 11, 1) AS INTEGER) + 1) % 10) "
                                 "WHERE id IN (SELECT id FROM clients WHERE length(cuit) = 11 ORDER BY id LIMIT ?)"),
                  {qint64(invalid)});
    });
    co_await call;
}

// Adds clients up to 20,002 and leaves `invalid` of the stored CUITs failing their check digit.
void growTo20002ClientsWithInvalidCuits(int invalid)
{
    constexpr int kListClients = 20002;
    const qint64 present = await(clientCount());
    if (present < kListClients)
        await(addClients(*env->database, kClients + 1, kListClients - int(present)));
    await(invalidateCuits(invalid));
}

// BENCH_COMPARE=<text> runs only the comparisons whose name contains it (for profiling one).
bool chosen(const char* name)
{
    const QByteArray only = qgetenv("BENCH_COMPARE");
    return only.isEmpty() || QByteArray(name).contains(only);
}

std::vector<Comparison> compareWithBare(int pairs)
{
    std::vector<Comparison> results;
    for (const auto& [label, client] : {std::pair<const char*, qint64>{"getClientLedger, heaviest client", kHeavyClient},
                                        std::pair<const char*, qint64>{"getClientLedger, typical client", kTypicalClient}}) {
        const qint64 id = client;
        if (!chosen(label))
            continue;
        results.push_back(interleave(
            label, pairs, [id] { return await(env->service->getClientLedger(id)); },
            [id] { return baselineLedger(id); }, sameLedger));
    }
    // The small read against its own two statements: within 1.5x or 0.1 ms of them.
    if (chosen("typical client against its two statements")) {
        results.push_back(interleave(
            "typical client against its two statements", pairs,
            [] { return await(env->service->getClientLedger(kTypicalClient)); },
            [] { return twoStatementLedger(kTypicalClient); }, sameLedger));
        results.back().slackMs = 0.1;
    }
    // Not targets: the part of the overhead that is the service's own work, not the hops.
    for (const auto& [label, client] : {std::pair<const char*, qint64>{"heaviest client without the hops", kHeavyClient},
                                        std::pair<const char*, qint64>{"typical client without the hops", kTypicalClient}}) {
        const qint64 id = client;
        if (!chosen(label))
            continue;
        results.push_back(interleave(
            label, pairs, [id] { return ledgerWithoutHops(id); }, [id] { return baselineLedger(id); }, sameLedger));
        results.back().target = false;
    }
    if (chosen("getBalancesByClient")) {
        results.push_back(interleave(
            "getBalancesByClient", pairs, [] { return await(env->service->getBalancesByClient()).balances; },
            [] {
                std::map<qint64, Money> rows;
                while (sqlite3_step(env->bareBalances) == SQLITE_ROW)
                    rows.emplace(sqlite3_column_int64(env->bareBalances, 0),
                                 Money(sqlite3_column_int64(env->bareBalances, 1)));
                sqlite3_reset(env->bareBalances);
                return rows;
            },
            [](const std::map<qint64, Money>& a, const std::map<qint64, Money>& b) { return a == b; }));
    }
    if (chosen("listFiltered (no filter)")) {
        results.push_back(interleave(
            "listFiltered (no filter)", pairs,
            [] { return await(env->clientsList->listFiltered(ClientsListFilter::defaults())); },
            [] { return bareClients(); }, sameClients));
    }
    // Last, as they grow the file: the whole list past one studio's size, with valid CUITs and
    // then with 15,000 of them failing their check digit (files from before the check, imports).
    if (chosen("listFiltered, 20,002 clients")) {
        growTo20002ClientsWithInvalidCuits(0);
        results.push_back(interleave(
            "listFiltered, 20,002 clients, valid CUITs", pairs,
            [] { return await(env->clientsList->listFiltered(ClientsListFilter::defaults())); },
            [] { return bareClients(); }, sameClients));
        growTo20002ClientsWithInvalidCuits(15000);
        results.push_back(interleave(
            "listFiltered, 20,002 clients, 15,000 bad CUITs", pairs,
            [] { return await(env->clientsList->listFiltered(ClientsListFilter::defaults())); },
            [] { return bareClients(); }, sameClients));
    }
    return results;
}

// The cost of the two thread hops alone: a job that runs no statement, awaited from the event
// loop (median of `count`, in microseconds), right after the previous one or after both threads
// have been idle for 2 ms (and gone to sleep).
struct RoundTrips {
    double backToBack = 0;
    double afterIdle = 0;
};

RoundTrips emptyJobRoundTrips(int count)
{
    const auto once = [] {
        auto call = env->database->run([](db::SqliteConnection&) { return 0; });
        auto task = [](decltype(call) c) -> QCoro::Task<int> { co_return co_await c; }(std::move(call));
        return await(std::move(task));
    };
    once();
    std::vector<double> hot;
    std::vector<double> cold;
    QElapsedTimer clock;
    for (int i = 0; i < count; ++i) {
        clock.start();
        benchmark::DoNotOptimize(once());
        hot.push_back(double(clock.nsecsElapsed()) / 1e3);
    }
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        clock.start();
        benchmark::DoNotOptimize(once());
        cold.push_back(double(clock.nsecsElapsed()) / 1e3);
    }
    return {Comparison::median(hot), Comparison::median(cold)};
}

// Keeps Google Benchmark's console output and notes the mean real time per benchmark.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
                realMs[run.benchmark_name()] = run.GetAdjustedRealTime() * toMs(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> realMs;

private:
    static double toMs(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond: return 1e-6;
        case benchmark::kMicrosecond: return 1e-3;
        case benchmark::kMillisecond: return 1.0;
        case benchmark::kSecond: return 1e3;
        }
        return 1.0;
    }
};

double find(const std::map<std::string, double>& times, const std::string& prefix)
{
    for (const auto& [name, ms] : times) {
        if (name.rfind(prefix, 0) == 0)
            return ms;
    }
    return -1;
}

} // namespace

BENCHMARK(BM_GetBalancesByClient)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetBalancesByClient_BareSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetClientLedger_Heaviest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegisterPayment)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AccrueFee)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    Environment environment;
    env = &environment;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const int pairs = qEnvironmentVariableIsSet("BENCH_PAIRS") ? std::max(1, qEnvironmentVariableIntValue("BENCH_PAIRS")) : 25;
    const std::vector<Comparison> comparisons = compareWithBare(pairs);
    const RoundTrips hops = emptyJobRoundTrips(std::max(pairs, 25));
    env = nullptr;

    const double service = find(reporter.realMs, "BM_GetBalancesByClient/");
    const double bare = find(reporter.realMs, "BM_GetBalancesByClient_BareSqlite");
    const double ledger = find(reporter.realMs, "BM_GetClientLedger_Heaviest");
    bool ok = true;
    std::printf("\nData: %lld entries, %lld imputations, heaviest client %lld entries\n",
                qlonglong(environment.data.entries), qlonglong(environment.data.applications),
                qlonglong(environment.data.heavyEntries));
    if (service > 0 && bare > 0)
        std::printf("getBalancesByClient (Google Benchmark means, one after the other): %.3f ms, bare %.3f ms\n",
                    service, bare);
    std::printf("\nService against bare SQLite, %d interleaved pairs (medians, ratio of medians):\n", pairs);
    for (const Comparison& c : comparisons) {
        const bool met = c.sameRows && (!c.target || c.met());
        ok = ok && met;
        const char* target = !c.target ? "(no target)             "
                             : c.slackMs > 0 ? "(target <= 1.50 or +0.1 ms)"
                                             : "(target <= 1.50)        ";
        std::printf("%-44s service %8.3f ms  baseline %8.3f ms  ratio %5.2f %s  rows %s  load %.2f-%.2f  %s\n",
                    c.name.c_str(), Comparison::median(c.service), Comparison::median(c.bare), c.ratio(), target,
                    c.sameRows ? "same" : "DIFFER", c.loadBefore, c.loadAfter, met ? "OK" : "MISSED");
    }
    std::printf("An empty job's round trip (the two thread hops, no statement): median %.1f us back to back, "
                "%.1f us after 2 ms idle\n",
                hops.backToBack, hops.afterIdle);
    if (ledger > 0) {
        const bool met = ledger < 20.0;
        ok = ok && met;
        std::printf("getClientLedger (%lld entries): %.3f ms (target < 20 ms) %s\n",
                    qlonglong(environment.data.heavyEntries), ledger, met ? "OK" : "MISSED");
    }
    return ok ? 0 : 1;
}
