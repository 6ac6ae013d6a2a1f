#pragma once

#include "whatsapp/domain/phone_number_info.h"
#include "whatsapp/domain/whatsapp_credentials.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

class IWhatsAppPhoneInfoService;
class WhatsAppSecureTokenStorage;

// What a read of the linked number's information gave: the information, or what was missing
// to ask for it.
struct LinkedPhoneInfo {
    enum class Outcome { read, noActiveLink, noToken };
    Outcome outcome = Outcome::read;
    std::optional<PhoneNumberExtendedInfo> info;

    bool operator==(const LinkedPhoneInfo&) const = default;
};

// The linked number's quality and tier, asked with the stored link and its access token.
class LinkedPhoneInfoService {
public:
    struct Deps {
        // The link as the module's shared credentials hold it.
        std::function<QCoro::Task<WhatsAppCredentials>()> loadCredentials;
        std::shared_ptr<WhatsAppSecureTokenStorage> tokens;
        std::shared_ptr<IWhatsAppPhoneInfoService> phoneInfo;
    };

    explicit LinkedPhoneInfoService(Deps deps);

    // Asks nothing without an enabled link with a phone number id, or without a stored token.
    // Raises the errors of meta_api_errors.h and the network's.
    QCoro::Task<LinkedPhoneInfo> read();

private:
    Deps m_deps;
};

} // namespace tallyra
