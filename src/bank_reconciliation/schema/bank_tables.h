/*
 * Declares the tables for imported bank statements, their lines and the matches between lines and
 * ledger entries. Each column list is a macro expanded twice, once into the fields of a row struct
 * and once into the table's columns, so a change to a list reaches both. The tables form a chain
 * of references, from match to line to statement.
 */
#pragma once

#include "db/table/table.h"
#include "db/table/table_columns.h"

#include <QString>

#include <optional>

namespace tallyra {

// The reconciliation tables exist in every file and stay empty; nothing writes them through
// the typed layer, so they have no value set. Amounts are signed cents; instants are texts.

#define TALLYRA_BANK_STATEMENT_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(QString, source, "source", , .custom(QStringLiteral("NOT NULL CHECK (source IN ('csv_xls','mercado_pago'))"))) \
    X(std::optional<QString>, bankProfile, "bank_profile", , ) \
    X(std::optional<QString>, bankAccountId, "bank_account_id", , ) \
    X(qint64, clientId, "client_id", = 0, .custom(QStringLiteral("NOT NULL REFERENCES clients(id)"))) \
    X(std::optional<QString>, originalFilename, "original_filename", , ) \
    X(QString, contentHash, "content_hash", , .custom(QStringLiteral("NOT NULL UNIQUE"))) \
    X(QString, importedAt, "imported_at", , ) \
    X(std::optional<QString>, importedByUserId, "imported_by_user_id", , ) \
    X(QString, periodFrom, "period_from", , ) \
    X(QString, periodTo, "period_to", , ) \
    X(qint64, totalLines, "total_lines", = 0, ) \
    X(qint64, totalAmountCents, "total_amount_cents", = 0, ) \
    X(QString, currencyCode, "currency_code", = QStringLiteral("ARS"), .defaultsTo(QStringLiteral("'ARS'"))) \
    X(std::optional<QString>, ownerUserId, "owner_user_id", , )

// The database refuses a second statement with the same content_hash, a client_id absent from
// clients, and a source other than the two listed. The currency default 'ARS' is given twice, for
// a new row struct and for the column, and the two must stay equal.
struct BankStatementRow {
    TALLYRA_BANK_STATEMENT_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const BankStatementRow&) const = default;
};

class BankStatementsTable final : public db::Table<BankStatementRow, db::NoCompanion> {
public:
    BankStatementsTable();
};
const BankStatementsTable& bankStatementsTable();

// Texts passed to custom spell out NOT NULL themselves; non_operational_category leaves it out
// because it may be null. A comment inside the list must use the block form, since a line comment
// would swallow the continued lines after it.
#define TALLYRA_BANK_STATEMENT_LINE_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(qint64, statementId, "statement_id", = 0, .references(QStringLiteral("bank_statements"), QStringLiteral("id"))) \
    X(QString, occurredAt, "occurred_at", , ) \
    X(qint64, amountCents, "amount_cents", = 0, ) \
    X(QString, description, "description", , ) \
    X(std::optional<QString>, reference, "reference", , ) \
    X(std::optional<QString>, counterparty, "counterparty", , ) \
    X(std::optional<QString>, externalId, "external_id", , ) \
    X(QString, matchStatus, "match_status", = QStringLiteral("unmatched"), \
      .custom(QStringLiteral("NOT NULL DEFAULT 'unmatched' CHECK (match_status IN " \
          "('unmatched','partial','full','manual','non_operational'))"))) \
    X(std::optional<QString>, nonOperationalCategory, "non_operational_category", , \
      .custom(QStringLiteral("CHECK (non_operational_category IS NULL OR non_operational_category IN " \
          "('tax','interest','fee','internal_transfer','other'))"))) \
    X(std::optional<QString>, resolutionNotes, "resolution_notes", , ) \
    X(std::optional<QString>, ownerUserId, "owner_user_id", , )

// A new row struct starts as "unmatched", the same value the column defaults to. Each check looks
// at its own column alone, so the schema does not tie a category to the status 'non_operational'.
struct BankStatementLineRow {
    TALLYRA_BANK_STATEMENT_LINE_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const BankStatementLineRow&) const = default;
};

class BankStatementLinesTable final : public db::Table<BankStatementLineRow, db::NoCompanion> {
public:
    BankStatementLinesTable();
};
const BankStatementLinesTable& bankStatementLinesTable();

// The line id is not unique here, so one line can have several matches: a line of 10000 cents may
// be covered by one of 6000 and another of 4000. Since ledger_entry_id has no declared reference,
// the database does not check that the entry exists.
#define TALLYRA_RECONCILIATION_MATCH_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(qint64, bankStatementLineId, "bank_statement_line_id", = 0, \
      .references(QStringLiteral("bank_statement_lines"), QStringLiteral("id"))) \
    /* a ledger_entry id, without a declared reference */ \
    X(qint64, ledgerEntryId, "ledger_entry_id", = 0, ) \
    X(qint64, matchedAmountCents, "matched_amount_cents", = 0, ) \
    X(QString, matchConfidence, "match_confidence", = QStringLiteral("exact"), \
      .custom(QStringLiteral("NOT NULL DEFAULT 'exact' CHECK (match_confidence IN ('exact','partial','manual'))"))) \
    X(QString, matchedBy, "matched_by", = QStringLiteral("auto"), \
      .custom(QStringLiteral("NOT NULL DEFAULT 'auto' CHECK (matched_by IN ('auto','manual'))"))) \
    X(QString, matchedAt, "matched_at", , ) \
    X(std::optional<QString>, matchedByUserId, "matched_by_user_id", , ) \
    X(std::optional<QString>, notes, "notes", , )

// Starts as an "exact" match made by "auto", in step with the column defaults. Equality compares
// every field, the id included, so two matches with the same content but different ids differ.
struct ReconciliationMatchRow {
    TALLYRA_RECONCILIATION_MATCH_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const ReconciliationMatchRow&) const = default;
};

class ReconciliationMatchesTable final : public db::Table<ReconciliationMatchRow, db::NoCompanion> {
public:
    ReconciliationMatchesTable();
};
// Returns the same instance on every call, so its address can be kept in a table list.
const ReconciliationMatchesTable& reconciliationMatchesTable();

// Every table of the bank reconciliation.
const db::TableList& bankReconciliationTables();

} // namespace tallyra
