#pragma once

#include "client/domain/client.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>

namespace tallyra {

class WhatsAppSendAction;

// What the welcome send came to, as the consent section shows it.
struct WelcomeSendOutcome {
    enum class Kind { sent, notApproved, failed, blockedByConsent };
    Kind kind = Kind::failed;
    // The failure's text (failed only).
    QString failure;
};

// The opt-in welcome template to one client: sent through the template gate and the message port
// once the client has opted in and the template is approved, and recorded by the sends it is
// given (the module's record the audit event and the chat row).
class WelcomeMessageService {
public:
    explicit WelcomeMessageService(std::shared_ptr<WhatsAppSendAction> sends);

    // `values`: the client's and the studio's names. A failure before anything is sent throws.
    QCoro::Task<WelcomeSendOutcome> send(Client client, QStringList values);

private:
    std::shared_ptr<WhatsAppSendAction> m_sends;
};

} // namespace tallyra
