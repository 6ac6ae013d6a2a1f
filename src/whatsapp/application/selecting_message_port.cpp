/*
 * Routes each send to the test adapter or to a live one, as the credentials loaded for that send
 * require. Both public sends wrap their arguments in a callback for one common coroutine, which
 * loads the credentials, picks the adapter and runs the callback on it. The credentials source and
 * the adapters sit in a state that a running send co-owns, so it can finish after the port is
 * gone.
 */
#include "whatsapp/application/selecting_message_port.h"

#include "shared/logging/logger.h"

namespace tallyra {

struct SelectingMessagePort::Shared {
    std::shared_ptr<CachedFuture<WhatsAppCredentials>> credentials;
    std::shared_ptr<WhatsAppMessagePort> testMode;
    LiveFactory live;
    // The live adapter of the last phone number id; rebuilt when the id changes.
    QString livePhoneNumberId;
    std::shared_ptr<WhatsAppMessagePort> liveAdapter;
};

MessagePortChoice chooseMessagePort(const WhatsAppCredentials& credentials)
{
    // An id made only of spaces counts as missing here.
    const bool hasPhone = credentials.phoneNumberId && !credentials.phoneNumberId->trimmed().isEmpty();
    if (credentials.connectionVerified && credentials.enabled && hasPhone)
        return MessagePortChoice::live;
    return MessagePortChoice::testMode;
}

// The last two fields start empty, so the first live send builds the adapter.
SelectingMessagePort::SelectingMessagePort(std::shared_ptr<CachedFuture<WhatsAppCredentials>> credentials,
                                           std::shared_ptr<WhatsAppMessagePort> testMode, LiveFactory live)
    : m_shared(std::make_shared<Shared>(Shared{std::move(credentials), std::move(testMode), std::move(live), {}, {}}))
{
}

std::optional<bool> SelectingMessagePort::isTestMode() const
{
    const std::optional<WhatsAppCredentials> credentials = m_shared->credentials->peek();
    if (!credentials)
        return std::nullopt;
    return chooseMessagePort(*credentials) == MessagePortChoice::testMode;
}

QCoro::Task<MessageSendResult> SelectingMessagePort::sendMessage(QString to, QString body)
{
    return sendThrough(m_shared, [to = std::move(to), body = std::move(body)](WhatsAppMessagePort& port) {
        return port.sendMessage(to, body);
    });
}

QCoro::Task<MessageSendResult> SelectingMessagePort::sendTemplate(QString to, OutgoingTemplate message)
{
    return sendThrough(m_shared, [to = std::move(to), message = std::move(message)](WhatsAppMessagePort& port) {
        return port.sendTemplate(to, message);
    });
}

QCoro::Task<MessageSendResult> SelectingMessagePort::sendThrough(std::shared_ptr<Shared> shared, Send send)
{
    // Stays empty when the load throws; the check after the handler turns that into a failed
    // result instead of an exception.
    std::optional<WhatsAppCredentials> credentials;
    try {
        auto load = shared->credentials->get();
        credentials.emplace(co_await std::move(load));
    } catch (...) {
        Logger::get(QStringLiteral("tallyra.whatsapp.message_adapter"))
            .warning(QStringLiteral("WhatsApp credentials unreadable; the message was not sent"),
                     std::current_exception());
    }
    if (!credentials) {
        co_return MessageSendResult::failed(
            QStringLiteral("cloud_api"),
            WhatsAppConnectionResult{
                QStringLiteral("No se pudieron leer las credenciales de WhatsApp. El mensaje no se envió."),
                std::nullopt, std::nullopt});
    }
    std::shared_ptr<WhatsAppMessagePort> port = shared->testMode;
    if (chooseMessagePort(*credentials) == MessagePortChoice::live) {
        const QString phoneNumberId = *credentials->phoneNumberId;
        // With an adapter held for "111", another send for "111" reuses it, while one for "222"
        // calls the factory.
        if (!shared->liveAdapter || shared->livePhoneNumberId != phoneNumberId) {
            // The factory runs before the id is replaced: if it throws, the old id and adapter
            // still belong together and the next send tries again.
            shared->liveAdapter = shared->live(phoneNumberId);
            shared->livePhoneNumberId = phoneNumberId;
        }
        // This local pointer keeps the adapter alive during the send, even if another send
        // replaces the shared one meanwhile.
        port = shared->liveAdapter;
    }
    auto sending = send(*port);
    MessageSendResult result = co_await std::move(sending);
    co_return result;
}

} // namespace tallyra
