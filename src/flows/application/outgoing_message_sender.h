#pragma once

#include "core/error.h"
#include "flows/domain/outgoing_message.h"
#include "whatsapp/domain/whatsapp_credentials.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class AuditServicePort;
class Clock;
class FlowRunRepository;
class MetaErrorQueue;
class TemplateMessageSender;
class WhatsappSentMessageRepository;

// Sends what a run wrote to the outbox, after the run committed: one message at a time, each
// marked "sending" in its own write just before the request, and its outcome (the provider's id
// or the error) written at once with the member's result, the sent-message row and the audit
// event. No transaction is open while a request waits. A message whose answer never came (the
// program ended half-way) is found at the next start and marked unknown, never sent again by itself.
class OutgoingMessageSender {
public:
    using CredentialsReader = std::function<QCoro::Task<WhatsAppCredentials>(db::Executor& executor)>;

    struct Deps {
        db::Executor& database;
        std::shared_ptr<OutgoingMessageStore> outbox;
        std::shared_ptr<FlowRunRepository> runs;
        CredentialsReader credentials;
        std::shared_ptr<TemplateMessageSender> sender;
        std::shared_ptr<AuditServicePort> audit;
        std::shared_ptr<WhatsappSentMessageRepository> sentMessages;
        // Provider errors 131000..131999 are queued here for the flow screens.
        std::shared_ptr<MetaErrorQueue> metaErrors;
        std::shared_ptr<const Clock> clock;
    };

    explicit OutgoingMessageSender(Deps deps);
    ~OutgoingMessageSender();

    // Sends every message of the run that is still to be sent, in the order they were written.
    QCoro::Task<void> sendQueued(qint64 runId);

    // The user's "Reenviar": sends a failed or unknown message again; its new state.
    // OutgoingMessageNotResendable when it is sent, or being sent, already.
    QCoro::Task<OutgoingState> resend(qint64 id);

    // At start-up, before any run: a message found "sending" becomes unknown, one never sent
    // becomes failed; each gets its member's failed result. Gives how many were found.
    QCoro::Task<qint64> recoverInterrupted();

private:
    QCoro::Task<OutgoingState> sendClaimed(OutgoingMessage message, WhatsAppCredentials credentials);

    Deps m_deps;
};

// "Resultado desconocido: …", the result of a message whose answer never came.
QString unknownOutcomeMessage();
// The result of a message the program never got to send.
QString neverSentMessage();

// A message that is sent (or being sent) cannot be sent again by hand.
class OutgoingMessageNotResendable final : public Error {
public:
    explicit OutgoingMessageNotResendable(qint64 id);
    QString typeName() const override { return QStringLiteral("OutgoingMessageNotResendable"); }
    QString toString() const override { return message(); }
};

} // namespace tallyra
