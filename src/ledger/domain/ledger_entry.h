#pragma once

#include "shared/domain/entry_type.h"
#include "shared/domain/money.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// One signed movement of a client's current account. Positive amounts raise what the client
// owes (fee accruals), negative ones lower it (payments are stored negated). Entries are never
// deleted: a soft-deleted entry is history and counts for nothing.
struct LedgerEntry {
    qint64 id = 0; // 0 while not stored
    qint64 clientId = 0;
    EntryType type = EntryType::feeAccrual;
    Money amount{0};
    QString description;
    QDateTime occurredAt; // UTC
    QString period;       // "YYYY-MM" for a fee accrual, empty otherwise
    std::optional<qint64> serviceId;
    std::optional<qint64> revertsEntryId;
    std::optional<qint64> sourceJobRunId;
    QString metadata; // JSON text, empty when none
    std::optional<qint64> categoriaIdAtTime;
    std::optional<qint64> subcategoriaIdAtTime;
    std::optional<QDateTime> deletedAt; // UTC
    std::optional<qint64> receiptNumber;

    bool isLive() const { return !deletedAt.has_value(); }

    bool operator==(const LedgerEntry&) const = default;

    // "LedgerEntry(id=…, client=…, type=<code>, amount=<cents>c)"
    QString toString() const;
};

// Part of a payment imputed to a fee accrual of the same client; at most one per pair.
struct PaymentApplication {
    qint64 paymentEntryId = 0;
    qint64 feeEntryId = 0;
    Money amount{0};

    bool operator==(const PaymentApplication&) const = default;
};

// Cents of a payment to impute to one fee accrual.
struct FeeImputation {
    qint64 feeEntryId = 0;
    qint64 cents = 0;
};

} // namespace tallyra

// Moved as bytes when a list of entries grows (its QStrings and QDateTimes allow it).
Q_DECLARE_TYPEINFO(tallyra::LedgerEntry, Q_RELOCATABLE_TYPE);
