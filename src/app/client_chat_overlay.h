#pragma once

#include "client/domain/client.h"
#include "client/presentation/client_page_context.h"
#include "whatsapp/presentation/whatsapp_consent_section.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace tallyra {

class Providers;
class WhatsAppSendAction;

// The WhatsApp chat over the client page, from the composition root.
ClientOverlayFactory clientChatOverlay(Providers& providers);

// Sends the opt-in welcome template with `values` to the client through `sends`, once the client
// has opted in and the template is approved.
QCoro::Task<WelcomeSendOutcome> sendWelcomeMessage(std::shared_ptr<WhatsAppSendAction> sends, Client client,
                                                   QStringList values);

} // namespace tallyra
