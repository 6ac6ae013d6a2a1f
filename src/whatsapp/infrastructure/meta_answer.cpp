/*
 * Turns the provider's HTTP answers into values or typed errors. sendToMeta checks the addresses,
 * puts limits on the request and converts transport failures into domain errors. The body of an
 * answer then goes to messageIdOf, or to throwMetaError, which looks for the "error" object and
 * passes it to throwMetaErrorObject to choose the error type.
 */
#include "whatsapp/infrastructure/meta_answer.h"

#include "whatsapp/domain/endpoint_safety.h"
#include "whatsapp/domain/meta_api_errors.h"

#include <cmath>

namespace tallyra {

namespace {

// Fractions are cut towards zero, so 190.0 and 190.7 both give 190. A number written as text, such
// as "190", gives none.
std::optional<int> integerOf(const nlohmann::json& value)
{
    if (value.is_number_integer())
        return static_cast<int>(value.get<qint64>());
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number))
            return static_cast<int>(std::trunc(number));
    }
    return std::nullopt;
}

std::optional<QString> textOf(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// A template because throw uses the static type: with a base class parameter the error would be
// sliced, and handlers for the specific type would miss it.
template <typename Refusal>
[[noreturn]] void raiseWith(Refusal refusal, const std::optional<QString>& detail)
{
    if (detail)
        refusal.setProviderDetail(*detail);
    throw refusal;
}

} // namespace

std::optional<nlohmann::json> parseJsonBody(const QByteArray& body)
{
    // The last argument turns parse exceptions off; malformed input comes back as a discarded
    // value instead.
    nlohmann::json parsed = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

QString messageIdOf(const QByteArray& body)
{
    const std::optional<nlohmann::json> parsed = parseJsonBody(body);
    if (parsed && parsed->is_object()) {
        const auto messages = parsed->find("messages");
        // Each level is checked before it is read, since front() on an empty array is undefined.
        if (messages != parsed->end() && messages->is_array() && !messages->empty() && messages->front().is_object()) {
            if (const std::optional<QString> id = textOf(messages->front(), "id"))
                return *id;
        }
    }
    return QStringLiteral("wamid.unknown");
}

void throwMetaError(int status, const QByteArray& body, MetaErrorRules rules)
{
    const std::optional<nlohmann::json> parsed = parseJsonBody(body);
    // Points into parsed, which must therefore outlive the call that uses it.
    const nlohmann::json* error = nullptr;
    if (parsed && parsed->is_object()) {
        const auto found = parsed->find("error");
        if (found != parsed->end() && found->is_object())
            error = &*found;
    }
    // With no error object the HTTP status stands in for the code: a 502 with an HTML page becomes
    // GenericMetaError(502).
    if (!error)
        throw GenericMetaError(status);
    throwMetaErrorObject(*error, rules);
}

void throwMetaErrorObject(const nlohmann::json& errorObject, MetaErrorRules rules)
{
    const nlohmann::json* error = &errorObject;
    const auto codeField = error->find("code");
    // A missing or non-numeric code becomes 0, which matches none of the special cases below.
    const int code = codeField == error->end() ? 0 : integerOf(*codeField).value_or(0);
    const auto subcodeField = error->find("error_subcode");
    const std::optional<int> subcode = subcodeField == error->end() ? std::nullopt : integerOf(*subcodeField);
    const std::optional<QString> userMessage = textOf(*error, "error_user_msg");
    const std::optional<QString> userTitle = textOf(*error, "error_user_title");
    // The provider's own words on the cause: its details, else its message.
    std::optional<QString> detail;
    const auto data = error->find("error_data");
    if (data != error->end() && data->is_object())
        detail = textOf(*data, "details");
    // Blank details count as missing. If the message is no text either, detail stays empty and
    // raiseWith sets nothing.
    if (!detail || detail->trimmed().isEmpty())
        detail = textOf(*error, "message");
    if (rules != MetaErrorRules::plain) {
        if (code == 190)
            raiseWith(InvalidAccessTokenError(), detail);
        if (rules == MetaErrorRules::templateCall && code == 100 && !userMessage)
            raiseWith(InvalidWabaIdError(), detail);
        // The two template rules differ on an empty user message: code 100 with "" and no subcode
        // is InvalidWabaIdError here, but a GenericMetaError under templateCall.
        if (rules == MetaErrorRules::templateCatalogue && code == 100 && !subcode
            && (!userMessage || userMessage->isEmpty()))
            raiseWith(InvalidWabaIdError(), detail);
        if (code == 200)
            raiseWith(MissingPermissionError(), detail);
    }
    raiseWith(GenericMetaError(code, subcode, userMessage, userTitle), detail);
}

QCoro::Task<HttpResponse> sendToMeta(std::shared_ptr<HttpClient> http, QUrl base, HttpRequest request)
{
    // The base and the request's own address are separate arguments, so both are checked before
    // anything is sent.
    if (!isTokenSafeBase(base) || !isTokenSafeBase(request.url))
        throw InsecureEndpointError(QStringLiteral("the messaging API address must be https"));
    // These two settings replace whatever the caller had put in the request.
    request.redirects = HttpRedirects::sameOrigin;
    request.maxBodyBytes = kMaxMetaAnswerBytes;
    try {
        auto call = http->send(std::move(request));
        HttpResponse response = co_await std::move(call);
        co_return response;
    } catch (const HttpTimeoutException&) {
        throw NetworkTimeoutError(metaTimeoutMessage());
    } catch (const HttpNotSentException& failure) {
        throw NetworkUnavailableError(failure.message());
    } catch (const HttpTransportException& failure) {
        // Kept apart from the case above because the provider may already have acted on the
        // request, so sending again could repeat it.
        throw NetworkConnectionLostError(failure.message());
    }
}

std::pair<QByteArray, QByteArray> bearerHeader(const QString& token)
{
    return {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()};
}

} // namespace tallyra
