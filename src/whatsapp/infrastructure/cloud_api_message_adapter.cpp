/*
 * Sends WhatsApp text and template messages over HTTP and turns the outcome into a
 * MessageSendResult. sendMessage and sendTemplate only build the JSON; post then reads the access
 * token, makes the request and sorts the answer, where 200 means sent and another status goes to
 * rejected. Standard exceptions raised while the request is made become failed results with a
 * message for the user, whereas one from the token read passes on to the caller. The token is read
 * again for each send and is not held by the adapter.
 */
#include "whatsapp/infrastructure/cloud_api_message_adapter.h"

#include "platform/http_client.h"
#include "whatsapp/application/whatsapp_settings_repository.h"
#include "whatsapp/domain/endpoint_safety.h"
#include "whatsapp/domain/meta_api_errors.h"
#include "whatsapp/infrastructure/meta_answer.h"

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

const QString kProvider = QStringLiteral("cloud_api");

// Code and status stay empty when no complete answer was obtained, as with a missing token, a
// timeout or an oversized body.
MessageSendResult failure(QString message, std::optional<int> code = std::nullopt,
                          std::optional<int> status = std::nullopt)
{
    return MessageSendResult::failed(kProvider, WhatsAppConnectionResult{std::move(message), code, status});
}

// The rejection of an answer other than 200.
MessageSendResult rejected(const HttpResponse& response)
{
    std::optional<int> code;
    std::optional<QString> providerMessage;
    const std::optional<nlohmann::json> parsed = parseJsonBody(response.body);
    // Presence and kind are tested at each level before reading, so a body of another shape leaves
    // code and providerMessage empty and the HTTP status alone picks the text.
    if (parsed && parsed->is_object()) {
        const auto error = parsed->find("error");
        if (error != parsed->end() && error->is_object()) {
            const auto codeField = error->find("code");
            if (codeField != error->end() && codeField->is_number_integer())
                code = static_cast<int>(codeField->get<qint64>());
            const auto messageField = error->find("message");
            if (messageField != error->end() && messageField->is_string())
                providerMessage = QString::fromStdString(messageField->get<std::string>());
        }
    }
    const int status = response.statusCode;
    QString message;
    // The provider's code is looked at before the HTTP status because it is more specific: a 401
    // with code 190 gives the token message, while a 403 with neither code gives "Credenciales
    // rechazadas (HTTP 403).". An empty code equals no number and falls through to the status.
    if (code == 190)
        message = QStringLiteral("Access Token inválido o expirado.");
    else if (code == 100)
        message = QStringLiteral("Phone Number ID inválido.");
    else if (status == 401 || status == 403)
        message = QStringLiteral("Credenciales rechazadas (HTTP %1).").arg(status);
    else
        message = QStringLiteral("La API rechazó el envío (HTTP %1). ").arg(status)
            + providerMessage.value_or(QStringLiteral("Error desconocido"));
    return failure(message, code, status);
}

} // namespace

CloudApiMessageAdapter::CloudApiMessageAdapter(std::shared_ptr<HttpClient> http,
                                               std::shared_ptr<WhatsAppSecureTokenStorage> tokens, QUrl baseUrl,
                                               QString phoneNumberId, QString apiVersion,
                                               std::chrono::milliseconds timeout)
    : m_http(std::move(http))
    , m_tokens(std::move(tokens))
    , m_baseUrl(std::move(baseUrl))
    , m_phoneNumberId(std::move(phoneNumberId))
    , m_apiVersion(std::move(apiVersion))
    , m_timeout(timeout)
{
}

// Not a coroutine itself: the JSON is built during the call, and the returned task of post owns
// the bytes by value, so it does not refer to these parameters.
QCoro::Task<MessageSendResult> CloudApiMessageAdapter::sendMessage(QString to, QString body)
{
    nlohmann::ordered_json json;
    json["messaging_product"] = "whatsapp";
    json["to"] = to.toStdString();
    json["type"] = "text";
    // Indexing a null JSON value turns it into an object, so this one line creates both "text" and
    // the "body" inside it.
    json["text"]["body"] = body.toStdString();
    return post(QByteArray::fromStdString(json.dump()));
}

QCoro::Task<MessageSendResult> CloudApiMessageAdapter::sendTemplate(QString to, OutgoingTemplate message)
{
    nlohmann::ordered_json json;
    json["messaging_product"] = "whatsapp";
    json["to"] = to.toStdString();
    json["type"] = "template";
    nlohmann::ordered_json body;
    body["name"] = message.name.toStdString();
    body["language"]["code"] = message.language.toStdString();
    // Without values the "components" member is left out altogether. Otherwise the values become
    // text parameters of a single body component, in list order: "Ana", "$50" gives two
    // parameters, "Ana" first.
    if (!message.bodyValues.isEmpty()) {
        nlohmann::ordered_json parameters = nlohmann::ordered_json::array();
        for (const QString& value : message.bodyValues) {
            nlohmann::ordered_json parameter;
            parameter["type"] = "text";
            parameter["text"] = value.toStdString();
            parameters.push_back(std::move(parameter));
        }
        nlohmann::ordered_json component;
        component["type"] = "body";
        component["parameters"] = std::move(parameters);
        // The explicit array() keeps the single component inside a list.
        body["components"] = nlohmann::ordered_json::array({std::move(component)});
    }
    json["template"] = std::move(body);
    return post(QByteArray::fromStdString(json.dump()));
}

QCoro::Task<MessageSendResult> CloudApiMessageAdapter::post(QByteArray json)
{
    // Copies: the frame must not depend on `this` after the first suspension.
    const std::shared_ptr<HttpClient> http = m_http;
    const std::shared_ptr<WhatsAppSecureTokenStorage> tokens = m_tokens;
    const QUrl base = m_baseUrl;
    const QString phoneNumberId = m_phoneNumberId;
    const QString version = m_apiVersion;
    const std::chrono::milliseconds timeout = m_timeout;

    // A failing secure store is not a failed send: it reaches the caller.
    auto read = tokens->readAccessToken();
    const std::optional<QString> token = co_await std::move(read);
    // A blank token counts as none, and the send ends here before any request is made.
    if (!token || token->trimmed().isEmpty())
        co_return failure(QStringLiteral("No hay Access Token guardado. Configurá WhatsApp en Ajustes."));

    // When the try below ends, exactly one of response and failed is set. That is why response can
    // be dereferenced once failed has been ruled out.
    std::optional<HttpResponse> response;
    std::exception_ptr failed;
    try {
        HttpRequest request;
        request.method = QByteArrayLiteral("POST");
        request.url = urlWithSegments(base, {version, phoneNumberId, QStringLiteral("messages")});
        request.headers = {bearerHeader(*token),
                           {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
        // The bytes are moved out, so this frame can make the request only once; a repeat would
        // need a copy.
        request.body = std::move(json);
        request.timeout = timeout;
        auto call = sendToMeta(http, base, std::move(request));
        response.emplace(co_await std::move(call));
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        try {
            // Rethrown to be sorted by type. Handlers are tried from top to bottom, so
            // std::exception has to stay last, or it would take the failures derived from it that
            // have their own message. Something thrown that is not a std::exception matches no
            // handler and reaches the caller.
            std::rethrow_exception(failed);
        } catch (const NetworkTimeoutError&) {
            co_return failure(QStringLiteral("La API de WhatsApp no respondió en 10 segundos. Reintentá más tarde."));
        } catch (const NetworkUnavailableError& error) {
            co_return failure(QStringLiteral("SocketException: ") + error.message());
        } catch (const HttpBodyTooLargeException&) {
            // The provider may have taken the message: its id is lost in what was cut off.
            co_return failure(QStringLiteral("La API de WhatsApp respondió más de lo esperado y no se pudo confirmar el "
                                             "envío. Revisá el chat antes de reenviar."));
        } catch (const std::exception& error) {
            co_return failure(QStringLiteral("Error de red: ") + QString::fromUtf8(error.what()));
        }
    }
    // Only 200 counts as sent; a 201 or 204 would be reported as a failure by rejected.
    if (response->statusCode == 200)
        co_return MessageSendResult::sent(messageIdOf(response->body), kProvider);
    co_return rejected(*response);
}

} // namespace tallyra
