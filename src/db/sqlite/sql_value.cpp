/*
 * Describes SQLite values, results and errors as text and answers simple questions about them.
 * Both texts and kinds follow the order of the alternatives in SqlValue, so changing that variant
 * means changing each switch here. An error's text is built on demand from the codes, message,
 * statement and parameters kept when it was constructed.
 */
#include "db/sqlite/sql_value.h"

#include "db/sqlite/constraint_violation.h"

#include <sqlite3.h>

namespace tallyra::db {

// Reals get 17 significant digits, enough to read back the same double: 0.1 gives
// 0.10000000000000001. A blob shows only its size.
QString sqlValueText(const SqlValue& value)
{
    switch (value.index()) {
    case 0: return QStringLiteral("NULL");
    case 1: return QString::number(std::get<qint64>(value));
    case 2: return QString::number(std::get<double>(value), 'g', 17);
    case 3: return std::get<QString>(value);
    default: return QStringLiteral("<blob %1 bytes>").arg(std::get<QByteArray>(value).size());
    }
}

int QueryResult::indexOf(const QString& label) const
{
    // Built by the first lookup and not refreshed later, so the columns must be final by then.
    // Walking backwards lets lower indexes overwrite: labels a, b, a store a=2, b=1, then a=0.
    if (m_index.isEmpty() && !columns.isEmpty()) {
        for (int i = columns.size() - 1; i >= 0; --i)
            m_index.insert(columns.at(i), i); // the first occurrence wins
    }
    return m_index.value(label, -1);
}

const SqlValue& QueryResult::scalar() const
{
    static const SqlValue null;
    if (rows.empty() || rows.front().empty())
        return null;
    return rows.front().front();
}

namespace {

QString sqlValueKind(const SqlValue& value)
{
    switch (value.index()) {
    case 0:
        return QStringLiteral("null");
    case 1:
        return QStringLiteral("integer");
    case 2:
        return QStringLiteral("real");
    case 3:
        return QStringLiteral("text");
    default:
        return QStringLiteral("blob");
    }
}

} // namespace

SqliteException::SqliteException(int resultCode, int extendedCode, QString sqliteMessage, QString statement,
                                 SqlParams parameters)
    : Error(sqliteMessage)
    , m_resultCode(resultCode)
    , m_extendedCode(extendedCode)
    , m_sqliteMessage(std::move(sqliteMessage))
    , m_statement(std::move(statement))
    , m_parameters(std::move(parameters))
{
}

bool SqliteException::isUniqueViolation() const
{
    // The primary code says just "constraint"; which kind it was is in the extended code.
    return m_extendedCode == SQLITE_CONSTRAINT_UNIQUE || m_extendedCode == SQLITE_CONSTRAINT_PRIMARYKEY;
}

bool isConstraintViolation(const SqliteException& error)
{
    // The low byte is the primary code: 2067 & 0xff is 19, SQLITE_CONSTRAINT.
    return (error.resultCode() & 0xff) == SQLITE_CONSTRAINT;
}

QString SqliteException::toString() const
{
    // The last three texts go into one arg() call, so a "%3" inside SQLite's message is not taken
    // for a placeholder.
    QString text = QStringLiteral("%4(%1): %2, %3 (code %1)")
                       .arg(m_extendedCode)
                       .arg(m_sqliteMessage, QString::fromUtf8(sqlite3_errstr(m_extendedCode)), typeName());
    if (!m_statement.isEmpty()) {
        text += QStringLiteral("\n  Causing statement: ") + m_statement;
        // Only the kinds of the bound values: the values are client data (names, CUITs, phones)
        // and this text reaches logs and error reports.
        if (!m_parameters.empty()) {
            QStringList kinds;
            for (const SqlValue& value : m_parameters)
                kinds << sqlValueKind(value);
            text += QStringLiteral(", parameters: ") + kinds.join(QStringLiteral(", "));
        }
    }
    return text;
}

} // namespace tallyra::db
