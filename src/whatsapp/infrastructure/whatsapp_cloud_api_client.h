#pragma once

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

namespace tallyra {

class HttpClient;

// The one client of the messaging provider's cloud API for text and template messages. Its
// HTTP client is the API-logging one (source "meta-cloud-api"), so every call is in the API log,
// without its headers. Each call returns the provider's message id ("wamid.unknown" when a
// success carries none) or raises one of the errors of meta_api_errors.h.
class WhatsAppCloudApiClient {
public:
    static constexpr std::chrono::milliseconds kTimeout{10000};

    WhatsAppCloudApiClient(std::shared_ptr<HttpClient> http, QUrl baseUrl, QString apiVersion = QStringLiteral("v22.0"),
                           std::chrono::milliseconds timeout = kTimeout);

    QCoro::Task<QString> sendTextMessage(QString accessToken, QString phoneNumberId, QString text, QString to);
    // `components`: a JSON array, sent only when not empty.
    QCoro::Task<QString> sendTemplateMessage(QString accessToken, QString phoneNumberId, QString to,
                                             QString templateName, QString languageCode,
                                             nlohmann::ordered_json components = nlohmann::ordered_json::array());

    const std::shared_ptr<HttpClient>& httpClient() const { return m_http; }
    const QUrl& baseUrl() const { return m_baseUrl; }
    const QString& apiVersion() const { return m_apiVersion; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

private:
    QCoro::Task<QString> postMessage(QString accessToken, QString phoneNumberId, nlohmann::ordered_json body,
                                     bool templateSend);

    std::shared_ptr<HttpClient> m_http;
    QUrl m_baseUrl;
    QString m_apiVersion;
    std::chrono::milliseconds m_timeout;
};

} // namespace tallyra
