/*
 * Runs SQL on one SQLite connection and turns rows, errors and written tables into the program's
 * own types. Calls pass through prepare(), which refuses work in a lost transaction and reuses
 * cached statements, then bind(), then stepping, either by execute() or by a SqliteRows that
 * query() drains. While a statement compiles, the authorizer records the tables it writes; that
 * list joins m_changes once the statement has run and stays there until takeChanges(). SQLite
 * failures while preparing, binding or stepping end in fail(), which decides whether the
 * surrounding transaction is over. The connection is opened without SQLite's own mutex, so calls
 * must not overlap between threads.
 */
#include "db/sqlite/sqlite_connection.h"
#include "db/disk_room.h"
#include "db/id_counters.h"

#include "db/sqlite/storage_failure.h"
#include "db/storage_failure_log.h"
#include "shared/domain/spanish_text.h"

#include <sqlite3.h>

#include <QFileInfo>

#include <algorithm>

namespace tallyra::db {

namespace {
constexpr int kStatementCacheLimit = 256;

// SQLite passes lengths because the texts need not end in a zero byte. The order is reduced to -1,
// 0 or 1.
int spanishCollation(void*, int leftLength, const void* left, int rightLength, const void* right)
{
    const int order = compareSpanishUtf8(static_cast<const char*>(left), leftLength,
                                         static_cast<const char*>(right), rightLength);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void spanishSortKeyOf(sqlite3_context* context, int, sqlite3_value** values)
{
    // NULL stays NULL instead of getting the key of an empty text.
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const QByteArray key = spanishSortKey(QString::fromUtf8(text, sqlite3_value_bytes(values[0])));
    // The key dies with this call, so SQLITE_TRANSIENT makes SQLite take its own copy.
    sqlite3_result_blob(context, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}

// Bridges SQLite's C callback to an SqlFunction. An exception must not unwind through SQLite's C
// frames, so it becomes an SQL error and the calling statement fails with its message.
void callFunction(sqlite3_context* context, int count, sqlite3_value** values)
{
    const auto function = *static_cast<const SqlFunction*>(sqlite3_user_data(context));
    try {
        const SqlValue result = function(SqlArguments(values, count));
        if (const auto* integer = std::get_if<qint64>(&result)) {
            sqlite3_result_int64(context, *integer);
        } else if (const auto* real = std::get_if<double>(&result)) {
            sqlite3_result_double(context, *real);
        } else if (const auto* text = std::get_if<QString>(&result)) {
            const QByteArray bytes = text->toUtf8();
            sqlite3_result_text64(context, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT,
                                  SQLITE_UTF8);
        } else if (const auto* blob = std::get_if<QByteArray>(&result)) {
            sqlite3_result_blob64(context, blob->constData(), sqlite3_uint64(blob->size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_result_null(context);
        }
    } catch (const std::exception& error) {
        sqlite3_result_error(context, error.what(), -1);
    } catch (...) {
        sqlite3_result_error(context, "function failed", -1);
    }
}

} // namespace

SqlType SqlArguments::type(int index) const
{
    // The cast relies on SqlType using the same numbers as SQLite's type codes.
    return SqlType(sqlite3_value_type(m_values[index]));
}

qint64 SqlArguments::integer(int index) const
{
    return sqlite3_value_int64(m_values[index]);
}

// The view points into memory SQLite owns, so it must not be kept beyond the function call. NULL
// gives an empty view; a number is converted to its text.
QByteArrayView SqlArguments::utf8(int index) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(m_values[index]));
    if (!text)
        return {};
    return QByteArrayView(text, sqlite3_value_bytes(m_values[index]));
}

// Copies the argument in its own storage class, without converting it. Unlike utf8(), the result
// may outlive the call.
SqlValue SqlArguments::value(int index) const
{
    sqlite3_value* value = m_values[index];
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return qint64(sqlite3_value_int64(value));
    case SQLITE_FLOAT: return sqlite3_value_double(value);
    case SQLITE_TEXT: {
        const QByteArrayView bytes = utf8(index);
        return QString::fromUtf8(bytes.data(), bytes.size());
    }
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_value_blob(value)), sqlite3_value_bytes(value));
    default: return std::monostate{};
    }
}

// Returns SQLite's result code; open() gives up on anything but SQLITE_OK.
int registerSpanishCollation(sqlite3* db)
{
    return sqlite3_create_collation_v2(db, "ES", SQLITE_UTF8, nullptr, &spanishCollation, nullptr);
}

int registerSpanishSortKey(sqlite3* db)
{
    // Direct only: a query or the connection's own temporary triggers may call it, the file's
    // schema (a trigger, a view, an index) never can.
    return sqlite3_create_function_v2(db, "spanish_sort_key", 1,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                      &spanishSortKeyOf, nullptr, nullptr, nullptr);
}

// Owned jointly by the cache and any SqliteRows reading it, and finalized when the last of them
// lets go. Emptying the cache therefore can't pull a statement from under a reader.
struct SqliteConnection::Statement {
    sqlite3_stmt* stmt = nullptr;
    TableChanges writes; // tables this statement writes, seen by the authorizer
    bool stepping = false; // its rows are being read (SqliteRows)
    ~Statement()
    {
        if (stmt)
            sqlite3_finalize(stmt);
    }
};

SqliteConnection::SqliteConnection() = default;

SqliteConnection::~SqliteConnection()
{
    close();
}

// Closes whatever was open, then opens and prepares the new connection. A failure at any step
// throws and leaves the object closed, not half set up.
void SqliteConnection::open(const QString& path)
{
    close();
    sqlite3* db = nullptr;
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite may hand back a handle even when opening failed. It holds the error text, so the text
    // is read first, and it must still be closed.
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int extended = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        throw SqliteException(rc, extended, message);
    }
    m_db = db;
    m_path = path;
    // From here on, return codes carry the extended code too, which is why later code masks with
    // 0xff to get the primary one.
    sqlite3_extended_result_codes(m_db, 1);
    // A lock held by another connection is waited for up to 5000 ms before SQLITE_BUSY is
    // reported.
    sqlite3_busy_timeout(m_db, 5000);
    // SQLite keeps this pointer, so the object must stay at its address while the connection is
    // open.
    sqlite3_set_authorizer(m_db, &SqliteConnection::authorize, this);
    int collation = registerSpanishCollation(m_db);
    if (collation == SQLITE_OK)
        collation = registerSpanishSortKey(m_db);
    if (collation != SQLITE_OK) {
        // Read before close(), which gives up the handle the message belongs to.
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        close();
        throw SqliteException(collation, collation, message);
    }
    try {
        // SQLite opens the file without reading it. This first read makes a damaged or foreign
        // file fail here and not in some later statement.
        query(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
        // With FULL the rollback journal's deletion is not synced to its folder: a power cut
        // right after a commit can bring the journal back and undo a reported write.
        execute(QStringLiteral("PRAGMA synchronous = EXTRA"));
    } catch (...) {
        close();
        throw;
    }
}

void SqliteConnection::openInMemory()
{
    open(QStringLiteral(":memory:"));
}

void SqliteConnection::finalizeAll()
{
    // Drops only the cache's share: a statement still held by a SqliteRows is finalized when that
    // object goes.
    m_cache.clear();
}

// Registers a function once per name and argument count; a second definition with the same pair is
// ignored and the first stays. The name with 1 and with 2 arguments counts as two functions, under
// keys ending in /1 and /2.
void SqliteConnection::defineFunction(const char* name, int arguments, SqlFunction function)
{
    if (!m_db)
        throw DatabaseClosedException(QStringLiteral("La base de datos no está abierta."));
    const QByteArray key = QByteArray(name) + '/' + QByteArray::number(arguments);
    if (m_functions.contains(key))
        return;
    // SQLite owns the heap copy and calls the deleter when the function is replaced or the
    // connection closes, and also when this registration fails, so no cleanup is needed on the
    // error path.
    const int rc = sqlite3_create_function_v2(
        m_db, name, arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, new SqlFunction(function),
        &callFunction, nullptr, nullptr, [](void* held) { delete static_cast<SqlFunction*>(held); });
    if (rc != SQLITE_OK)
        fail(rc, QString::fromUtf8(name));
    m_functions.insert(key);
}

// Can be repeated: without a handle there is nothing left to undo. The list of functions is
// emptied too, because a newly opened handle knows none of them and defineFunction() must register
// them again.
void SqliteConnection::close()
{
    finalizeAll();
    m_functions.clear();
    if (m_db) {
        // Ended explicitly, since sqlite3_close_v2 puts off the real closing while a SqliteRows
        // still holds a statement, and the transaction would stay open with it.
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

// Called by SQLite while it compiles a statement, once for each action in it, including those of
// triggers it fires. It permits everything and serves just to note written tables in the list
// m_authorizing points to.
int SqliteConnection::authorize(void* self, int action, const char* a, const char*, const char*, const char*)
{
    auto* connection = static_cast<SqliteConnection*>(self);
    TableChanges* target = connection->m_authorizing;
    if (!target || !a)
        return SQLITE_OK;
    ChangeKind kind;
    switch (action) {
    case SQLITE_INSERT: kind = ChangeKind::insert; break;
    case SQLITE_UPDATE: kind = ChangeKind::update; break;
    case SQLITE_DELETE: kind = ChangeKind::remove; break;
    default: return SQLITE_OK;
    }
    const QString table = QString::fromUtf8(a);
    // SQLite's own tables are left out: CREATE TABLE, for example, also reports an insert into
    // sqlite_master.
    if (table.startsWith(QStringLiteral("sqlite_")))
        return SQLITE_OK;
    const TableChange change{table, kind};
    // Compared as a pair, so an insert and an update of one table are two entries, while two
    // inserts are one.
    if (std::find(target->begin(), target->end(), change) == target->end())
        target->push_back(change);
    return SQLITE_OK;
}

namespace {

QString folderOf(const QString& path)
{
    // A database in memory has no folder, and QFileInfo would turn ":memory:" into a path under
    // the working directory.
    if (path.isEmpty() || path == QStringLiteral(":memory:"))
        return {};
    return QFileInfo(path).absolutePath();
}

// A job inside a transaction that SQLite ended must not run another statement: in autocommit it
// would commit on its own.
void requireTransaction(sqlite3* db, const QString& path, const QString& sql)
{
    if (!current_job::inTransaction() || !db)
        return;
    // Autocommit is on exactly when no transaction is open, so seeing it here means the job's
    // transaction has gone.
    if (!current_job::lostTransaction() && sqlite3_get_autocommit(db)) {
        // Ended without a failure this connection saw.
        TransactionAbortedException lost(SQLITE_ABORT, SQLITE_ABORT,
                                         QStringLiteral("the transaction ended before this statement"), sql);
        lost.setFolder(folderOf(path));
        current_job::setLostTransaction(std::make_exception_ptr(lost));
    }
    // The stored error is thrown again for each later statement, so a job that catches the first
    // failure still can't go on writing. commit() and rollback() clear the in-transaction flag
    // first, which lets their own statements pass.
    if (const std::exception_ptr lost = current_job::lostTransaction())
        std::rethrow_exception(lost);
}

} // namespace

[[noreturn]] void SqliteConnection::fail(int code, const QString& sql, const SqlParams& params)
{
    // The code, message and system error are taken before anything else uses the handle: the
    // rollback below is a further SQLite call and would replace them.
    const int extended = m_db ? sqlite3_extended_errcode(m_db) : code;
    const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(code));
    logStorageFailure(code, extended, message, sql);
    const bool storage = isStorageFailureCode(code);
    const int systemError = m_db ? sqlite3_system_errno(m_db) : 0;
    // SQLite says "full" too when a table's ids reached their end, whatever room the disk has.
    const QString exhausted = (code & 0xff) == SQLITE_FULL && m_db ? exhaustedIdCounter(m_db) : QString();
    // Otherwise the disks tell whether it was the data folder's that filled: asked before the
    // rollback below frees what the job wrote.
    const FullCause full = (code & 0xff) == SQLITE_FULL && exhausted.isEmpty() ? whyFull(m_db, folderOf(m_path))
                                                                               : FullCause{};
    // Two ways to lose the transaction: a storage failure, or SQLite having already returned to
    // autocommit. Other errors, such as a broken constraint, leave it open and fall through to the
    // plain SqliteException, so the job may catch them and continue.
    if (current_job::inTransaction() && m_db && (storage || sqlite3_get_autocommit(m_db))) {
        // SQLite may have rolled the whole transaction back, or only this statement: either way a
        // job whose disk or memory gave out ends here, whole, and nothing of it commits.
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        TransactionAbortedException lost(code & 0xff, extended, message, sql, params);
        lost.setFolder(folderOf(m_path));
        lost.setSystemError(systemError);
        lost.setExhaustedCounter(exhausted);
        lost.setFullCause(full.trouble, full.tempFolder);
        // Kept for the rest of the job: requireTransaction() and TransactionHandle::commit()
        // rethrow it, and rollback() then skips its SQL.
        current_job::setLostTransaction(std::make_exception_ptr(lost));
        throw lost;
    }
    // Reached outside a transaction, and also by a failing COMMIT, because commit() has cleared
    // the in-transaction flag by then and does its own rollback.
    if (storage) {
        StorageFailureException failure(code & 0xff, extended, message, sql, params);
        failure.setFolder(folderOf(m_path));
        failure.setSystemError(systemError);
        failure.setExhaustedCounter(exhausted);
        failure.setFullCause(full.trouble, full.tempFolder);
        throw failure;
    }
    // For a duplicate key this carries 19 as the result code and 2067 as the extended one, which
    // isUniqueViolation() looks at.
    throw SqliteException(code & 0xff, extended, message, sql, params);
}

// Gives a statement ready to bind, from the cache when the same text was compiled before. The key
// is the exact text, so a difference in spacing alone makes another entry.
std::shared_ptr<SqliteConnection::Statement> SqliteConnection::prepare(const QString& sql)
{
    if (!m_db)
        throw DatabaseClosedException(QStringLiteral("La base de datos no está abierta."));
    requireTransaction(m_db, m_path, sql);
    const auto cached = m_cache.constFind(sql);
    if (cached != m_cache.constEnd() && !cached.value()->stepping) {
        // A reset alone keeps the old bindings; clearing them drops the values of the previous
        // run.
        sqlite3_reset(cached.value()->stmt);
        sqlite3_clear_bindings(cached.value()->stmt);
        return cached.value();
    }
    auto statement = std::make_shared<Statement>();
    const QByteArray text = sql.toUtf8();
    // Compiling is when the authorizer reports writes, so they are collected into the statement
    // itself and reused on each cached run. The pointer is cleared before fail(), whose checks
    // work on the same handle.
    m_authorizing = &statement->writes;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                                      &statement->stmt, &tail);
    m_authorizing = nullptr;
    if (rc != SQLITE_OK)
        fail(rc, sql);
    // Blank text or a lone comment compiles without an error but yields no statement.
    if (!statement->stmt)
        throw SqliteException(SQLITE_MISUSE, SQLITE_MISUSE, QStringLiteral("empty statement"), sql);
    // The same statement run again while its rows are still being read gets a copy of its own;
    // the cache keeps the first.
    if (cached != m_cache.constEnd())
        return statement;
    // With 256 texts kept, the next new one empties the whole cache first; statements still being
    // read survive through their readers' share.
    if (m_cache.size() >= kStatementCacheLimit)
        m_cache.clear();
    m_cache.insert(sql, statement);
    return statement;
}

// Binds the values by position. The counts must match: two placeholders and three values throw
// before anything has run, since SQLite would treat an unbound placeholder as NULL without
// complaint.
void SqliteConnection::bind(Statement& statement, const SqlParams& params, const QString& sql)
{
    const int expected = sqlite3_bind_parameter_count(statement.stmt);
    if (expected != int(params.size()))
        throw SqliteException(SQLITE_RANGE, SQLITE_RANGE,
                              QStringLiteral("expected %1 parameters, got %2").arg(expected).arg(params.size()), sql,
                              params);
    for (int i = 0; i < int(params.size()); ++i) {
        const SqlValue& value = params[std::size_t(i)];
        int rc = SQLITE_OK;
        switch (value.index()) {
        // SQLite numbers parameters from 1, the vector from 0.
        case 0: rc = sqlite3_bind_null(statement.stmt, i + 1); break;
        case 1: rc = sqlite3_bind_int64(statement.stmt, i + 1, std::get<qint64>(value)); break;
        case 2: rc = sqlite3_bind_double(statement.stmt, i + 1, std::get<double>(value)); break;
        case 3: {
            const QByteArray utf8 = std::get<QString>(value).toUtf8();
            // The converted bytes vanish at the end of this case, before the statement is stepped,
            // so SQLite has to copy them.
            rc = sqlite3_bind_text64(statement.stmt, i + 1, utf8.constData(), sqlite3_uint64(utf8.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        default: {
            const QByteArray& bytes = std::get<QByteArray>(value);
            rc = sqlite3_bind_blob64(statement.stmt, i + 1, bytes.constData(), sqlite3_uint64(bytes.size()),
                                     SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK)
            fail(rc, sql, params);
    }
}

// Nothing runs yet: the first next() executes the statement, so a write whose rows are never read
// does not happen. The parameters are kept for the error text.
SqliteRows SqliteConnection::rows(const QString& sql, SqlParams params)
{
    std::shared_ptr<Statement> statement = prepare(sql);
    bind(*statement, params, sql);
    return SqliteRows(*this, std::move(statement), sql, std::move(params));
}

QueryResult SqliteConnection::query(const QString& sql, const SqlParams& params)
{
    // The local name hides the method, hence this->. Labels are read before the first step, so a
    // result without rows still has its columns.
    SqliteRows rows = this->rows(sql, params);
    QueryResult result;
    const int columnCount = rows.columnCount();
    result.columns.reserve(columnCount);
    for (int c = 0; c < columnCount; ++c)
        result.columns << rows.columnName(c);
    while (rows.next()) {
        std::vector<SqlValue> row;
        row.reserve(std::size_t(columnCount));
        for (int c = 0; c < columnCount; ++c)
            row.push_back(rows.value(c));
        result.rows.push_back(std::move(row));
    }
    return result;
}

ExecResult SqliteConnection::execute(const QString& sql, const SqlParams& params)
{
    const std::shared_ptr<Statement> statement = prepare(sql);
    bind(*statement, params, sql);
    int rc;
    // Rows are discarded, but the statement must be stepped to its end to complete.
    while ((rc = sqlite3_step(statement->stmt)) == SQLITE_ROW) {
    }
    // Done on success and failure alike, so the cached statement holds no lock. SQLite keeps the
    // step's error on the connection, where fail() reads it.
    sqlite3_reset(statement->stmt);
    if (rc != SQLITE_DONE)
        fail(rc, sql, params);
    ExecResult result;
    // These numbers describe the latest insert, update or delete on the connection; a statement of
    // another kind leaves the earlier values in place.
    result.changes = sqlite3_changes64(m_db);
    result.lastInsertRowId = sqlite3_last_insert_rowid(m_db);
    noteWrites(statement->writes);
    return result;
}

// Runs several statements in one go, without parameters. Outside a transaction, those before a
// failing one stay in effect.
void SqliteConnection::executeScript(const QString& sql)
{
    if (!m_db)
        throw DatabaseClosedException(QStringLiteral("La base de datos no está abierta."));
    requireTransaction(m_db, m_path, sql);
    // Statements of a script are not cached; their writes are collected while they run.
    m_authorizing = &m_changes;
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    m_authorizing = nullptr;
    if (rc != SQLITE_OK) {
        // Only SQLite's copy of the message is released; fail() reads the text from the
        // connection.
        sqlite3_free(error);
        fail(rc, sql);
    }
    // Schema changes invalidate cached statements' write sets only in theory; start afresh.
    m_cache.clear();
}

int SqliteConnection::userVersion()
{
    return int(std::get<qint64>(query(QStringLiteral("PRAGMA user_version")).scalar()));
}

void SqliteConnection::setUserVersion(int version)
{
    // PRAGMA takes no parameters; the value is an int we produce ourselves.
    executeScript(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

void SqliteConnection::noteWrites(const TableChanges& writes)
{
    // Once each: a batch of thousands of inserts into one table is one change, not thousands.
    for (const TableChange& change : writes) {
        if (std::find(m_changes.begin(), m_changes.end(), change) == m_changes.end())
            m_changes.push_back(change);
    }
}

TableChanges SqliteConnection::takeChanges()
{
    // Leaves an empty list behind, so each change is handed out once.
    return std::exchange(m_changes, {});
}

bool SqliteConnection::inTransaction() const
{
    // False for a closed connection as well.
    return m_db && !sqlite3_get_autocommit(m_db);
}

SqliteRows::SqliteRows(SqliteConnection& connection, std::shared_ptr<SqliteConnection::Statement> statement,
                       QString sql, SqlParams params)
    : m_connection(&connection)
    , m_statement(std::move(statement))
    , m_stmt(m_statement->stmt)
    , m_sql(std::move(sql))
    , m_params(std::move(params))
    , m_columnCount(sqlite3_column_count(m_stmt))
{
    // Makes prepare() give the same SQL a statement of its own until this object is destroyed;
    // otherwise that call would reset the rows being read here.
    m_statement->stepping = true;
}

// Takes over the running statement with its position. The source is left without m_statement, so
// its destructor neither resets the statement nor clears the stepping mark.
SqliteRows::SqliteRows(SqliteRows&& other) noexcept
    : m_connection(other.m_connection)
    , m_statement(std::move(other.m_statement))
    , m_stmt(std::exchange(other.m_stmt, nullptr))
    , m_sql(std::move(other.m_sql))
    , m_params(std::move(other.m_params))
    , m_columnCount(other.m_columnCount)
    , m_ran(other.m_ran)
    , m_done(other.m_done)
{
}

SqliteRows::~SqliteRows()
{
    if (!m_statement)
        return;
    // Ends the read and its lock even if rows were left unread; after that the cached statement
    // may be handed out again.
    sqlite3_reset(m_stmt);
    m_statement->stepping = false;
}

bool SqliteRows::next()
{
    // Stepping past the end would run the statement again.
    if (m_done)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // Set before fail() throws, so a caller that catches the error and calls next() again gets
        // false and the statement is not restarted.
        m_done = true;
        sqlite3_reset(m_stmt);
        m_connection->fail(rc, m_sql, m_params);
    }
    if (!m_ran) {
        // A write (INSERT … RETURNING) is made by the first step.
        m_ran = true;
        // Noted once per run and not per row; a plain SELECT has an empty list and adds nothing.
        m_connection->noteWrites(m_statement->writes);
    }
    if (rc == SQLITE_DONE) {
        m_done = true;
        return false;
    }
    return true;
}

QString SqliteRows::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

// Compares bytes, so case matters and the label should be ASCII. The first match wins, and -1
// means no such column. It scans the names on each call, so look a label up once before the loop
// over the rows.
int SqliteRows::indexOf(QLatin1StringView label) const
{
    const QByteArrayView wanted(label.data(), label.size());
    for (int c = 0; c < m_columnCount; ++c) {
        if (QByteArrayView(sqlite3_column_name(m_stmt, c)) == wanted)
            return c;
    }
    return -1;
}

SqlType SqliteRows::type(int column) const
{
    // Ask before reading the column in another type: SQLite leaves the type undefined after a
    // conversion.
    return SqlType(sqlite3_column_type(m_stmt, column));
}

qint64 SqliteRows::integer(int column) const
{
    // SQLite converts where it must: NULL reads as 0 and the text 12abc as 12. Check type() where
    // that difference matters.
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteRows::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

// Avoids a copy, but the view ends with the next step, the reset, or another conversion of the
// same column.
QByteArrayView SqliteRows::utf8(int column) const
{
    // The text first, then its length: the documented order.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!text)
        return {};
    return QByteArrayView(text, sqlite3_column_bytes(m_stmt, column));
}

// An owned copy that survives next(). NULL becomes an empty string, so use type() or value() to
// tell them apart.
QString SqliteRows::text(int column) const
{
    const QByteArrayView bytes = utf8(column);
    return QString::fromUtf8(bytes.data(), bytes.size());
}

SqlValue SqliteRows::value(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER: return qint64(sqlite3_column_int64(m_stmt, column));
    case SQLITE_FLOAT: return sqlite3_column_double(m_stmt, column);
    case SQLITE_TEXT: return text(column);
    case SQLITE_BLOB: {
        // An empty blob comes as a null pointer with length 0, and the result still holds the blob
        // alternative, not NULL.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
    }
    default: return std::monostate{};
    }
}

// Gives the decoded string for some UTF-8 bytes, decoding them only when they are not among the
// last kKept kept. The returned reference lasts until its slot is reused, so copy the string to
// keep it across further calls.
const QString& RepeatedTexts::of(QByteArrayView utf8)
{
    // Tries the previous hit first, which makes runs of equal values cost one comparison.
    if (m_count > 0 && QByteArrayView(m_bytes[m_last]) == utf8)
        return m_texts[m_last];
    for (int i = 0; i < m_count; ++i) {
        if (QByteArrayView(m_bytes[i]) == utf8) {
            m_last = i;
            return m_texts[i];
        }
    }
    int slot = m_count;
    if (m_count < kKept) {
        ++m_count;
    } else {
        // All slots are taken, so they are replaced in turn regardless of use: after slot kKept -
        // 1 the modulo leads back to slot 0.
        slot = m_next;
        m_next = (m_next + 1) % kKept;
    }
    m_bytes[slot] = utf8.toByteArray();
    m_texts[slot] = QString::fromUtf8(utf8);
    m_last = slot;
    return m_texts[slot];
}

} // namespace tallyra::db
