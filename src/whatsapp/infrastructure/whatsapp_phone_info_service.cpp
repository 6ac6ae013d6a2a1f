/*
 * Reads a phone number's quality rating and messaging tier from the cloud API in one request.
 * fetchPhoneInfo raises an error for a status outside 200 to 299, then passes the two text fields
 * through providerText to the domain converters. A body that is not a JSON object is read as an
 * empty one, so both converters get an empty text.
 */
#include "whatsapp/infrastructure/whatsapp_phone_info_service.h"

#include "shared/domain/format_exception.h"
#include "whatsapp/domain/endpoint_safety.h"
#include "whatsapp/infrastructure/meta_answer.h"


namespace tallyra {

namespace {

// A text field, or empty when absent; any other kind fails the read.
QString providerText(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    // A JSON null counts as absent: null gives an empty text, while the number 5 throws.
    if (found == object.end() || found->is_null())
        return {};
    if (!found->is_string())
        throw FormatException(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

WhatsAppPhoneInfoService::WhatsAppPhoneInfoService(std::shared_ptr<HttpClient> http, QUrl baseUrl, QString apiVersion,
                                                   std::chrono::milliseconds timeout)
    : m_http(std::move(http)), m_baseUrl(std::move(baseUrl)), m_apiVersion(std::move(apiVersion)), m_timeout(timeout)
{
}

QCoro::Task<PhoneNumberExtendedInfo> WhatsAppPhoneInfoService::fetchPhoneInfo(QString accessToken,
                                                                              QString phoneNumberId)
{
    // Local copies keep the frame independent of this object while the request is under way.
    const std::shared_ptr<HttpClient> http = m_http;
    const QUrl base = m_baseUrl;
    HttpRequest request;
    request.url = urlWithSegments(base, {m_apiVersion, phoneNumberId});
    // Limits the answer to the two fields read below; a further field has to be added in both
    // places.
    request.url.setQuery(QStringLiteral("fields=quality_rating,messaging_limit_tier"));
    request.headers = {bearerHeader(accessToken)};
    request.timeout = m_timeout;

    auto call = sendToMeta(http, base, std::move(request));
    const HttpResponse response = co_await std::move(call);
    // Has to come before the parsing, or an error body would pass as a phone number with both
    // fields empty.
    if (response.statusCode < 200 || response.statusCode > 299)
        throwMetaError(response.statusCode, response.body, MetaErrorRules::plain);
    std::optional<nlohmann::json> parsed = parseJsonBody(response.body);
    const nlohmann::json object = parsed && parsed->is_object() ? *parsed : nlohmann::json::object();
    PhoneNumberExtendedInfo info;
    info.qualityRating = phoneQualityRatingFromProvider(providerText(object, "quality_rating"));
    info.messagingTier = messagingTierFromProvider(providerText(object, "messaging_limit_tier"));
    co_return info;
}

} // namespace tallyra
