/*
 * Proves that files of earlier versions, once opened by the application, have the schema of a new
 * file and keep their rows. Fixtures are written with the sqlite3 program by replaying
 * changesOfVersion from 1 up to the wanted version, and borrow most table texts from one reference
 * file that is made once per process. After an upgrade, schemaDescription turns both files into
 * sorted lines and expectSchemaOfANewFile compares them. The step tests check what single
 * migrations do to rows, which conflicts stop them and what a stopped upgrade leaves behind. The
 * sqlite3 program must be on the PATH.
 */
#include "schema/tallyra_database.h"
#include "fixtures/schema_history.h"
#include "db/database_open_failure.h"
#include "db/disk_open.h"
#include "db/pending_restore.h"
#include "schema/program_schema.h"
#include "schema/schema_migrator.h"
#include "db/schema_shape.h"
#include "db/migration/schema_upgrade_conflict.h"
#include "ledger/schema/duplicate_accrual.h"
#include "platform/clock.h"
#include "shared/domain/spanish_text.h"
#include "shared/scoped_time_zone.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>

#include <sqlite3.h>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

// --- The sqlite3 command-line tool: writes the fixtures and reads the results independently.

QStringList sqliteCli(const QString& file, const QString& sql)
{
    // The SQL is passed as one argument without a shell, so it can hold quotes freely. Rows come
    // back one per line with their columns separated by bars, the form in which the expected lists
    // are written.
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-noheader"), file, sql});
    // False when the program can't be started or is still running after 30 seconds. The failure is
    // recorded and the function still returns a list, so callers need no error path.
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Removes the empty piece after the last newline. Rows at the end that print as nothing go
    // with it, so a single NULL can't be told from no row at all; queries that care wrap the
    // column in quote().
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString sqliteValue(const QString& file, const QString& sql)
{
    const QStringList lines = sqliteCli(file, sql);
    // A null string stands for no output, so a comparison with an expected value fails instead of
    // reading past an empty list.
    return lines.isEmpty() ? QString() : lines.first();
}

void sqliteScript(const QString& file, const QString& script)
{
    QProcess process;
    // The script goes in through standard input, which suits long fixtures. With -bail the program
    // stops at the first failing statement and ends with an error code; without it the rest of the
    // script would run on a half-built file.
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail"), file});
    process.write(script.toUtf8());
    // Ends the input. Without this the program would wait for more statements until the timeout.
    process.closeWriteChannel();
    // A fatal assertion leaves this helper but not the test that called it, so a broken fixture
    // usually brings further failures after this one. The first message, with the script in it, is
    // the one to read.
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString() << "\nin:\n" << script.toStdString();
}

// --- A new file of the current version, made once by the creation routine: the reference schema.

QString createdFile(const QString& file)
{
    // The database is closed before the path is returned, because callers copy the file or read it
    // with the sqlite3 program.
    TallyraDatabase database(openDatabaseFile(file));
    runTask(database.select(QStringLiteral("SELECT 1")));
    database.close();
    return file;
}

const QString& newFile()
{
    // Both objects are made on the first call and shared by all tests of the process, with the
    // directory first because the file lies in it. The file must stay as it was created: a test
    // that needs to change it works on a copy.
    static QTemporaryDir dir;
    static const QString file = createdFile(dir.path() + QStringLiteral("/nuevo.db"));
    return file;
}

// The CREATE TABLE text of every table of the new file.
const QHash<QString, QString>& newFileTables()
{
    static const QHash<QString, QString> tables = [] {
        QHash<QString, QString> result;
        // Character 31 separates the name from the SQL because it doesn't occur in either, while
        // bars and commas might. Line breaks inside the SQL become blanks, so that each table
        // stays on one line of the output.
        const QStringList lines = sqliteCli(
            newFile(), QStringLiteral("SELECT name || char(31) || replace(sql, char(10), ' ') FROM sqlite_master WHERE type = 'table'"));
        for (const QString& line : lines)
            result.insert(line.section(QChar(31), 0, 0), line.section(QChar(31), 1));
        return result;
    }();
    return tables;
}

// A table as a new file declares it, less the columns that later versions added.
QString currentFormWithout(const QString& table, const QStringList& laterColumns = {})
{
    // Taking the text from the reference file keeps fixtures in step with the present
    // declarations. The caller has to name the columns that a later version added; one that is
    // forgotten would be there too early, and the ALTER TABLE that adds it in a later case would
    // fail.
    return test::tableWithoutColumns(table, newFileTables().value(table), laterColumns);
}

QString currentForm(const QString& table)
{
    // For tables that the fixtures take over whole, without holding back a column.
    return currentFormWithout(table);
}

QString addCurrentColumn(const QString& table, const QString& column)
{
    // Finds the column's own declaration in the current CREATE TABLE and reuses it word for word,
    // so that its type, default and checks match those of a new file.
    for (const QString& item : test::tableItems(newFileTables().value(table))) {
        if (test::itemName(item) == column)
            return QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN %2").arg(table, item);
    }
    // A misspelt column marks the test as failed. The empty statement that is returned does no
    // harm in the script.
    ADD_FAILURE() << "no column " << column.toStdString() << " in " << table.toStdString();
    return {};
}

QStringList addCurrentColumns(const QString& table, const QStringList& columns)
{
    // The order of the names matters to the file: ALTER TABLE puts each column after the existing
    // ones.
    QStringList statements;
    for (const QString& column : columns)
        statements << addCurrentColumn(table, column);
    return statements;
}

// --- Earlier versions, as the upgrade steps describe them.

const QStringList kStudioSettingsOfVersion31 = {"condicion_iva", "sitio_web",  "leyenda_pie", "show_cuit",
                                                "show_address",  "show_phone", "show_email",  "show_logo",
                                                "show_legend",   "show_website", "show_iva"};

// The rebuilt tables of versions 8 and 9.
const char* const kClientsOfVersion8 =
    "CREATE TABLE clients (id INTEGER PRIMARY KEY AUTOINCREMENT, business_name TEXT NOT NULL, cuit TEXT UNIQUE, "
    "categoria_id INTEGER NOT NULL REFERENCES categorias(id) ON DELETE RESTRICT, "
    "subcategoria_id INTEGER REFERENCES subcategorias(id) ON DELETE SET NULL, phone TEXT, email TEXT, address TEXT, "
    "status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active','suspended','baja')), notes TEXT, "
    "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)))";

// Each price needs a categoría here, and a service can have one price per categoría and date. Two
// older rows that end up in the same categoría therefore collide in step 8, which is what the
// refusal test below provokes.
const char* const kMasterFeeOfVersion8 =
    "CREATE TABLE master_fee (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "service_id INTEGER NOT NULL REFERENCES services(id) ON DELETE RESTRICT, "
    "categoria_id INTEGER NOT NULL REFERENCES categorias(id) ON DELETE RESTRICT, "
    "amount_cents INTEGER NOT NULL CHECK (amount_cents >= 0), effective_from TEXT NOT NULL, "
    "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
    "UNIQUE (service_id, categoria_id, effective_from))";

// A price now belongs either to a categoría or to a subcategoría, and the last CHECK demands
// exactly one of the two. The table's own UNIQUE is gone; the two partial indexes in case 9 take
// its place, one for each kind.
const char* const kMasterFeeOfVersion9 =
    "CREATE TABLE master_fee (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "service_id INTEGER NOT NULL REFERENCES services(id) ON DELETE RESTRICT, "
    "categoria_id INTEGER REFERENCES categorias(id) ON DELETE RESTRICT, "
    "subcategoria_id INTEGER REFERENCES subcategorias(id) ON DELETE RESTRICT, "
    "amount_cents INTEGER NOT NULL CHECK (amount_cents >= 0), effective_from TEXT NOT NULL, "
    "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
    "CHECK ((categoria_id IS NOT NULL AND subcategoria_id IS NULL) OR (categoria_id IS NULL AND subcategoria_id IS NOT NULL)))";

// What a file of `version` has that one of version − 1 has not (schema and seed rows).
QStringList changesOfVersion(int version)
{
    // Each case holds just the difference from the version before, and fixtureFile runs them in
    // order. A case may therefore rely on what earlier ones made, and changing one changes the
    // fixtures of all higher versions too.
    switch (version) {
    case 1:
        return test::versionOneStatements(newFileTables());
    case 2:
        // The columns held back come later: backup_dir in version 4, the list of version 31 there,
        // and email_synced_at in version 33.
        return {currentFormWithout(QStringLiteral("studio_settings"),
                                   QStringList{"backup_dir", "email_synced_at"} + kStudioSettingsOfVersion31)};
    case 3:
        return {addCurrentColumn(QStringLiteral("ledger_entry"), QStringLiteral("service_id"))};
    case 4:
        return {addCurrentColumn(QStringLiteral("studio_settings"), QStringLiteral("backup_dir"))};
    case 5:
        // Of the two columns held back, version 24 adds connection_verified. No case adds
        // last_inbound_cursor, so the upgrade itself has to.
        return {currentFormWithout(QStringLiteral("whatsapp_settings"), {"connection_verified", "last_inbound_cursor"})};
    case 6:
        return {currentForm(QStringLiteral("change_events")),
                QStringLiteral("CREATE INDEX idx_change_events_entity ON change_events(entity_type, entity_id, timestamp DESC)"),
                QStringLiteral("CREATE INDEX idx_change_events_timestamp ON change_events(timestamp DESC)")};
    case 7:
        // The id columns added to clients and master_fee are plain and may be NULL, and the old
        // text codes stay beside them. That gives the tests of step 8 rows that were never matched
        // to a categoría. The six names get the ids 1 to 6 in the order written, so the
        // subcategorías can use 1 for Monotributista; char(65 + value) for 0 to 10 gives A to K.
        return {currentForm(QStringLiteral("categorias")),
                currentForm(QStringLiteral("subcategorias")),
                QStringLiteral("ALTER TABLE clients ADD COLUMN categoria_id INTEGER"),
                QStringLiteral("ALTER TABLE clients ADD COLUMN subcategoria_id INTEGER"),
                QStringLiteral("ALTER TABLE master_fee ADD COLUMN categoria_id INTEGER"),
                addCurrentColumn(QStringLiteral("ledger_entry"), QStringLiteral("categoria_id_at_time")),
                addCurrentColumn(QStringLiteral("ledger_entry"), QStringLiteral("subcategoria_id_at_time")),
                QStringLiteral("INSERT INTO categorias (nombre, orden, es_base) VALUES ('Monotributista', 0, 1), "
                               "('Responsable Inscripto', 1, 1), ('Persona física', 2, 1), ('PyME / Sociedad', 3, 1), "
                               "('Exento / Consumidor Final', 4, 1), ('No aplica', 5, 1)"),
                QStringLiteral("INSERT INTO subcategorias (categoria_id, nombre, orden) SELECT 1, char(65 + value), value "
                               "FROM generate_series(0, 10)")};
    case 8:
        // The tables can be dropped and made anew without copying, because a test's own rows are
        // inserted after all the schema statements.
        return {QStringLiteral("DROP TABLE clients"), QString::fromUtf8(kClientsOfVersion8),
                QStringLiteral("DROP TABLE master_fee"), QString::fromUtf8(kMasterFeeOfVersion8)};
    case 9:
        // The columns are spelled out instead of taken from the reference file, because
        // depende_de_categoria has no check in this form. The last statement pairs each service
        // with each base categoría, 6 × 6 = 36 rows.
        return {QStringLiteral("ALTER TABLE services ADD COLUMN tipo TEXT NOT NULL DEFAULT 'recurring' CHECK (tipo IN "
                               "('recurring','one_time','both'))"),
                QStringLiteral("ALTER TABLE services ADD COLUMN depende_de_categoria INTEGER NOT NULL DEFAULT 1"),
                QStringLiteral("ALTER TABLE services ADD COLUMN price_level TEXT NOT NULL DEFAULT 'categoria' CHECK "
                               "(price_level IN ('categoria','subcategoria'))"),
                QStringLiteral("DROP TABLE master_fee"),
                QString::fromUtf8(kMasterFeeOfVersion9),
                QStringLiteral("CREATE UNIQUE INDEX idx_master_fee_categoria ON master_fee(service_id, categoria_id, "
                               "effective_from) WHERE categoria_id IS NOT NULL"),
                QStringLiteral("CREATE UNIQUE INDEX idx_master_fee_subcategoria ON master_fee(service_id, subcategoria_id, "
                               "effective_from) WHERE subcategoria_id IS NOT NULL"),
                currentForm(QStringLiteral("service_category_eligibility")),
                QStringLiteral("INSERT INTO service_category_eligibility (service_id, categoria_id) SELECT s.id, c.id FROM "
                               "services s, categorias c WHERE c.es_base = 1")};
    case 10:
        return {QStringLiteral("ALTER TABLE clients ADD COLUMN tipo TEXT NOT NULL DEFAULT 'recurring' CHECK (tipo IN "
                               "('recurring','one_time'))"),
                QStringLiteral("ALTER TABLE service_assignment ADD COLUMN mode TEXT NOT NULL DEFAULT 'recurring' CHECK "
                               "(mode IN ('recurring','one_time'))")};
    case 11:
        // The three columns held back from flows follow in version 19. The unique index covers
        // accruals that revert nothing, and it is the index that step 11 can't build over
        // duplicates.
        return {currentFormWithout(QStringLiteral("flows"), {"template_id", "variable_mappings_json", "legacy_payload_json"}),
                currentForm(QStringLiteral("flow_action")), currentForm(QStringLiteral("flow_run")),
                currentForm(QStringLiteral("flow_run_action_result")),
                QStringLiteral("CREATE UNIQUE INDEX idx_fee_accrual_unique ON ledger_entry (client_id, service_id, period) "
                               "WHERE entry_type = 'fee_accrual' AND reverts_entry_id IS NULL")};
    case 13:
        // The first nine columns held back return in the cases from 14 to 40. The last five have
        // no case, so the fixtures never contain them and the upgrade has to add them. The single
        // row has id 1.
        return {currentFormWithout(QStringLiteral("app_preferences"),
                                   {"last_auto_backup_at", "auto_backup_retention", "theme_mode", "vault_auto_lock_seconds",
                                    "documents_module_seen_v1", "show_reverted_deleted", "enable_client_groups",
                                    "enable_subcategorias", "palette", "show_reverted_deleted_cta_cte",
                                    "show_reverted_deleted_devengamientos", "show_reverted_deleted_pagos",
                                    "enable_arca_production", "nav_sidebar_collapsed"}),
                QStringLiteral("INSERT INTO app_preferences (id) VALUES (1)")};
    case 14:
        return addCurrentColumns(QStringLiteral("app_preferences"), {"last_auto_backup_at", "auto_backup_retention"});
    case 17:
        return {addCurrentColumn(QStringLiteral("app_preferences"), QStringLiteral("theme_mode"))};
    case 18:
        // owner_user_id and encoding_version are held back here and have no case of their own
        // below, so adding them is left to the upgrade.
        return {currentFormWithout(QStringLiteral("master_key_meta"), {"owner_user_id", "encoding_version"}),
                currentFormWithout(QStringLiteral("client_credentials"), {"owner_user_id"}),
                addCurrentColumn(QStringLiteral("app_preferences"), QStringLiteral("vault_auto_lock_seconds")),
                QStringLiteral("CREATE INDEX idx_client_credentials_client ON client_credentials(client_id)"),
                QStringLiteral("CREATE INDEX idx_client_credentials_system ON client_credentials(system)")};
    case 19:
        // The type is written out because a bare list in braces can't stand on the left of a plus
        // sign.
        return QStringList{currentFormWithout(QStringLiteral("whatsapp_templates"), {"version", "meta_name"}),
                           QStringLiteral("CREATE UNIQUE INDEX idx_whatsapp_templates_name_language ON "
                                          "whatsapp_templates(name, language)")} +
               addCurrentColumns(QStringLiteral("flows"), {"template_id", "variable_mappings_json", "legacy_payload_json"});
    case 20:
        return addCurrentColumns(QStringLiteral("whatsapp_templates"), {"version", "meta_name"});
    case 21:
        return {currentForm(QStringLiteral("api_logs")),
                QStringLiteral("CREATE INDEX idx_api_logs_timestamp ON api_logs(timestamp DESC)")};
    case 23:
        return {addCurrentColumn(QStringLiteral("ledger_entry"), QStringLiteral("deleted_at"))};
    case 24:
        return {addCurrentColumn(QStringLiteral("whatsapp_settings"), QStringLiteral("connection_verified"))};
    case 29:
        return {currentForm(QStringLiteral("whatsapp_sent_messages")),
                QStringLiteral("CREATE UNIQUE INDEX idx_whatsapp_sent_messages_wamid ON whatsapp_sent_messages(wamid)"),
                QStringLiteral("CREATE INDEX idx_whatsapp_sent_messages_run_id ON whatsapp_sent_messages(run_id)")};
    case 30:
        // Spelled out in full because version 33 drops this table again, so a new file has no text
        // to borrow.
        return {QStringLiteral("CREATE TABLE studio_profile (id INTEGER NOT NULL CHECK (id = 1), email TEXT NOT NULL, "
                               "study_name TEXT NOT NULL, synced_at INTEGER NOT NULL, created_at INTEGER NOT NULL DEFAULT "
                               "(strftime('%s', 'now') * 1000), updated_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now') "
                               "* 1000), PRIMARY KEY (id))"),
                currentForm(QStringLiteral("terms_acceptance"))};
    case 31:
        // The same list is held back in case 2, so the two places can't drift apart.
        return addCurrentColumns(QStringLiteral("studio_settings"), kStudioSettingsOfVersion31);
    case 32:
        return {addCurrentColumn(QStringLiteral("app_preferences"), QStringLiteral("documents_module_seen_v1"))};
    case 33:
        // The table made in case 30 goes away again. Fixtures of versions 30 to 32 contain it, and
        // those of 33 and later don't.
        return {addCurrentColumn(QStringLiteral("studio_settings"), QStringLiteral("email_synced_at")),
                QStringLiteral("DROP TABLE studio_profile")};
    case 34:
        return {currentForm(QStringLiteral("pending_email_change"))};
    case 36:
        return {addCurrentColumn(QStringLiteral("app_preferences"), QStringLiteral("show_reverted_deleted"))};
    case 37:
        return {addCurrentColumn(QStringLiteral("clients"), QStringLiteral("parent_id")),
                addCurrentColumn(QStringLiteral("app_preferences"), QStringLiteral("enable_client_groups"))};
    case 38:
        return {addCurrentColumn(QStringLiteral("app_preferences"), QStringLiteral("enable_subcategorias"))};
    case 39:
        return {addCurrentColumn(QStringLiteral("ledger_entry"), QStringLiteral("receipt_number"))};
    case 40:
        return {addCurrentColumn(QStringLiteral("app_preferences"), QStringLiteral("palette"))};
    default:
        // Some versions, such as 12, 15, 16 and 28, changed rows but not the schema. Their
        // fixtures differ from the version before in the version mark alone.
        return {};
    }
}

// A file of an earlier version with its seed rows, and then the given rows.
QString fixtureFile(const test::TempHome& home, int version, const QString& rows = {})
{
    const QString file = home.root() + QStringLiteral("/v%1.db").arg(version);
    QStringList statements;
    // Always starts from version 1, so a fixture for version 7 runs the changes of 1 to 7 one
    // after the other.
    for (int v = 1; v <= version; ++v)
        statements << changesOfVersion(v);
    // The mark decides where the upgrade starts: a file marked 7 begins with step 8.
    statements << QStringLiteral("PRAGMA user_version = %1").arg(version);
    // The rows come last, so they can use the columns that exist at this version. The text may
    // hold several statements and needs no closing semicolon, since the join adds one.
    if (!rows.isEmpty())
        statements << rows;
    sqliteScript(file, statements.join(QStringLiteral(";\n")) + QStringLiteral(";\n"));
    return file;
}

// --- Opening as the application does: the first statement creates or upgrades.

void openAsTheApplication(const QString& file)
{
    // The database lives for this one call. A test that opens the file again therefore goes
    // through the whole opening, as a new start of the program would.
    TallyraDatabase database(openDatabaseFile(file));
    runTask(database.select(QStringLiteral("SELECT 1")));
    database.close();
}

std::exception_ptr openingError(const QString& file)
{
    // Returns the exception itself, not its text, so that a test can rethrow it to read its fields
    // or hand it to DatabaseOpenFailure. A null pointer means that the file opened without an
    // error.
    try {
        openAsTheApplication(file);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// --- The schema as the file describes it: objects, columns, keys, indexes, checks.

bool isWordChar(QChar c)
{
    // Used to recognise CHECK as a whole word, so that a name such as check_date isn't taken for a
    // constraint.
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Blanks and identifier quotes do not matter; text literals do.
QString normalisedExpression(const QString& expression)
{
    QString result;
    bool inLiteral = false;
    for (const QChar c : expression) {
        // A doubled quote inside a literal switches the flag off and on again, so 'it''s' is still
        // treated as one literal.
        if (c == QLatin1Char('\''))
            inLiteral = !inLiteral;
        if (!inLiteral && (c.isSpace() || c == QLatin1Char('"'))) {
            // A run of blanks becomes a single blank, and blanks at the start are dropped. Double
            // quotes vanish without leaving a blank.
            if (c.isSpace() && !result.isEmpty() && !result.endsWith(QLatin1Char(' ')))
                result += QLatin1Char(' ');
            continue;
        }
        result += c;
    }
    result = result.trimmed();
    // Removes the blanks next to brackets and commas: "x IN (0, 1)" becomes "x IN(0,1)". The
    // expected texts in this file have to be written in that compact form.
    for (const char* punctuation : {"(", ")", ","}) {
        result.replace(QStringLiteral(" ") + QLatin1String(punctuation), QLatin1String(punctuation));
        result.replace(QLatin1String(punctuation) + QStringLiteral(" "), QLatin1String(punctuation));
    }
    return result;
}

// Every CHECK (...) of a CREATE TABLE text.
QStringList checksOf(const QString& sql)
{
    QStringList checks;
    // The null character means that the scan is outside quotes; otherwise this holds the quote
    // that will end the stretch.
    QChar quote;
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        // Quoted stretches are skipped whole, so the word CHECK inside a default text or a quoted
        // name is not taken for a constraint.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        // Accepts the word in upper or lower case, provided that no letter, digit or underscore
        // touches it on either side.
        if (sql.mid(i, 5).compare(QLatin1String("CHECK"), Qt::CaseInsensitive) != 0 || (i > 0 && isWordChar(sql[i - 1])) ||
            (i + 5 < sql.size() && isWordChar(sql[i + 5])))
            continue;
        int start = i + 5;
        while (start < sql.size() && sql[start].isSpace())
            ++start;
        // Walks to the bracket that closes the CHECK. For "CHECK (a IN (1, 2))" the depth goes 1,
        // 2, 1, 0, and the scan stops at the last bracket.
        int depth = 0;
        QChar inner;
        int end = start;
        for (; end < sql.size(); ++end) {
            const QChar d = sql[end];
            if (!inner.isNull()) {
                if (d == inner)
                    inner = QChar();
            } else if (d == QLatin1Char('\'') || d == QLatin1Char('"')) {
                // Brackets inside quotes must not count, or a literal holding ")" would end the
                // expression too early.
                inner = d;
            } else if (d == QLatin1Char('(')) {
                ++depth;
            } else if (d == QLatin1Char(')') && --depth == 0) {
                // The depth goes down only when the character is a closing bracket, because the
                // left side of the && is tested first.
                break;
            }
        }
        // Cuts out what lies between the outer brackets, without the brackets themselves.
        checks << normalisedExpression(sql.mid(start + 1, end - start - 1));
        // Goes on after the closing bracket, so the text of this check isn't searched a second
        // time.
        i = end;
    }
    return checks;
}

QStringList schemaDescription(const QString& file)
{
    // Writes one line per fact, each with a prefix that tells its kind, so a difference in the
    // output names the object concerned. The position of a column is left out on purpose: an
    // upgraded table has its added columns at the end, while a new file may declare them
    // elsewhere. Indexes that SQLite named itself appear by origin, as "(u)" or "(pk)", because
    // their numbered names depend on the order of the constraints.
    QStringList lines = sqliteCli(file, QStringLiteral(
        "SELECT 'object ' || type || ' ' || name || ' on ' || tbl_name FROM sqlite_master "
        "WHERE name NOT LIKE 'sqlite_autoindex_%' "
        "UNION ALL SELECT 'index-sql ' || name || ': ' || replace(sql, char(10), ' ') FROM sqlite_master "
        "WHERE type = 'index' AND sql IS NOT NULL "
        // An INTEGER PRIMARY KEY is the row id: NOT NULL or not, it never holds NULL.
        "UNION ALL SELECT 'column ' || m.name || '.' || p.name || ' type=' || p.type || ' notnull=' || "
        "CASE WHEN p.pk = 1 AND upper(p.type) = 'INTEGER' AND "
        "(SELECT COUNT(*) FROM pragma_table_info(m.name) q WHERE q.pk > 0) = 1 THEN 'rowid' ELSE p.\"notnull\" END || "
        "' default=' || IFNULL(p.dflt_value, '-') || ' pk=' || p.pk "
        "FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table' "
        "UNION ALL SELECT 'fk ' || m.name || '.' || f.\"from\" || ' -> ' || f.\"table\" || '.' || IFNULL(f.\"to\", '-') || "
        "' on_update=' || f.on_update || ' on_delete=' || f.on_delete || ' match=' || f.\"match\" "
        "FROM sqlite_master m, pragma_foreign_key_list(m.name) f WHERE m.type = 'table' "
        "UNION ALL SELECT 'index ' || m.name || ' ' || CASE WHEN i.origin = 'c' THEN i.name ELSE '(' || i.origin || ')' END "
        "|| ' unique=' || i.\"unique\" || ' partial=' || i.partial || ' columns=' || "
        "(SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info(i.name) ORDER BY seqno)) "
        "FROM sqlite_master m, pragma_index_list(m.name) i WHERE m.type = 'table'"));
    const QStringList tables = sqliteCli(
        file, QStringLiteral("SELECT name || char(31) || replace(sql, char(10), ' ') FROM sqlite_master WHERE type = 'table'"));
    for (const QString& table : tables) {
        const QString name = table.section(QChar(31), 0, 0);
        const QString sql = table.section(QChar(31), 1);
        if (sql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive))
            lines << QStringLiteral("autoincrement ") + name;
        for (const QString& check : checksOf(sql))
            lines << QStringLiteral("check %1: %2").arg(name, check);
    }
    // Sorted so that two files can be compared whatever order their objects were made in.
    lines.sort();
    return lines;
}

QStringList minus(const QStringList& a, QStringList b)
{
    // The second list is a copy, and each match uses up one of its lines. Repeated lines therefore
    // count: {x, x} minus {x} leaves one x.
    QStringList result;
    for (const QString& line : a) {
        if (!b.removeOne(line))
            result << line;
    }
    return result;
}

// The upgraded file has exactly the schema of a new file, apart from what the steps are
// documented to leave different.
void expectSchemaOfANewFile(const QString& file, int fromVersion)
{
    // Both lists are adjusted below for the known differences and must then match exactly. The
    // version passed in appears only in the messages; it doesn't change what is expected.
    QStringList expected = schemaDescription(newFile());
    QStringList actual = schemaDescription(file);

    // Only upgraded files have the api log's timestamp index.
    const QStringList apiLogIndex = actual.filter(QStringLiteral("idx_api_logs_timestamp"));
    // Checked in full before it is taken out, so a missing or altered index still fails. The three
    // lines are in sorted order, as schemaDescription returns them.
    EXPECT_EQ(apiLogIndex,
              (QStringList{"index api_logs idx_api_logs_timestamp unique=0 partial=0 columns=timestamp",
                           "index-sql idx_api_logs_timestamp: CREATE INDEX idx_api_logs_timestamp ON api_logs(timestamp DESC)",
                           "object index idx_api_logs_timestamp on api_logs"}));
    actual = minus(actual, apiLogIndex);
    // Every fixture began life at version 1, so step 9 added depende_de_categoria without its
    // boolean check, and step 51 declared the consent date DATETIME.
    EXPECT_TRUE(expected.removeOne(QStringLiteral("check services: depende_de_categoria IN(0,1)")));
    const QString consentDate = QStringLiteral("column clients.whatsapp_consent_date type=INTEGER notnull=0 default=- pk=0");
    // The line is swapped for its DATETIME form and not just removed, so the column must still
    // exist in the upgraded file, without NOT NULL and without a default.
    EXPECT_TRUE(expected.removeOne(consentDate));
    expected << QString(consentDate).replace(QStringLiteral("INTEGER"), QStringLiteral("DATETIME"));
    // Compared in both directions, so that the message says whether the upgrade left something out
    // or left something behind.
    EXPECT_EQ(minus(expected, actual), QStringList()) << "missing after the upgrade from " << fromVersion;
    EXPECT_EQ(minus(actual, expected), QStringList()) << "extra after the upgrade from " << fromVersion;
    EXPECT_EQ(sqliteValue(file, QStringLiteral("PRAGMA user_version")), QString::number(db::kSchemaVersion));
    EXPECT_EQ(sqliteValue(file, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

// The clients' stored collation keys as hexadecimal text, by id.
QStringList sortKeysOf(const QString& file)
{
    // The key is binary, so it is read as hexadecimal text, which the line-based output can carry.
    return sqliteCli(file, QStringLiteral("SELECT id || ' ' || hex(sort_key) FROM clients ORDER BY id"));
}

QStringList expectedSortKeys(const std::vector<std::pair<int, QString>>& clients)
{
    QStringList keys;
    // Builds lines in the form of sortKeysOf, with capital digits because SQLite's hex() writes
    // them so. The clients must be given in ascending id, the order in which the query returns
    // them.
    for (const auto& [id, name] : clients)
        keys << QString::number(id) + QLatin1Char(' ') + QString::fromLatin1(spanishSortKey(name).toHex().toUpper());
    return keys;
}

qint64 foreignKeysAfterUpgrade(const QString& file)
{
    TallyraDatabase database(openDatabaseFile(file));
    // Foreign key enforcement is a setting of the connection and isn't stored in the file, so the
    // sqlite3 program couldn't report it. It is read on the same connection whose first statement
    // ran the upgrade.
    const db::QueryResult result = runTask(database.select(QStringLiteral("PRAGMA foreign_keys")));
    database.close();
    return std::get<qint64>(result.scalar());
}

} // namespace

// One case per starting version, so the suite runs them side by side.
class EveryEarlierVersion : public ::testing::TestWithParam<int> {};

TEST_P(EveryEarlierVersion, EndsWithTheSchemaAndSeedsOfANewFile)
{
    const int version = GetParam();
    test::TempHome home;
    // The fixture has no rows of its own, just the seed rows. What happens to data is left to the
    // step tests below.
    QString file = fixtureFile(home, version);
    // A restore takes a backup of that version as it is, and the same file once upgraded: it holds
    // only what the program makes.
    for (int stage = 0; stage < 2; ++stage) {
        QString problem;
        // The version is read from the file itself: the fixture's version in the first round, the
        // current one in the second.
        const int declared = sqliteValue(file, QStringLiteral("PRAGMA user_version")).toInt();
        const std::optional<db::ForeignSchema> foreign = db::foreignSchemaOfFile(file, declared, &programSchema(), &problem);
        // An empty optional means that the check couldn't be carried out, and the text says why.
        // That is different from a check that found something, which the next line covers.
        ASSERT_TRUE(foreign) << problem.toStdString();
        EXPECT_TRUE(foreign->isEmpty()) << "at version " << declared << ": "
                                        << db::foreignSchemaSummary(*foreign).toStdString();
        if (stage == 0) {
            // Staged as a restore, it is put in place at the next start and upgraded there.
            const QString live = home.root() + QStringLiteral("/tallyra.db");
            // Laid where a restore waits for the next start. No database exists at the live path
            // yet, so the file that is opened afterwards can only be the restored one.
            ASSERT_TRUE(QFile::copy(file, pendingRestorePath(live)));
            ASSERT_EQ(applyPendingRestoreIfNeeded(live, {}, db::kSchemaVersion, &db::programSchema),
                      PendingRestoreOutcome::applied);
            // From here on the restored file is the one looked at, by the second round and by the
            // checks after the loop.
            file = live;
            openAsTheApplication(file);
        }
    }
    expectSchemaOfANewFile(file, version);
    // In order: 6 services, 6 base categorías, 11 subcategorías, 36 pairs of service and
    // categoría, and the one preferences row with id 1. Steps that seed must not add to what a
    // fixture already had.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT (SELECT COUNT(*) FROM services) || ' ' || (SELECT COUNT(*) FROM "
                                             "categorias WHERE es_base = 1) || ' ' || (SELECT COUNT(*) FROM "
                                             "subcategorias) || ' ' || (SELECT COUNT(*) FROM "
                                             "service_category_eligibility) || ' ' || (SELECT group_concat(id) FROM "
                                             "app_preferences)")),
              QStringList{QStringLiteral("6 6 11 36 1")});
}

// The upper bound is excluded, so the cases are versions 1 to 41.
INSTANTIATE_TEST_SUITE_P(SchemaUpgradeTest, EveryEarlierVersion, ::testing::Range(1, 42),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Gives names such as "FromVersion7", so that a failing case shows
                             // its version and can be run by itself.
                             return "FromVersion" + std::to_string(info.param);
                         });

// Sends one set of rows through all the steps in a row. The expected values combine effects that
// the later tests check one at a time.
TEST(SchemaUpgradeTest, AFileOfVersion1KeepsEveryRowInItsNewShape)
{
    test::TempHome home;
    const QString file = fixtureFile(home, 1, QStringLiteral(
        "INSERT INTO clients (id, business_name, cuit, category, phone, email, status) VALUES "
        "(1, 'Ana Gómez', '20-12345678-6', 'monotributista', '5491123456789', '  Ana.Gomez@Mail.COM ', 'active'), "
        "(2, 'Beto SA', '30-71234567-1', 'pyme_sociedad', '549112345678', '', 'suspended'), "
        "(3, 'Ciro Díaz', NULL, 'autonomo', NULL, NULL, 'baja');"
        "INSERT INTO master_fee (id, service_id, client_category, amount_cents, effective_from) VALUES "
        "(1, 1, 'monotributista', 1500000, '2023-01-01'), (2, 1, 'responsable_inscripto', 2500000, '2023-01-01'), "
        "(3, 2, 'autonomo', 900000, '2023-01-01');"
        "INSERT INTO service_assignment (id, client_id, service_id, start_date) VALUES (1, 1, 1, '2023-01-01');"
        "INSERT INTO ledger_entry (id, client_id, entry_type, amount_cents, description, occurred_at, period) VALUES "
        "(1, 1, 'fee_accrual', 1500000, 'Honorarios servicio #1 de marzo', '2023-03-01T00:00:00.000Z', '2023-03'), "
        "(2, 1, 'fee_accrual', 1500000, 'Honorarios de abril', '2023-04-01T00:00:00.000Z', '2023-04'), "
        "(3, 1, 'payment', -1000000, 'Pago servicio #1', '2023-03-10T00:00:00.000Z', NULL), "
        "(4, 1, 'payment', -500000, 'Pago', '2023-03-05T00:00:00.000Z', NULL), "
        "(5, 2, 'payment', -700000, 'Pago', '2023-03-20T00:00:00.000Z', NULL);"
        "INSERT INTO payment_application (payment_entry_id, fee_entry_id, amount_cents) VALUES (3, 1, 1000000)"));

    openAsTheApplication(file);

    expectSchemaOfANewFile(file, 1);
    // Lists rows whose reference points nowhere. The rebuilds run with enforcement switched off,
    // so such rows would not have been stopped at the time.
    EXPECT_TRUE(sqliteCli(file, QStringLiteral("PRAGMA foreign_key_check")).isEmpty());
    // The phone of client 1 has 13 digits and loses its 9, while the one of client 2 has 12 and
    // stays. An empty e-mail stays empty and a missing one stays NULL, which quote() keeps apart.
    // The CUIT of client 3 is NULL too, but printed without quote(), hence the two bars in a row.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT c.id, c.business_name, k.nombre, c.subcategoria_id IS NULL, c.cuit, "
                                             "quote(c.email), quote(c.phone), c.status, c.tipo, c.parent_id IS NULL, "
                                             "c.whatsapp_consent_state FROM clients c JOIN categorias k ON k.id = "
                                             "c.categoria_id ORDER BY c.id")),
              (QStringList{"1|Ana Gómez|Monotributista|1|20123456786|'ana.gomez@mail.com'|'541123456789'|active|recurring|1|not_asked",
                           "2|Beto SA|PyME / Sociedad|1|30712345671|''|'549112345678'|suspended|recurring|1|not_asked",
                           // A category code that names no base categoría lands in "No aplica".
                           "3|Ciro Díaz|No aplica|1||NULL|NULL|baja|recurring|1|not_asked"}));
    // The price with the code 'autonomo' went to "No aplica" like the client with that code, and
    // ids, amounts and dates are unchanged.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT f.id, f.service_id, k.nombre, quote(f.subcategoria_id), f.amount_cents, "
                                             "f.effective_from FROM master_fee f JOIN categorias k ON k.id = f.categoria_id "
                                             "ORDER BY f.id")),
              (QStringList{"1|1|Monotributista|NULL|1500000|2023-01-01", "2|1|Responsable Inscripto|NULL|2500000|2023-01-01",
                           "3|2|No aplica|NULL|900000|2023-01-01"}));
    EXPECT_EQ(sortKeysOf(file), expectedSortKeys({{1, "Ana Gómez"}, {2, "Beto SA"}, {3, "Ciro Díaz"}}));
    // Entry 1 takes its service from "servicio #1" in its description. Payment 3 has the same
    // words and gets none, because it is not an accrual. Receipts are numbered by date and not by
    // id: payment 4 of 5 March gets 1 and payment 3 of 10 March gets 2. Client 2 starts again at
    // 1.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT id, quote(service_id), quote(receipt_number), quote(deleted_at) FROM "
                                             "ledger_entry ORDER BY id")),
              (QStringList{"1|1|NULL|NULL", "2|NULL|NULL|NULL", "3|NULL|2|NULL", "4|NULL|1|NULL", "5|NULL|1|NULL"}));
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT * FROM payment_application")), QStringList{"3|1|1000000"});
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT id, mode FROM service_assignment")), QStringList{"1|recurring"});
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT DISTINCT tipo || depende_de_categoria || price_level FROM services")),
              QStringList{"recurring1categoria"});
    // Version 1 had no preferences, so this row was made during the upgrade and these are its
    // default values.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT ui_size, auto_backup_retention, theme_mode, vault_auto_lock_seconds, "
                                             "palette, show_reverted_deleted_pagos FROM app_preferences")),
              QStringList{"medium|14|system|600|warm|0"});
}

TEST(SchemaUpgradeTest, Step3TakesTheServiceOfAFeeAccrualFromItsDescription)
{
    test::TempHome home;
    // The fixture stops at version 2, so the ledger has no service column yet and the number
    // stands nowhere but in the description.
    const QString file = fixtureFile(home, 2, QStringLiteral(
        "INSERT INTO clients (id, business_name, category) VALUES (1, 'Ana', 'monotributista');"
        "INSERT INTO ledger_entry (id, client_id, entry_type, amount_cents, description, occurred_at, period) VALUES "
        "(1, 1, 'fee_accrual', 100, 'Abono (servicio #12) de marzo', '2023-03-01T00:00:00.000Z', '2023-03'), "
        "(2, 1, 'fee_accrual', 100, 'Abono sin referencia', '2023-04-01T00:00:00.000Z', '2023-04'), "
        "(3, 1, 'fee_accrual', 100, 'Servicio #5', '2023-05-01T00:00:00.000Z', '2023-05'), "
        "(4, 1, 'payment', -100, 'Pago servicio #3', '2023-05-02T00:00:00.000Z', NULL), "
        "(5, 1, 'fee_accrual', 100, 'servicio #99999999999999999999', '2023-06-01T00:00:00.000Z', '2023-06'), "
        "(6, 1, 'fee_accrual', 100, 'servicio #7 y servicio #8', '2023-07-01T00:00:00.000Z', '2023-07')"));

    openAsTheApplication(file);

    expectSchemaOfANewFile(file, 2);
    // Case-sensitive, fee accruals only, a number that fits 64 bits, the first match.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT id, quote(service_id) FROM ledger_entry ORDER BY id")),
              (QStringList{"1|12", "2|NULL", "3|NULL", "4|NULL", "5|NULL", "6|7"}));
}

TEST(SchemaUpgradeTest, Step7FillsTheCategoriasFromTheLegacyCodes)
{
    test::TempHome home;
    // Uses the codes that the test from version 1 leaves out, so that the two together cover all
    // the base categorías. The second price is 0, which is a permitted amount and must be carried
    // over like the others.
    const QString file = fixtureFile(home, 6, QStringLiteral(
        "INSERT INTO clients (id, business_name, category) VALUES (1, 'Ana', 'pyme_sociedad'), (2, 'Beto', 'exento_cf'), "
        "(3, 'Ciro', 'persona_fisica'), (4, 'Dora', 'responsable_inscripto');"
        "INSERT INTO master_fee (id, service_id, client_category, amount_cents, effective_from) VALUES "
        "(1, 1, 'responsable_inscripto', 100, '2023-01-01'), (2, 1, 'persona_fisica', 0, '2023-01-01')"));

    openAsTheApplication(file);

    expectSchemaOfANewFile(file, 6);
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT c.id || ' ' || k.nombre FROM clients c JOIN categorias k ON k.id = "
                                             "c.categoria_id ORDER BY c.id")),
              (QStringList{"1 PyME / Sociedad", "2 Exento / Consumidor Final", "3 Persona física", "4 Responsable Inscripto"}));
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT f.id || ' ' || k.nombre FROM master_fee f JOIN categorias k ON k.id = "
                                             "f.categoria_id ORDER BY f.id")),
              (QStringList{"1 Responsable Inscripto", "2 Persona física"}));
    // Sorted by id to show that step 7 inserts the categorías in their intended order, with the id
    // always one more than orden.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT nombre || ' ' || orden || ' ' || es_base FROM categorias ORDER BY id")),
              (QStringList{"Monotributista 0 1", "Responsable Inscripto 1 1", "Persona física 2 1", "PyME / Sociedad 3 1",
                           "Exento / Consumidor Final 4 1", "No aplica 5 1"}));
}

TEST(SchemaUpgradeTest, Step8CopiesEveryClientAndPriceAndGivesTheUnmatchedOnesNoAplica)
{
    test::TempHome home;
    // The ids 4 and 9 leave gaps, so a copy that numbered the rows afresh would show. Client 4
    // fills all the columns and client 9 leaves the optional ones NULL. Client 9 and price 2 have
    // a code but no categoria_id.
    const QString file = fixtureFile(home, 7, QStringLiteral(
        "INSERT INTO clients (id, business_name, cuit, category, categoria_id, subcategoria_id, phone, email, address, "
        "status, notes, created_at) VALUES "
        "(4, 'Ana', '20123456786', 'monotributista', 1, 3, '541122334455', 'ana@x.com', 'Calle 1', 'suspended', 'nota', 1600000000), "
        "(9, 'Beto', NULL, 'autonomo', NULL, NULL, NULL, NULL, NULL, 'active', NULL, 1600000001);"
        "INSERT INTO master_fee (id, service_id, client_category, categoria_id, amount_cents, effective_from, created_at) "
        "VALUES (1, 1, 'monotributista', 1, 1000, '2023-01-01', 1600000002), "
        "(2, 1, 'autonomo', NULL, 2000, '2023-01-01', 1600000003)"));

    EXPECT_EQ(foreignKeysAfterUpgrade(file), 0) << "enforcement stays off after the rebuilds";

    expectSchemaOfANewFile(file, 7);
    // All the columns are compared, created_at included, since a value that the copy forgot would
    // silently be replaced by the column's default.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT c.id, c.business_name, quote(c.cuit), k.nombre, quote(c.subcategoria_id), "
                                             "quote(c.phone), quote(c.email), quote(c.address), c.status, quote(c.notes), "
                                             "c.created_at FROM clients c JOIN categorias k ON k.id = c.categoria_id ORDER BY c.id")),
              (QStringList{"4|Ana|'20123456786'|Monotributista|3|'541122334455'|'ana@x.com'|'Calle 1'|suspended|'nota'|1600000000",
                           "9|Beto|NULL|No aplica|NULL|NULL|NULL|NULL|active|NULL|1600000001"}));
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT f.id, k.nombre, f.amount_cents, f.effective_from, f.created_at FROM "
                                             "master_fee f JOIN categorias k ON k.id = f.categoria_id ORDER BY f.id")),
              (QStringList{"1|Monotributista|1000|2023-01-01|1600000002", "2|No aplica|2000|2023-01-01|1600000003"}));
    // New rows continue after the copied ids.
    sqliteScript(file, QStringLiteral("INSERT INTO clients (business_name, categoria_id) VALUES ('Nuevo', 1);"));
    // The highest copied id is 9, so the new client gets 10.
    EXPECT_EQ(sqliteValue(file, QStringLiteral("SELECT MAX(id) FROM clients")), QStringLiteral("10"));
}

TEST(SchemaUpgradeTest, Step8RefusesToMergeTwoPriceRowsAndTheRetryAfterTheFixSucceeds)
{
    test::TempHome home;
    // Prices 1 and 2 have different codes, but neither names a base categoría, so both would
    // become "No aplica" for service 2 on the same date. The new table's UNIQUE forbids that.
    // Price 3 has its own categoría and is not part of the conflict.
    const QString file = fixtureFile(home, 7, QStringLiteral(
        "INSERT INTO clients (id, business_name, category, categoria_id) VALUES (1, 'Ana', 'monotributista', 1);"
        "INSERT INTO master_fee (id, service_id, client_category, categoria_id, amount_cents, effective_from) VALUES "
        "(1, 2, 'otro', NULL, 1000, '2023-01-01'), (2, 2, 'autonomo', NULL, 2000, '2023-01-01'), "
        "(3, 2, 'monotributista', 1, 3000, '2023-01-01')"));

    {
        // Run on a connection that enforces foreign keys: the step switches enforcement off
        // around its transaction and puts the connection's own setting back, also on failure.
        db::SqliteConnection connection;
        connection.open(file);
        connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
        try {
            // Calls the migrator directly instead of going through TallyraDatabase, because the
            // test needs a connection whose foreign key setting it chose itself.
            SchemaMigrator(connection).run();
            ADD_FAILURE() << "the upgrade went through";
        } catch (const SchemaUpgradeConflictException& error) {
            // The message names both rows by id, with service, categoría and date, so that the
            // user can find the prices to correct.
            EXPECT_EQ(error.message(),
                      QStringLiteral("No se puede actualizar la base de datos a la versión 8: los precios 1 y 2 (servicio 2, "
                                     "categoría \"No aplica\", desde 2023-01-01) quedarían repetidos al pasar a categorías. "
                                     "Resolvelo a mano antes de actualizar."));
        }
        // Read on the same connection, after the failure: the setting is back to 1, although the
        // step had switched it off.
        EXPECT_EQ(std::get<qint64>(connection.query(QStringLiteral("PRAGMA foreign_keys")).scalar()), 1);
        connection.close();
    }
    EXPECT_EQ(sqliteValue(file, QStringLiteral("PRAGMA user_version")), QStringLiteral("7"));
    // The categoria_id of prices 1 and 2 is still NULL, so the rollback also undid what the step
    // had filled in before it met the conflict.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT id, client_category, quote(categoria_id) FROM master_fee ORDER BY id")),
              (QStringList{"1|otro|NULL", "2|autonomo|NULL", "3|monotributista|1"}));

    // Through the application's opening the refusal becomes the open failure it reports.
    const std::exception_ptr error = openingError(file);
    // Fatal, because the next line needs an actual exception to describe.
    ASSERT_TRUE(error);
    const DatabaseOpenFailure failure = DatabaseOpenFailure::from(error, QString());
    EXPECT_EQ(failure.exceptionType(), QStringLiteral("SchemaUpgradeConflictException"));
    EXPECT_TRUE(failure.exceptionMessage().contains(QStringLiteral("los precios 1 y 2")));

    // A different date is enough to make the two prices distinct, so both can go to "No aplica" in
    // the second attempt.
    sqliteScript(file, QStringLiteral("UPDATE master_fee SET effective_from = '2023-02-01' WHERE id = 2;"));
    openAsTheApplication(file);
    expectSchemaOfANewFile(file, 7);
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT f.id || ' ' || k.nombre || ' ' || f.effective_from FROM master_fee f JOIN "
                                             "categorias k ON k.id = f.categoria_id ORDER BY f.id")),
              (QStringList{"1 No aplica 2023-01-01", "2 No aplica 2023-02-01", "3 Monotributista 2023-01-01"}));
}

TEST(SchemaUpgradeTest, Step9KeepsEveryPriceOnItsCategoriaAndMakesEveryServiceEligibleForTheBaseCategorias)
{
    test::TempHome home;
    // Adds a seventh service and a categoría that isn't a base one, with prices on that categoría.
    // This separates what step 9 does for base categorías from what it does for the others.
    const QString file = fixtureFile(home, 8, QStringLiteral(
        "INSERT INTO services (id, code, name, periodicity) VALUES (7, 'extra', 'Extra', 'one_off');"
        "INSERT INTO categorias (id, nombre, orden, es_base) VALUES (7, 'Especial', 6, 0);"
        "INSERT INTO clients (id, business_name, categoria_id) VALUES (1, 'Ana', 7);"
        "INSERT INTO master_fee (id, service_id, categoria_id, amount_cents, effective_from) VALUES "
        "(1, 1, 1, 1000, '2023-01-01'), (2, 7, 7, 2000, '2023-01-01'), (3, 7, 7, 2500, '2023-06-01')"));

    EXPECT_EQ(foreignKeysAfterUpgrade(file), 0);

    expectSchemaOfANewFile(file, 8);
    // The prices on categoría 7 survive, although no eligibility is given for it. Prices 2 and 3
    // differ in their date alone, and both are kept.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT id, service_id, categoria_id, quote(subcategoria_id), amount_cents, "
                                             "effective_from FROM master_fee ORDER BY id")),
              (QStringList{"1|1|1|NULL|1000|2023-01-01", "2|7|7|NULL|2000|2023-01-01", "3|7|7|NULL|2500|2023-06-01"}));
    // 7 services × the 6 base categorías; the non-base one gets none.
    EXPECT_EQ(sqliteValue(file, QStringLiteral("SELECT COUNT(*) FROM service_category_eligibility e JOIN categorias c ON "
                                               "c.id = e.categoria_id WHERE c.es_base = 1")),
              QStringLiteral("42"));
    EXPECT_EQ(sqliteValue(file, QStringLiteral("SELECT COUNT(*) FROM service_category_eligibility WHERE categoria_id = 7")),
              QStringLiteral("0"));
    // The service was inserted before these three columns existed, so it shows the defaults that
    // step 9 gives to existing rows.
    EXPECT_EQ(sqliteValue(file, QStringLiteral("SELECT tipo || depende_de_categoria || price_level FROM services WHERE id = 7")),
              QStringLiteral("recurring1categoria"));
}

TEST(SchemaUpgradeTest, Step11RefusesDuplicateLiveFeeAccrualsAndTheRetryAfterTheFixSucceeds)
{
    test::TempHome home;
    // Entries 1 and 2 are the same fee charged twice: client 3, service 5, March 2024. The others
    // repeat the same three values but must not be counted.
    const QString file = fixtureFile(home, 10, QStringLiteral(
        "INSERT INTO clients (id, business_name, categoria_id) VALUES (3, 'Ana', 1);"
        "INSERT INTO ledger_entry (id, client_id, entry_type, amount_cents, description, occurred_at, period, service_id, "
        "reverts_entry_id) VALUES "
        "(1, 3, 'fee_accrual', 100, 'Abono', '2024-03-01T00:00:00.000Z', '2024-03', 5, NULL), "
        "(2, 3, 'fee_accrual', 100, 'Abono', '2024-03-02T00:00:00.000Z', '2024-03', 5, NULL), "
        // Neither a fee accrual that reverts another nor an entry of another type counts.
        "(3, 3, 'fee_accrual', -100, 'Anula', '2024-03-03T00:00:00.000Z', '2024-03', 5, 1), "
        "(4, 3, 'adjustment', 100, 'Ajuste', '2024-03-04T00:00:00.000Z', '2024-03', 5, NULL), "
        "(5, 3, 'adjustment', 100, 'Ajuste', '2024-03-05T00:00:00.000Z', '2024-03', 5, NULL)"));

    const std::exception_ptr error = openingError(file);
    ASSERT_TRUE(error);
    try {
        // Rethrown so that the handler can take the exception by its own type and read the list of
        // duplicates, which the description in DatabaseOpenFailure doesn't offer.
        std::rethrow_exception(error);
    } catch (const LedgerDuplicateAccrualMigrationException& refusal) {
        // The number counts the groups, not the rows: two entries for the same client, service and
        // period make one triple.
        EXPECT_EQ(QString::fromUtf8(refusal.what()),
                  QStringLiteral("LedgerDuplicateAccrualMigrationException(1 duplicate (client_id, service_id, period) "
                                 "triples found in ledger_entry - resolve manually before upgrading to schema v11)"));
        // The last field is the number of live accruals in the group: 2, although three accruals
        // carry these values, because entry 3 reverts another.
        EXPECT_EQ(refusal.duplicates(), (std::vector<DuplicateAccrual>{DuplicateAccrual(3, 5, QStringLiteral("2024-03"), 2)}));
    } catch (...) {
        ADD_FAILURE() << "another error: " << exceptionText(std::current_exception()).toStdString();
    }
    const DatabaseOpenFailure failure = DatabaseOpenFailure::from(error, QString());
    EXPECT_EQ(failure.exceptionType(), QStringLiteral("LedgerDuplicateAccrualMigrationException"));
    EXPECT_EQ(sqliteValue(file, QStringLiteral("PRAGMA user_version")), QStringLiteral("10"));
    // The tables of step 11 are gone again along with the index, so the failed step left no
    // half-made schema for the next attempt to trip over.
    EXPECT_EQ(sqliteValue(file, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('flows', 'flow_action', "
                                               "'flow_run', 'flow_run_action_result', 'idx_fee_accrual_unique')")),
              QStringLiteral("0"));
    EXPECT_EQ(sqliteValue(file, QStringLiteral("SELECT COUNT(*) FROM ledger_entry")), QStringLiteral("5"));

    // Entry 1 is now the single accrual that counts. It still counts although entry 3 reverts it,
    // because the index looks at the entry's own reverts_entry_id.
    sqliteScript(file, QStringLiteral("DELETE FROM ledger_entry WHERE id = 2;"));
    openAsTheApplication(file);
    expectSchemaOfANewFile(file, 10);
    EXPECT_EQ(sqliteValue(file, QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM ledger_entry ORDER BY id)")), QStringLiteral("1,3,4,5"));
}

TEST(SchemaUpgradeTest, Step11ListsAtMostTenDuplicates)
{
    test::TempHome home;
    // Twelve clients with two live accruals each for March; two accruals without service too.
    const QString file = fixtureFile(home, 10, QStringLiteral(
        "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, period, service_id) "
        "SELECT c.value, 'fee_accrual', 100, 'Abono', '2024-03-01T00:00:00.000Z', '2024-03', 1 "
        "FROM generate_series(1, 12) c, generate_series(1, 2) d;"
        "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at, period) VALUES "
        "(20, 'fee_accrual', 100, 'Manual', '2024-03-01T00:00:00.000Z', '2024-03'), "
        "(20, 'fee_accrual', 100, 'Manual', '2024-03-01T00:00:00.000Z', '2024-03')"));

    try {
        // An exception of another type isn't caught here and fails the test by itself.
        openAsTheApplication(file);
        ADD_FAILURE() << "the upgrade went through";
    } catch (const LedgerDuplicateAccrualMigrationException& refusal) {
        // Twelve groups exist and ten are reported. The message uses the length of that list, so
        // it says 10 and not 12.
        EXPECT_EQ(refusal.duplicates().size(), 10u);
        EXPECT_TRUE(QString::fromUtf8(refusal.what()).startsWith(QStringLiteral("LedgerDuplicateAccrualMigrationException(10 duplicate")));
    }
    EXPECT_EQ(sqliteValue(file, QStringLiteral("PRAGMA user_version")), QStringLiteral("10"));
}

TEST(SchemaUpgradeTest, Step11TakesManualFeesWithoutAServiceAsNoDuplicates)
{
    test::TempHome home;
    // Two manual fees of one client in one month: neither names a service.
    const QString file = fixtureFile(home, 10, QStringLiteral(
        "INSERT INTO clients (id, business_name, categoria_id) VALUES (3, 'Ana', 1);"
        "INSERT INTO ledger_entry (id, client_id, entry_type, amount_cents, description, occurred_at, period) VALUES "
        "(1, 3, 'fee_accrual', 100, 'Manual', '2024-03-01T00:00:00.000Z', '2024-03'), "
        "(2, 3, 'fee_accrual', 250, 'Otro manual', '2024-03-02T00:00:00.000Z', '2024-03')"));

    openAsTheApplication(file);
    // A unique index in SQLite treats NULLs as different from each other, so the index that step
    // 11 builds accepts both fees as well.
    expectSchemaOfANewFile(file, 10);
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT id, amount_cents FROM ledger_entry ORDER BY id")),
              (QStringList{"1|100", "2|250"}));
}

TEST(SchemaUpgradeTest, ADuplicateAccrualPrintsItsFields)
{
    // A missing service is printed as "null", so the text tells it apart from a real id.
    EXPECT_EQ(DuplicateAccrual(3, 5, QStringLiteral("2024-03"), 2).toString(),
              QStringLiteral("DuplicateAccrual(client=3, service=5, period=2024-03, count=2)"));
    EXPECT_EQ(DuplicateAccrual(7, std::nullopt, QStringLiteral("2024-11"), 3).toString(),
              QStringLiteral("DuplicateAccrual(client=7, service=null, period=2024-11, count=3)"));
}

TEST(SchemaUpgradeTest, Step12GivesEachAssignmentTheKindOfItsService)
{
    test::TempHome home;
    // Service 1 stays recurring, 2 becomes one_time and 3 allows both. Assignments 1 and 2
    // contradict their service on purpose.
    const QString file = fixtureFile(home, 11, QStringLiteral(
        "UPDATE services SET tipo = 'one_time' WHERE id = 2; UPDATE services SET tipo = 'both' WHERE id = 3;"
        "INSERT INTO clients (id, business_name, categoria_id) VALUES (1, 'Ana', 1);"
        "INSERT INTO service_assignment (id, client_id, service_id, start_date, mode) VALUES "
        "(1, 1, 1, '2024-01-01', 'one_time'), (2, 1, 2, '2024-01-01', 'recurring'), "
        "(3, 1, 3, '2024-01-01', 'recurring'), (4, 1, 3, '2024-02-01', 'one_time')"));

    openAsTheApplication(file);

    expectSchemaOfANewFile(file, 11);
    // Assignments 1 and 2 take the kind of their service. Service 3 allows both, so assignments 3
    // and 4 keep the mode they had.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT id || ' ' || mode FROM service_assignment ORDER BY id")),
              (QStringList{"1 recurring", "2 one_time", "3 recurring", "4 one_time"}));
}

TEST(SchemaUpgradeTest, Step15RemovesTheDashesOfEveryCuit)
{
    test::TempHome home;
    // Covers a number with dashes, a missing one and one that is plain already. The last two must
    // come out unchanged.
    const QString file = fixtureFile(home, 14, QStringLiteral(
        "INSERT INTO clients (id, business_name, categoria_id, cuit) VALUES (1, 'Ana', 1, '20-12345678-6'), "
        "(2, 'Beto', 1, NULL), (3, 'Ciro', 1, '27123456784');"
        "INSERT INTO studio_settings (id, name, cuit) VALUES (1, 'Estudio', '30-71234567-1')"));

    openAsTheApplication(file);

    expectSchemaOfANewFile(file, 14);
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT id, quote(cuit) FROM clients ORDER BY id")),
              (QStringList{"1|'20123456786'", "2|NULL", "3|'27123456784'"}));
    // The studio's own CUIT lies in another table and is cleaned by the same step.
    EXPECT_EQ(sqliteValue(file, QStringLiteral("SELECT cuit FROM studio_settings")), QStringLiteral("30712345671"));
}

TEST(SchemaUpgradeTest, TwoCuitsThatBecomeEqualStopTheUpgradeAtTheLastConsistentVersion)
{
    test::TempHome home;
    // As text the first two numbers differ, so the UNIQUE column accepted both. Without the dashes
    // they are the same number. Client 3 has dashes too but no rival.
    const QString file = fixtureFile(home, 1, QStringLiteral(
        "INSERT INTO clients (id, business_name, cuit, category) VALUES (1, 'Ana', '20-12345678-6', 'monotributista'), "
        "(2, 'Ana Gómez', '20123456786', 'monotributista'), (3, 'Beto', '30-71234567-1', 'pyme_sociedad')"));

    const std::exception_ptr error = openingError(file);
    ASSERT_TRUE(error);
    const DatabaseOpenFailure failure = DatabaseOpenFailure::from(error, QString());
    EXPECT_EQ(failure.exceptionType(), QStringLiteral("SchemaUpgradeConflictException"));
    // The clients are named by id, which is enough to find them in the database.
    EXPECT_EQ(failure.exceptionMessage(),
              QStringLiteral("SchemaUpgradeConflictException: No se puede actualizar la base de datos a la versión 15: al "
                             "quitar los guiones del CUIT, los clientes 1 y 2 quedarían con el mismo CUIT. Resolvelo a "
                             "mano antes de actualizar."));
    // The message can reach an error report: no names, no CUITs.
    for (const char* personal : {"Ana", "20-12345678-6", "20123456786"})
        EXPECT_FALSE(failure.exceptionMessage().contains(QString::fromUtf8(personal))) << personal;
    // Steps 2 to 14 are committed; step 15 left nothing behind.
    EXPECT_EQ(sqliteValue(file, QStringLiteral("PRAGMA user_version")), QStringLiteral("14"));
    // The numbers still have their dashes, also for client 3, who has no part in the conflict. The
    // categorías that step 7 filled in are there: 1 is Monotributista and 4 is PyME / Sociedad.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT id, cuit, categoria_id FROM clients ORDER BY id")),
              (QStringList{"1|20-12345678-6|1", "2|20123456786|1", "3|30-71234567-1|4"}));
    // This table comes with step 13, one more sign that the earlier steps were kept.
    EXPECT_EQ(sqliteValue(file, QStringLiteral("SELECT COUNT(*) FROM app_preferences")), QStringLiteral("1"));

    sqliteScript(file, QStringLiteral("UPDATE clients SET cuit = '20123456787' WHERE id = 2;"));
    // This time the upgrade continues from version 14 and does not start over from 1.
    openAsTheApplication(file);
    expectSchemaOfANewFile(file, 1);
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT id, cuit FROM clients ORDER BY id")),
              (QStringList{"1|20123456786", "2|20123456787", "3|30712345671"}));
}

TEST(SchemaUpgradeTest, Step16TrimsAndLowersEveryEmail)
{
    test::TempHome home;
    const QString file = fixtureFile(home, 15, QStringLiteral(
        "INSERT INTO clients (id, business_name, categoria_id, email) VALUES (1, 'Ana', 1, '  Ana.Gomez@Mail.COM '), "
        "(2, 'Beto', 1, ''), (3, 'Ciro', 1, NULL), (4, 'Dora', 1, 'dora@x.com');"
        "INSERT INTO studio_settings (id, name, email) VALUES (1, 'Estudio', ' Estudio@Pérez.COM')"));

    openAsTheApplication(file);

    expectSchemaOfANewFile(file, 15);
    // An empty e-mail stays an empty text and a missing one stays NULL; the step doesn't turn one
    // into the other.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT id, quote(email) FROM clients ORDER BY id")),
              (QStringList{"1|'ana.gomez@mail.com'", "2|''", "3|NULL", "4|'dora@x.com'"}));
    // SQLite's LOWER folds ASCII letters only.
    EXPECT_EQ(sqliteValue(file, QStringLiteral("SELECT email FROM studio_settings")), QStringLiteral("estudio@pérez.com"));
}

TEST(SchemaUpgradeTest, Step28DropsTheMobileNineOfArgentineNumbers)
{
    test::TempHome home;
    // The first number starts with 549 and has 13 digits. The second starts the same way but has
    // 12, and the third has 13 digits but no 9 after the 54. These two mark the limits of the
    // rule.
    const QString file = fixtureFile(home, 27, QStringLiteral(
        "INSERT INTO clients (id, business_name, categoria_id, phone) VALUES (1, 'Ana', 1, '5491123456789'), "
        "(2, 'Beto', 1, '549112345678'), (3, 'Ciro', 1, '5411234567890'), (4, 'Dora', 1, NULL)"));

    openAsTheApplication(file);

    expectSchemaOfANewFile(file, 27);
    // Only client 1 changes: 5491123456789 becomes 541123456789.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT id, quote(phone) FROM clients ORDER BY id")),
              (QStringList{"1|'541123456789'", "2|'549112345678'", "3|'5411234567890'", "4|NULL"}));
}

TEST(SchemaUpgradeTest, Steps31And33MoveTheInterimStudioProfileIntoTheSettings)
{
    test::TempHome home;
    // Version 30 is the first that has the profile table, and version 33 drops it. The two steps
    // in between must move its values before it goes.
    const QString file = fixtureFile(home, 30, QStringLiteral(
        "INSERT INTO studio_settings (id, name, email) VALUES (1, 'Mi estudio', NULL);"
        "INSERT INTO studio_profile (id, email, study_name, synced_at) VALUES (1, 'perfil@estudio.com', 'Estudio Pérez', "
        "1700000000000)"));

    openAsTheApplication(file);

    expectSchemaOfANewFile(file, 30);
    // A name already set stays; an empty e-mail takes the profile's.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT name, email, email_synced_at FROM studio_settings")),
              QStringList{"Mi estudio|perfil@estudio.com|1700000000000"});
}

TEST(SchemaUpgradeTest, Step39NumbersTheLivePaymentsOfEachClient)
{
    test::TempHome home;
    // The ids run against the dates for client 1, and payments 13 and 14 have the same date, so
    // the order of numbering can be seen.
    const QString file = fixtureFile(home, 38, QStringLiteral(
        "INSERT INTO ledger_entry (id, client_id, entry_type, amount_cents, description, occurred_at, deleted_at) VALUES "
        "(9, 1, 'payment', -100, 'Pago', '2024-03-01T00:00:00.000Z', NULL), "
        "(10, 1, 'payment', -100, 'Pago', '2024-01-01T00:00:00.000Z', '2024-01-02T00:00:00.000Z'), "
        "(11, 2, 'payment', -100, 'Pago', '2024-01-01T00:00:00.000Z', NULL), "
        "(12, 1, 'payment', -100, 'Pago', '2024-02-01T00:00:00.000Z', NULL), "
        "(13, 2, 'payment', -100, 'Pago', '2024-05-01T00:00:00.000Z', NULL), "
        "(14, 2, 'payment', -100, 'Pago', '2024-05-01T00:00:00.000Z', NULL), "
        "(15, 1, 'fee_accrual', 100, 'Abono', '2024-01-01T00:00:00.000Z', NULL)"));

    openAsTheApplication(file);

    expectSchemaOfANewFile(file, 38);
    // Client 1: payment 12 of February gets 1 and payment 9 of March gets 2, while the deleted
    // payment 10 gets none and leaves no gap. Client 2: payment 11 gets 1; 13 and 14 tie on the
    // date, so the lower id goes first with 2 and 3. The accrual 15 isn't a payment.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT id, quote(receipt_number) FROM ledger_entry ORDER BY id")),
              (QStringList{"9|2", "10|NULL", "11|1", "12|1", "13|2", "14|3", "15|NULL"}));
}

TEST(SchemaUpgradeTest, Step41SoftDeletesTheLiveReversalsOfDeletedEntries)
{
    test::TempHome home;
    // Three pairs of an entry and its reversal: the original deleted with a live reversal, both
    // live, and both deleted.
    const QString file = fixtureFile(home, 40, QStringLiteral(
        "INSERT INTO ledger_entry (id, client_id, entry_type, amount_cents, description, occurred_at, reverts_entry_id, "
        "deleted_at) VALUES "
        "(1, 1, 'fee_accrual', 100, 'Abono', '2024-01-01T00:00:00.000Z', NULL, '2024-01-10T10:00:00.000Z'), "
        "(2, 1, 'reversal', -100, 'Anula 1', '2024-01-05T00:00:00.000Z', 1, NULL), "
        "(3, 1, 'fee_accrual', 100, 'Abono', '2024-02-01T00:00:00.000Z', NULL, NULL), "
        "(4, 1, 'reversal', -100, 'Anula 3', '2024-02-05T00:00:00.000Z', 3, NULL), "
        "(5, 1, 'payment', -100, 'Pago', '2024-03-01T00:00:00.000Z', NULL, '2024-03-10T00:00:00.000Z'), "
        "(6, 1, 'reversal', 100, 'Anula 5', '2024-03-05T00:00:00.000Z', 5, '2024-03-09T00:00:00.000Z')"));

    db::SqliteConnection connection;
    connection.open(file);
    // A fixed clock makes the deletion time predictable down to the millisecond. It has to be
    // handed to the migrator, so this test opens its own connection.
    const ManualClock clock(QDateTime(QDate(2024, 6, 15), QTime(12, 34, 56, 789), Qt::UTC));
    SchemaMigrator(connection, &clock).run();
    // Closed before the sqlite3 program reads the file.
    connection.close();

    expectSchemaOfANewFile(file, 40);
    // Reversal 2 gets the clock's time, because its original is deleted. Reversal 4 stays live
    // with its original, and reversal 6 keeps its own earlier deletion time instead of being
    // stamped again.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT id, quote(deleted_at) FROM ledger_entry ORDER BY id")),
              (QStringList{"1|'2024-01-10T10:00:00.000Z'", "2|'2024-06-15T12:34:56.789Z'", "3|NULL", "4|NULL",
                           "5|'2024-03-10T00:00:00.000Z'", "6|'2024-03-09T00:00:00.000Z'"}));
}

TEST(SchemaUpgradeTest, Step42DropsTheImputationsOfRevertedEntriesAndSplitsTheSwitch)
{
    test::TempHome home;
    // Payment 2 and accrual 6 have a live reversal. The reversal of payment 4 is itself deleted,
    // so payment 4 still stands.
    const QString file = fixtureFile(home, 41, QStringLiteral(
        "UPDATE app_preferences SET show_reverted_deleted = 1;"
        "INSERT INTO ledger_entry (id, client_id, entry_type, amount_cents, description, occurred_at, reverts_entry_id, "
        "deleted_at) VALUES "
        "(1, 1, 'fee_accrual', 100, 'Abono', '2024-01-01T00:00:00.000Z', NULL, NULL), "
        "(2, 1, 'payment', -100, 'Pago', '2024-01-02T00:00:00.000Z', NULL, NULL), "
        "(3, 1, 'reversal', 100, 'Anula 2', '2024-01-03T00:00:00.000Z', 2, NULL), "
        "(4, 1, 'payment', -50, 'Pago', '2024-01-04T00:00:00.000Z', NULL, NULL), "
        "(5, 1, 'reversal', 50, 'Anula 4', '2024-01-05T00:00:00.000Z', 4, '2024-01-06T00:00:00.000Z'), "
        "(6, 1, 'fee_accrual', 25, 'Abono', '2024-01-07T00:00:00.000Z', NULL, NULL), "
        "(7, 1, 'reversal', -25, 'Anula 6', '2024-01-08T00:00:00.000Z', 6, NULL);"
        "INSERT INTO payment_application (payment_entry_id, fee_entry_id, amount_cents) VALUES "
        "(2, 1, 100), (4, 1, 50), (4, 6, 25)"));

    openAsTheApplication(file);

    expectSchemaOfANewFile(file, 41);
    // The link from payment 2 goes because the payment is reverted, and the link to accrual 6 goes
    // because the accrual is. What remains is payment 4 on accrual 1, neither of which has a live
    // reversal.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT * FROM payment_application")), QStringList{"4|1|50"});
    // The old switch was on, and its three successors all take over that value. The columns' own
    // default is 0, so "111" can't come from the defaults.
    EXPECT_EQ(sqliteValue(file, QStringLiteral("SELECT show_reverted_deleted_cta_cte || show_reverted_deleted_devengamientos "
                                               "|| show_reverted_deleted_pagos FROM app_preferences")),
              QStringLiteral("111"));
}

// A file of the version before the keys, as that version made it: a new file without them. The
// upgrade gives every client its key, and the file is then exactly a new one.
TEST(SchemaUpgradeTest, Step60KeysEveryClientAndLeavesTheSchemaOfANewFile)
{
    test::TempHome home;
    const QString file = home.root() + QStringLiteral("/v59.db");
    // Works on a copy because the reference file is shared with the other tests.
    ASSERT_TRUE(QFile::copy(newFile(), file));
    QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The index has to go first: SQLite refuses to drop a column that an index uses.
    sqliteScript(file, QStringLiteral(
        "DROP INDEX idx_clients_sort_key; ALTER TABLE clients DROP COLUMN sort_key; PRAGMA user_version = 59;"
        "INSERT INTO clients (id, business_name, categoria_id) VALUES (1, 'Zapata', 1), (2, 'álvarez', 1), "
        "(3, 'Ñandú SRL', 1), (4, 'Nuñez', 1), (5, 'Alvarez', 1), (6, 'Álvarez', 1);"));
    // Makes sure that the column is really gone. Otherwise the test could pass without step 60
    // having added anything.
    ASSERT_FALSE(sqliteCli(file, QStringLiteral("SELECT name FROM pragma_table_info('clients')")).contains("sort_key"));

    openAsTheApplication(file);

    // Compared directly and without the exceptions of expectSchemaOfANewFile, since this file was
    // created as a new one and never went through the older steps.
    EXPECT_EQ(schemaDescription(file), schemaDescription(newFile()));
    EXPECT_EQ(sqliteValue(file, QStringLiteral("PRAGMA user_version")), QString::number(db::kSchemaVersion));
    EXPECT_EQ(sortKeysOf(file), expectedSortKeys({{1, "Zapata"}, {2, "álvarez"}, {3, "Ñandú SRL"}, {4, "Nuñez"},
                                                   {5, "Alvarez"}, {6, "Álvarez"}}));
    // The order is Alvarez, Álvarez, álvarez, Nuñez, Ñandú SRL, Zapata. Ñ sorts as a letter of its
    // own after N, and an accent decides only between names that are otherwise equal.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT group_concat(id, ' ') FROM (SELECT id FROM clients "
                                             "ORDER BY sort_key, id)")),
              QStringList{QStringLiteral("5 6 2 4 3 1")});
}

namespace {

// A function of the program's own kind: registered by the application on every connection and not
// declared harmless, so SQLite runs it from a schema only when that schema is trusted.
std::atomic<int> g_spyCalls{0};

void spy(sqlite3_context* context, int, sqlite3_value**)
{
    // The count is the evidence: it tells whether SQLite really ran the function, whatever became
    // of the statement around it.
    ++g_spyCalls;
    // Returns the value that the CHECK in the test asks for. If the function did run, the
    // constraint would hold, so a failed upgrade can't be blamed on the check itself.
    sqlite3_result_int(context, 1);
}

int registerSpy(sqlite3* db, const char**, const sqlite3_api_routines*)
{
    // Takes one argument. SQLITE_INNOCUOUS is left out of the flags, and the test depends on that.
    return sqlite3_create_function_v2(db, "tallyra_spy", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &spy,
                                      nullptr, nullptr, nullptr);
}

} // namespace

// A received file of an earlier version is checked by upgrading its tables in memory, where the
// steps' writes run its own CHECK expressions: one that calls a function not declared harmless
// stops the upgrade there (the file is refused for it) instead of having the function run.
TEST(SchemaUpgradeTest, TheCheckOfAReceivedFileRunsNoFunctionItsSchemaCallsUnlessHarmless)
{
    test::TempHome home;
    // The extra CHECK is written straight into the stored text of the clients table: the closing
    // bracket is cut off and the constraint is added before a new one. The sqlite3 program doesn't
    // know tallyra_spy, so the clause is added as mere text and not through a statement that would
    // use it.
    const QString file = home.root() + QStringLiteral("/recibido.db");
    ASSERT_TRUE(QFile::copy(newFile(), file));
    QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Step 60 rewrites every client's key, which runs the check.
    sqliteScript(file, QStringLiteral(
        "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = substr(sql, 1, length(sql) - 1) || "
        "', CHECK (tallyra_spy(sort_key) = 1))' WHERE name = 'clients'; PRAGMA writable_schema = OFF; "
        "PRAGMA user_version = 59;"));

    // SQLite declares the entry point as a function without parameters but calls it with the three
    // that registerSpy takes, hence the cast.
    const auto entry = reinterpret_cast<void (*)()>(&registerSpy);
    // From here on each connection opened in this process gets the function, including those that
    // the check opens internally, which the test can't reach.
    ASSERT_EQ(sqlite3_auto_extension(entry), SQLITE_OK);
    g_spyCalls = 0;
    QString problem;
    const std::optional<db::ForeignSchema> foreign =
        db::foreignSchemaOfFile(file, db::kSchemaVersion - 1, &programSchema(), &problem);
    // Taken back before the first assertion that could leave the test. Otherwise the function
    // would stay registered for the tests that run after this one.
    sqlite3_cancel_auto_extension(entry);

    // The check itself must succeed in giving an answer. That the file can't be upgraded is part
    // of that answer, not a failure of the check.
    ASSERT_TRUE(foreign) << problem.toStdString();
    // This is SQLite's own wording for a function that a schema may not call, which shows that the
    // upgrade stopped for that reason and no other.
    EXPECT_TRUE(foreign->upgradeFailure.contains(QStringLiteral("unsafe use of tallyra_spy()")))
        << foreign->upgradeFailure.toStdString();
    EXPECT_TRUE(foreign->extra.contains(QStringLiteral("definiciones que Tallyra no puede actualizar desde la versión %1")
                                            .arg(db::kSchemaVersion - 1)))
        << db::foreignSchemaSummary(*foreign).toStdString();
    // The function was stopped before it ran, not after.
    EXPECT_EQ(g_spyCalls.load(), 0);
}

// Entries dated by the clock were stored as their moment; the upgrade, run on the studio's machine,
// moves each to the studio's day of that moment. The same file upgraded in three zones.
struct ClockDatedCase {
    // The name of a time zone, as ScopedTimeZone takes it.
    const char* zone;
    QStringList days; // ids 1 to 6 after the upgrade
    QString dueAtJune30; // what "al 30/06/2023" sums (stored day <= 30/06 at 23:59:59)
};

class ClockDatedEntriesStep : public ::testing::TestWithParam<ClockDatedCase> {};

TEST_P(ClockDatedEntriesStep, MovesEveryEntryDatedByTheClockToTheStudiosDayOfItsMoment)
{
    // Set before the file is opened, because the step works out the days in the time zone of the
    // process. The object stays alive until the end of the test.
    const test::ScopedTimeZone zone(GetParam().zone);
    test::TempHome home;
    // A new file is marked as version 54 and not built from fixtures, since changesOfVersion stops
    // long before that. Its tables already have their current form, so this test looks at the rows
    // and not at the schema.
    const QString file = createdFile(home.root() + QStringLiteral("/v54.db"));
    sqliteScript(file, QStringLiteral(
        "INSERT INTO ledger_entry (id, client_id, entry_type, amount_cents, description, occurred_at, created_at) VALUES "
        // A manual fee made at 22:30 of 30/06 in Buenos Aires.
        "(1, 1, 'fee_accrual', 3000, 'Manual', '2023-07-01T01:30:51.000Z', '2023-07-01T01:30:51.000Z'), "
        // A manual fee made at 00:30 of 01/07 in Tokyo.
        "(2, 1, 'fee_accrual', 500, 'Manual', '2023-06-30T15:30:00.000Z', '2023-06-30T15:30:00.000Z'), "
        // A payment reversed at 23:00 of 31/12 in Buenos Aires, written with microseconds.
        "(3, 1, 'reversal', 7000, 'Anula 4', '2024-01-01T02:00:00.000250Z', '2024-01-01T02:00:00.000Z'), "
        "(4, 1, 'payment', -7000, 'Pago', '2023-12-01T00:00:00.000Z', '2023-12-01T13:00:00.000Z'), "
        // Days entered in a date field stay as they are.
        "(5, 1, 'fee_accrual', 80000, 'Abono', '2023-06-30T00:00:00.000Z', '2023-07-01T01:00:00.000Z'), "
        "(6, 1, 'fee_accrual', 100, 'Abono', '2023-07-01T00:00:00.000Z', '2023-07-01T01:00:00.000Z');"
        "PRAGMA user_version = 54;"));

    openAsTheApplication(file);

    EXPECT_EQ(sqliteValue(file, QStringLiteral("PRAGMA user_version")), QString::number(SchemaMigrator::kSchemaVersion));
    // Entry 1 was made at 01:30 UTC on 1 July. In Buenos Aires, three hours behind, that is 22:30
    // on 30 June, so the day moves back. Entries 4 to 6 are stored at midnight exactly and come
    // out the same in all three zones.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT occurred_at FROM ledger_entry ORDER BY id")), GetParam().days);
    // The moment of creation isn't a day and must not move: created_at keeps its time although
    // occurred_at lost its own.
    EXPECT_EQ(sqliteValue(file, QStringLiteral("SELECT group_concat(created_at, ' ') FROM ledger_entry WHERE id <= 3")),
              QStringLiteral("2023-07-01T01:30:51.000Z 2023-06-30T15:30:00.000Z 2024-01-01T02:00:00.000Z"));
    // Shows what the moved days mean for a balance. Entry 5 counts in each zone with 80000. In
    // Buenos Aires entries 1 and 2 fall in June too: 80000 + 3000 + 500 = 83500. In UTC only entry
    // 2 joins it, 80500, and in Tokyo neither does.
    EXPECT_EQ(sqliteValue(file, QStringLiteral("SELECT sum(amount_cents) FROM ledger_entry WHERE entry_type = "
                                               "'fee_accrual' AND occurred_at <= '2023-06-30T23:59:59.999Z'")),
              GetParam().dueAtJune30);
}

// One zone behind UTC, UTC itself and one ahead of it, so that the day moves back, stays and moves
// forward. In Tokyo entry 2, made at 15:30 UTC on 30 June, falls at 00:30 on 1 July.
INSTANTIATE_TEST_SUITE_P(
    SchemaUpgradeTest, ClockDatedEntriesStep,
    ::testing::Values(
        ClockDatedCase{"America/Argentina/Buenos_Aires",
                       {"2023-06-30T00:00:00.000Z", "2023-06-30T00:00:00.000Z", "2023-12-31T00:00:00.000Z",
                        "2023-12-01T00:00:00.000Z", "2023-06-30T00:00:00.000Z", "2023-07-01T00:00:00.000Z"},
                       QStringLiteral("83500")},
        ClockDatedCase{"UTC",
                       {"2023-07-01T00:00:00.000Z", "2023-06-30T00:00:00.000Z", "2024-01-01T00:00:00.000Z",
                        "2023-12-01T00:00:00.000Z", "2023-06-30T00:00:00.000Z", "2023-07-01T00:00:00.000Z"},
                       QStringLiteral("80500")},
        ClockDatedCase{"Asia/Tokyo",
                       {"2023-07-01T00:00:00.000Z", "2023-07-01T00:00:00.000Z", "2024-01-01T00:00:00.000Z",
                        "2023-12-01T00:00:00.000Z", "2023-06-30T00:00:00.000Z", "2023-07-01T00:00:00.000Z"},
                       QStringLiteral("80000")}),
    [](const ::testing::TestParamInfo<ClockDatedCase>& info) {
        // The names are given by position because a zone name contains slashes, which a test name
        // can't have. A further case needs a name of its own here, or it would be called "Tokyo" a
        // second time.
        return std::string(info.index == 0 ? "BuenosAires" : info.index == 1 ? "Utc" : "Tokyo");
    });
