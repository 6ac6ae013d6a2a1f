/*
 * Fills a database with repeatable clients, service assignments, ledger entries and payment
 * applications for the benchmarks, and opens a plain SQLite handle on the file. populate first
 * creates the catalogue's services, since the assignments and accruals refer to their ids, and
 * then writes the rest as one job inside one transaction; populateNoted does the same and reports
 * counts and time. Two further entry points add to a database: one long account of an exact number
 * of entries, or a numbered range of small clients. Random choices come from generators with fixed
 * seeds, and the numbered clients are computed from their number alone, so the same build writes
 * the same data on each run.
 */
#include "bench_data.h"

#include "db/sqlite/executor.h"
#include "db/sqlite/sqlite_connection.h"
#include "service_catalog/domain/service_catalog_repository.h"
#include "shared/domain/iso_time.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimeZone>

#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

namespace tallyra::bench {

namespace {

// Both month counts must be whole years. The first year is 2024 - months / 12, so 48 starts in
// 2020 and 12 in 2023, and both end in December 2023; 18 would start in 2023 and run into 2024.
constexpr int kHeavyMonths = 48;  // 2020-01 .. 2023-12
constexpr int kRegularMonths = 12; // 2023-01 .. 2023-12
// Fees tied to no service. They are the only entries of the clients that have no assignments.
constexpr int kManualFeesPerClient = 6;

// A valid CUIT: a person's (20/27) or a company's (30/33) prefix, eight digits and the
// modulo-11 check digit; numbers whose check would be 10 are skipped, as AFIP does.
QString cuitFor(int client, std::mt19937_64& random)
{
    static const char* const prefixes[] = {"20", "27", "30", "33"};
    static const int weights[] = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
    // Clients start 17,389 apart and the random part stays below 997, so two clients never start
    // from the same number. A rejected number moves on by one and draws a new prefix.
    for (qint64 body = 10'000'000 + qint64(client) * 17'389 + qint64(random() % 997);; ++body) {
        const QString ten = QString::fromLatin1(prefixes[random() % 4]) + QString::number(body % 100'000'000).rightJustified(8, QLatin1Char('0'));
        int sum = 0;
        for (int i = 0; i < 10; ++i)
            sum += (ten.at(i).unicode() - u'0') * weights[i];
        // A remainder of 0 gives 11, written as 0, and a remainder of 1 gives 10, which has no
        // digit and is skipped. For 3071234567 the sum is 142, the remainder 10 and the digit 1.
        const int check = 11 - sum % 11;
        if (check == 10)
            continue;
        return ten + QString::number(check == 11 ? 0 : check);
    }
}

// An Argentine mobile as stored: 54, a Buenos Aires, Córdoba or Rosario area code, the number.
QString phoneFor(std::mt19937_64& random)
{
    static const char* const areas[] = {"11", "351", "341"};
    const QString area = QString::fromLatin1(areas[random() % 3]);
    // Area code and number always make ten digits together: 11 leaves eight, 351 leaves seven. The
    // number's first digit is 4 to 8, so it never starts with 0.
    const int rest = 10 - int(area.size());
    QString number;
    for (int i = 0; i < rest; ++i)
        number += QChar(u'0' + char16_t(i == 0 ? 4 + random() % 5 : random() % 10));
    return QStringLiteral("54") + area + number;
}

// Midnight UTC, written by the shared isoUtcText helper, so every generated timestamp has the same
// text form.
QString dayText(int year, int month, int day)
{
    return isoUtcText(QDateTime(QDate(year, month, day), QTime(0, 0), QTimeZone::utc()));
}

// Everything below is one job on the database worker, inside one transaction.
DataSet generate(db::SqliteConnection& c, const QList<qint64>& serviceIds)
{
    DataSet data;
    // A fixed seed, with values drawn by plain remainder, makes the data repeatable. Adding,
    // removing or moving a draw changes everything generated after it, so results from before and
    // after such a change are not comparable.
    std::mt19937_64 random(20240501);
    auto chance = [&random](int percent) { return int(random() % 100) < percent; };

    const QString insertClient = QStringLiteral(
        "INSERT INTO clients (business_name, categoria_id, cuit, phone, email) VALUES (?, ?, ?, ?, ?)");
    const QString insertAssignment =
        QStringLiteral("INSERT INTO service_assignment (client_id, service_id, start_date) VALUES (?, ?, ?)");
    const QString insertEntry = QStringLiteral(
        "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, period, "
        "service_id, reverts_entry_id, metadata, categoria_id_at_time, deleted_at, receipt_number) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const QString insertApplication = QStringLiteral(
        "INSERT INTO payment_application (payment_entry_id, fee_entry_id, amount_cents) VALUES (?, ?, ?)");
    const db::SqlValue null;

    // Indexed by client id, hence one more element than clients; element 0 is unused. The category
    // is remembered because each ledger entry also stores it as categoria_id_at_time.
    std::vector<qint64> categoria(kClients + 1);
    for (int client = 1; client <= kClients; ++client) {
        categoria[client] = 1 + qint64(random() % 6);
        const RealisticClient fields = realisticClient(client);
        c.execute(insertClient, {fields.name, categoria[client], fields.cuit, fields.phone, fields.email});
    }

    // Client 1 takes 20 assignments, the next 4,990 clients two each, the last nine none.
    std::vector<std::vector<std::pair<qint64, qint64>>> assignments(kClients + 1); // (assignment, service)
    int made = 0;
    for (int client = 1; client <= kClients && made < kAssignments; ++client) {
        const int count = client == kHeavyClient ? kHeavyAssignments : 2;
        for (int i = 0; i < count && made < kAssignments; ++i, ++made) {
            // One accrual per client, service and period: a client's assignments name distinct services.
            const qint64 service = serviceIds[(client + i) % serviceIds.size()];
            // (client, service, start) is unique: each assignment starts on its own day before 2020.
            const QString start = QDate(2019, 1, 1).addDays(i).toString(Qt::ISODate);
            // With 20 assignments the heavy client's start dates run from 2019-01-01 to
            // 2019-01-20, all before its first accrual in January 2020.
            const qint64 id = c.execute(insertAssignment, {qint64(client), service, start}).lastInsertRowId;
            assignments[client].emplace_back(id, service);
            data.assignmentIds.push_back(id);
        }
    }

    for (int client = 1; client <= kClients; ++client) {
        const int months = client == kHeavyClient ? kHeavyMonths : kRegularMonths;
        const int firstYear = 2024 - months / 12;
        // Receipt numbers start again at 1 for each client, and only payments take one.
        qint64 receipt = 0;
        qint64 clientEntries = 0;
        // Writes one ledger row for the current client, adding its id and category, and counts it.
        // All rows of this client must go through here, or the totals in DataSet would be too low.
        auto entry = [&](const QString& type, qint64 cents, const QString& description, const QString& at,
                         const db::SqlValue& period, const db::SqlValue& service, const db::SqlValue& reverts,
                         const db::SqlValue& metadata, const db::SqlValue& deletedAt, const db::SqlValue& receiptNo) {
            ++clientEntries;
            return c.execute(insertEntry, {qint64(client), type, cents, description, at, period, service, reverts,
                                           metadata, categoria[client], deletedAt, receiptNo})
                .lastInsertRowId;
        };
        for (int m = 0; m < months; ++m) {
            const int year = firstYear + m / 12;
            const int month = 1 + m % 12;
            const QString period = periodText(year, month);
            std::vector<std::pair<qint64, qint64>> fees; // (id, cents)
            for (const auto& [assignment, service] : assignments[client]) {
                // One of eight amounts from 20,000 to 37,500 cents, in steps of 2,500.
                const qint64 cents = 20000 + qint64(random() % 8) * 2500;
                const qint64 id = entry(QStringLiteral("fee_accrual"), cents,
                                        QStringLiteral("Honorarios - período ") + period, dayText(year, month, 1),
                                        period, service, null, null, null, null);
                fees.emplace_back(id, cents);
            }
            // A few accruals are reverted; some of those reversals were undone later.
            for (const auto& [id, cents] : fees) {
                if (!chance(2))
                    continue;
                // An undone reversal stays in the table with deleted_at set to the 20th, five days
                // after the reversal itself, so queries have to leave such rows out.
                const db::SqlValue undone = chance(30) ? db::SqlValue(dayText(year, month, 20)) : null;
                // Carries the accrual's amount with the opposite sign and points to it through
                // reverts_entry_id. Period and service stay null, so they can be found only
                // through the accrual.
                entry(QStringLiteral("reversal"), -cents, QStringLiteral("Reversión de #%1 - error").arg(id),
                      dayText(year, month, 15), null, null, id, null, undone, null);
            }
            // Most months are paid in one payment that settles that month's accruals.
            if (!fees.empty() && chance(75)) {
                qint64 total = 0;
                for (const auto& fee : fees)
                    total += fee.second;
                // The payment is negative and its applications are positive and add up to it:
                // accruals of 20,000 and 37,500 give a payment of -57,500 with two applications.
                // Accruals with a reversal are still in `fees`, so the total includes them.
                const qint64 payment = entry(QStringLiteral("payment"), -total, QStringLiteral("Transferencia"),
                                             dayText(year, month, 10), null, null, null, null, null, ++receipt);
                for (const auto& [fee, cents] : fees) {
                    c.execute(insertApplication, {payment, fee, cents});
                    ++data.applications;
                }
            }
        }
        for (int i = 0; i < kManualFeesPerClient; ++i) {
            const int month = 1 + int(random() % 12);
            // Days stop at 28 so that the date exists in every month. Amounts run from 5,000 to
            // 14,500 cents. The service is null, and the metadata is what sets these rows apart
            // from the monthly accruals.
            entry(QStringLiteral("fee_accrual"), 5000 + qint64(random() % 20) * 500, QStringLiteral("Consulta"),
                  dayText(2023, month, 1 + int(random() % 28)), periodText(2023, month), null, null,
                  QStringLiteral("{\"kind\":\"manual_fee\"}"), null, null);
        }
        data.entries += clientEntries;
        if (client == kHeavyClient)
            data.heavyEntries = clientEntries;
    }
    // Gathers the planner's statistics once all rows are in, so that measured queries are planned
    // for the real table sizes.
    c.execute(QStringLiteral("ANALYZE"));
    return data;
}

// Adds one client with exactly `wanted` ledger entries and returns its id. `serviceIds` must not
// be empty, or the month loop would never end. Seed, name, CUIT and email all follow from
// `wanted`, so two accounts in the same database need different sizes. Category 1 must exist.
qint64 generateAccount(db::SqliteConnection& c, const QList<qint64>& serviceIds, int wanted)
{
    std::mt19937_64 random(20241214 + wanted);
    auto chance = [&random](int percent) { return int(random() % 100) < percent; };
    const db::SqlValue null;
    const qint64 client =
        c.execute(QStringLiteral("INSERT INTO clients (business_name, categoria_id, cuit, phone, email) "
                                 "VALUES (?, 1, ?, ?, ?)"),
                  {QStringLiteral("Cuenta extensa %1").arg(wanted), cuitFor(kClients + wanted, random),
                   phoneFor(random), QStringLiteral("cuenta%1@gmail.com").arg(wanted)})
            .lastInsertRowId;
    const QString insertEntry = QStringLiteral(
        "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, period, "
        "service_id, reverts_entry_id, metadata, categoria_id_at_time, deleted_at, receipt_number) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)");
    const QString insertApplication = QStringLiteral(
        "INSERT INTO payment_application (payment_entry_id, fee_entry_id, amount_cents) VALUES (?, ?, ?)");
    // Counts ledger entries only, not payment applications. Each call of `entry` below comes after
    // a check that this is still under `wanted`, which is what makes the final count exact.
    int written = 0;
    qint64 receipt = 0;
    auto entry = [&](const QString& type, qint64 cents, const QString& description, const QString& at,
                     const db::SqlValue& period, const db::SqlValue& service, const db::SqlValue& reverts,
                     const db::SqlValue& deletedAt, const db::SqlValue& receiptNo) {
        ++written;
        return c.execute(insertEntry, {client, type, cents, description, at, period, service, reverts, null,
                                       deletedAt, receiptNo})
            .lastInsertRowId;
    };
    // Twenty services a month, from 2000 on, as many months as it takes.
    for (int m = 0; written < wanted; ++m) {
        const int year = 2000 + m / 12;
        const int month = 1 + m % 12;
        const QString period = periodText(year, month);
        std::vector<std::pair<qint64, qint64>> fees;
        for (int i = 0; i < serviceIds.size() && written < wanted; ++i) {
            const qint64 cents = 20000 + qint64(random() % 8) * 2500;
            const db::SqlValue deleted = chance(1) ? db::SqlValue(dayText(year, month, 25)) : null;
            const qint64 id = entry(QStringLiteral("fee_accrual"), cents,
                                    QStringLiteral("Devengamiento servicio #%1 - período %2").arg(serviceIds[i]).arg(period),
                                    dayText(year, month, 1), period, serviceIds[i], null, deleted, null);
            // Only accruals that are not deleted can be reversed or paid later in the month;
            // monostate is the SQL NULL of deleted_at.
            if (std::holds_alternative<std::monostate>(deleted))
                fees.emplace_back(id, cents);
        }
        for (const auto& [id, cents] : fees) {
            if (written >= wanted || !chance(2))
                continue;
            const db::SqlValue undone = chance(30) ? db::SqlValue(dayText(year, month, 20)) : null;
            entry(QStringLiteral("reversal"), -cents, QStringLiteral("Reversión de #%1 - error").arg(id),
                  dayText(year, month, 15), null, null, id, undone, null);
        }
        // Most months are paid; some payments cover only part of the month.
        if (!fees.empty() && written < wanted && chance(80)) {
            qint64 total = 0;
            for (const auto& fee : fees)
                total += fee.second;
            const bool partial = chance(20);
            // Whole cents: an odd total is rounded down, and the applications below add up to this
            // amount, not to the month's total.
            const qint64 paid = partial ? total / 2 : total;
            const qint64 payment = entry(QStringLiteral("payment"), -paid, QStringLiteral("Transferencia"),
                                         dayText(year, month, 10), null, null, null, null, ++receipt);
            // Spends the payment on the accruals in the order they were written. Half of 20,000 +
            // 30,000 + 25,000 is 37,500: the first accrual takes 20,000, the second the remaining
            // 17,500, and the third gets no row, because nothing is left and the loop stops.
            qint64 left = paid;
            for (const auto& [fee, cents] : fees) {
                const qint64 part = std::min(left, cents);
                if (part <= 0)
                    break;
                c.execute(insertApplication, {payment, fee, part});
                left -= part;
            }
        }
    }
    c.execute(QStringLiteral("ANALYZE"));
    return client;
}

// All the inserts run in a single job, so the worker is not called once per row. The ids are
// captured by value because the job runs after this coroutine has suspended.
QCoro::Task<DataSet> generateAsOneJob(db::Executor& database, QList<qint64> serviceIds)
{
    auto task = db::inTransaction(database, [serviceIds](db::Executor& tx) -> QCoro::Task<DataSet> {
        auto call = tx.run([serviceIds](db::SqliteConnection& c) { return generate(c, serviceIds); });
        co_return co_await call;
    });
    co_return co_await std::move(task);
}

} // namespace

// The month is padded to two digits, so 2023 and 4 give "2023-04" and periods sort by date when
// compared as text.
QString periodText(int year, int month)
{
    return QStringLiteral("%1-%2").arg(year).arg(month, 2, 10, QLatin1Char('0'));
}

// Returns the new client's id. The services must already exist, for example those listed in the
// DataSet from populate.
QCoro::Task<qint64> populateAccount(db::Executor& database, QList<qint64> serviceIds, int entries)
{
    auto task = db::inTransaction(database, [serviceIds, entries](db::Executor& tx) -> QCoro::Task<qint64> {
        auto call = tx.run([serviceIds, entries](db::SqliteConnection& c) { return generateAccount(c, serviceIds, entries); });
        co_return co_await call;
    });
    co_return co_await std::move(task);
}

// Computes a client from its number alone, with no random draws, so callers can work out the
// fields of client n again without reading the database. The number must not be negative, since it
// selects array elements.
RealisticClient realisticClient(int number)
{
    static const char* const surnames[] = {
        "González", "Rodríguez", "Gómez", "Fernández", "López", "Díaz", "Martínez", "Pérez", "García", "Sánchez",
        "Romero", "Sosa", "Álvarez", "Torres", "Ruiz", "Ramírez", "Flores", "Benítez", "Acosta", "Medina",
        "Herrera", "Suárez", "Aguirre", "Giménez", "Gutiérrez", "Pereyra", "Rojas", "Molina", "Castro", "Ortiz",
        "Núñez", "Muñoz", "Ibáñez", "Peña", "Ávila", "Ojeda", "Cáceres", "Domínguez", "Quiroga", "Villalba"};
    static const char* const firstNames[] = {"María José", "Juan Pablo", "Lucía", "Martín", "Sofía", "Agustín",
                                             "Valentina", "Nicolás", "Camila", "Tomás", "Florencia", "Joaquín",
                                             "Ana", "Matías", "Julieta", "Facundo", "Ángeles", "Iñaki"};
    static const char* const businesses[] = {"Estudio", "Ferretería", "Óptica", "Farmacia", "Distribuidora",
                                             "Panadería", "Construcciones", "Transportes", "Librería", "Almacén"};
    static const char* const forms[] = {"SRL", "SA", "SAS", "Hnos.", "y Asoc."};
    constexpr int surnameCount = int(std::size(surnames));
    // 7 and 40 have no common factor, so any 40 consecutive numbers use each surname once. The
    // first name changes after every 40 numbers, so a person's full name comes back after 40 × 18
    // = 720; the CUIT and email are what tell such clients apart.
    const QString surname = QString::fromUtf8(surnames[(number * 7) % surnameCount]);
    // Every fourth number is a company, which selects both the form of the name and the set of
    // CUIT prefixes.
    const bool company = number % 4 == 0;
    RealisticClient client;
    if (company) {
        client.name = QString::fromUtf8(businesses[(number / 4) % int(std::size(businesses))]) + QLatin1Char(' ')
                      + surname + QLatin1Char(' ') + QString::fromUtf8(forms[(number / 3) % int(std::size(forms))]);
    } else {
        client.name = surname + QStringLiteral(", ")
                      + QString::fromUtf8(firstNames[(number / surnameCount) % int(std::size(firstNames))]);
    }
    // A valid, unique CUIT: the document number follows the client number; the prefix moves on
    // when its check digit would be 10.
    const QString document = QString::number(20000000 + number);
    static const QStringList companyPrefixes = {QStringLiteral("30"), QStringLiteral("33"), QStringLiteral("34")};
    static const QStringList personPrefixes = {QStringLiteral("20"), QStringLiteral("27"), QStringLiteral("23"),
                                               QStringLiteral("24")};
    // The prefixes of a set add different remainders modulo 11 to the sum, so at most one can lead
    // to 10 and the second always works if the first fails. For number 9, prefix 20 gives the sum
    // 34 and the check 10; prefix 27 gives 62 and the check 4, so the CUIT is 27200000094.
    for (const QString& prefix : company ? companyPrefixes : personPrefixes) {
        static constexpr int weights[10] = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
        const QString ten = prefix + document;
        int sum = 0;
        for (int i = 0; i < 10; ++i)
            sum += weights[i] * (ten.at(i).unicode() - '0');
        const int check = sum % 11 == 0 ? 0 : 11 - sum % 11;
        if (check != 10) {
            client.cuit = ten + QString::number(check);
            break;
        }
    }
    // The last part lies between 40,000,000 and 99,999,998, always eight digits. The product is an
    // int, so `number` must not go above 271,181.
    client.phone = QStringLiteral("5411%1").arg(40000000 + (number * 7919) % 59999999, 8, 10, QLatin1Char('0'));
    // Form D splits an accented letter into its base letter and a mark, and removing the marks
    // leaves plain ASCII: "Núñez" becomes "nunez". The number added after it keeps emails
    // different between clients who share a surname.
    QString local = surname.normalized(QString::NormalizationForm_D).toLower();
    local.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    client.email = local + QString::number(number) + QStringLiteral("@correo.com.ar");
    return client;
}

// Adds `count` clients starting at `firstNumber`, each with three accruals for January to March
// 2023. The numbers must not have been used before: populate takes 1 to kClients, and the same
// number would give the same CUIT and email again.
QCoro::Task<void> addClients(db::Executor& database, int firstNumber, int count)
{
    auto call = database.run([firstNumber, count](db::SqliteConnection& c) {
        // One transaction around the whole batch, so SQLite does not commit each insert
        // separately. It begins and ends inside a single job, so no other job on the worker can
        // come between its statements.
        c.execute(QStringLiteral("BEGIN"));
        const QString insertClient = QStringLiteral(
            "INSERT INTO clients (business_name, categoria_id, cuit, phone, email) VALUES (?, ?, ?, ?, ?)");
        const QString insertEntry = QStringLiteral(
            "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, period) "
            "VALUES (?, ?, ?, ?, ?, ?)");
        for (int number = firstNumber; number < firstNumber + count; ++number) {
            const RealisticClient fields = realisticClient(number);
            // The id is read back here because, unlike in generate, the client's number need not
            // match its row id.
            const qint64 id = c.execute(insertClient, {fields.name, qint64(1 + number % 6), fields.cuit, fields.phone,
                                                       fields.email})
                                  .lastInsertRowId;
            for (int month = 1; month <= 3; ++month)
                c.execute(insertEntry, {id, QStringLiteral("fee_accrual"), qint64(20000 + (number % 5) * 2500),
                                        QStringLiteral("Honorarios"), dayText(2023, month, 1), periodText(2023, month)});
        }
        c.execute(QStringLiteral("COMMIT"));
    });
    co_await call;
}

// Creates as many services as the heavy client has assignments, so that each of them can name a
// different one. Every service gets a price for the six categories from 2020 on, 21,000 to 26,000
// cents; the generated accruals draw their own amounts and do not use these prices.
QCoro::Task<QList<qint64>> createServices(db::Executor& database, ServiceCatalogWriter& catalogue)
{
    QList<qint64> serviceIds;
    for (int i = 0; i < kHeavyAssignments; ++i) {
        const Service s(0, QStringLiteral("bench-%1").arg(i), QStringLiteral("Servicio %1").arg(i),
                        Periodicity::monthly, true, ServiceTipo::recurring, true);
        const qint64 id = co_await catalogue.createService(database, s);
        for (qint64 categoria = 1; categoria <= 6; ++categoria) {
            const FeeEntry price(0, id, categoria, Money(20000 + 1000 * categoria),
                                 QDateTime(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc()));
            co_await catalogue.addFeeEntry(database, price);
        }
        serviceIds << id;
    }
    co_return serviceIds;
}

// The services are created before the transaction that writes the rest, so they are already stored
// when the assignments refer to them. Their ids are returned with the data for use in later calls.
QCoro::Task<DataSet> populate(db::Executor& database, ServiceCatalogWriter& catalogue)
{
    auto creating = createServices(database, catalogue);
    const QList<qint64> serviceIds = co_await std::move(creating);
    DataSet data = co_await generateAsOneJob(database, serviceIds);
    data.serviceIds = serviceIds;
    co_return data;
}

DataSet populateNoted(db::Executor& database, ServiceCatalogWriter& catalogue)
{
    // The time covers the creation of the services as well as the generated rows. The report goes
    // to standard error, which keeps standard output free for the benchmark's results.
    QElapsedTimer timer;
    timer.start();
    DataSet data = await(populate(database, catalogue));
    std::fprintf(stderr, "generated %lld entries, %lld imputations (heaviest client %lld entries) in %.2f s\n",
                 qlonglong(data.entries), qlonglong(data.applications), qlonglong(data.heavyEntries),
                 double(timer.elapsed()) / 1000.0);
    return data;
}

// A read-only handle outside the executor. The caller owns it and must close it.
// SQLITE_OPEN_NOMUTEX turns off SQLite's own locking for the connection, so only one thread may
// use it at a time.
sqlite3* openBare(const QString& path)
{
    sqlite3* bare = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &bare, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        std::fprintf(stderr, "could not open %s: %s\n", qPrintable(path), bare ? sqlite3_errmsg(bare) : "no memory");
    // A collation belongs to the connection it was registered on, so this handle needs its own
    // before a query that sorts with it can be prepared.
    db::registerSpanishCollation(bare);
    return bare;
}

} // namespace tallyra::bench
