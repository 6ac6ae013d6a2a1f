/*
 * Reads and writes flow JSON, turning parse failures and wrong types into FormatException so that
 * callers handle one kind of error.
 */
#include "flows/domain/json_members.h"

#include "shared/domain/format_exception.h"

namespace tallyra::flow_json {

std::optional<QString> optionalText(const nlohmann::ordered_json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw FormatException(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    // get_ref reads the stored string in place; the type check above must come first, because it
    // throws nlohmann's own error on another type.
    return QString::fromStdString(found->get_ref<const std::string&>());
}

nlohmann::ordered_json parseObject(const QString& text, const char* what)
{
    // Empty text is not valid JSON and would fail in the parser, so it is answered before parsing.
    if (text.isEmpty())
        return nlohmann::ordered_json::object();
    nlohmann::ordered_json parsed;
    try {
        parsed = nlohmann::ordered_json::parse(text.toStdString());
    } catch (const nlohmann::json::parse_error& error) {
        throw FormatException(QStringLiteral("%1 is not JSON: %2").arg(QLatin1String(what), QString::fromUtf8(error.what())));
    }
    // Valid JSON such as [] or 5 parses without error and is refused only here.
    requireObject(parsed, what);
    return parsed;
}

void requireObject(const nlohmann::ordered_json& value, const char* what)
{
    if (!value.is_object())
        throw FormatException(QStringLiteral("%1 is not a JSON object").arg(QLatin1String(what)));
}

QString compactText(const nlohmann::ordered_json& value)
{
    return QString::fromStdString(value.dump());
}

} // namespace tallyra::flow_json
