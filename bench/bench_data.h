#pragma once

// The studio-sized data set the benchmarks share: 5,000 clients, 10,000 assignments, about
// 200,000 ledger entries and 90,000 imputations, always the same (fixed seed).

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

struct sqlite3;

namespace tallyra {

class ServiceCatalogWriter;

namespace db {
class Executor;
}

namespace bench {

constexpr int kClients = 5000;
constexpr int kAssignments = 10000;
constexpr int kHeavyClient = 1;
constexpr int kHeavyAssignments = 20;

struct DataSet {
    qint64 entries = 0;
    qint64 applications = 0;
    qint64 heavyEntries = 0;
    QList<qint64> serviceIds;
    QList<qint64> assignmentIds;
};

// "2023-04".
QString periodText(int year, int month);

// A generated client's fields, the same for the same number: a Spanish name (a person or a
// business, with accents), a valid unique CUIT (digits), a phone (stored digits) and an e-mail.
struct RealisticClient {
    QString name;
    QString cuit;
    QString phone;
    QString email;
};
RealisticClient realisticClient(int number);

// Adds `count` clients numbered from `firstNumber` (beyond the data set's), each with three
// accruals, as one job on the worker: a list past one studio's size.
QCoro::Task<void> addClients(db::Executor& database, int firstNumber, int count);

// Creates the catalogue's services with their prices, then writes clients, assignments, entries
// and imputations as one job on the database worker, inside one transaction.
QCoro::Task<DataSet> populate(db::Executor& database, ServiceCatalogWriter& catalogue);

// The catalogue's services (one per heavy assignment) with a price per categoría.
QCoro::Task<QList<qint64>> createServices(db::Executor& database, ServiceCatalogWriter& catalogue);

// One more client whose account holds `entries` entries in the data set's mix: monthly fee
// accruals of its services, payments imputed to them (some partly), a few reversals (some
// undone) and soft-deleted entries. Returns the client's id.
QCoro::Task<qint64> populateAccount(db::Executor& database, QList<qint64> serviceIds, int entries);

// populate run to completion from plain code, its figures and time noted on stderr.
DataSet populateNoted(db::Executor& database, ServiceCatalogWriter& catalogue);

// The file opened read-only through the bare C API, with the Spanish collation the statements use.
sqlite3* openBare(const QString& path);

// --- running tasks from plain code ---------------------------------------------------------------

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* error)
{
    try {
        value->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
}

// Runs the task to completion (spinning the event loop) and returns its value or rethrows.
template <typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    QCoro::waitFor(capture(std::move(task), &value, &error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline QCoro::Task<void> captureDone(QCoro::Task<void> task, std::exception_ptr* error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
}

// The same for a task without a value.
inline void await(QCoro::Task<void> task)
{
    std::exception_ptr error;
    QCoro::waitFor(captureDone(std::move(task), &error));
    if (error)
        std::rethrow_exception(error);
}

} // namespace bench
} // namespace tallyra
