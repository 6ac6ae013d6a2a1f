#pragma once

#include "client/domain/whatsapp_consent.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

class ChatRepository;
class Clock;
struct SentMessageRecord;

// Sends free-text WhatsApp messages to a client inside the 24-hour service window and keeps them
// in the client's history: a "sending" row first, then "sent" with the provider's id, or "failed".
class ChatService {
public:
    // The cloud API's text send: (access token, phone number id, text, to) → the provider's id.
    using SendText = std::function<QCoro::Task<QString>(QString accessToken, QString phoneNumberId, QString text,
                                                        QString to)>;

    struct TextMessage {
        QString accessToken;
        qint64 clientId = 0;
        WhatsAppConsentState consentState = WhatsAppConsentState::notAsked;
        QString phoneNumberId;
        QString text;
        // The recipient's international digits.
        QString to;
    };

    ChatService(std::shared_ptr<ChatRepository> chats, db::Executor& executor, SendText sendText,
                std::shared_ptr<const Clock> clock);

    // Throws RevokedConsentException or OutsideServiceWindowException before storing anything;
    // a failed send leaves the row "failed" and is rethrown unchanged. A message the provider took
    // is a send made, even when its row cannot be marked "sent" (that is logged).
    QCoro::Task<void> sendText(TextMessage message);

    // When the client last wrote to the studio, which opens the service window; none if never.
    QCoro::Task<std::optional<QDateTime>> lastInboundAt(qint64 clientId);

    // Keeps a template message sent elsewhere (a welcome, a statement) in the client's history as
    // an outbound "sent" row.
    QCoro::Task<void> recordSent(SentMessageRecord record);

private:
    std::shared_ptr<ChatRepository> m_chats;
    db::Executor* m_executor;
    SendText m_sendText;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
