/*
 * Describes the three bank reconciliation tables to the database layer. Each constructor expands
 * its column list from the header, so names, types and constraints are not repeated here. Each
 * accessor returns one shared instance, built on first use.
 */
#include "bank_reconciliation/schema/bank_tables.h"

namespace tallyra {

BankStatementsTable::BankStatementsTable()
    : Table(QStringLiteral("bank_statements"), QStringLiteral("BankStatementRow"), QString(),
            {TALLYRA_BANK_STATEMENT_COLUMNS(TALLYRA_ROW_COLUMN)})
{
    // Set in the body because wording belongs to the base class, which an initializer list cannot
    // reach member by member.
    wording = db::Wording::english;
}

const BankStatementsTable& bankStatementsTable()
{
    static const BankStatementsTable table;
    return table;
}

BankStatementLinesTable::BankStatementLinesTable()
    : Table(QStringLiteral("bank_statement_lines"), QStringLiteral("BankStatementLineRow"), QString(),
            {TALLYRA_BANK_STATEMENT_LINE_COLUMNS(TALLYRA_ROW_COLUMN)})
{
    wording = db::Wording::english;
}

const BankStatementLinesTable& bankStatementLinesTable()
{
    static const BankStatementLinesTable table;
    return table;
}

ReconciliationMatchesTable::ReconciliationMatchesTable()
    : Table(QStringLiteral("reconciliation_matches"), QStringLiteral("ReconciliationMatchRow"), QString(),
            {TALLYRA_RECONCILIATION_MATCH_COLUMNS(TALLYRA_ROW_COLUMN)})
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
    // Each table follows the one it references: lines point to statements, and matches point to
    // lines.
    static const db::TableList tables = {&bankStatementsTable(), &bankStatementLinesTable(), &reconciliationMatchesTable()};
    return tables;
}

} // namespace tallyra
