/*
 * Builds error reports, writes them as JSON and reads them back. fromFailure and fromError fill a
 * payload from a live error, toJson and toJsonText produce the body for the API, and fromJson
 * rebuilds a payload through small typed readers. Those readers treat a missing member and an
 * explicit null alike, and throw FormatException on a wrong type. The keys in toJson and fromJson
 * must stay the same, or a written report cannot be read again.
 */
#include "telemetry/domain/database_error_payload.h"

#include "shared/domain/format_exception.h"
#include "shared/domain/iso_time.h"
#include "telemetry/domain/report_identity.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace tallyra {

namespace {

using Json = nlohmann::ordered_json;

// nullptr becomes a JSON null, so the key stays in the object.
Json optionalText(const std::optional<QString>& value)
{
    if (!value)
        return nullptr;
    return value->toStdString();
}

// The result refers into `json` or to the static null, so `json` must outlive it. That null is
// what makes absent and null read alike.
const Json& member(const Json& json, const char* key)
{
    static const Json missing;
    const auto it = json.find(key);
    return it == json.end() ? missing : *it;
}

// Returned rather than thrown, so the `throw` stands in the caller and visibly ends its path.
FormatException badMember(const char* key)
{
    return FormatException(QStringLiteral("Error report member \"%1\" is missing or of the wrong type")
                               .arg(QString::fromLatin1(key)));
}

QString requiredText(const Json& json, const char* key)
{
    const Json& value = member(json, key);
    // Null is not a string, so an absent member fails here as well; an empty string passes.
    if (!value.is_string())
        throw badMember(key);
    return QString::fromStdString(value.get<std::string>());
}

std::optional<QString> optionalTextMember(const Json& json, const char* key)
{
    const Json& value = member(json, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        throw badMember(key);
    return QString::fromStdString(value.get<std::string>());
}

std::optional<int> optionalInteger(const Json& json, const char* key)
{
    const Json& value = member(json, key);
    if (value.is_null())
        return std::nullopt;
    // Tested first because is_number_integer is also true for unsigned numbers, and a huge one
    // would change its value as int64_t. 3000000000 exceeds 2147483647, so it throws instead of
    // wrapping.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            throw badMember(key);
        return static_cast<int>(number);
    }
    // Parsed text gets here with negative numbers such as -1; a value built in code can be signed
    // and positive, so both limits are checked.
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            throw badMember(key);
        return static_cast<int>(number);
    }
    // Fractions such as 3.5, texts and booleans end here.
    throw badMember(key);
}

} // namespace

// `failure` comes by value so that its texts can be moved out. userVersion stays empty and is
// written as null.
DatabaseErrorPayload DatabaseErrorPayload::fromFailure(OpenFailureFields failure, int schemaVersion,
                                                       QString machineId, QDateTime occurredAt,
                                                       std::optional<QString> tenantId)
{
    DatabaseErrorPayload payload;
    payload.productSlug = reportProductSlug();
    payload.appVersion = reportAppVersion();
    payload.schemaVersion = schemaVersion;
    payload.machineId = std::move(machineId);
    payload.tenantId = std::move(tenantId);
    // Both factories and fromJson convert to UTC, so the field does not depend on the caller's
    // time zone.
    payload.occurredAt = occurredAt.toUTC();
    payload.category = AppErrorCategory::database;
    payload.exceptionType = std::move(failure.exceptionType);
    payload.exceptionMessage = std::move(failure.exceptionMessage);
    payload.failingTable = std::move(failure.failingTable);
    payload.failingColumn = std::move(failure.failingColumn);
    payload.failingSql = std::move(failure.failingSql);
    payload.stackTrace = std::move(failure.stackTrace);
    return payload;
}

// The message comes before the type, and both are QString, so swapped arguments would still
// compile. The failing table, column and statement stay empty.
DatabaseErrorPayload DatabaseErrorPayload::fromError(QString exceptionMessage, QString exceptionType,
                                                     int schemaVersion, QString machineId, QDateTime occurredAt,
                                                     QString stackTrace, std::optional<QString> tenantId)
{
    DatabaseErrorPayload payload;
    payload.productSlug = reportProductSlug();
    payload.appVersion = reportAppVersion();
    payload.schemaVersion = schemaVersion;
    payload.machineId = std::move(machineId);
    payload.tenantId = std::move(tenantId);
    payload.occurredAt = occurredAt.toUTC();
    payload.category = AppErrorCategory::runtime;
    payload.exceptionType = std::move(exceptionType);
    payload.exceptionMessage = std::move(exceptionMessage);
    payload.stackTrace = std::move(stackTrace);
    return payload;
}

nlohmann::ordered_json DatabaseErrorPayload::toJson() const
{
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the text.
    Json json = Json::object();
    json["productSlug"] = productSlug.toStdString();
    json["appVersion"] = appVersion.toStdString();
    json["schemaVersion"] = schemaVersion;
    json["machineId"] = machineId.toStdString();
    json["tenantId"] = optionalText(tenantId);
    json["occurredAt"] = isoUtcText(occurredAt).toStdString();
    json["category"] = appErrorCategoryWireCode(category).toStdString();
    json["exceptionType"] = exceptionType.toStdString();
    json["exceptionMessage"] = exceptionMessage.toStdString();
    json["failingTable"] = optionalText(failingTable);
    json["failingColumn"] = optionalText(failingColumn);
    json["failingSql"] = optionalText(failingSql);
    json["stackTrace"] = stackTrace.toStdString();
    // Both branches are wrapped in Json because the conditional operator needs a common type for
    // int and nullptr.
    json["userVersion"] = userVersion ? Json(*userVersion) : Json(nullptr);
    return json;
}

QByteArray DatabaseErrorPayload::toJsonText() const
{
    // Texts come from QString, so they are valid UTF-8; replacing is only a guard against throwing.
    return QByteArray::fromStdString(toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
}

DatabaseErrorPayload DatabaseErrorPayload::fromJson(const nlohmann::ordered_json& json)
{
    // On an array or a text, find simply finds nothing, so without this test the error would blame
    // the first member instead of the shape.
    if (!json.is_object())
        throw FormatException(QStringLiteral("An error report must be a JSON object"));

    DatabaseErrorPayload payload;
    payload.productSlug = requiredText(json, "productSlug");
    payload.appVersion = requiredText(json, "appVersion");
    const std::optional<int> schemaVersion = optionalInteger(json, "schemaVersion");
    // optionalInteger accepts null, so a required number needs this second test.
    if (!schemaVersion)
        throw badMember("schemaVersion");
    payload.schemaVersion = *schemaVersion;
    payload.machineId = requiredText(json, "machineId");
    payload.tenantId = optionalTextMember(json, "tenantId");
    const QString occurredAt = requiredText(json, "occurredAt");
    // Unreadable text gives an invalid QDateTime, not an exception, and toUTC keeps it invalid for
    // the test below. Text without an offset counts as local time.
    payload.occurredAt = QDateTime::fromString(occurredAt, Qt::ISODateWithMs).toUTC();
    if (!payload.occurredAt.isValid())
        throw badMember("occurredAt");
    // An absent category or an unknown text reads as database, but a member that is not a text
    // still throws.
    payload.category = appErrorCategoryFromWireCode(optionalTextMember(json, "category"));
    payload.exceptionType = requiredText(json, "exceptionType");
    payload.exceptionMessage = requiredText(json, "exceptionMessage");
    payload.failingTable = optionalTextMember(json, "failingTable");
    payload.failingColumn = optionalTextMember(json, "failingColumn");
    payload.failingSql = optionalTextMember(json, "failingSql");
    // An absent or null stack trace becomes an empty text, and toJson then writes "" rather than
    // null.
    payload.stackTrace = optionalTextMember(json, "stackTrace").value_or(QString());
    payload.userVersion = optionalInteger(json, "userVersion");
    return payload;
}

} // namespace tallyra
