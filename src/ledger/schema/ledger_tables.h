/*
 * Declares the columns of ledger_entry and payment_application once each, as macro lists, and
 * derives the C++ types from them. Each list is expanded three times: into the fields of the row
 * struct, the slots of the companion and the column descriptions of the table. A column added to a
 * list therefore reaches all three, and the shared table instances carry it on to the code that
 * uses them.
 */
#pragma once

#include "db/table/table.h"
#include "db/table/table_columns.h"

#include <optional>

namespace tallyra {

// Each X takes the C++ type, the member name, the column name, an initialiser and the column's
// modifiers; the last two may be empty, but their commas must stay. Notes inside the list need the
// block form, because a line comment would swallow the lines joined by the backslashes. Amounts
// are whole cents, so 12.50 is 1250. The CHECK on entry_type refuses any kind outside its five, so
// a new kind needs a schema change as well. RESTRICT stops a client, service or category from
// being deleted while an entry refers to it.
#define TALLYRA_LEDGER_ENTRY_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(qint64, clientId, "client_id", = 0, \
      .references(QStringLiteral("clients"), QStringLiteral("id"), QStringLiteral("RESTRICT"))) \
    X(QString, entryType, "entry_type", , \
      .custom(QStringLiteral("NOT NULL CHECK (entry_type IN " \
          "('fee_accrual','payment','adjustment','interest','reversal'))"))) \
    X(qint64, amountCents, "amount_cents", = 0, ) \
    X(QString, description, "description", , ) \
    /* ISO-8601 UTC text, compared as text by the reports. */ \
    X(QString, occurredAt, "occurred_at", , ) \
    X(std::optional<QString>, period, "period", , ) \
    X(std::optional<qint64>, serviceId, "service_id", , \
      .references(QStringLiteral("services"), QStringLiteral("id"), QStringLiteral("RESTRICT"))) \
    X(std::optional<qint64>, revertsEntryId, "reverts_entry_id", , \
      .references(QStringLiteral("ledger_entry"), QStringLiteral("id"), QStringLiteral("RESTRICT"))) \
    X(std::optional<qint64>, sourceJobRunId, "source_job_run_id", , ) \
    X(std::optional<QString>, metadata, "metadata", , ) \
    X(std::optional<qint64>, categoriaIdAtTime, "categoria_id_at_time", , \
      .references(QStringLiteral("categorias"), QStringLiteral("id"), QStringLiteral("RESTRICT"))) \
    X(std::optional<qint64>, subcategoriaIdAtTime, "subcategoria_id_at_time", , \
      .references(QStringLiteral("subcategorias"), QStringLiteral("id"), QStringLiteral("RESTRICT"))) \
    X(QDateTime, createdAt, "created_at", , .defaultsToNow()) \
    /* Entries are never deleted physically: this marks them as history. */ \
    X(std::optional<QString>, deletedAt, "deleted_at", , ) \
    X(std::optional<qint64>, receiptNumber, "receipt_number", , )

struct LedgerEntryRow {
    TALLYRA_LEDGER_ENTRY_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const LedgerEntryRow&) const = default;
};

// insert() takes the columns that are neither optional nor filled by the database, as id and
// createdAt are.
struct LedgerEntriesCompanion {
    TALLYRA_LEDGER_ENTRY_COLUMNS(TALLYRA_VALUE_SLOT)
    static LedgerEntriesCompanion insert(qint64 clientId, QString entryType, qint64 amountCents, QString description,
                                         QString occurredAt);
};

class LedgerEntriesTable final : public db::Table<LedgerEntryRow, LedgerEntriesCompanion> {
public:
    LedgerEntriesTable();
};

const LedgerEntriesTable& ledgerEntriesTable();

// Both ids refer to ledger_entry, and the foreign keys do not look at entry_type: which one is the
// payment rests on the caller. An amount of 0 or less is refused by the CHECK.
#define TALLYRA_PAYMENT_APPLICATION_COLUMNS(X) \
    X(qint64, paymentEntryId, "payment_entry_id", = 0, \
      .references(QStringLiteral("ledger_entry"), QStringLiteral("id"), QStringLiteral("RESTRICT"))) \
    X(qint64, feeEntryId, "fee_entry_id", = 0, \
      .references(QStringLiteral("ledger_entry"), QStringLiteral("id"), QStringLiteral("RESTRICT"))) \
    X(qint64, amountCents, "amount_cents", = 0, .custom(QStringLiteral("NOT NULL CHECK (amount_cents > 0)")))

struct PaymentApplicationRow {
    TALLYRA_PAYMENT_APPLICATION_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const PaymentApplicationRow&) const = default;
};

// The rowid slot stands outside the column list, so it is no field of the row struct. All three
// arguments of insert() are qint64, so the compiler will not notice a swapped pair.
struct PaymentApplicationsCompanion {
    TALLYRA_PAYMENT_APPLICATION_COLUMNS(TALLYRA_VALUE_SLOT)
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
