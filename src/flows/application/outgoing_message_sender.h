#pragma once

#include "core/error.h"
#include "flows/domain/outgoing_message.h"
#include "whatsapp/domain/whatsapp_credentials.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class BusyRetry;
class Executor;
}

class AuditServicePort;
class Clock;
class FlowRunRepository;
class HeldApiLogRows;
class HeldBackSends;
class MetaApiError;
class MetaErrorQueue;
class TemplateMessageSender;
class WhatsappSentMessageRepository;

// Sends what a run wrote to the outbox, after the run committed: one message at a time, each
// marked "sending" in a committed write before its request (the first alone, each later one in
// its predecessor's outcome write), and its outcome (the provider's id
// or the error) written at once with the member's result, the sent-message row, the audit
// event and the call's API log row: one commit per message. No transaction is open while a request waits. Only a failure known to come before the
// request left (no connection, TLS, the provider's refusal) is `failed`; a timeout, a connection
// lost after the request, or an answer that cannot be read is `unknown`, like a send cut off by
// the program's end, which the next start finds and marks unknown. Nothing unknown is ever sent
// again by itself. An outcome waits out a busy database and is kept until it is written.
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
        // Waits out a busy database before a claim or an outcome is written again; none gives up
        // at the first failure.
        std::shared_ptr<db::BusyRetry> busyRetry{};
        // Where this session's held outcomes and stopped runs are noted (a new one when none).
        std::shared_ptr<HeldBackSends> heldBack{};
        // The API log's rows of the sends, held while sending and written with each outcome; none
        // leaves them to the log's own writes.
        std::shared_ptr<HeldApiLogRows> apiLog{};
    };

    explicit OutgoingMessageSender(Deps deps);
    ~OutgoingMessageSender();

    // Messages the run is done with, out of those it had to send, after each one.
    using SendProgress = std::function<void(qint64 done, qint64 total)>;

    // Sends every message of the run that is still to be sent, in the order they were written.
    QCoro::Task<void> sendQueued(qint64 runId, SendProgress progress = {});

    // The user's "Reenviar": sends a failed, unknown or not yet sent message again; its new
    // state. The message and the link are read first and the message claimed last, so a failure
    // before the request leaves it as it was. OutgoingMessageNotResendable when it is sent, or
    // being sent, already; OutgoingMessageAlreadyReached when another run of the flow got the same
    // template of that month to the client (sent, being sent or of unknown outcome).
    QCoro::Task<OutgoingState> resend(qint64 id);

    // At start-up: a message an earlier session left "sending" becomes unknown, one it never sent
    // becomes failed; each gets its member's failed result. This session's messages are never
    // touched. Gives how many were found.
    QCoro::Task<qint64> recoverInterrupted();

    // Outcomes received but not written yet (the database stayed unwritable); each is tried again
    // before the next send.
    qsizetype unwrittenOutcomes() const;
    // Outcomes kept in memory because the database did not take them yet: those waiting out a busy
    // database and those given up on until the next send.
    qsizetype heldOutcomes() const { return m_held.size(); }
    // Tries to write every held outcome once, now, without waiting between tries (the program is
    // closing); gives how many are still held.
    QCoro::Task<qsizetype> writeHeldOutcomes();
    // This session's messages waiting on the database: outcomes not written yet and runs whose
    // sending stopped.
    std::shared_ptr<HeldBackSends> heldBack() const { return m_deps.heldBack; }

    struct Outcome;

private:
    // With `next`, the outcome's write also claims that message; `nextClaimed` says whether it
    // did once the write committed, and stays empty when it was not tried.
    QCoro::Task<OutgoingState> sendClaimed(OutgoingMessage message, WhatsAppCredentials credentials, qint64 next = 0,
                                           std::optional<bool>* nextClaimed = nullptr);
    QCoro::Task<bool> claim(qint64 id, QList<OutgoingState> from);
    QCoro::Task<void> writeOutcome(OutgoingMessage message, std::shared_ptr<const Outcome> outcome, qint64 next = 0,
                                   std::optional<bool>* nextClaimed = nullptr);
    QCoro::Task<void> writeUnwritten();
    QCoro::Task<void> sendRun(qint64 runId, SendProgress progress);

    Deps m_deps;
    QList<std::pair<OutgoingMessage, std::shared_ptr<const Outcome>>> m_unwritten;
    // Every outcome not written yet, by message; and those a write is under way for.
    QHash<qint64, std::pair<OutgoingMessage, std::shared_ptr<const Outcome>>> m_held;
    QSet<qint64> m_writing;
};

// "Resultado desconocido: …", the result of a message whose answer never came because the program
// ended.
QString unknownOutcomeMessage();
// "Resultado desconocido: …", the result of a message the provider did not answer in time.
QString timedOutOutcomeMessage();
// "Resultado desconocido: …", the result of a message whose answer was lost or unreadable.
QString lostAnswerOutcomeMessage();
// Whether a send that failed with `error` surely never reached the provider (and so is `failed`,
// not unknown).
bool failedBeforeSending(const std::exception_ptr& error);
// The result of a message the program never got to send.
QString neverSentMessage();
// The result of a message the provider refused, in Spanish and without the error's class name:
// "WhatsApp rechazó el mensaje: <what> . WhatsApp dijo: «<its own words>»".
QString providerRefusalText(const MetaApiError& refusal);

// A message whose client already has its template of that month from another run of the flow
// is not sent again by hand.
class OutgoingMessageAlreadyReached final : public Error {
public:
    explicit OutgoingMessageAlreadyReached(qint64 id);
    QString typeName() const override { return QStringLiteral("OutgoingMessageAlreadyReached"); }
    QString toString() const override { return message(); }
};

// A message that is sent (or being sent) cannot be sent again by hand.
class OutgoingMessageNotResendable final : public Error {
public:
    explicit OutgoingMessageNotResendable(qint64 id);
    QString typeName() const override { return QStringLiteral("OutgoingMessageNotResendable"); }
    QString toString() const override { return message(); }
};

} // namespace tallyra
