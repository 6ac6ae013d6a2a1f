#pragma once

#include "whatsapp/domain/phone_number_info.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <memory>

namespace tallyra {

class HttpClient;

// Reads the linked number's quality rating and messaging tier.
class IWhatsAppPhoneInfoService {
public:
    virtual ~IWhatsAppPhoneInfoService() = default;
    // Raises the errors of meta_api_errors.h.
    virtual QCoro::Task<PhoneNumberExtendedInfo> fetchPhoneInfo(QString accessToken, QString phoneNumberId) = 0;
};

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
