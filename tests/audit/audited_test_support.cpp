/*
 * Turns payload values and thrown errors into text that assertions can compare.
 */
#include "audited_test_support.h"

#include <nlohmann/json.hpp>

namespace tallyra::test {

QString payloadValue(const std::optional<Payload>& payload, const char* key)
{
    if (!payload)
        return QStringLiteral("<absent>");
    const auto& json = payload->json();
    // A key that is present with null gives "null" instead of this marker.
    if (!json.contains(key))
        return QStringLiteral("<missing>");
    return QString::fromStdString(jsonText(json.at(key), true));
}

QString thrownText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.toString();
    } catch (const std::exception& other) {
        // ADD_FAILURE does not leave the function, so a value must still be returned.
        ADD_FAILURE() << "unexpected exception: " << other.what();
        return {};
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

} // namespace tallyra::test
