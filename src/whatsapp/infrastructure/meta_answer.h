#pragma once

#include "platform/http_client.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tallyra {

// Which special errors an error answer of the provider maps to.
enum class MetaErrorRules {
    // Code 190 and 200 have their own errors.
    textSend,
    // As textSend, and code 100 without a user message is InvalidWabaIdError.
    templateCall,
    // The catalogue operations: as templateCall, but only without a subcode, and an empty user
    // message counts as none.
    templateCatalogue,
    // Every error answer is a GenericMetaError.
    plain,
};

// The body as JSON, or none when it is not JSON at all.
std::optional<nlohmann::json> parseJsonBody(const QByteArray& body);

// The id of the first message of a success answer, or "wamid.unknown".
QString messageIdOf(const QByteArray& body);

// Raises the error an answer outside 200–299 stands for.
[[noreturn]] void throwMetaError(int status, const QByteArray& body, MetaErrorRules rules);
// Raises the error an answer's "error" object stands for.
[[noreturn]] void throwMetaErrorObject(const nlohmann::json& error, MetaErrorRules rules);

// The request to the provider with the bearer token: refused unless the base is https (or this
// machine), never following a redirect to another origin. A timeout becomes NetworkTimeoutError
// with the provider's message, a failure before the request left NetworkUnavailableError, and a
// connection lost after it may have left NetworkConnectionLostError. An answer longer than
// kMaxMetaAnswerBytes is cut off (HttpBodyTooLargeException).
QCoro::Task<HttpResponse> sendToMeta(std::shared_ptr<HttpClient> http, QUrl base, HttpRequest request);

// Every answer of the provider is a small JSON object (a page of templates included).
inline constexpr qint64 kMaxMetaAnswerBytes = 1024 * 1024;

// Raised before anything is sent to an address that may not receive a token.
TALLYRA_DECLARE_ERROR(InsecureEndpointError, Error)

// "Authorization": "Bearer <token>".
std::pair<QByteArray, QByteArray> bearerHeader(const QString& token);

} // namespace tallyra
