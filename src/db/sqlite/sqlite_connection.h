#pragma once

#include "db/sqlite/sql_value.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tallyra::db {

// The SQLite connection. Lives on the database worker thread and is used only there.
// Every connection knows the collation ES, names in Spanish order (compareSpanish): queries say
// `ORDER BY business_name COLLATE ES`. Only queries use it, never the schema (an index or a
// view), so the file stays readable by tools that do not know it.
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
    ExecResult execute(const QString& sql, const SqlParams& params = {});
    // Runs several statements without parameters (schema scripts).
    void executeScript(const QString& sql);

    int userVersion();
    void setUserVersion(int version);

    // Tables written since the last call (collected from every executed write).
    TableChanges takeChanges();
    bool inTransaction() const;

    sqlite3* handle() const { return m_db; }

private:
    struct Statement;
    Statement& prepare(const QString& sql);
    void bind(Statement& statement, const SqlParams& params, const QString& sql);
    [[noreturn]] void fail(int code, const QString& sql, const SqlParams& params = {});
    void finalizeAll();
    static int authorize(void* self, int action, const char* a, const char* b, const char* c, const char* d);

    sqlite3* m_db = nullptr;
    QString m_path;
    QHash<QString, std::shared_ptr<Statement>> m_cache;
    TableChanges* m_authorizing = nullptr;
    TableChanges m_changes;
};

// Registers the collation ES on a bare handle (tools and benchmarks that read the file directly).
int registerSpanishCollation(sqlite3* db);

} // namespace tallyra::db
