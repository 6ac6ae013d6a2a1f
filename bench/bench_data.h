#pragma once

// The studio-sized data set the benchmarks share: 5,000 clients, 10,000 assignments, about
// 200,000 ledger entries and 90,000 imputations, always the same (fixed seed).

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace tallyra {

class ServiceCatalogRepository;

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
QCoro::Task<DataSet> populate(db::Executor& database, ServiceCatalogRepository& catalogue);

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

} // namespace bench
} // namespace tallyra
