#pragma once

#include "telemetry/domain/app_error_category.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace tallyra {

// What a failed database open says of itself.
struct OpenFailureFields {
    QString exceptionType;
    QString exceptionMessage;
    std::optional<QString> failingTable;
    std::optional<QString> failingColumn;
    std::optional<QString> failingSql;
    QString stackTrace;
};

// One error report, as sent to the maker's API and kept in the queue file.
struct DatabaseErrorPayload {
    QString productSlug;
    QString appVersion;
    int schemaVersion = 0;
    QString machineId;
    std::optional<QString> tenantId;
    QDateTime occurredAt;
    AppErrorCategory category = AppErrorCategory::database;
    QString exceptionType;
    QString exceptionMessage;
    std::optional<QString> failingTable;
    std::optional<QString> failingColumn;
    std::optional<QString> failingSql;
    QString stackTrace;
    std::optional<int> userVersion;

    // A failed database open, sent as it is: no redaction, no cut. `schemaVersion` is the
    // database schema version this program writes.
    static DatabaseErrorPayload fromFailure(OpenFailureFields failure, int schemaVersion, QString machineId,
                                            QDateTime occurredAt, std::optional<QString> tenantId);
    // A runtime error; the caller has already redacted and cut the texts.
    static DatabaseErrorPayload fromError(QString exceptionMessage, QString exceptionType, int schemaVersion,
                                          QString machineId, QDateTime occurredAt, QString stackTrace,
                                          std::optional<QString> tenantId);

    // Every key always present, in the documented order; absent values are null.
    nlohmann::ordered_json toJson() const;
    // The body sent to the API: toJson() as UTF-8 text.
    QByteArray toJsonText() const;
    // Throws FormatException when a member is missing or of the wrong type.
    static DatabaseErrorPayload fromJson(const nlohmann::ordered_json& json);

    bool operator==(const DatabaseErrorPayload& other) const = default;
};

} // namespace tallyra
