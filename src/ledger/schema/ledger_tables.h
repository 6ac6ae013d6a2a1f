#pragma once

#include "db/table/table.h"

#include <optional>

namespace tallyra {

struct LedgerEntryRow {
    qint64 id = 0;
    qint64 clientId = 0;
    QString entryType;
    qint64 amountCents = 0;
    QString description;
    QString occurredAt;
    std::optional<QString> period;
    std::optional<qint64> serviceId;
    std::optional<qint64> revertsEntryId;
    std::optional<qint64> sourceJobRunId;
    std::optional<QString> metadata;
    std::optional<qint64> categoriaIdAtTime;
    std::optional<qint64> subcategoriaIdAtTime;
    QDateTime createdAt;
    std::optional<QString> deletedAt;
    std::optional<qint64> receiptNumber;
    bool operator==(const LedgerEntryRow&) const = default;
};

struct LedgerEntriesCompanion {
    db::Value<qint64> id;
    db::Value<qint64> clientId;
    db::Value<QString> entryType;
    db::Value<qint64> amountCents;
    db::Value<QString> description;
    db::Value<QString> occurredAt;
    db::Value<std::optional<QString>> period;
    db::Value<std::optional<qint64>> serviceId;
    db::Value<std::optional<qint64>> revertsEntryId;
    db::Value<std::optional<qint64>> sourceJobRunId;
    db::Value<std::optional<QString>> metadata;
    db::Value<std::optional<qint64>> categoriaIdAtTime;
    db::Value<std::optional<qint64>> subcategoriaIdAtTime;
    db::Value<QDateTime> createdAt;
    db::Value<std::optional<QString>> deletedAt;
    db::Value<std::optional<qint64>> receiptNumber;

    static LedgerEntriesCompanion insert(qint64 clientId, QString entryType, qint64 amountCents, QString description,
                                         QString occurredAt);
};

class LedgerEntriesTable final : public db::Table<LedgerEntryRow, LedgerEntriesCompanion> {
public:
    LedgerEntriesTable();
};

const LedgerEntriesTable& ledgerEntriesTable();

struct PaymentApplicationRow {
    qint64 paymentEntryId = 0;
    qint64 feeEntryId = 0;
    qint64 amountCents = 0;
    bool operator==(const PaymentApplicationRow&) const = default;
};

struct PaymentApplicationsCompanion {
    db::Value<qint64> paymentEntryId;
    db::Value<qint64> feeEntryId;
    db::Value<qint64> amountCents;
    db::Value<qint64> rowid;

    static PaymentApplicationsCompanion insert(qint64 paymentEntryId, qint64 feeEntryId, qint64 amountCents);
};

class PaymentApplicationsTable final : public db::Table<PaymentApplicationRow, PaymentApplicationsCompanion> {
public:
    PaymentApplicationsTable();
};

const PaymentApplicationsTable& paymentApplicationsTable();

// Every table of the current accounts.
const db::TableList& ledgerTables();

} // namespace tallyra
