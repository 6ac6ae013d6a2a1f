#pragma once

#include <QString>

#include <optional>

namespace tallyra {

// The "sub" claim of a JSON web token, read without checking the signature; none when the
// token is not three dot-separated parts, its payload is not a JSON object or "sub" is not a text.
std::optional<QString> tenantFromBearerToken(const QString& token);

} // namespace tallyra
