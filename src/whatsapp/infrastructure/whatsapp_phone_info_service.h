#pragma once

#include "whatsapp/application/whatsapp_phone_info_port.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <memory>

namespace tallyra {

class HttpClient;

// Over the cloud API with a plain HTTP client (these reads are not in the API log).
class WhatsAppPhoneInfoService final : public IWhatsAppPhoneInfoService {
public:
    WhatsAppPhoneInfoService(std::shared_ptr<HttpClient> http, QUrl baseUrl,
                             QString apiVersion = QStringLiteral("v22.0"),
                             std::chrono::milliseconds timeout = std::chrono::seconds(10));

    QCoro::Task<PhoneNumberExtendedInfo> fetchPhoneInfo(QString accessToken, QString phoneNumberId) override;

private:
    std::shared_ptr<HttpClient> m_http;
    QUrl m_baseUrl;
    QString m_apiVersion;
    std::chrono::milliseconds m_timeout;
};

} // namespace tallyra
