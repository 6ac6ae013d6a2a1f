#pragma once

#include "client/domain/client.h"
#include "client/presentation/client_page_context.h"
#include "whatsapp/presentation/whatsapp_consent_section.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class AuditServicePort;
class ChatRepository;
class Clock;
class Providers;
class WhatsAppMessagePort;
class WhatsAppTemplateGate;

// The WhatsApp chat over the client page, from the composition root.
ClientOverlayFactory clientChatOverlay(Providers& providers);

// What the welcome message goes through and where it is recorded.
struct WelcomeSendParts {
    std::shared_ptr<WhatsAppTemplateGate> gate;
    std::shared_ptr<WhatsAppMessagePort> messagePort;
    std::shared_ptr<AuditServicePort> audit;
    std::shared_ptr<ChatRepository> chats;
    // Holds the chat rows; outlives every send.
    db::Executor* database = nullptr;
    std::shared_ptr<const Clock> clock;
};

// Sends the opt-in welcome template with `values` to the client, once the client has opted in and
// the template is approved; a sent message gets its audit event and its outbound chat row.
QCoro::Task<WelcomeSendOutcome> sendWelcomeMessage(WelcomeSendParts parts, Client client, QStringList values);

} // namespace tallyra
