#include "bank_reconciliation/schema/bank_tables.h"
#include "integration_tables_support.h"

using namespace tallyra;
using namespace tallyra::test::integration_tables;
using tallyra::test::runTask;

namespace {

// Both helpers return whether SQLite took the row, so a test can state acceptance and refusal
// alike. They vary just the values under test and hold the other columns fixed, which ties a
// refusal to the varied value.
class BankTablesTest : public ::testing::Test {
protected:
    // The tables are listed with the referenced one first: statements, then their lines, then the
    // matches that point at lines.
    TablesFile file{&bankStatementsTable(), &bankStatementLinesTable(), &reconciliationMatchesTable()};

    // The hash and the source are bound as parameters, while client 4 and the totals are fixed.
    // Leaving out currency_code, bank_profile and the other optional columns lets the table supply
    // their default or NULL.
    bool insertStatement(const QString& hash, const QString& source = QStringLiteral("csv_xls"))
    {
        return file.accepts(QStringLiteral("INSERT INTO bank_statements (source, client_id, content_hash, imported_at, "
                                           "period_from, period_to, total_lines, total_amount_cents) "
                                           "VALUES (?, 4, ?, '2026-01-31T10:00:00.000Z', '2026-01-01', '2026-01-31', 2, -150000)"),
                            {source, hash});
    }
    // A null status is turned into 'unmatched' inside the statement, because a NULL written
    // explicitly does not trigger a column default and would hit NOT NULL. The category is bound
    // as it is, so null reaches the column as NULL.
    bool insertLine(const db::SqlValue& status, const db::SqlValue& category)
    {
        return file.accepts(QStringLiteral("INSERT INTO bank_statement_lines (statement_id, occurred_at, amount_cents, "
                                           "description, match_status, non_operational_category) "
                                           "VALUES (1, '2026-01-05', -75000, 'Transferencia', coalesce(?, 'unmatched'), ?)"),
                            {status, category});
    }
};

} // namespace

// Column order is part of the expectation. Adding, moving or retyping a column in the schema means
// changing the matching list here.
TEST_F(BankTablesTest, ColumnsAndReferencesAreDeclaredInOrder)
{
    // Defaults are written as SQL text, so the quotes in 'ARS' belong to the expected value.
    // nullopt stands for a column without a default.
    file.expectColumns(QStringLiteral("bank_statements"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"source", "TEXT", true, std::nullopt, false},
                           {"bank_profile", "TEXT", false, std::nullopt, false},
                           {"bank_account_id", "TEXT", false, std::nullopt, false},
                           {"client_id", "INTEGER", true, std::nullopt, false},
                           {"original_filename", "TEXT", false, std::nullopt, false},
                           {"content_hash", "TEXT", true, std::nullopt, false},
                           {"imported_at", "TEXT", true, std::nullopt, false},
                           {"imported_by_user_id", "TEXT", false, std::nullopt, false},
                           {"period_from", "TEXT", true, std::nullopt, false},
                           {"period_to", "TEXT", true, std::nullopt, false},
                           {"total_lines", "INTEGER", true, std::nullopt, false},
                           {"total_amount_cents", "INTEGER", true, std::nullopt, false},
                           {"currency_code", "TEXT", true, QStringLiteral("'ARS'"), false},
                           {"owner_user_id", "TEXT", false, std::nullopt, false},
                       });
    file.expectColumns(QStringLiteral("bank_statement_lines"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"statement_id", "INTEGER", true, std::nullopt, false},
                           {"occurred_at", "TEXT", true, std::nullopt, false},
                           {"amount_cents", "INTEGER", true, std::nullopt, false},
                           {"description", "TEXT", true, std::nullopt, false},
                           {"reference", "TEXT", false, std::nullopt, false},
                           {"counterparty", "TEXT", false, std::nullopt, false},
                           {"external_id", "TEXT", false, std::nullopt, false},
                           {"match_status", "TEXT", true, QStringLiteral("'unmatched'"), false},
                           {"non_operational_category", "TEXT", false, std::nullopt, false},
                           {"resolution_notes", "TEXT", false, std::nullopt, false},
                           {"owner_user_id", "TEXT", false, std::nullopt, false},
                       });
    // A match that names neither its confidence nor its origin falls back to 'exact' and 'auto';
    // matched_at has no default and must be given.
    file.expectColumns(QStringLiteral("reconciliation_matches"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"bank_statement_line_id", "INTEGER", true, std::nullopt, false},
                           {"ledger_entry_id", "INTEGER", true, std::nullopt, false},
                           {"matched_amount_cents", "INTEGER", true, std::nullopt, false},
                           {"match_confidence", "TEXT", true, QStringLiteral("'exact'"), false},
                           {"matched_by", "TEXT", true, QStringLiteral("'auto'"), false},
                           {"matched_at", "TEXT", true, std::nullopt, false},
                           {"matched_by_user_id", "TEXT", false, std::nullopt, false},
                           {"notes", "TEXT", false, std::nullopt, false},
                       });
    // NO ACTION is what SQLite reports for a reference declared without an ON DELETE clause.
    EXPECT_EQ(file.foreignKeys(QStringLiteral("bank_statements")), QStringList{QStringLiteral("client_id -> clients(id) ON DELETE NO ACTION")});
    EXPECT_EQ(file.foreignKeys(QStringLiteral("bank_statement_lines")),
              QStringList{QStringLiteral("statement_id -> bank_statements(id) ON DELETE NO ACTION")});
    // ledger_entry_id carries no reference, so the list holds the statement line alone. This is
    // why the next test can match against entry 9 without creating it.
    EXPECT_EQ(file.foreignKeys(QStringLiteral("reconciliation_matches")),
              QStringList{QStringLiteral("bank_statement_line_id -> bank_statement_lines(id) ON DELETE NO ACTION")});
    for (const db::TableInfo* table : std::initializer_list<const db::TableInfo*>{
             &bankStatementsTable(), &bankStatementLinesTable(), &reconciliationMatchesTable()}) {
        // The key sits on the id column, so no separate PRIMARY KEY clause may appear in the
        // CREATE statement. uniqueKeys is empty too, so the uniqueness of content_hash is not
        // declared through that list.
        EXPECT_FALSE(table->createSql().contains(QStringLiteral("PRIMARY KEY (")));
        EXPECT_TRUE(table->companionClassName.isEmpty());
        EXPECT_TRUE(table->uniqueKeys.empty());
    }
}

TEST_F(BankTablesTest, DefaultsChecksAndTheUniqueHashHoldInSqlite)
{
    // The second h1 differs in nothing from the first, so the repeated hash is what gets it
    // refused. h3 is a fresh hash, which leaves the source 'ofx' as the reason for its refusal.
    // Two statements remain, h1 and h2.
    EXPECT_TRUE(insertStatement(QStringLiteral("h1")));
    EXPECT_FALSE(insertStatement(QStringLiteral("h1")));
    EXPECT_TRUE(insertStatement(QStringLiteral("h2"), QStringLiteral("mercado_pago")));
    EXPECT_FALSE(insertStatement(QStringLiteral("h3"), QStringLiteral("ofx")));

    struct Case {
        // Printed when a case fails, since the loop would otherwise not show which row of the
        // table it was on.
        const char* what;
        db::SqlValue status;
        db::SqlValue category;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"defaults", {}, {}, true},
        {"non-operational tax", QStringLiteral("non_operational"), QStringLiteral("tax"), true},
        {"null category whatever the status", QStringLiteral("full"), {}, true},
        {"unknown status", QStringLiteral("half"), {}, false},
        {"unknown category", QStringLiteral("manual"), QStringLiteral("gift"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(insertLine(c.status, c.category), c.accepted) << c.what;

    // The two placeholders add one more column name and its value. Filled with empty strings they
    // leave the base statement, in which matched_by and match_confidence take their defaults.
    const QString match = QStringLiteral("INSERT INTO reconciliation_matches (bank_statement_line_id, ledger_entry_id, "
                                         "matched_amount_cents, matched_at%1) VALUES (1, 9, -75000, '2026-02-01'%2)");
    EXPECT_TRUE(file.accepts(match.arg(QString(), QString())));
    EXPECT_FALSE(file.accepts(match.arg(QStringLiteral(", matched_by"), QStringLiteral(", 'robot'"))));
    EXPECT_FALSE(file.accepts(match.arg(QStringLiteral(", match_confidence"), QStringLiteral(", 'fuzzy'"))));

    const auto statements = runTask(db::selectAll(file.db(), bankStatementsTable(), QStringLiteral("ORDER BY id")));
    // ASSERT stops the test here if the count is wrong, because the indexing below would read past
    // the end of the vector.
    ASSERT_EQ(statements.size(), 2u);
    // Values absent from the INSERT come back as nullopt, except the currency, which shows the
    // default ARS. The amount keeps its sign: -150000 cents.
    EXPECT_EQ(statements[0],
              (BankStatementRow{1, QStringLiteral("csv_xls"), std::nullopt, std::nullopt, 4, std::nullopt,
                                QStringLiteral("h1"), QStringLiteral("2026-01-31T10:00:00.000Z"), std::nullopt,
                                QStringLiteral("2026-01-01"), QStringLiteral("2026-01-31"), 2, -150000,
                                QStringLiteral("ARS"), std::nullopt}));
    const auto lines = runTask(db::selectAll(file.db(), bankStatementLinesTable(), QStringLiteral("ORDER BY id")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].matchStatus, QStringLiteral("unmatched"));
    EXPECT_EQ(lines[0].nonOperationalCategory, std::nullopt);
    EXPECT_EQ(lines[1].nonOperationalCategory, QStringLiteral("tax"));
    // A single row shows that the 'robot' and 'fuzzy' attempts left nothing behind, and that
    // 'exact' and 'auto' were filled in by the table.
    EXPECT_EQ(runTask(db::selectAll(file.db(), reconciliationMatchesTable())),
              std::vector<ReconciliationMatchRow>({{1, 1, 9, -75000, QStringLiteral("exact"), QStringLiteral("auto"),
                                                    QStringLiteral("2026-02-01"), std::nullopt, std::nullopt}}));
}
