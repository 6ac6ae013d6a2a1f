#include "bank_reconciliation/schema/bank_tables.h"

namespace tallyra {

BankStatementsTable::BankStatementsTable()
    : Table(QStringLiteral("bank_statements"), QStringLiteral("BankStatementRow"), QString(), {
          column<&BankStatementRow::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&BankStatementRow::source>(QStringLiteral("source"))
              .custom(QStringLiteral("NOT NULL CHECK (source IN ('csv_xls','mercado_pago'))")),
          column<&BankStatementRow::bankProfile>(QStringLiteral("bank_profile")),
          column<&BankStatementRow::bankAccountId>(QStringLiteral("bank_account_id")),
          column<&BankStatementRow::clientId>(QStringLiteral("client_id"))
              .custom(QStringLiteral("NOT NULL REFERENCES clients(id)")),
          column<&BankStatementRow::originalFilename>(QStringLiteral("original_filename")),
          column<&BankStatementRow::contentHash>(QStringLiteral("content_hash")).custom(QStringLiteral("NOT NULL UNIQUE")),
          column<&BankStatementRow::importedAt>(QStringLiteral("imported_at")),
          column<&BankStatementRow::importedByUserId>(QStringLiteral("imported_by_user_id")),
          column<&BankStatementRow::periodFrom>(QStringLiteral("period_from")),
          column<&BankStatementRow::periodTo>(QStringLiteral("period_to")),
          column<&BankStatementRow::totalLines>(QStringLiteral("total_lines")),
          column<&BankStatementRow::totalAmountCents>(QStringLiteral("total_amount_cents")),
          column<&BankStatementRow::currencyCode>(QStringLiteral("currency_code")).defaultsTo(QStringLiteral("'ARS'")),
          column<&BankStatementRow::ownerUserId>(QStringLiteral("owner_user_id")),
      })
{
    wording = db::Wording::english;
}

const BankStatementsTable& bankStatementsTable()
{
    static const BankStatementsTable table;
    return table;
}

BankStatementLinesTable::BankStatementLinesTable()
    : Table(QStringLiteral("bank_statement_lines"), QStringLiteral("BankStatementLineRow"), QString(), {
          column<&BankStatementLineRow::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&BankStatementLineRow::statementId>(QStringLiteral("statement_id"))
              .references(QStringLiteral("bank_statements"), QStringLiteral("id")),
          column<&BankStatementLineRow::occurredAt>(QStringLiteral("occurred_at")),
          column<&BankStatementLineRow::amountCents>(QStringLiteral("amount_cents")),
          column<&BankStatementLineRow::description>(QStringLiteral("description")),
          column<&BankStatementLineRow::reference>(QStringLiteral("reference")),
          column<&BankStatementLineRow::counterparty>(QStringLiteral("counterparty")),
          column<&BankStatementLineRow::externalId>(QStringLiteral("external_id")),
          column<&BankStatementLineRow::matchStatus>(QStringLiteral("match_status"))
              .custom(QStringLiteral("NOT NULL DEFAULT 'unmatched' CHECK (match_status IN "
                                     "('unmatched','partial','full','manual','non_operational'))")),
          column<&BankStatementLineRow::nonOperationalCategory>(QStringLiteral("non_operational_category"))
              .custom(QStringLiteral("CHECK (non_operational_category IS NULL OR non_operational_category IN "
                                     "('tax','interest','fee','internal_transfer','other'))")),
          column<&BankStatementLineRow::resolutionNotes>(QStringLiteral("resolution_notes")),
          column<&BankStatementLineRow::ownerUserId>(QStringLiteral("owner_user_id")),
      })
{
    wording = db::Wording::english;
}

const BankStatementLinesTable& bankStatementLinesTable()
{
    static const BankStatementLinesTable table;
    return table;
}

ReconciliationMatchesTable::ReconciliationMatchesTable()
    : Table(QStringLiteral("reconciliation_matches"), QStringLiteral("ReconciliationMatchRow"), QString(), {
          column<&ReconciliationMatchRow::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&ReconciliationMatchRow::bankStatementLineId>(QStringLiteral("bank_statement_line_id"))
              .references(QStringLiteral("bank_statement_lines"), QStringLiteral("id")),
          column<&ReconciliationMatchRow::ledgerEntryId>(QStringLiteral("ledger_entry_id")),
          column<&ReconciliationMatchRow::matchedAmountCents>(QStringLiteral("matched_amount_cents")),
          column<&ReconciliationMatchRow::matchConfidence>(QStringLiteral("match_confidence"))
              .custom(QStringLiteral(
                  "NOT NULL DEFAULT 'exact' CHECK (match_confidence IN ('exact','partial','manual'))")),
          column<&ReconciliationMatchRow::matchedBy>(QStringLiteral("matched_by"))
              .custom(QStringLiteral("NOT NULL DEFAULT 'auto' CHECK (matched_by IN ('auto','manual'))")),
          column<&ReconciliationMatchRow::matchedAt>(QStringLiteral("matched_at")),
          column<&ReconciliationMatchRow::matchedByUserId>(QStringLiteral("matched_by_user_id")),
          column<&ReconciliationMatchRow::notes>(QStringLiteral("notes")),
      })
{
    wording = db::Wording::english;
}

const ReconciliationMatchesTable& reconciliationMatchesTable()
{
    static const ReconciliationMatchesTable table;
    return table;
}

const db::TableList& bankReconciliationTables()
{
    static const db::TableList tables = {&bankStatementsTable(), &bankStatementLinesTable(), &reconciliationMatchesTable()};
    return tables;
}

} // namespace tallyra
