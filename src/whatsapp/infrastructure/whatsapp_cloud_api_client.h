#pragma once

#include "whatsapp/application/whatsapp_cloud_api.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace tallyra {

class Clock;
class HttpClient;
class MessageTemplate;

// The one client of the messaging provider's cloud API for text and template messages. Its
// HTTP client is the API-logging one (source "meta-cloud-api"), so every call is in the API log,
// without its headers. Each call returns the provider's message id ("wamid.unknown" when a
// success carries none) or raises one of the errors of meta_api_errors.h.
class WhatsAppCloudApiClient final : public WhatsAppCloudApi {
public:
    static constexpr std::chrono::milliseconds kTimeout{10000};

    // `clock` stamps the templates read from the provider (the system clock when none).
    WhatsAppCloudApiClient(std::shared_ptr<HttpClient> http, QUrl baseUrl, QString apiVersion = QStringLiteral("v22.0"),
                           std::chrono::milliseconds timeout = kTimeout, std::shared_ptr<const Clock> clock = nullptr);

    QCoro::Task<QString> sendTextMessage(QString accessToken, QString phoneNumberId, QString text,
                                         QString to) override;
    QCoro::Task<QString> sendTemplateMessage(QString accessToken, QString phoneNumberId, QString to,
                                             QString templateName, QString languageCode,
                                             nlohmann::ordered_json components = nlohmann::ordered_json::array()) override;

    // The template catalogue at the provider, under <base>/v22.0/<wabaId>/message_templates; none
    // of these calls is retried.
    QCoro::Task<QList<MessageTemplate>> listTemplates(QString accessToken, QString wabaId) override;
    QCoro::Task<std::optional<MessageTemplate>> getTemplateByName(QString accessToken, QString name,
                                                                  QString wabaId) override;
    QCoro::Task<QList<MessageTemplate>> listTemplatesByName(QString accessToken, QString name,
                                                            QString wabaId) override;
    QCoro::Task<MessageTemplate> createTemplate(QString accessToken, MessageTemplate messageTemplate,
                                                QString wabaId) override;
    QCoro::Task<void> deleteTemplate(QString accessToken, QString name, QString wabaId) override;

    const std::shared_ptr<HttpClient>& httpClient() const { return m_http; }
    const QUrl& baseUrl() const { return m_baseUrl; }
    const QString& apiVersion() const { return m_apiVersion; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

private:
    QCoro::Task<QString> postMessage(QString accessToken, QString phoneNumberId, nlohmann::ordered_json body,
                                     bool templateSend);
    QCoro::Task<QByteArray> templatesCall(QByteArray method, QString accessToken, QString wabaId,
                                          QList<std::pair<QString, QString>> query, QByteArray body);
    QDateTime now() const;

    std::shared_ptr<HttpClient> m_http;
    QUrl m_baseUrl;
    QString m_apiVersion;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
