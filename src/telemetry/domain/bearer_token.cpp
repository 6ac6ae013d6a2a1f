/*
 * Finds the tenant in a bearer token by decoding the middle part and reading one JSON member; a
 * malformed token gives none, whether a test or an exception finds it.
 */
#include "telemetry/domain/bearer_token.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

namespace tallyra {

std::optional<QString> tenantFromBearerToken(const QString& token)
{
    try {
        const QStringList parts = token.split(QLatin1Char('.'));
        if (parts.size() != 3)
            return std::nullopt;
        QByteArray payload = parts.at(1).toUtf8();
        // JSON web tokens leave out the base64 padding: a part of 10 characters gets two '=' to
        // reach 12.
        while (payload.size() % 4 != 0)
            payload.append('=');
        // Without the abort flag, Qt would skip invalid characters and decode the rest.
        const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        // The parser refuses bytes that are not UTF-8.
        const auto json = nlohmann::json::parse(decoded.decoded.toStdString());
        if (!json.is_object())
            return std::nullopt;
        const auto sub = json.find("sub");
        if (sub == json.end() || !sub->is_string())
            return std::nullopt;
        return QString::fromStdString(sub->get<std::string>());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace tallyra
