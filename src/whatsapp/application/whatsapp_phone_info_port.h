#pragma once

#include "whatsapp/domain/phone_number_info.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace tallyra {

// Reads the linked number's quality rating and messaging tier.
class IWhatsAppPhoneInfoService {
public:
    virtual ~IWhatsAppPhoneInfoService() = default;
    // Raises the errors of meta_api_errors.h.
    virtual QCoro::Task<PhoneNumberExtendedInfo> fetchPhoneInfo(QString accessToken, QString phoneNumberId) = 0;
};

} // namespace tallyra
