#pragma once

#include "core/error.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace tallyra {

// What any error while opening, creating or upgrading the database becomes.
class DatabaseOpenFailure : public Error {
public:
    DatabaseOpenFailure(QString stackTrace, QString exceptionType, QString exceptionMessage,
                        std::optional<QString> failingTable, std::optional<QString> failingColumn,
                        std::optional<QString> failingSql);

    // Builds the record from any caught error; never throws.
    static DatabaseOpenFailure from(const std::exception_ptr& error, const QString& stackTrace);

    const QString& stackTrace() const { return m_stackTrace; }
    const QString& exceptionType() const { return m_exceptionType; }
    const QString& exceptionMessage() const { return m_exceptionMessage; }
    const std::optional<QString>& failingTable() const { return m_failingTable; }
    const std::optional<QString>& failingColumn() const { return m_failingColumn; }
    const std::optional<QString>& failingSql() const { return m_failingSql; }

    // Keys in this order: exceptionType, exceptionMessage, failingTable, failingColumn,
    // failingSql, stackTrace; absent values are null.
    std::string toJson() const;

    QString typeName() const override { return QStringLiteral("DatabaseOpenFailure"); }
    QString toString() const override;
    // What the original error says to the user (a full disk while upgrading, with its folder).
    const QString& userText() const { return m_userText; }
    void setUserText(QString text) { m_userText = std::move(text); }

    // The three extractions, exposed for the error reporter and tests.
    static std::optional<QString> extractCausingStatement(const QString& message);
    static std::optional<QString> extractDuplicateColumn(const QString& message);
    static std::optional<QString> extractAlterTableTarget(const QString& statement);

private:
    QString m_stackTrace;
    QString m_exceptionType;
    QString m_exceptionMessage;
    std::optional<QString> m_failingTable;
    std::optional<QString> m_failingColumn;
    std::optional<QString> m_failingSql;
    QString m_userText;
};

} // namespace tallyra
