#pragma once

#include "db/sqlite/sql_value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QLatin1StringView>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace tallyra::db {

class SqliteRows;

// The storage classes of SQLite (the same numbers as its SQLITE_INTEGER … SQLITE_NULL).
enum class SqlType { integer = 1, real = 2, text = 3, blob = 4, null = 5 };

// The arguments a statement gives a function of the program's, read in place as SqliteRows reads
// a row's columns, so one reading serves both.
class SqlArguments {
public:
    SqlArguments(sqlite3_value** values, int count) : m_values(values), m_count(count) {}
    int count() const { return m_count; }
    SqlType type(int index) const;
    bool isNull(int index) const { return type(index) == SqlType::null; }
    qint64 integer(int index) const;
    // The UTF-8 bytes of a text value (empty for NULL), valid while the function runs.
    QByteArrayView utf8(int index) const;
    SqlValue value(int index) const;

private:
    sqlite3_value** m_values;
    int m_count;
};

// A function that statements call by name (SqliteConnection::defineFunction). Whatever it throws
// fails the statement.
using SqlFunction = SqlValue (*)(const SqlArguments& arguments);

// The SQLite connection. Lives on the database worker thread and is used only there.
// Every connection knows the collation ES, names in Spanish order (compareSpanish): queries say
// `ORDER BY business_name COLLATE ES`; and the function spanish_sort_key(text), the same order as
// a key that sorts bytewise (spanishSortKey), which stored keys are made with. Only queries and the
// connection's own temporary triggers use them, never the file's schema (an index, a view or a
// trigger of its own), so the file stays readable by tools that do not know them.
class SqliteConnection {
public:
    SqliteConnection();
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Opens (creating when missing) the file, then reads from it: SQLite accepts any file
    // at open time and only the first read tells a non-database apart.
    void open(const QString& path);
    void openInMemory();
    void close();
    bool isOpen() const { return m_db != nullptr; }
    const QString& path() const { return m_path; }

    QueryResult query(const QString& sql, const SqlParams& params = {});
    // The same select stepped in place, for reads that map rows straight into their own types.
    SqliteRows rows(const QString& sql, SqlParams params = {});
    ExecResult execute(const QString& sql, const SqlParams& params = {});
    // Runs several statements without parameters (schema scripts).
    void executeScript(const QString& sql);

    int userVersion();
    void setUserVersion(int version);

    // Tables written since the last call (collected from every executed write).
    TableChanges takeChanges();
    bool inTransaction() const;

    sqlite3* handle() const { return m_db; }

    // Lets this connection's statements call `function` as `name` with that many arguments (never
    // the file's schema: a view or trigger of its own stays readable without the program). Once
    // per connection: later calls with the name do nothing.
    void defineFunction(const char* name, int arguments, SqlFunction function);

private:
    friend class SqliteRows;
    struct Statement;
    std::shared_ptr<Statement> prepare(const QString& sql);
    void bind(Statement& statement, const SqlParams& params, const QString& sql);
    [[noreturn]] void fail(int code, const QString& sql, const SqlParams& params = {});
    void finalizeAll();
    void noteWrites(const TableChanges& writes);
    static int authorize(void* self, int action, const char* a, const char* b, const char* c, const char* d);

    sqlite3* m_db = nullptr;
    QString m_path;
    QHash<QString, std::shared_ptr<Statement>> m_cache;
    TableChanges* m_authorizing = nullptr;
    TableChanges m_changes;
    QSet<QByteArray> m_functions;
};

// The rows of one statement, stepped one at a time and read in place: a value is converted only
// when asked for and stays valid until the next step. Used inside one job on the worker thread;
// the statement is reset when this ends.
class SqliteRows {
public:
    SqliteRows(SqliteRows&& other) noexcept;
    SqliteRows(const SqliteRows&) = delete;
    SqliteRows& operator=(const SqliteRows&) = delete;
    SqliteRows& operator=(SqliteRows&&) = delete;
    ~SqliteRows();

    // Makes the next row current; false after the last one. Throws SqliteException.
    bool next();

    int columnCount() const { return m_columnCount; }
    QString columnName(int column) const;
    // The first column with this label, or -1.
    int indexOf(QLatin1StringView label) const;

    SqlType type(int column) const;
    bool isNull(int column) const { return type(column) == SqlType::null; }
    qint64 integer(int column) const;
    double real(int column) const;
    // The UTF-8 bytes of a text value (empty for NULL), valid until the next step.
    QByteArrayView utf8(int column) const;
    QString text(int column) const;
    // The value as a QueryResult holds it (generic reads, error texts).
    SqlValue value(int column) const;

private:
    friend class SqliteConnection;
    SqliteRows(SqliteConnection& connection, std::shared_ptr<SqliteConnection::Statement> statement, QString sql,
               SqlParams params);

    SqliteConnection* m_connection;
    std::shared_ptr<SqliteConnection::Statement> m_statement;
    sqlite3_stmt* m_stmt;
    QString m_sql;
    SqlParams m_params;
    int m_columnCount = 0;
    bool m_ran = false;  // stepped at least once
    bool m_done = false; // past the last row, or failed
};

// The texts of a column whose values repeat from row to row (codes, periods): equal bytes give
// the same shared string, so a read of thousands of rows makes a handful of strings, not one per
// row. Keeps the last few distinct values.
class RepeatedTexts {
public:
    const QString& of(QByteArrayView utf8);

private:
    static constexpr int kKept = 8;
    QByteArray m_bytes[kKept];
    QString m_texts[kKept];
    int m_count = 0;
    int m_last = 0; // checked first: values often repeat row after row
    int m_next = 0; // replaced next once all are in use
};

// Registers the collation ES on a bare handle (tools and benchmarks that read the file directly).
int registerSpanishCollation(sqlite3* db);
// Registers spanish_sort_key(text) on a handle.
int registerSpanishSortKey(sqlite3* db);

} // namespace tallyra::db
