/*
 * Decides whether a SQLite file's schema is one the program could have made, and puts the
 * differences into words. The tables, indexes, triggers and views are first read into plain text
 * (sorted lines for each table, one description for each index), so comparing two schemas comes
 * down to comparing strings. A file of an earlier version is not compared as it stands: its tables
 * and indexes are rebuilt without rows in memory, the program's upgrade runs over them, and the
 * result is compared. The reference schema comes from the caller; setProgramSchema must have run
 * before programSchema can give one. Files are opened read-only, on a connection that lasts for
 * one call.
 */
#include "db/schema_shape.h"

#include "db/id_counters.h"
#include "db/sqlite/sqlite_connection.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <atomic>

#include <sqlite3.h>

namespace tallyra::db {

namespace {

// The kind keeps a bare word apart from a quoted name, so a column quoted as "check" is not read
// as a clause. The text is already in its compared form: words and names in lower case, literals
// with their quotes and their own case.
struct Token {
    enum Kind { word, name, literal, other } kind;
    QString text;
};

// Any code unit from 0x80 up belongs to a word, as in SQLite's own tokenizer, so both halves of a
// surrogate pair stay together. Digits are left out here: they continue a word but do not start
// one.
bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('$') || c.unicode() >= 0x80;
}

bool isWordPart(QChar c)
{
    return isWordStart(c) || c.isDigit();
}

// SQLite's tokens, as far as comparing two spellings of one statement needs them.
QList<Token> tokenize(const QString& sql)
{
    QList<Token> tokens;
    const qsizetype size = sql.size();
    qsizetype i = 0;
    // Called with i on the opening quote and leaves it just past the closing one. 'it''s' gives
    // it's; a quote that never closes takes the rest of the text.
    auto quotedUntil = [&](QChar close) {
        QString text;
        ++i;
        while (i < size) {
            if (sql[i] == close) {
                // A doubled closing quote stands for one inside the quotes.
                if (i + 1 < size && sql[i + 1] == close && close != QLatin1Char(']')) {
                    text += close;
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            text += sql[i++];
        }
        return text;
    };
    while (i < size) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < size && sql[i + 1] == QLatin1Char('-')) {
            // Comments leave no token, so two statements that differ only in them compare equal.
            // The newline itself is skipped as a space on the next turn.
            while (i < size && sql[i] != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < size && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? size : end + 2;
        } else if (c == QLatin1Char('\'')) {
            // A literal is data, so its case is kept, and the quotes inside it are doubled again
            // to leave its bounds unambiguous.
            QString text = quotedUntil(QLatin1Char('\''));
            text.replace(QLatin1String("'"), QLatin1String("''"));
            tokens.append({Token::literal, QLatin1Char('\'') + text + QLatin1Char('\'')});
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`')) {
            // The quotes are dropped and the case folded: "Notes", [notes] and a bare NOTES all
            // end up with the text notes.
            tokens.append({Token::name, quotedUntil(c).toLower()});
        } else if (c == QLatin1Char('[')) {
            tokens.append({Token::name, quotedUntil(QLatin1Char(']')).toLower()});
        } else if (isWordStart(c)) {
            const qsizetype start = i;
            while (i < size && isWordPart(sql[i]))
                ++i;
            tokens.append({Token::word, sql.mid(start, i - start).toLower()});
        } else if (c.isDigit()) {
            // Letters are taken along with the digits, so 0x1F and 1e5 stay whole. 1e-5 splits
            // into 1e, - and 5, which does no harm to a comparison because both sides split alike.
            const qsizetype start = i;
            while (i < size && (isWordPart(sql[i]) || sql[i] == QLatin1Char('.')))
                ++i;
            tokens.append({Token::other, sql.mid(start, i - start).toLower()});
        } else {
            // Kept whole so that "a<=b" and "a <= b" give the same three tokens.
            static const QStringList pairs = {QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("!="),
                                              QStringLiteral("<>"), QStringLiteral("=="), QStringLiteral("||"),
                                              QStringLiteral("<<"), QStringLiteral(">>"), QStringLiteral("->")};
            const QString pair = sql.mid(i, 2);
            const qsizetype length = pairs.contains(pair) ? 2 : 1;
            tokens.append({Token::other, sql.mid(i, length)});
            i += length;
        }
    }
    return tokens;
}

// Covers from up to, but not including, to. A single space between tokens wipes out the original
// spacing: CHECK(a>0) and check ( a > 0 ) both become "check ( a > 0 )".
QString joined(const QList<Token>& tokens, qsizetype from, qsizetype to)
{
    QStringList texts;
    for (qsizetype i = from; i < to; ++i)
        texts << tokens[i].text;
    return texts.join(QLatin1Char(' '));
}

// The keyword must be given in lower case, as tokenize folds words.
bool isKeyword(const Token& token, const char* keyword)
{
    return token.kind == Token::word && token.text == QLatin1String(keyword);
}

// Where the parenthesis opened at `open` closes; the end when it never does.
qsizetype closingOf(const QList<Token>& tokens, qsizetype open)
{
    // Only tokens of kind other are counted, so a parenthesis inside a literal or a quoted name
    // does not shift the depth. The token at open brings it to 1, and the match is where it
    // returns to 0.
    int depth = 0;
    for (qsizetype i = open; i < tokens.size(); ++i) {
        if (tokens[i].kind != Token::other)
            continue;
        if (tokens[i].text == QLatin1String("("))
            ++depth;
        else if (tokens[i].text == QLatin1String(")") && --depth == 0)
            return i;
    }
    return tokens.size();
}

// The clauses of a CREATE TABLE that no pragma reports: CHECK expressions, ON CONFLICT
// resolutions and deferred foreign keys.
QStringList clausesOf(const QString& createTable)
{
    const QList<Token> tokens = tokenize(createTable);
    QStringList clauses;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (isKeyword(tokens[i], "check") && i + 1 < tokens.size() && tokens[i + 1].text == QLatin1String("(")) {
            const qsizetype close = closingOf(tokens, i + 1);
            // Starting two tokens on leaves out the outer parentheses: CHECK (amount > 0) gives
            // "check amount > 0".
            clauses << QStringLiteral("check ") + joined(tokens, i + 2, close);
            // Jumps over the whole expression, so that no word within it is taken for a clause of
            // its own.
            i = close;
        } else if (isKeyword(tokens[i], "conflict") && i > 0 && isKeyword(tokens[i - 1], "on")
                   && i + 1 < tokens.size()) {
            // ON CONFLICT REPLACE gives "conflict replace". The word on is required before it, so
            // a column called conflict is not taken for a clause.
            clauses << QStringLiteral("conflict ") + tokens[i + 1].text;
        } else if (isKeyword(tokens[i], "deferrable")) {
            // Takes up to two tokens more, enough for DEFERRABLE INITIALLY DEFERRED; the bound
            // keeps the range inside the list when the text ends early.
            clauses << QStringLiteral("deferrable ") + joined(tokens, i + 1, std::min(i + 3, tokens.size()));
        }
    }
    return clauses;
}

// Owns one prepared statement and carries its result code from call to call. A failed prepare or
// bind is not thrown: next() then gives no row and ok() is false, so callers loop over next() and
// afterwards ask ok() to tell the end of the rows from an error.
class Statement {
public:
    Statement(sqlite3* db, const char* sql, const QString& argument = {}, const QString& second = {})
        : m_db(db)
    {
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
        int position = 1;
        for (const QString* value : {&argument, &second}) {
            if (m_rc != SQLITE_OK || value->isNull())
                break;
            // A null string ends the binding, while an empty one is bound as empty text. These
            // bytes die at the end of each turn, so SQLite is told to make its own copy.
            const QByteArray bytes = value->toUtf8();
            m_rc = sqlite3_bind_text(m_statement, position++, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        }
    }
    // Finalizing a null statement does nothing, which covers a prepare that failed.
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool next()
    {
        // Once the rows have ended or a step has failed, no further step is made: stepping a
        // finished statement would start it over.
        if (m_rc != SQLITE_OK && m_rc != SQLITE_ROW)
            return false;
        m_rc = sqlite3_step(m_statement);
        return m_rc == SQLITE_ROW;
    }
    // Whether every row was read.
    bool ok() const { return m_rc == SQLITE_DONE; }
    // The message belongs to the connection, so it must be read before another call on the same
    // connection replaces it.
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

    // NULL comes back as a null string; where NULL and empty text mean different things, callers
    // ask isNull first.
    QString text(int column) const
    {
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return value ? QString::fromUtf8(value) : QString();
    }
    bool isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    int m_rc = SQLITE_OK;
};

// Describes one table as lines of text, one for each fact, so that a difference shows up as a line
// that one side has and the other lacks. The position of a column is not among the facts: the same
// columns in another order give the same lines. On failure it returns false with the cause in
// problem, and lines may be half filled.
bool describeTable(sqlite3* db, const QString& table, const QString& sql, QStringList& lines, QString& problem)
{
    const QByteArray tableName = table.toUtf8();
    {
        Statement kind(db, "SELECT wr, strict FROM pragma_table_list(?) WHERE schema = 'main'", table);
        while (kind.next())
            lines << QStringLiteral("table without_rowid=%1 strict=%2").arg(kind.integer(0)).arg(kind.integer(1));
        if (!kind.ok()) {
            problem = kind.error();
            return false;
        }
    }
    {
        Statement columns(db, "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?)",
                          table);
        struct Column {
            QString name, type, notNull, defaultValue, collation;
            qint64 key = 0, hidden = 0;
            int autoincrement = 0;
        };
        QList<Column> described;
        while (columns.next()) {
            Column column;
            column.name = columns.text(0);
            // varchar(10) and VARCHAR (10) both become "VARCHAR ( 10 )".
            column.type = normalisedSql(columns.text(1)).toUpper();
            column.notNull = QString::number(columns.integer(2));
            // The dash stands for no default at all, which keeps it apart from DEFAULT NULL, whose
            // text becomes null.
            column.defaultValue = columns.isNull(3) ? QStringLiteral("-") : normalisedSql(columns.text(3));
            column.key = columns.integer(4);
            column.hidden = columns.integer(5);
            const char* collation = nullptr;
            const QByteArray columnName = column.name.toUtf8();
            if (sqlite3_table_column_metadata(db, "main", tableName.constData(), columnName.constData(), nullptr,
                                              &collation, nullptr, nullptr, &column.autoincrement)
                    != SQLITE_OK
                || !collation)
                collation = "BINARY";
            column.collation = QString::fromUtf8(collation).toUpper();
            described.append(column);
        }
        if (!columns.ok()) {
            problem = columns.error();
            return false;
        }
        // An INTEGER PRIMARY KEY is the row id: declared NOT NULL or not, it never holds NULL.
        const auto keys =
            std::count_if(described.cbegin(), described.cend(), [](const Column& c) { return c.key > 0; });
        // The key must be a single column: in PRIMARY KEY (a, b) an INTEGER column is no row id.
        // With one key, id INTEGER PRIMARY KEY (notnull 0) and id INTEGER NOT NULL PRIMARY KEY
        // (notnull 1) both end as notnull=rowid.
        for (Column& column : described) {
            if (keys == 1 && column.key == 1 && column.type == QLatin1String("INTEGER"))
                column.notNull = QStringLiteral("rowid");
            lines << QStringLiteral(
                         "column %1 type=%2 notnull=%3 default=%4 pk=%5 hidden=%6 collate=%7 autoincrement=%8")
                         .arg(column.name.toLower(), column.type, column.notNull, column.defaultValue,
                              QString::number(column.key), QString::number(column.hidden), column.collation,
                              QString::number(column.autoincrement));
        }
    }
    {
        // A key over several columns gives one line for each pair. The target column is NULL when
        // REFERENCES names only the table, and is then written as a dash.
        Statement keys(db,
                       "SELECT \"table\", \"from\", \"to\", on_update, on_delete, \"match\" FROM "
                       "pragma_foreign_key_list(?)",
                       table);
        while (keys.next()) {
            lines << QStringLiteral("fk %1 -> %2.%3 on_update=%4 on_delete=%5 match=%6")
                         .arg(keys.text(1).toLower(), keys.text(0).toLower(),
                              keys.isNull(2) ? QStringLiteral("-") : keys.text(2).toLower(), keys.text(3).toUpper(),
                              keys.text(4).toUpper(), keys.text(5).toUpper());
        }
        if (!keys.ok()) {
            problem = keys.error();
            return false;
        }
    }
    {
        // The indexes of UNIQUE and PRIMARY KEY constraints; those made with CREATE INDEX are
        // compared by their statements.
        Statement indexes(db, "SELECT name, \"unique\", origin, partial FROM pragma_index_list(?) WHERE origin <> 'c'",
                          table);
        while (indexes.next()) {
            // key = 1 leaves out the columns SQLite appends to reach the row. The order by seqno
            // matters, since UNIQUE (a, b) and UNIQUE (b, a) are different indexes.
            Statement columns(db, "SELECT name, \"desc\", coll FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno",
                              indexes.text(0));
            QStringList described;
            while (columns.next())
                described << QStringLiteral("%1 %2 %3")
                                 .arg(columns.isNull(0) ? QStringLiteral("<expr>") : columns.text(0).toLower(),
                                      columns.integer(1) ? QStringLiteral("DESC") : QStringLiteral("ASC"),
                                      columns.text(2).toUpper());
            if (!columns.ok()) {
                problem = columns.error();
                return false;
            }
            // The index's own name stays out, as SQLite chose it. UNIQUE (a, b) gives "index (u)
            // unique=1 partial=0 columns=a ASC BINARY,b ASC BINARY".
            lines << QStringLiteral("index (%1) unique=%2 partial=%3 columns=%4")
                         .arg(indexes.text(2), QString::number(indexes.integer(1)), QString::number(indexes.integer(3)),
                              described.join(QLatin1Char(',')));
        }
        if (!indexes.ok()) {
            problem = indexes.error();
            return false;
        }
    }
    lines << clausesOf(sql);
    lines.sort();
    return true;
}

// How a schema entry of no known type is described, as a table of that name.
const QLatin1String kOtherObject("object of type ");

// How the index of a UNIQUE or PRIMARY KEY constraint is described: SQLite names it after its
// table and keeps no statement for it.
const QLatin1String kConstraintIndex("index of a constraint of ");
// foreignAfterUpgrade recognises these entries by this ending, so nothing may be appended after
// it.
const QLatin1String kNotItsTable(", which has no such index");

// SQLite refuses to create an object with this prefix unless its schema is made writable;
// upgradedShape does that for these names.
bool isReservedName(const QString& name)
{
    return name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive);
}

// The lines of `a` that `b` has not, as many times as `a` has them more.
QStringList minus(const QStringList& a, QStringList b)
{
    // b is a copy that gets used up, one line for each match: {x, x, y} minus {x} leaves {x, y}.
    QStringList result;
    for (const QString& line : a) {
        if (!b.removeOne(line))
            result << line;
    }
    return result;
}

// Counts repeats as minus does: a line allowed once may occur once, not twice.
bool within(const QStringList& lines, const QStringList& allowed)
{
    return minus(lines, allowed).isEmpty();
}

QString quotedName(const QString& name)
{
    return QStringLiteral("«%1»").arg(name);
}

// "a", "a y b", "a, b y c"; past `shown` items, how many more.
QString listed(const QStringList& items, int shown = 6)
{
    // Eight items with shown at 6 give "a, b, c, d, e, f y 2 más". One item stands alone and an
    // empty list gives empty text.
    QStringList kept = items.mid(0, shown);
    if (items.size() > shown)
        kept << QStringLiteral("%1 más").arg(items.size() - shown);
    if (kept.size() < 2)
        return kept.join(QString());
    return kept.mid(0, kept.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" y ") + kept.last();
}

} // namespace

namespace {
// Atomic, so that one thread may store the source while another loads it.
std::atomic<const KnownSchema& (*)()> g_programSchema{nullptr};
} // namespace

namespace {

// Runs one statement of a file's schema; anything after it is refused, not run.
bool runSchemaStatement(sqlite3* db, const QString& sql, QString& problem)
{
    // Must stay alive until the check below, as tail points into these bytes.
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, &tail);
    // SQLite compiles just the first statement and leaves tail at whatever follows it; only blanks
    // may be there.
    if (rc == SQLITE_OK && tail && !QByteArray(tail).trimmed().isEmpty()) {
        sqlite3_finalize(statement);
        problem = QStringLiteral("more than one statement in one schema entry");
        return false;
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE && rc != SQLITE_OK) {
        problem = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    return true;
}

// The shape of a file of an earlier version once the program's upgrades ran over its tables and
// indexes, copied without their rows into an empty database in memory. Entries that are no plain
// CREATE TABLE or CREATE INDEX (a virtual table) are not copied but named in `notCopied`.
std::optional<SchemaShape> upgradedShape(sqlite3* file, int fileVersion, const KnownSchema& known,
                                         QStringList& notCopied, QString& problem)
{
    struct Entry {
        QString type, name, sql;
    };
    QList<Entry> entries;
    {
        // SQLite's own tables (sqlite_sequence) first, as it makes them before the first table that
        // needs them; indexes after every table.
        Statement objects(file, "SELECT lower(type), name, sql FROM sqlite_master WHERE lower(type) IN ('table', "
                                "'index') AND sql IS NOT NULL ORDER BY lower(type) <> 'table', name NOT LIKE "
                                "'sqlite\\_%' ESCAPE '\\'");
        // Constraint indexes, whose statement is NULL, are not fetched: SQLite makes them again
        // along with their tables.
        while (objects.next())
            entries.append({objects.text(0), objects.text(1), objects.text(2)});
        if (!objects.ok()) {
            problem = objects.error();
            return std::nullopt;
        }
    }
    if (!known.upgrade) {
        problem = QStringLiteral("no upgrade is known");
        return std::nullopt;
    }
    try {
        // Everything the upgrade writes falls on this database, which vanishes at the end of the
        // block; the file is only read.
        SqliteConnection scratch;
        scratch.openInMemory();
        // The file's own expressions (defaults, checks) run here as the steps write: only the
        // functions SQLite deems harmless, and no value past what a schema's rows need.
        sqlite3* db = scratch.handle();
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        // 1 << 20 is 1,048,576 bytes, the longest string, blob or row this connection accepts.
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
        for (const Entry& entry : entries) {
            // The normalised text serves only to judge how the statement begins: CREATE VIRTUAL
            // TABLE becomes "create virtual table ..." and fails the test. What runs below is the
            // file's own text, because normalising may change a meaning: x'0F' turns into x '0F'.
            const QString statement = normalisedSql(entry.sql);
            const bool creates = entry.type == QLatin1String("table")
                ? statement.startsWith(QLatin1String("create table "))
                : statement.startsWith(QLatin1String("create index "))
                    || statement.startsWith(QLatin1String("create unique index "));
            if (!creates) {
                // The caller passes its list of extra objects here, so an entry that is skipped
                // still counts as foreign.
                notCopied << (entry.type == QLatin1String("table") ? QStringLiteral("la tabla ")
                                                                   : QStringLiteral("el índice "))
                        + quotedName(entry.name.toLower());
                continue;
            }
            // A name SQLite keeps for itself is made as the file has it, to be compared as any other.
            const bool reserved = isReservedName(entry.name);
            sqlite3_db_config(db, SQLITE_DBCONFIG_WRITABLE_SCHEMA, reserved ? 1 : 0, nullptr);
            const bool made = runSchemaStatement(db, entry.sql, problem);
            // Switched off before the result is looked at, so it stays on for neither the next
            // entry nor the upgrade.
            sqlite3_db_config(db, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 0, nullptr);
            if (!made)
                return std::nullopt;
        }
        // Comes after the copies: defensive mode overrides the writable schema that the reserved
        // names needed.
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        // A new database has version 0, so it must take the file's version before the upgrade runs
        // over it.
        scratch.setUserVersion(fileVersion);
        known.upgrade(scratch);
        return readSchemaShape(db, &problem);
    } catch (const std::exception& failure) {
        // A step that throws is a finding about the file: it becomes the text in problem and an
        // empty result.
        problem = QString::fromUtf8(failure.what());
        return std::nullopt;
    }
}

// Judges a file older than the known schema in two passes, first what the file itself shows and
// then its upgraded copy. An upgrade that fails is reported as an extra entry, so the caller gets
// a verdict in either case.
ForeignSchema foreignAfterUpgrade(sqlite3* file, const SchemaShape& shape, int fileVersion, const KnownSchema& known)
{
    // What is not copied is judged in the file itself: its triggers, views and other objects,
    // names given twice and rows of constraint indexes that name another table.
    ForeignSchema foreign =
        foreignSchemaObjects(SchemaShape{{}, {}, shape.triggers, shape.views, shape.duplicated}, nullptr);
    // No line of describeTable begins this way, so a single line that does marks an entry of
    // unknown type.
    for (auto table = shape.tables.cbegin(); table != shape.tables.cend(); ++table) {
        if (table.value().size() == 1 && table.value().first().startsWith(kOtherObject))
            foreign.extra << QStringLiteral("la tabla ") + quotedName(table.key());
    }
    // The copy gets fresh constraint indexes from its tables, so a row naming the wrong table
    // would not show up there.
    for (auto index = shape.indexes.cbegin(); index != shape.indexes.cend(); ++index) {
        if (index.value().endsWith(kNotItsTable))
            foreign.extra << QStringLiteral("otra definición del índice ") + quotedName(index.key());
    }
    QString failure;
    const std::optional<SchemaShape> upgraded = upgradedShape(file, fileVersion, known, foreign.extra, failure);
    if (!upgraded) {
        foreign.extra << QStringLiteral("definiciones que Tallyra no puede actualizar desde la versión %1").arg(fileVersion);
        // Kept apart from the wording above: foreignSchemaSummary adds this raw cause,
        // foreignSchemaText leaves it out.
        foreign.upgradeFailure = failure;
        return foreign;
    }
    const ForeignSchema compared = foreignSchemaObjects(*upgraded, &known);
    foreign.extra << compared.extra;
    foreign.missing << compared.missing;
    return foreign;
}

} // namespace

// Stores only the function; the schema itself is not asked for until programSchema is called.
void setProgramSchema(const KnownSchema& (*source)())
{
    g_programSchema.store(source);
}

// Null until a source has been set. The pointer leads to the object the source returns by
// reference, so that object must outlive its users.
const KnownSchema* programSchema()
{
    const auto source = g_programSchema.load();
    return source ? &source() : nullptr;
}

// CREATE TABLE "Notes"(id INTEGER) becomes "create table notes ( id integer )". The result is for
// comparing, not for running.
QString normalisedSql(const QString& sql)
{
    const QList<Token> tokens = tokenize(sql);
    return joined(tokens, 0, tokens.size());
}

// Reads all the rows of the schema table first, then describes them one by one with further
// queries. Any failure to read gives no shape at all rather than a partial one; problem may be
// null when the cause is not wanted.
std::optional<SchemaShape> readSchemaShape(sqlite3* db, QString* problem)
{
    SchemaShape shape;
    QString failure;
    Statement objects(db, "SELECT type, name, tbl_name, sql FROM sqlite_master");
    struct Object {
        QString type, name, table, sql;
    };
    QList<Object> found;
    while (objects.next())
        found.append({objects.text(0), objects.text(1), objects.text(2), objects.text(3)});
    if (!objects.ok()) {
        if (problem)
            *problem = objects.error();
        return std::nullopt;
    }
    // Holds the names of every type of object together. A name found three times is listed as
    // duplicated once, and the maps below keep only the last definition under it.
    QSet<QString> names;
    for (const Object& object : found) {
        const QString name = object.name.toLower();
        // SQLite reads a row's type and name whatever their letter case; of two rows under one
        // name one would go unseen here.
        const QString type = object.type.toLower();
        if (names.contains(name) && !shape.duplicated.contains(name))
            shape.duplicated << name;
        names.insert(name);
        if (type == QLatin1String("trigger")) {
            shape.triggers << object.name;
        } else if (type == QLatin1String("view")) {
            shape.views << object.name;
        } else if (type == QLatin1String("index") && object.sql.isEmpty()) {
            // The index of a UNIQUE or PRIMARY KEY constraint: its columns are part of its table's
            // description, its row must name that table.
            QString description = kConstraintIndex + object.table.toLower();
            // One row is enough to prove that the table lists this index. Without one, even
            // because the query failed, the entry is marked as not belonging to its table.
            Statement owner(db, "SELECT 1 FROM pragma_index_list(?1) WHERE origin <> 'c' AND name = ?2 COLLATE NOCASE",
                            object.table, object.name);
            if (!owner.next())
                description += kNotItsTable;
            shape.indexes.insert(name, description);
        } else if (type == QLatin1String("index")) {
            shape.indexes.insert(name, normalisedSql(object.sql));
        } else if (type == QLatin1String("table")) {
            QStringList lines;
            if (!describeTable(db, object.name, object.sql, lines, failure)) {
                if (problem)
                    *problem = failure;
                return std::nullopt;
            }
            shape.tables.insert(name, lines);
        } else {
            // Nothing else belongs in the schema table.
            shape.tables.insert(name, {kOtherObject + object.type});
        }
    }
    shape.triggers.sort();
    shape.views.sort();
    return shape;
}

namespace {

// A read-only connection of its own to a file; null with the cause in `problem`.
sqlite3* openReadOnly(const QString& path, QString* problem)
{
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        // Waits up to five seconds for another connection's lock before a query fails as busy.
        sqlite3_busy_timeout(db, 5000);
        return db;
    }
    // SQLite gives no handle when it runs out of memory; the text then comes from the result code.
    if (problem)
        *problem = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    // A failed open can still leave a handle that must be closed; closing null does nothing.
    sqlite3_close_v2(db);
    return nullptr;
}

} // namespace

// Opens the file just for the reading. The shape holds copies of the text, so it outlives the
// connection.
std::optional<SchemaShape> readSchemaShape(const QString& path, QString* problem)
{
    sqlite3* db = openReadOnly(path, problem);
    if (!db)
        return std::nullopt;
    std::optional<SchemaShape> shape = readSchemaShape(db, problem);
    sqlite3_close_v2(db);
    return shape;
}

// Compares in both directions: what the file has beyond the reference goes to extra, what it lacks
// goes to missing. Neither unsound nor upgradeFailure is filled here.
ForeignSchema foreignSchemaObjects(const SchemaShape& file, const KnownSchema* knownSchema)
{
    ForeignSchema foreign;
    for (const QString& name : file.duplicated)
        foreign.extra << QStringLiteral("más de una definición de ") + quotedName(name);
    // No version of the program makes triggers or views: they would act on the data by themselves.
    for (const QString& trigger : file.triggers)
        foreign.extra << QStringLiteral("el disparador (trigger) ") + quotedName(trigger);
    for (const QString& view : file.views)
        foreign.extra << QStringLiteral("la vista ") + quotedName(view);
    // Without a reference only repeated names, triggers and views can be judged, and nothing can
    // be called missing.
    if (!knownSchema)
        return foreign;
    const KnownSchema& known = *knownSchema;

    for (auto table = file.tables.cbegin(); table != file.tables.cend(); ++table) {
        const auto reference = known.shape.tables.constFind(table.key());
        if (reference == known.shape.tables.cend()) {
            foreign.extra << QStringLiteral("la tabla ") + quotedName(table.key());
            continue;
        }
        // A changed column shows up twice, the file's line in more and the reference's in less, so
        // both must be allowed for. A table with no entry in the allowances gets an empty list and
        // has to match exactly.
        const QStringList more = minus(table.value(), *reference);
        const QStringList less = minus(*reference, table.value());
        if (!within(more, known.upgradedMayHave.value(table.key()))
            || !within(less, known.upgradedMayLack.value(table.key())))
            foreign.extra << QStringLiteral("otra definición de la tabla ") + quotedName(table.key());
    }
    for (auto index = file.indexes.cbegin(); index != file.indexes.cend(); ++index) {
        // The indexes of a new file take precedence; those that only an upgraded file may have are
        // looked up when the name is not among them.
        const QString* reference = nullptr;
        if (const auto made = known.shape.indexes.constFind(index.key()); made != known.shape.indexes.cend())
            reference = &made.value();
        else if (const auto upgraded = known.upgradedIndexes.constFind(index.key());
                 upgraded != known.upgradedIndexes.cend())
            reference = &upgraded.value();
        if (!reference)
            foreign.extra << QStringLiteral("el índice ") + quotedName(index.key());
        else if (*reference != index.value())
            foreign.extra << QStringLiteral("otra definición del índice ") + quotedName(index.key());
    }
    for (auto table = known.shape.tables.cbegin(); table != known.shape.tables.cend(); ++table) {
        if (!file.tables.contains(table.key()))
            foreign.missing << QStringLiteral("la tabla ") + quotedName(table.key());
    }
    // Only the indexes of a new file are required; those in upgradedIndexes may be absent.
    for (auto index = known.shape.indexes.cbegin(); index != known.shape.indexes.cend(); ++index) {
        if (!file.indexes.contains(index.key()))
            foreign.missing << QStringLiteral("el índice ") + quotedName(index.key());
    }
    return foreign;
}

// No value means the file could not be read, with the cause in problem; an empty ForeignSchema
// means nothing foreign was found. Callers must tell the two apart.
std::optional<ForeignSchema> foreignSchemaOfFile(const QString& path, int fileVersion, const KnownSchema* known,
                                                 QString* problem)
{
    sqlite3* db = openReadOnly(path, problem);
    if (!db)
        return std::nullopt;
    // Ends up with a value only if both the schema and the id counters could be read.
    std::optional<ForeignSchema> foreign;
    if (const std::optional<SchemaShape> shape = readSchemaShape(db, problem)) {
        // With a known version of 5, a file of version 5 is compared as it stands and one of
        // version 3 goes through the upgrade first. Without a known schema there is nothing to
        // upgrade towards.
        if (!known || fileVersion >= known->version)
            foreign = foreignSchemaObjects(*shape, known);
        else
            foreign = foreignAfterUpgrade(db, *shape, fileVersion, *known);
        // A schema of the program's own with its counters at their end takes no new row.
        if (std::optional<QStringList> unsound = unsoundIdCounters(db, problem))
            foreign->unsound = *unsound;
        else
            foreign.reset();
    }
    // Comes last, as both the upgrade's copy and the counter check read through this connection.
    sqlite3_close_v2(db);
    return foreign;
}

// Joins every finding without a limit, in the order extra, missing, unsound, and adds the cause of
// a failed upgrade.
QString foreignSchemaSummary(const ForeignSchema& foreign)
{
    QString summary = (foreign.extra + foreign.missing + foreign.unsound).join(QStringLiteral(", "));
    if (!foreign.upgradeFailure.isEmpty())
        summary += QStringLiteral(" (the upgrade failed: %1)").arg(foreign.upgradeFailure);
    return summary;
}

// Builds the message for the user, with each group cut to six items by listed. Meant for a result
// that holds at least one finding, otherwise the sentence would give no reason.
QString foreignSchemaText(const ForeignSchema& foreign)
{
    QStringList found;
    if (!foreign.extra.isEmpty())
        found << QStringLiteral("tiene lo que Tallyra no crea: ") + listed(foreign.extra);
    if (!foreign.missing.isEmpty())
        found << QStringLiteral("le falta lo que Tallyra sí crea: ") + listed(foreign.missing);
    if (!foreign.unsound.isEmpty())
        found << QStringLiteral("tiene valores que Tallyra no escribe: ") + listed(foreign.unsound);
    // Counters alone change nothing by themselves: they would keep new rows from being written.
    const QString risk = foreign.extra.isEmpty() && foreign.missing.isEmpty()
        ? QStringLiteral("podría impedir que registres datos nuevos")
        : QStringLiteral("podría cambiar tus datos por su cuenta");
    // The groups are separated by semicolons because each one already has commas inside.
    return QStringLiteral("El archivo elegido no es un backup como los que hace Tallyra: %1. Un archivo así %2, así "
                          "que no se restauró y tu base actual quedó como estaba. Elegí un backup hecho con Tallyra.")
        .arg(found.join(QStringLiteral("; ")), risk);
}

} // namespace tallyra::db
