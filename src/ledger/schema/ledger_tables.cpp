#include "ledger/schema/ledger_tables.h"

namespace tallyra {

namespace {
std::optional<db::SqlValue> paymentApplicationRowid(const PaymentApplicationsCompanion& values)
{
    if (!values.rowid.present())
        return std::nullopt;
    return db::SqlValue(values.rowid.value());
}
} // namespace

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
    : Table(QStringLiteral("ledger_entry"), QStringLiteral("LedgerEntryRow"), QStringLiteral("LedgerEntriesCompanion"), {
          column<&LedgerEntryRow::id, &LedgerEntriesCompanion::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&LedgerEntryRow::clientId, &LedgerEntriesCompanion::clientId>(QStringLiteral("client_id"))
              .references(QStringLiteral("clients"), QStringLiteral("id"), QStringLiteral("RESTRICT")),
          column<&LedgerEntryRow::entryType, &LedgerEntriesCompanion::entryType>(QStringLiteral("entry_type"))
              .custom(QStringLiteral("NOT NULL CHECK (entry_type IN "
                                     "('fee_accrual','payment','adjustment','interest','reversal'))")),
          column<&LedgerEntryRow::amountCents, &LedgerEntriesCompanion::amountCents>(QStringLiteral("amount_cents")),
          column<&LedgerEntryRow::description, &LedgerEntriesCompanion::description>(QStringLiteral("description")),
          // ISO-8601 UTC text, compared as text by the reports.
          column<&LedgerEntryRow::occurredAt, &LedgerEntriesCompanion::occurredAt>(QStringLiteral("occurred_at")),
          column<&LedgerEntryRow::period, &LedgerEntriesCompanion::period>(QStringLiteral("period")),
          column<&LedgerEntryRow::serviceId, &LedgerEntriesCompanion::serviceId>(QStringLiteral("service_id"))
              .references(QStringLiteral("services"), QStringLiteral("id"), QStringLiteral("RESTRICT")),
          column<&LedgerEntryRow::revertsEntryId, &LedgerEntriesCompanion::revertsEntryId>(
              QStringLiteral("reverts_entry_id"))
              .references(QStringLiteral("ledger_entry"), QStringLiteral("id"), QStringLiteral("RESTRICT")),
          column<&LedgerEntryRow::sourceJobRunId, &LedgerEntriesCompanion::sourceJobRunId>(
              QStringLiteral("source_job_run_id")),
          column<&LedgerEntryRow::metadata, &LedgerEntriesCompanion::metadata>(QStringLiteral("metadata")),
          column<&LedgerEntryRow::categoriaIdAtTime, &LedgerEntriesCompanion::categoriaIdAtTime>(
              QStringLiteral("categoria_id_at_time"))
              .references(QStringLiteral("categorias"), QStringLiteral("id"), QStringLiteral("RESTRICT")),
          column<&LedgerEntryRow::subcategoriaIdAtTime, &LedgerEntriesCompanion::subcategoriaIdAtTime>(
              QStringLiteral("subcategoria_id_at_time"))
              .references(QStringLiteral("subcategorias"), QStringLiteral("id"), QStringLiteral("RESTRICT")),
          column<&LedgerEntryRow::createdAt, &LedgerEntriesCompanion::createdAt>(QStringLiteral("created_at"))
              .defaultsToNow(),
          // Entries are never deleted physically: this marks them as history.
          column<&LedgerEntryRow::deletedAt, &LedgerEntriesCompanion::deletedAt>(QStringLiteral("deleted_at")),
          column<&LedgerEntryRow::receiptNumber, &LedgerEntriesCompanion::receiptNumber>(
              QStringLiteral("receipt_number")),
      })
{
}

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
            QStringLiteral("PaymentApplicationsCompanion"), {
          column<&PaymentApplicationRow::paymentEntryId, &PaymentApplicationsCompanion::paymentEntryId>(
              QStringLiteral("payment_entry_id"))
              .references(QStringLiteral("ledger_entry"), QStringLiteral("id"), QStringLiteral("RESTRICT")),
          column<&PaymentApplicationRow::feeEntryId, &PaymentApplicationsCompanion::feeEntryId>(
              QStringLiteral("fee_entry_id"))
              .references(QStringLiteral("ledger_entry"), QStringLiteral("id"), QStringLiteral("RESTRICT")),
          column<&PaymentApplicationRow::amountCents, &PaymentApplicationsCompanion::amountCents>(
              QStringLiteral("amount_cents"))
              .custom(QStringLiteral("NOT NULL CHECK (amount_cents > 0)")),
      })
{
    // At most one imputation row per payment and fee accrual.
    primaryKey = {QStringLiteral("payment_entry_id"), QStringLiteral("fee_entry_id")};
    setRowidSlot(&paymentApplicationRowid);
}

const PaymentApplicationsTable& paymentApplicationsTable()
{
    static const PaymentApplicationsTable table;
    return table;
}

const db::TableList& ledgerTables()
{
    static const db::TableList tables = {&ledgerEntriesTable(), &paymentApplicationsTable()};
    return tables;
}

} // namespace tallyra
