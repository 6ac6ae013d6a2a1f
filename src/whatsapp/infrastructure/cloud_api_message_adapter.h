#pragma once

#include "whatsapp/application/whatsapp_message_port.h"

#include <QUrl>

#include <chrono>

namespace tallyra {

class HttpClient;
class WhatsAppSecureTokenStorage;

// The live message port: posts each text or template to the cloud API with a plain HTTP client (these sends
// are not in the API log). The token is read from the secure store on every send, so a new link
// takes effect at once. Every failed send comes back as a result with provider "cloud_api".
class CloudApiMessageAdapter final : public WhatsAppMessagePort {
public:
    CloudApiMessageAdapter(std::shared_ptr<HttpClient> http, std::shared_ptr<WhatsAppSecureTokenStorage> tokens,
                           QUrl baseUrl, QString phoneNumberId, QString apiVersion = QStringLiteral("v22.0"),
                           std::chrono::milliseconds timeout = std::chrono::seconds(10));

    QCoro::Task<MessageSendResult> sendMessage(QString to, QString body) override;
    // A template message carrying the values as its body's text parameters.
    QCoro::Task<MessageSendResult> sendTemplate(QString to, OutgoingTemplate message) override;

    const QString& phoneNumberId() const { return m_phoneNumberId; }

private:
    // Posts one message body (JSON) and turns the answer into the result.
    QCoro::Task<MessageSendResult> post(QByteArray json);

    std::shared_ptr<HttpClient> m_http;
    std::shared_ptr<WhatsAppSecureTokenStorage> m_tokens;
    QUrl m_baseUrl;
    QString m_phoneNumberId;
    QString m_apiVersion;
    std::chrono::milliseconds m_timeout;
};

} // namespace tallyra
