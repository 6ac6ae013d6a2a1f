/*
 * Flattens a caught exception into plain strings that can be shown or sent as JSON. `from` reads
 * the type, message and user text, then searches the message for the SQL statement and a duplicate
 * column. The table is looked for in that statement, not in the message, so a message without a
 * statement gives no table.
 */
#include "db/database_open_failure.h"

#include "shared/domain/own_user_text.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

namespace tallyra {

// The base class is initialized first and copies the message, so moving it into the member
// afterwards is fine. The user text is not a parameter; `from` sets it separately.
DatabaseOpenFailure::DatabaseOpenFailure(QString stackTrace, QString exceptionType, QString exceptionMessage,
                                         std::optional<QString> failingTable,
                                         std::optional<QString> failingColumn,
                                         std::optional<QString> failingSql)
    : Error(exceptionMessage)
    , m_stackTrace(std::move(stackTrace))
    , m_exceptionType(std::move(exceptionType))
    , m_exceptionMessage(std::move(exceptionMessage))
    , m_failingTable(std::move(failingTable))
    , m_failingColumn(std::move(failingColumn))
    , m_failingSql(std::move(failingSql))
{
}

DatabaseOpenFailure DatabaseOpenFailure::from(const std::exception_ptr& error, const QString& stackTrace)
{
    QString type;
    QString message;
    QString userText;
    try {
        type = exceptionTypeName(error);
        message = exceptionText(error);
        userText = ownUserText(error);
    } catch (...) {
        // Reading the error can itself throw. The type is then replaced, whatever was read before
        // the throw is kept, and the searches below simply find nothing in an empty message.
        type = QStringLiteral("UnknownException");
    }
    const std::optional<QString> sql = extractCausingStatement(message);
    const std::optional<QString> column = extractDuplicateColumn(message);
    const std::optional<QString> table = sql ? extractAlterTableTarget(*sql) : std::nullopt;
    DatabaseOpenFailure failure(stackTrace, type, message, table, column, sql);
    failure.setUserText(std::move(userText));
    return failure;
}

QString DatabaseOpenFailure::toString() const
{
    return QStringLiteral("DatabaseOpenFailure: ") + m_exceptionMessage;
}

std::optional<QString> DatabaseOpenFailure::extractCausingStatement(const QString& message)
{
    // The lazy group ends at the first line end, leaving out a closing semicolon and any
    // parameters after it: "Causing statement: DROP TABLE a;, parameters: 1" gives "DROP TABLE a".
    static const QRegularExpression pattern(
        QStringLiteral(R"(Causing statement:\s*(.*?)(?:;\s*(?:,\s*parameters:.*)?$|$))"),
        QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(message);
    if (!match.hasMatch())
        return std::nullopt;
    const QString statement = match.captured(1).trimmed();
    if (statement.isEmpty())
        return std::nullopt;
    return statement;
}

std::optional<QString> DatabaseOpenFailure::extractDuplicateColumn(const QString& message)
{
    static const QRegularExpression pattern(QStringLiteral(R"(duplicate column name:\s*([A-Za-z_][A-Za-z0-9_]*))"));
    const QRegularExpressionMatch match = pattern.match(message);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

std::optional<QString> DatabaseOpenFailure::extractAlterTableTarget(const QString& statement)
{
    // The name is either quoted (group 1) or bare (group 2). The raw string needs its own
    // delimiter because the pattern contains a parenthesis followed by a quote.
    static const QRegularExpression pattern(
        QStringLiteral(R"re(ALTER\s+TABLE\s+(?:"([^"]+)"|([A-Za-z_][A-Za-z0-9_]*)))re"));
    const QRegularExpressionMatch match = pattern.match(statement);
    if (!match.hasMatch())
        return std::nullopt;
    // A group that took no part in the match starts at -1, which tells the two forms apart.
    if (match.capturedStart(1) >= 0)
        return match.captured(1);
    return match.captured(2);
}

std::string DatabaseOpenFailure::toJson() const
{
    const auto optional = [](const std::optional<QString>& value) -> nlohmann::ordered_json {
        if (!value)
            return nullptr;
        return value->toStdString();
    };
    // The ordered type keeps keys as inserted, where the plain one would sort them. The user text
    // is not written.
    nlohmann::ordered_json json;
    json["exceptionType"] = m_exceptionType.toStdString();
    json["exceptionMessage"] = m_exceptionMessage.toStdString();
    json["failingTable"] = optional(m_failingTable);
    json["failingColumn"] = optional(m_failingColumn);
    json["failingSql"] = optional(m_failingSql);
    json["stackTrace"] = m_stackTrace.toStdString();
    return json.dump();
}

} // namespace tallyra
