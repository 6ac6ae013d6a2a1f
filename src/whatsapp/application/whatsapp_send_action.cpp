/*
 * Runs one template send as a chain in which each step can end it: consent, values, template gate,
 * message port. Once the port reports success, a single record of the message is built and handed
 * to the audit recorder and then to the chat recorder, where these are set. A recorder's exception
 * is caught and logged, so it cannot change the result. The factory at the end fits the recorders
 * for the services it is given, and the audit one turns the record into an audit event.
 */
#include "whatsapp/application/whatsapp_send_action.h"

#include "audit/domain/audit_service_port.h"

#include "platform/clock.h"
#include "shared/logging/logger.h"
#include "whatsapp/application/chat_service.h"
#include "whatsapp/application/send_guard.h"
#include "whatsapp/application/whatsapp_message_port.h"
#include "whatsapp/application/whatsapp_template_gate.h"
#include "whatsapp/domain/canonical_template_spec.h"
#include "whatsapp/domain/outgoing_template.h"

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

// Created on first use, not during the start-up of static objects.
const Logger& log()
{
    static const Logger logger = Logger::get(QStringLiteral("tallyra.whatsapp.template_send"));
    return logger;
}

QCoro::Task<void> recordAfterSend(const WhatsAppSendAction::Recorder& recorder, SentMessageRecord record,
                                  const QString& what)
{
    // Calling the recorder is inside the try as well, since it can throw before it hands back a
    // task.
    try {
        auto recording = recorder(record);
        co_await std::move(recording);
    } catch (...) {
        // The message is out; reporting a failed send would invite a second one.
        log().warning(
            QStringLiteral("The %1 of a sent message (client %2) could not be recorded").arg(what).arg(record.clientId),
            std::current_exception());
    }
}

} // namespace

// Without a clock the system's is used, so execute can read m_clock without a null check.
WhatsAppSendAction::WhatsAppSendAction(std::shared_ptr<WhatsAppTemplateGate> gate,
                                       std::shared_ptr<WhatsAppMessagePort> messagePort,
                                       std::shared_ptr<const Clock> clock)
    : m_gate(std::move(gate))
    , m_messagePort(std::move(messagePort))
    , m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

QCoro::Task<WhatsAppSendResult> WhatsAppSendAction::execute(CanonicalTemplate canonical, qint64 clientId,
                                                            QStringList values, WhatsAppConsentState consent,
                                                            QString to, QString kind)
{
    // Every consent state but optedIn blocks the send. This comes first, so for such a client
    // neither the gate nor the port is called.
    if (consent != WhatsAppConsentState::optedIn)
        co_return WhatsAppSendResult::blockedByConsent();
    try {
        // The provider refuses a template with an empty variable: nothing is asked of it then.
        requireCanonicalValues(canonical, values);
    } catch (const EmptyTemplateVariableError& empty) {
        // The outer braces are plain text to arg(): an error numbered 2 is logged as {{2}}.
        log().info(
            QStringLiteral("No message to client %1: variable {{%2}} has no value").arg(clientId).arg(empty.number()));
        co_return WhatsAppSendResult::failure(empty.toString());
    }
    // Declared outside the try because the name and language the gate approved are needed below.
    // It stays empty only after a TemplateNotApprovedError; other exceptions leave the method.
    std::optional<SendableTemplate> approved;
    try {
        auto checking = m_gate->assertSendable(canonical);
        approved = co_await std::move(checking);
    } catch (const TemplateNotApprovedError& refusal) {
        log().info(QStringLiteral("No message to client %1: %2").arg(clientId).arg(refusal.toString()));
    }
    if (!approved)
        co_return WhatsAppSendResult::notApproved();
    // The same text goes into the outgoing message and the record, so the two cannot differ.
    const QString body = canonicalMessageText(canonical, values);
    // Outside a conversation the client opened, the provider delivers only approved templates.
    OutgoingTemplate message{approved->name, approved->language, values, body};
    auto sending = m_messagePort->sendTemplate(to, std::move(message));
    const MessageSendResult sent = co_await std::move(sending);
    // A failed send may carry no error, and a fixed text then stands in. Nothing is recorded for
    // it.
    if (!sent.success)
        co_return WhatsAppSendResult::failure(sent.error ? sent.error->message : QStringLiteral("Error desconocido"));

    // Read after the port has answered, so sentAt is the time the success was known, not the time
    // the send began.
    const QDateTime now = m_clock->nowUtc();
    SentMessageRecord record{
        clientId, kind, canonicalTemplateName(canonical), to, sent.messageId, storedMessageId(sent.messageId),
        body,     now};
    // Each recorder is optional and guarded on its own: a failed audit event does not keep the
    // chat row from being written.
    if (m_recordAudit) {
        auto recording = recordAfterSend(m_recordAudit, record, QStringLiteral("audit event"));
        co_await std::move(recording);
    }
    if (m_recordChat) {
        auto recording = recordAfterSend(m_recordChat, record, QStringLiteral("chat row"));
        co_await std::move(recording);
    }
    co_return WhatsAppSendResult::success();
}

QCoro::Task<void> recordSentMessageEvent(std::shared_ptr<AuditServicePort> audit, SentMessageRecord record)
{
    // Carries neither the message text nor sentAt from the record; the ordered type keeps the keys
    // in the order written.
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["kind"] = record.kind.toStdString();
    payload["canonical"] = record.canonical.toStdString();
    payload["recipient"] = record.recipient.toStdString();
    payload["messageId"] = record.messageId ? nlohmann::ordered_json(record.messageId->toStdString()) : nullptr;
    RecordEventRequest request =
        RecordEventRequest::change(ChangeEventEntityType::report, record.clientId, ChangeEventType::sent, std::nullopt,
                                   Payload(std::move(payload)));
    request.actor = QStringLiteral("report_whatsapp_button");
    auto recording = audit->recordEvent(std::move(request));
    co_await std::move(recording);
}

std::shared_ptr<WhatsAppSendAction> recordedTemplateSends(std::shared_ptr<WhatsAppTemplateGate> gate,
                                                          std::shared_ptr<WhatsAppMessagePort> messagePort,
                                                          std::shared_ptr<const Clock> clock,
                                                          std::shared_ptr<AuditServicePort> audit,
                                                          std::shared_ptr<ChatService> chats)
{
    auto sends = std::make_shared<WhatsAppSendAction>(std::move(gate), std::move(messagePort), std::move(clock));
    if (audit) {
        // The lambda's copy of the pointer keeps the audit service alive as long as the recorder
        // is set. The task takes its own copy by value, so it does not depend on the lambda.
        sends->setAuditRecorder(
            [audit](SentMessageRecord record) { return recordSentMessageEvent(audit, std::move(record)); });
    }
    // Without a chat service no recorder is set, and execute skips the chat row.
    if (chats)
        sends->setChatRecorder([chats](SentMessageRecord record) { return chats->recordSent(std::move(record)); });
    return sends;
}

} // namespace tallyra
