/*
 * Sends text and template messages through the cloud API. The two public methods build a JSON body
 * and hand it to postMessage, which posts it to <base>/<version>/<phoneNumberId>/messages and
 * turns the answer into a message id or an exception. The template flag affects nothing but the
 * rules by which a failed answer is turned into an error.
 */
#include "whatsapp/infrastructure/whatsapp_cloud_api_client.h"

#include "platform/clock.h"
#include "platform/http_client.h"
#include "whatsapp/domain/endpoint_safety.h"
#include "whatsapp/infrastructure/meta_answer.h"

namespace tallyra {

// A null clock is replaced by the system clock, so later code can use m_clock unchecked.
WhatsAppCloudApiClient::WhatsAppCloudApiClient(std::shared_ptr<HttpClient> http, QUrl baseUrl, QString apiVersion,
                                               std::chrono::milliseconds timeout, std::shared_ptr<const Clock> clock)
    : m_http(std::move(http))
    , m_baseUrl(std::move(baseUrl))
    , m_apiVersion(std::move(apiVersion))
    , m_timeout(timeout)
    , m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

QDateTime WhatsAppCloudApiClient::now() const
{
    return m_clock->nowUtc();
}

QCoro::Task<QString> WhatsAppCloudApiClient::sendTextMessage(QString accessToken, QString phoneNumberId, QString text,
                                                             QString to)
{
    // ordered_json keeps insertion order, so the body is written out in the order the keys are set
    // here.
    nlohmann::ordered_json body;
    body["messaging_product"] = "whatsapp";
    body["to"] = to.toStdString();
    body["type"] = "text";
    body["text"]["body"] = text.toStdString();
    return postMessage(std::move(accessToken), std::move(phoneNumberId), std::move(body), false);
}

QCoro::Task<QString> WhatsAppCloudApiClient::sendTemplateMessage(QString accessToken, QString phoneNumberId, QString to,
                                                                 QString templateName, QString languageCode,
                                                                 nlohmann::ordered_json components)
{
    nlohmann::ordered_json body;
    body["messaging_product"] = "whatsapp";
    body["to"] = to.toStdString();
    body["type"] = "template";
    nlohmann::ordered_json message;
    message["name"] = templateName.toStdString();
    message["language"]["code"] = languageCode.toStdString();
    // An empty array, a null or any other kind of value leaves the key out, so a template without
    // parameters is sent with just its name and language.
    if (components.is_array() && !components.empty())
        message["components"] = std::move(components);
    body["template"] = std::move(message);
    return postMessage(std::move(accessToken), std::move(phoneNumberId), std::move(body), true);
}

QCoro::Task<QString> WhatsAppCloudApiClient::postMessage(QString accessToken, QString phoneNumberId,
                                                         nlohmann::ordered_json body, bool templateSend)
{
    // Copies: the frame must not depend on `this` after the first suspension.
    const std::shared_ptr<HttpClient> http = m_http;
    const QUrl base = m_baseUrl;
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    // m_apiVersion and m_timeout need no local copy, as they are read before the first co_await.
    request.url = urlWithSegments(base, {m_apiVersion, phoneNumberId, QStringLiteral("messages")});
    request.headers = {bearerHeader(accessToken), {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    request.body = QByteArray::fromStdString(body.dump());
    request.timeout = m_timeout;

    auto call = sendToMeta(http, base, std::move(request));
    const HttpResponse response = co_await std::move(call);
    // Any status from 200 to 299 is a success; 199 or 300 already goes to the error path.
    // throwMetaError must not return, since no co_return follows it.
    if (response.statusCode >= 200 && response.statusCode <= 299)
        co_return messageIdOf(response.body);
    throwMetaError(response.statusCode, response.body,
                   templateSend ? MetaErrorRules::templateCall : MetaErrorRules::textSend);
}

} // namespace tallyra
