#include "flows/application/outgoing_message_sender.h"

#include "audit/domain/audit_service_port.h"
#include "db/sqlite/executor.h"
#include "flows/application/meta_error_queue.h"
#include "flows/application/template_message_sender.h"
#include "flows/domain/flow_run_action_result.h"
#include "flows/domain/repository.h"
#include "platform/clock.h"
#include "shared/domain/iso_time.h"
#include "shared/logging/logger.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/application/whatsapp_message_port.h"
#include "whatsapp/domain/meta_api_errors.h"

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

Logger senderLogger()
{
    return Logger::get(QStringLiteral("tallyra.flows.send_whatsapp_message_action"));
}

bool isQueuedMetaCode(int code)
{
    return code >= 131000 && code <= 131999;
}

// What one request gave.
struct Outcome {
    OutgoingState state = OutgoingState::failed;
    std::optional<QString> messageId;
    std::optional<QString> adapter;
    std::optional<QString> error;
    std::optional<GenericMetaError> queued;
};

FlowRunActionResult resultOf(const OutgoingMessage& message, OutgoingState state, std::optional<QString> error)
{
    FlowRunActionResult result;
    result.runId = message.runId;
    result.actionId = message.actionId;
    result.entityScope = clientEntityScope(message.clientId);
    result.status = state == OutgoingState::sent ? FlowRunActionStatus::succeeded : FlowRunActionStatus::failed;
    result.errorMessage = std::move(error);
    return result;
}

RecordEventRequest sentEvent(const OutgoingMessage& message, const QString& messageId, const QDateTime& now)
{
    nlohmann::ordered_json resolved = nlohmann::ordered_json::parse(message.variablesJson.toStdString(), nullptr,
                                                                    false);
    if (!resolved.is_object())
        resolved = nlohmann::ordered_json::object();
    QStringList snippet;
    for (const auto& [number, value] : resolved.items())
        snippet << QStringLiteral("{{%1}}=").arg(QString::fromStdString(number))
                + QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
    nlohmann::ordered_json after;
    after["clientId"] = message.clientId;
    after["templateId"] = message.templateId.toStdString();
    after["resolvedVariables"] = std::move(resolved);
    after["resolvedVariablesSnippet"] = snippet.join(QStringLiteral(", ")).toStdString();
    after["metaMessageId"] = messageId.toStdString();
    after["timestamp"] = isoUtcText(now).toStdString();
    return RecordEventRequest::change(
        ChangeEventEntityType::whatsappTemplate, templateAuditEntityId(message.templateId), ChangeEventType::sent,
        std::nullopt, Payload(std::move(after)),
        QStringLiteral("WhatsApp enviado al cliente %1 con template ").arg(message.clientId) + message.templateId);
}

RecordEventRequest metaErrorEvent(const GenericMetaError& error)
{
    nlohmann::ordered_json after;
    after["errorCode"] = error.code();
    after["errorMessage"] = error.humanMessage().toStdString();
    after["hasBillingCta"] = error.requiresBillingCta();
    return RecordEventRequest::change(ChangeEventEntityType::whatsappTemplate, 0, ChangeEventType::error, std::nullopt,
                                      Payload(std::move(after)),
                                      QStringLiteral("Error WhatsApp %1: ").arg(error.code()) + error.humanMessage());
}

// The outcome's one write: the message's state, the member's result, what a sent message leaves
// behind (each of those best effort: the message went out whatever they do) and the run's counts.
QCoro::Task<void> recordOutcome(db::Executor& tx, const OutgoingMessageSender::Deps& deps, OutgoingMessage message,
                                Outcome outcome)
{
    const QDateTime now = deps.clock->nowUtc();
    auto finish = deps.outbox->finish(tx, message.id, outcome.state, outcome.messageId, outcome.adapter,
                                      outcome.error, now);
    co_await std::move(finish);
    auto append = deps.runs->appendActionResult(tx, resultOf(message, outcome.state, outcome.error));
    co_await std::move(append);
    if (outcome.state == OutgoingState::sent) {
        try {
            auto note = deps.runs->recordAdapterUsed(tx, message.runId, outcome.adapter.value_or(QString()));
            co_await std::move(note);
        } catch (...) {
            senderLogger().warning(QStringLiteral("run %1: adapter not noted").arg(message.runId),
                                   std::current_exception());
        }
        try {
            auto persist = deps.sentMessages->persistSentMessageOn(tx, message.runId, message.actionId,
                                                                   *outcome.messageId, message.recipient, now);
            co_await std::move(persist);
        } catch (...) {
            senderLogger().warning(
                QStringLiteral("No se pudo persistir el wamid \"") + *outcome.messageId
                    + QStringLiteral("\" en whatsapp_sent_messages. El envío fue exitoso - error ignorado."),
                std::current_exception());
        }
        try {
            auto record = deps.audit->recordEventOn(tx, sentEvent(message, *outcome.messageId, now));
            co_await std::move(record);
        } catch (...) {
            senderLogger().warning(
                QStringLiteral("run %1: \"sent\" event of client %2 not recorded; the message was sent")
                    .arg(message.runId)
                    .arg(message.clientId),
                std::current_exception());
        }
    }
    if (outcome.queued) {
        try {
            auto record = deps.audit->recordEventOn(tx, metaErrorEvent(*outcome.queued));
            co_await std::move(record);
        } catch (...) {
            senderLogger().warning(
                QStringLiteral("\"error\" event of provider code %1 not recorded").arg(outcome.queued->code()),
                std::current_exception());
        }
    }
    auto refresh = deps.runs->refreshSummary(tx, message.runId);
    co_await std::move(refresh);
}

// Marks every message found in `from` as `to` with its member's failed result.
QCoro::Task<qint64> settleInterrupted(db::Executor& tx, const OutgoingMessageSender::Deps& deps, OutgoingState from,
                                      OutgoingState to, QString error)
{
    auto list = deps.outbox->listInState(tx, from);
    const QList<OutgoingMessage> found = co_await std::move(list);
    QList<qint64> runs;
    for (const OutgoingMessage& message : found) {
        auto finish = deps.outbox->finish(tx, message.id, to, std::nullopt, std::nullopt, error, deps.clock->nowUtc());
        co_await std::move(finish);
        auto append = deps.runs->appendActionResult(tx, resultOf(message, to, error));
        co_await std::move(append);
        if (!runs.contains(message.runId))
            runs.append(message.runId);
    }
    for (qint64 runId : runs) {
        auto refresh = deps.runs->refreshSummary(tx, runId);
        co_await std::move(refresh);
    }
    co_return qint64(found.size());
}

QCoro::Task<qint64> recoverInside(db::Executor& tx, const OutgoingMessageSender::Deps& deps)
{
    auto unknown = settleInterrupted(tx, deps, OutgoingState::sending, OutgoingState::unknown, unknownOutcomeMessage());
    const qint64 unanswered = co_await std::move(unknown);
    auto unsent = settleInterrupted(tx, deps, OutgoingState::toSend, OutgoingState::failed, neverSentMessage());
    const qint64 never = co_await std::move(unsent);
    if (unanswered + never > 0)
        senderLogger().warning(QStringLiteral("interrupted flow sends found: %1 without answer (now unknown), %2 never "
                                              "sent")
                                   .arg(unanswered)
                                   .arg(never));
    co_return unanswered + never;
}

} // namespace

QString unknownOutcomeMessage()
{
    return QStringLiteral("Resultado desconocido: Tallyra se cerró mientras enviaba este mensaje y no sabe si llegó. "
                          "Consultá con el cliente antes de reenviarlo.");
}

QString neverSentMessage()
{
    return QStringLiteral("No se envió: Tallyra se cerró antes de enviar este mensaje. Podés reenviarlo.");
}

OutgoingMessageNotResendable::OutgoingMessageNotResendable(qint64 id)
    : Error(QStringLiteral("Este mensaje ya se envió o se está enviando (mensaje %1); no se vuelve a enviar.").arg(id))
{
}

OutgoingMessageSender::OutgoingMessageSender(Deps deps)
    : m_deps(std::move(deps))
{
}

OutgoingMessageSender::~OutgoingMessageSender() = default;

QCoro::Task<void> OutgoingMessageSender::sendQueued(qint64 runId)
{
    auto list = m_deps.outbox->listForRun(m_deps.database, runId);
    const QList<OutgoingMessage> messages = co_await std::move(list);
    std::optional<WhatsAppCredentials> credentials;
    for (const OutgoingMessage& message : messages) {
        if (message.state != OutgoingState::toSend)
            continue;
        if (!credentials) {
            auto read = m_deps.credentials(m_deps.database);
            credentials = co_await std::move(read);
        }
        // Claimed in a write of its own: from here a restart treats it as possibly sent.
        auto claim = m_deps.outbox->claim(m_deps.database, message.id, {OutgoingState::toSend}, m_deps.clock->nowUtc());
        if (!co_await std::move(claim))
            continue;
        auto send = sendClaimed(message, *credentials);
        co_await std::move(send);
    }
}

QCoro::Task<OutgoingState> OutgoingMessageSender::resend(qint64 id)
{
    auto claim = m_deps.outbox->claim(m_deps.database, id, {OutgoingState::failed, OutgoingState::unknown},
                                      m_deps.clock->nowUtc());
    if (!co_await std::move(claim))
        throw OutgoingMessageNotResendable(id);
    auto read = m_deps.outbox->getById(m_deps.database, id);
    const OutgoingMessage message = co_await std::move(read);
    auto readLink = m_deps.credentials(m_deps.database);
    const WhatsAppCredentials credentials = co_await std::move(readLink);
    auto send = sendClaimed(message, credentials);
    co_return co_await std::move(send);
}

QCoro::Task<qint64> OutgoingMessageSender::recoverInterrupted()
{
    auto recover = db::inTransaction(m_deps.database, [this](db::Executor& tx) { return recoverInside(tx, m_deps); });
    co_return co_await std::move(recover);
}

QCoro::Task<OutgoingState> OutgoingMessageSender::sendClaimed(OutgoingMessage message, WhatsAppCredentials credentials)
{
    Outcome outcome;
    try {
        TemplateMessage request;
        request.to = message.recipient;
        request.templateName = message.templateName;
        request.language = message.language;
        request.components = nlohmann::ordered_json::parse(message.componentsJson.toStdString());
        auto sending = m_deps.sender->send(credentials, std::move(request));
        const TemplateSendOutcome sent = co_await std::move(sending);
        outcome.state = OutgoingState::sent;
        outcome.messageId = sent.messageId;
        outcome.adapter = sent.adapter;
    } catch (const GenericMetaError& metaError) {
        outcome.error = metaError.toString();
        if (isQueuedMetaCode(metaError.code()))
            outcome.queued.emplace(metaError);
    } catch (...) {
        outcome.error = exceptionText(std::current_exception());
    }
    const std::optional<GenericMetaError> queued = outcome.queued;
    const OutgoingState state = outcome.state;
    auto record = db::inTransaction(m_deps.database, [this, message, outcome](db::Executor& tx) {
        return recordOutcome(tx, m_deps, message, outcome);
    });
    co_await std::move(record);
    if (queued)
        m_deps.metaErrors->append(*queued);
    co_return state;
}

} // namespace tallyra
