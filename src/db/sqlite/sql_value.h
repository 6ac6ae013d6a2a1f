#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace tallyra::db {

// One SQLite value: NULL, INTEGER, REAL, TEXT or BLOB.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;
using SqlParams = std::vector<SqlValue>;

inline bool isNull(const SqlValue& v) { return std::holds_alternative<std::monostate>(v); }
// Readable form of a value, for error texts.
QString sqlValueText(const SqlValue& value);

// The rows of one select, with the column labels as SQLite gives them.
struct QueryResult {
    QStringList columns;
    std::vector<std::vector<SqlValue>> rows;

    // Index of a column label, or -1.
    int indexOf(const QString& label) const;
    bool isEmpty() const { return rows.empty(); }
    std::size_t size() const { return rows.size(); }
    // Convenience for single-value queries ("SELECT COUNT(*) ..."): row 0, column 0.
    const SqlValue& scalar() const;

private:
    mutable QHash<QString, int> m_index;
};

struct ExecResult {
    qint64 changes = 0;
    qint64 lastInsertRowId = 0;
};

// A table and the kind of change made to it.
enum class ChangeKind { insert, update, remove, unknown };

struct TableChange {
    QString table;
    ChangeKind kind = ChangeKind::unknown;
    bool operator==(const TableChange&) const = default;
};

using TableChanges = std::vector<TableChange>;

// An error reported by SQLite. Its text names the statement that caused it.
class SqliteException : public Error {
public:
    SqliteException(int resultCode, int extendedCode, QString sqliteMessage, QString statement = {},
                    SqlParams parameters = {});

    int resultCode() const { return m_resultCode; }
    int extendedResultCode() const { return m_extendedCode; }
    const QString& sqliteMessage() const { return m_sqliteMessage; }
    const QString& statement() const { return m_statement; }
    bool isUniqueViolation() const;

    QString typeName() const override { return QStringLiteral("SqliteException"); }
    QString toString() const override;

private:
    int m_resultCode;
    int m_extendedCode;
    QString m_sqliteMessage;
    QString m_statement;
    SqlParams m_parameters;
};

// The database was closed while work was still waiting for it.
TALLYRA_DECLARE_ERROR(DatabaseClosedException, Error)
// Work sent through a transaction handle after its transaction or savepoint ended.
TALLYRA_DECLARE_ERROR(TransactionEndedException, Error)

} // namespace tallyra::db
