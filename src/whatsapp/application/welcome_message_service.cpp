/*
 * Passes the welcome template, with the client's consent state and phone, to the shared send
 * action and turns that action's result into the outcome the consent section shows.
 */
#include "whatsapp/application/welcome_message_service.h"

#include "whatsapp/application/whatsapp_send_action.h"

namespace tallyra {

namespace {

WelcomeSendOutcome welcomeOutcome(const WhatsAppSendResult& result)
{
    switch (result.kind()) {
    case WhatsAppSendResult::Kind::success:
        return {WelcomeSendOutcome::Kind::sent, {}};
    case WhatsAppSendResult::Kind::notApproved:
        return {WelcomeSendOutcome::Kind::notApproved, {}};
    case WhatsAppSendResult::Kind::blockedByConsent:
        return {WelcomeSendOutcome::Kind::blockedByConsent, {}};
    case WhatsAppSendResult::Kind::failure:
        break;
    }
    // Reached by a failure and by any kind the switch does not name, so an unexpected result is
    // shown as failed, never as sent.
    return {WelcomeSendOutcome::Kind::failed, result.message()};
}

} // namespace

WelcomeMessageService::WelcomeMessageService(std::shared_ptr<WhatsAppSendAction> sends)
    : m_sends(std::move(sends))
{
}

QCoro::Task<WelcomeSendOutcome> WelcomeMessageService::send(Client client, QStringList values)
{
    // Held here: a send outlives the panel that started it.
    const std::shared_ptr<WhatsAppSendAction> sends = m_sends;
    // A client without a phone goes on with an empty recipient; the send action judges consent,
    // values and template before it uses it.
    const QString to = client.phone() ? client.phone()->digits() : QString();
    auto sending = sends->execute(CanonicalTemplate::bienvenidaOptin, client.id(), std::move(values),
                                  client.whatsappConsentState(), to, QStringLiteral("welcome_message"));
    const WhatsAppSendResult result = co_await std::move(sending);
    co_return welcomeOutcome(result);
}

} // namespace tallyra
