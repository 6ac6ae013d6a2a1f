#pragma once

#include "ledger/domain/ledger_entry.h"

#include <QString>

#include <exception>
#include <optional>

namespace tallyra {

// One assignment's fee for a month as the store works it out from the assignment, its client, its
// service and the price list: the assignment's own amount, else the latest price on or before the
// month's first day for the client's categoría (any categoría's for a service priced alike; equal
// dates: the lowest categoría, then the first row). A batch also says what writing it came to.
struct MonthlyFee {
    qint64 assignmentId = 0;
    qint64 clientId = 0;
    qint64 serviceId = 0;
    // None: no such service row.
    std::optional<QString> serviceName;
    // None: no such client row.
    std::optional<qint64> categoriaId;
    std::optional<qint64> subcategoriaId;
    // None: nothing prices it.
    std::optional<qint64> cents;
    // Started on or before the month's first day and not ended by it (the end is exclusive).
    bool activeOnFirstDay = false;
    // A batch's write: the new accrual, or the error that refused this row alone; neither when
    // the period was already taken (or the row was not written).
    std::optional<qint64> writtenId;
    std::exception_ptr writeError;
};

// The accrual a fee comes to for the month starting on `day`, as it is written: the fee's amount
// (present), "<the service's name (or "servicio #id")> - período YYYY-MM" and the client's
// categoría and subcategoría of now. The one place a fee accrual's description is made.
LedgerEntry monthlyFeeEntry(const MonthlyFee& fee, const QString& period, const QDateTime& day,
                            std::optional<qint64> sourceJobRunId);

} // namespace tallyra
