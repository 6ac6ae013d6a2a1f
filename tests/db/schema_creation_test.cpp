/*
 * Checks what creating a database leaves on disk: its tables, indexes and seed rows, the rollback
 * of a failed creation, and the refusal of a file with a higher version. These tests open a file
 * through TallyraDatabase, run one SELECT, because the first statement is what sets off the
 * creation, close it, and question the file through the sqlite3 program. The seed test drives
 * SchemaMigrator on a bare connection instead, so that it can call single seed routines again on
 * edited rows. The test of the table list needs no file. The sqlite3 program must be on the PATH.
 */
#include "bank_reconciliation/schema/bank_tables.h"
#include "db/disk_open.h"
#include "schema/schema_migrator.h"
#include "schema/schema_tables.h"
#include "schema/tallyra_database.h"
#include "service_catalog/schema/service_catalog_tables.h"
#include "support/run_task.h"
#include "support/schema/account_tables.h"
#include "support/temp_home.h"
#include "vault/schema/vault_tables.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QFile>
#include <QProcess>
#include <QSet>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

// Reads the file with the sqlite3 command-line tool: an independent reader of what we wrote.
QStringList sqliteCli(const QString& file, const QString& sql)
{
    // The arguments go to the program directly, not through a shell, so the quotes and bars in the
    // SQL need no escaping.
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-noheader"), file, sql});
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. After a timeout the test is marked as failed but goes on with whatever
    // output there is.
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The output ends with a newline, so "a\nb\n" splits into "a", "b" and an empty string.
    // Dropping the empty tail also turns no output into an empty list, which the isEmpty() checks
    // below rely on.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Makes the file through the normal opening path and closes it before handing back its path, so
// that the sqlite3 program reads a finished file that no connection of this process still holds.
QString createNewFile(const test::TempHome& home)
{
    const QString file = home.root() + QStringLiteral("/nuevo.db");
    TallyraDatabase database(openDatabaseFile(file));
    // Constructing the database is not enough: the first statement sets off the creation. The
    // result of the SELECT itself doesn't matter.
    runTask(database.select(QStringLiteral("SELECT 1")));
    database.close();
    return file;
}

} // namespace

TEST(SchemaCreationTest, ANewFileHoldsTheWholeCurrentSchema)
{
    test::TempHome home;
    const QString file = createNewFile(home);

    EXPECT_EQ(sqliteCli(file, QStringLiteral("PRAGMA user_version")), QStringList{QString::number(db::kSchemaVersion)});
    EXPECT_EQ(sqliteCli(file, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});

    // The names stand in creation order, because the query sorts by the rowid of sqlite_master. A
    // new table belongs at the place where the creation routine makes it, not simply at the end.
    // SQLite's own tables, such as the counter behind AUTOINCREMENT, are filtered out by their
    // prefix.
    const QStringList tables = {
        "services", "categorias", "subcategorias", "service_category_eligibility", "master_fee", "clients",
        "service_assignment", "ledger_entry", "payment_application", "studio_settings", "whatsapp_settings",
        "change_events", "flows", "flow_action", "flow_run", "flow_run_action_result", "app_preferences",
        "master_key_meta", "client_credentials", "whatsapp_templates", "api_logs", "whatsapp_sent_messages",
        "terms_acceptance", "pending_email_change", "support_tickets_cache", "arca_credentials", "wsaa_tokens",
        "client_arca_delegation", "client_fiscal_status", "arca_csr_request", "whatsapp_chat_messages",
        "bank_statements", "bank_statement_lines", "reconciliation_matches", "flow_outgoing_message"};
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                             "'sqlite_%' ORDER BY rowid")),
              tables);
    EXPECT_TRUE(sqliteCli(file, QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('view', 'trigger')")).isEmpty());

    QStringList indexes = {
        "idx_change_events_entity", "idx_change_events_timestamp", "idx_master_fee_categoria",
        "idx_master_fee_subcategoria", "idx_fee_accrual_unique", "idx_client_credentials_client",
        "idx_client_credentials_system", "idx_whatsapp_templates_name_language", "idx_whatsapp_sent_messages_wamid",
        "idx_whatsapp_sent_messages_run_id", "idx_wsaa_tokens_service_cuit_env",
        "idx_client_arca_delegation_client_service", "idx_client_fiscal_status_client_id",
        "idx_whatsapp_chat_messages_wamid", "idx_whatsapp_chat_messages_client", "idx_whatsapp_chat_messages_orphan",
        "idx_ledger_entry_client_occurred", "idx_ledger_entry_live_client_amount", "idx_bank_statement_lines_unmatched",
        "idx_flow_outgoing_message_open", "idx_flow_outgoing_message_client_template",
        "idx_flow_run_action_result_entity", "idx_clients_sort_key"};
    // Unlike the tables, the indexes are compared by name, so their creation order is free. For
    // these ASCII names the sort gives the same order as SQLite's ORDER BY.
    indexes.sort();
    // The names left out belong to the indexes that SQLite makes by itself for UNIQUE and PRIMARY
    // KEY constraints.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE "
                                             "'sqlite_autoindex_%' ORDER BY name")),
              indexes);
    // Partial and unique forms, as an independent reader sees them.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'idx_fee_accrual_unique'")),
              QStringList{QStringLiteral("CREATE UNIQUE INDEX idx_fee_accrual_unique ON ledger_entry (client_id, service_id, "
                                         "period) WHERE entry_type = 'fee_accrual' AND reverts_entry_id IS NULL")});
    // SQLite keeps the text of the statement from the index name onwards, so even a changed blank,
    // as in "ledger_entry(" against "ledger_entry (", fails these comparisons.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'idx_ledger_entry_live_client_amount'")),
              QStringList{QStringLiteral("CREATE INDEX idx_ledger_entry_live_client_amount ON ledger_entry(client_id, "
                                         "amount_cents) WHERE deleted_at IS NULL")});
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'idx_flow_run_action_result_entity'")),
              QStringList{QStringLiteral("CREATE INDEX idx_flow_run_action_result_entity ON "
                                         "flow_run_action_result(run_id, action_id, entity_scope)")});
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'idx_whatsapp_chat_messages_orphan'")),
              QStringList{QStringLiteral("CREATE INDEX idx_whatsapp_chat_messages_orphan ON whatsapp_chat_messages(client_id) "
                                         "WHERE client_id IS NULL")});
}

TEST(SchemaCreationTest, ANewFileHoldsTheSeedRows)
{
    test::TempHome home;
    const QString file = createNewFile(home);

    // The first four columns are separated by bars and the last four run together:
    // "1recurring1categoria" is active 1, tipo recurring, depende_de_categoria 1 and price_level
    // categoria. The expected list stands in parentheses because the macro would otherwise split
    // its arguments at the commas between the braces.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT id || '|' || code || '|' || name || '|' || periodicity || '|' || "
                                             "active || tipo || depende_de_categoria || price_level FROM services ORDER BY id")),
              (QStringList{"1|monotributo|Liquidación Monotributo|monthly|1recurring1categoria",
                           "2|balance|Balance Anual|annual|1recurring1categoria",
                           "3|sueldos|Liquidación de Sueldos|monthly|1recurring1categoria",
                           "4|asesoramiento|Asesoramiento|monthly|1recurring1categoria",
                           "5|ganancias|Liquidación Ganancias|monthly|1recurring1categoria",
                           "6|iibb|Ingresos Brutos|monthly|1recurring1categoria"}));
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT nombre || '|' || orden || '|' || es_base FROM categorias ORDER BY orden")),
              (QStringList{"Monotributista|0|1", "Responsable Inscripto|1|1", "Persona física|2|1",
                           "PyME / Sociedad|3|1", "Exento / Consumidor Final|4|1", "No aplica|5|1"}));
    // Each item is a nombre followed by its orden, so "A0" is subcategoría A at position 0 and
    // "K10" is K at position 10.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT group_concat(s.nombre || s.orden, ',') FROM subcategorias s JOIN "
                                             "categorias c ON c.id = s.categoria_id WHERE c.nombre = 'Monotributista' "
                                             "ORDER BY s.orden")),
              QStringList{QStringLiteral("A0,B1,C2,D3,E4,F5,G6,H7,I8,J9,K10")});
    // The total equals the eleven of Monotributista, so no other categoría has a subcategoría.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT COUNT(*) FROM subcategorias")), QStringList{QStringLiteral("11")});
    // 6 services × 6 base categorías = 36 pairs.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT COUNT(*) FROM service_category_eligibility")),
              QStringList{QStringLiteral("36")});
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT COUNT(*) || '|' || MIN(id) FROM app_preferences")),
              QStringList{QStringLiteral("1|1")});
    // The five columns that the upgrade steps add stand last, all 0.
    const QStringList columns = sqliteCli(file, QStringLiteral("SELECT name FROM pragma_table_info('app_preferences')"));
    // Fatal, because the next check counts five places back from the end and means nothing on a
    // shorter list.
    ASSERT_GE(columns.size(), 5);
    EXPECT_EQ(columns.mid(columns.size() - 5),
              (QStringList{"show_reverted_deleted_cta_cte", "show_reverted_deleted_devengamientos",
                           "show_reverted_deleted_pagos", "enable_arca_production", "nav_sidebar_collapsed"}));
    // The five values are joined into one text. A NULL in one of them would make the whole result
    // NULL, which prints as an empty line and fails the comparison too.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT show_reverted_deleted_cta_cte || show_reverted_deleted_devengamientos "
                                             "|| show_reverted_deleted_pagos || enable_arca_production || "
                                             "nav_sidebar_collapsed FROM app_preferences")),
              QStringList{QStringLiteral("00000")});
    // The last column that step 47 adds on upgraded files is part of the declaration here.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('arca_credentials') WHERE name = "
                                             "'key_vault_id'")),
              QStringList{QStringLiteral("1")});
}

// The tool puts a view into an otherwise empty file and leaves user_version at 0, so the
// application takes the file for one that still has to be created.
TEST(SchemaCreationTest, AFailedCreationLeavesNothingAndTheNextStartCreatesTheFile)
{
    test::TempHome home;
    const QString file = home.root() + QStringLiteral("/roto.db");
    // A view under a table's name makes the creation fail half-way (a view cannot be indexed).
    sqliteCli(file, QStringLiteral("CREATE VIEW whatsapp_sent_messages AS SELECT 1 AS wamid, 2 AS run_id"));
    {
        // The inner block destroys this database before the sqlite3 program looks at the file.
        TallyraDatabase database(openDatabaseFile(file));
        EXPECT_THROW(runTask(database.select(QStringLiteral("SELECT 1"))), db::SqliteException);
    }
    // Version 0 is what SQLite reports for a file that was never marked, so the next start will
    // try the creation again.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("PRAGMA user_version")), QStringList{QStringLiteral("0")});
    // Only the view from the setup is left: the tables that were made before the failure went away
    // with the rollback.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT name FROM sqlite_master")),
              QStringList{QStringLiteral("whatsapp_sent_messages")});

    // Once the cause is gone, the next start creates the whole schema.
    sqliteCli(file, QStringLiteral("DROP VIEW whatsapp_sent_messages"));
    TallyraDatabase database(openDatabaseFile(file));
    runTask(database.select(QStringLiteral("SELECT 1")));
    database.close();
    EXPECT_EQ(sqliteCli(file, QStringLiteral("PRAGMA user_version")), QStringList{QString::number(db::kSchemaVersion)});
    // The retry also ran the seeds, and ran them once: six services, not zero or twelve.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT COUNT(*) FROM services")), QStringList{QStringLiteral("6")});
}

// The seed routines must be repeatable and must not overwrite rows that were edited. The test
// removes or changes seeded rows, calls each routine again and counts.
TEST(SchemaCreationTest, SeedsAddOnlyWhatIsMissing)
{
    db::SqliteConnection connection;
    test::TempHome home;
    connection.open(home.root() + QStringLiteral("/seeds.db"));
    SchemaMigrator(connection).create();

    connection.execute(QStringLiteral("DELETE FROM categorias WHERE nombre <> 'PyME / Sociedad'"));
    // One row is left at this point, so the missing WHERE is harmless. The values 42 and 0 differ
    // from what the seed writes (3 and 1), which makes an overwrite visible.
    connection.execute(QStringLiteral("UPDATE categorias SET orden = 42, es_base = 0"));
    // Emptied here so that the count of 0 at the end shows that the subcategoría routine added
    // nothing.
    connection.execute(QStringLiteral("DELETE FROM subcategorias"));
    SchemaMigrator migrator(connection);
    migrator.seedBaseCategorias();
    migrator.seedBaseCategorias();
    const db::QueryResult pyme = connection.query(
        QStringLiteral("SELECT orden, es_base FROM categorias WHERE nombre = 'PyME / Sociedad'"));
    // The edited row kept its values: the seed found the nombre in place and left the row alone.
    EXPECT_EQ(std::get<qint64>(pyme.rows[0][0]), 42);
    EXPECT_EQ(std::get<qint64>(pyme.rows[0][1]), 0);
    // One row kept and five added again. The second call added none, or there would be more than
    // six.
    EXPECT_EQ(std::get<qint64>(connection.query(QStringLiteral("SELECT COUNT(*) FROM categorias")).scalar()), 6);

    connection.execute(QStringLiteral("DELETE FROM service_category_eligibility"));
    migrator.seedDefaultEligibility();
    migrator.seedDefaultEligibility();
    // "PyME / Sociedad" is no longer a base categoría: 6 services × 5 base categorías.
    EXPECT_EQ(std::get<qint64>(connection.query(QStringLiteral("SELECT COUNT(*) FROM service_category_eligibility")).scalar()), 30);

    connection.execute(QStringLiteral("DELETE FROM categorias WHERE nombre = 'Monotributista'"));
    migrator.seedMonotributoSubcategorias();
    // Without Monotributista there is no parent to hang the subcategorías on. The routine then
    // adds nothing and doesn't fail.
    EXPECT_EQ(std::get<qint64>(connection.query(QStringLiteral("SELECT COUNT(*) FROM subcategorias")).scalar()), 0);
}

TEST(SchemaCreationTest, AFileOfALaterVersionIsRefusedAndLeftUnchanged)
{
    test::TempHome home;
    const QString file = createNewFile(home);
    const QString later = QString::number(db::kSchemaVersion + 1);
    // The version mark is raised from outside, and the bytes are read after that, so the
    // comparison at the end covers just what the refused opening did.
    sqliteCli(file, QStringLiteral("PRAGMA user_version = ") + later);
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    TallyraDatabase database(openDatabaseFile(file));
    QString refusal;
    // If nothing is thrown, the text stays empty and the check of the message below fails.
    try {
        runTask(database.select(QStringLiteral("SELECT 1")));
    } catch (const std::exception& e) {
        refusal = QString::fromUtf8(e.what());
    }
    database.close();
    EXPECT_TRUE(refusal.contains(QStringLiteral("creada por una versión más nueva de Tallyra"))) << refusal.toStdString();
    EXPECT_EQ(sqliteCli(file, QStringLiteral("PRAGMA user_version")), QStringList{later});
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // Comparing all bytes would show even a write that leaves the tables alone, such as a changed
    // file header.
    EXPECT_EQ(after.readAll(), bytes);
}

TEST(SchemaCreationTest, EveryAreaTableIsCreatedOnce)
{
    const db::TableList& all = allTablesInCreationOrder();
    EXPECT_EQ(all.size(), 34u);
    // The set holds addresses, so equal sizes mean that no table object stands in the list twice.
    EXPECT_EQ(QSet<const db::TableInfo*>(all.begin(), all.end()).size(), qsizetype(all.size()));
    // The tables of an area are looked up by address too. An area therefore has to hand out the
    // very objects that the full list holds; an equal copy would not be found.
    for (const db::TableList* area : {&vaultTables(), &bankReconciliationTables(), &supportTables()}) {
        for (const db::TableInfo* table : *area)
            EXPECT_TRUE(std::find(all.begin(), all.end(), table) != all.end()) << table->sqlName.toStdString();
    }
}
