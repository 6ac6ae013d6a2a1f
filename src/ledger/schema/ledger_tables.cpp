/*
 * Describes the two ledger tables to the table layer and fills the companions used to insert into
 * them. The columns come from the lists in the header, so each table's constructor adds only the
 * names and, for payment applications, the key and the rowid. Each table is a single shared
 * instance.
 */
#include "ledger/schema/ledger_tables.h"

namespace tallyra {

namespace {
// An absent rowid gives nullopt, which is different from a rowid of 0.
std::optional<db::SqlValue> paymentApplicationRowid(const PaymentApplicationsCompanion& values)
{
    if (!values.rowid.present())
        return std::nullopt;
    return db::SqlValue(values.rowid.value());
}
} // namespace

// Sets only the five columns a new entry must supply. The optional ones, such as period or
// serviceId, are left for the caller to set afterwards.
LedgerEntriesCompanion LedgerEntriesCompanion::insert(qint64 clientId, QString entryType, qint64 amountCents,
                                                      QString description, QString occurredAt)
{
    LedgerEntriesCompanion values;
    values.clientId = clientId;
    values.entryType = std::move(entryType);
    values.amountCents = amountCents;
    values.description = std::move(description);
    values.occurredAt = std::move(occurredAt);
    return values;
}

LedgerEntriesTable::LedgerEntriesTable()
    : Table(QStringLiteral("ledger_entry"), QStringLiteral("LedgerEntryRow"), QStringLiteral("LedgerEntriesCompanion"),
            {TALLYRA_LEDGER_ENTRY_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
}

// Built at the first call and kept until the program ends, so its address can be stored, as
// ledgerTables() does.
const LedgerEntriesTable& ledgerEntriesTable()
{
    static const LedgerEntriesTable table;
    return table;
}

PaymentApplicationsCompanion PaymentApplicationsCompanion::insert(qint64 paymentEntryId, qint64 feeEntryId,
                                                                  qint64 amountCents)
{
    PaymentApplicationsCompanion values;
    values.paymentEntryId = paymentEntryId;
    values.feeEntryId = feeEntryId;
    values.amountCents = amountCents;
    return values;
}

PaymentApplicationsTable::PaymentApplicationsTable()
    : Table(QStringLiteral("payment_application"), QStringLiteral("PaymentApplicationRow"),
            QStringLiteral("PaymentApplicationsCompanion"), {TALLYRA_PAYMENT_APPLICATION_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
    // At most one imputation row per payment and fee accrual.
    primaryKey = {QStringLiteral("payment_entry_id"), QStringLiteral("fee_entry_id")};
    // The two-column key does not stand in for SQLite's rowid, as a single integer key would, so
    // the rowid is handed over separately.
    setRowidSlot(&paymentApplicationRowid);
}

const PaymentApplicationsTable& paymentApplicationsTable()
{
    static const PaymentApplicationsTable table;
    return table;
}

// ledger_entry comes before payment_application, whose foreign keys point to it.
const db::TableList& ledgerTables()
{
    static const db::TableList tables = {&ledgerEntriesTable(), &paymentApplicationsTable()};
    return tables;
}

} // namespace tallyra
