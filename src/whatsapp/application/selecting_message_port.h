#pragma once

#include "shared/application/cached_future.h"
#include "whatsapp/application/whatsapp_message_port.h"
#include "whatsapp/domain/whatsapp_credentials.h"

#include <functional>

namespace tallyra {

enum class MessagePortChoice { testMode, live };

// Test mode unless the link is verified, enabled and names its phone number. A linked studio
// whose token is missing is not in test mode: its sends go live and fail for want of a token.
MessagePortChoice chooseMessagePort(const WhatsAppCredentials& credentials);

// The message port the rest of the system holds. Each send waits for the current credentials and
// goes through the adapter they call for; when the credentials cannot be read the send fails
// (it is never reported as sent by the test mode).
class SelectingMessagePort final : public WhatsAppMessagePort {
public:
    using LiveFactory = std::function<std::shared_ptr<WhatsAppMessagePort>(const QString& phoneNumberId)>;

    SelectingMessagePort(std::shared_ptr<CachedFuture<WhatsAppCredentials>> credentials,
                         std::shared_ptr<WhatsAppMessagePort> testMode, LiveFactory live);

    QCoro::Task<MessageSendResult> sendMessage(QString to, QString body) override;
    QCoro::Task<MessageSendResult> sendTemplate(QString to, OutgoingTemplate message) override;

    // Whether the held credentials call for the test mode; none while they load or failed.
    std::optional<bool> isTestMode() const;

private:
    struct Shared;
    using Send = std::function<QCoro::Task<MessageSendResult>(WhatsAppMessagePort& port)>;
    // `send` through the adapter the current credentials call for.
    static QCoro::Task<MessageSendResult> sendThrough(std::shared_ptr<Shared> shared, Send send);

    std::shared_ptr<Shared> m_shared;
};

} // namespace tallyra
