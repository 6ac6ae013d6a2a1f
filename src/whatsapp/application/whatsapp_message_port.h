#pragma once

#include "whatsapp/domain/message_send_result.h"
#include "whatsapp/domain/outgoing_template.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class Clock;

// Sends one WhatsApp message: free text (which the provider only delivers inside a conversation
// the client opened) or an approved template. A failed send is a result, never an exception.
class WhatsAppMessagePort {
public:
    virtual ~WhatsAppMessagePort() = default;
    // `to`: the recipient's international digits.
    virtual QCoro::Task<MessageSendResult> sendMessage(QString to, QString body) = 0;
    virtual QCoro::Task<MessageSendResult> sendTemplate(QString to, OutgoingTemplate message) = 0;
};

// The test mode: logs the message on "tallyra.whatsapp.message_adapter" and reports success;
// nothing leaves the machine.
class LoggingMessageAdapter final : public WhatsAppMessagePort {
public:
    explicit LoggingMessageAdapter(std::shared_ptr<const Clock> clock = nullptr);
    QCoro::Task<MessageSendResult> sendMessage(QString to, QString body) override;
    // Logs the template's name and language and the text as the client would read it.
    QCoro::Task<MessageSendResult> sendTemplate(QString to, OutgoingTemplate message) override;

private:
    std::shared_ptr<const Clock> m_clock;
};

// The run ids of the messages automation runs sent.
class WhatsappSentMessageRepository {
public:
    virtual ~WhatsappSentMessageRepository() = default;
    virtual QCoro::Task<void> persistSentMessage(std::optional<qint64> runId, std::optional<qint64> actionId,
                                                 QString wamid, QString recipientPhone, QDateTime sentAt) = 0;
    // The same inside a caller's transaction (an automation run), so the row commits with the run.
    virtual QCoro::Task<void> persistSentMessageOn(db::Executor& executor, std::optional<qint64> runId,
                                                   std::optional<qint64> actionId, QString wamid,
                                                   QString recipientPhone, QDateTime sentAt) = 0;
};

} // namespace tallyra
