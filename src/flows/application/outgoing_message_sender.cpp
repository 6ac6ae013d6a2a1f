/*
 * Sends a run's stored WhatsApp messages one at a time and records what became of each. A message
 * is claimed in a committed write, then requested, and then its outcome, the member's result and
 * the claim of the next message go into one transaction. An outcome that cannot be written is held
 * in memory, retried while the busy policy allows it, and otherwise left for the next send or for
 * a write of the held ones. Recovery relies on the same order: a row found claimed may have been
 * sent, a row never claimed was not.
 */
#include "flows/application/outgoing_message_sender.h"

#include "audit/domain/audit_service_port.h"
#include "db/sqlite/busy_retry.h"
#include "db/sqlite/executor.h"
#include "db/sqlite/storage_failure.h"
#include "flows/domain/errors.h"
#include "flows/application/held_back_sends.h"
#include "flows/application/meta_error_queue.h"
#include "flows/application/template_message_sender.h"
#include "flows/domain/flow_run_action_result.h"
#include "flows/domain/repository.h"
#include "platform/clock.h"
#include "shared/api_log/held_api_log_rows.h"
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

// Both ends belong to the range: 131000 and 131999 are queued, 132000 is not.
bool isQueuedMetaCode(int code)
{
    return code >= 131000 && code <= 131999;
}

} // namespace

// What one request gave.
struct OutgoingMessageSender::Outcome {
    // Failed until a request succeeds, so a message that is never requested is recorded as not
    // sent without further steps.
    OutgoingState state = OutgoingState::failed;
    // Filled together with the sent state; recordOutcome dereferences it in that state without
    // checking.
    std::optional<QString> messageId;
    std::optional<QString> adapter;
    std::optional<QString> error;
    // Filled only for a failed request whose provider code isQueuedMetaCode accepts. It leads to
    // an audit event and, after the write, to an entry in the error queue.
    std::optional<GenericMetaError> queued;
};

namespace {

using Outcome = OutgoingMessageSender::Outcome;

// The outcome of a request that raised `error`.
Outcome outcomeOfFailure(const std::exception_ptr& error)
{
    // Failed means the message did not go out and can be sent again; unknown means it may have
    // reached the client. The split is made by failedBeforeSending, and the rest only chooses the
    // text.
    Outcome outcome;
    if (failedBeforeSending(error)) {
        outcome.state = OutgoingState::failed;
        try {
            // Thrown again only to choose the text by type. The first handler is the only one that
            // can fill `queued`.
            std::rethrow_exception(error);
        } catch (const GenericMetaError& metaError) {
            outcome.error = metaError.toString();
            if (isQueuedMetaCode(metaError.code()))
                outcome.queued.emplace(metaError);
        } catch (const MetaApiError& refusal) {
            outcome.error = providerRefusalText(refusal);
        } catch (...) {
            outcome.error = exceptionText(error);
        }
        return outcome;
    }
    outcome.state = OutgoingState::unknown;
    try {
        // The text says only why the answer is missing; the error itself goes to the log in
        // sendClaimed.
        std::rethrow_exception(error);
    } catch (const NetworkTimeoutError&) {
        outcome.error = timedOutOutcomeMessage();
    } catch (...) {
        outcome.error = lostAnswerOutcomeMessage();
    }
    return outcome;
}

// A result knows only success and failure, so an unknown outcome is stored as failed and its text
// tells the difference. FlowRunDetail::messageFor finds the message again by this action and
// scope, so both have to keep this form.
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

// Builds the audit event of a sent message, with the variables both as an object and as one
// readable line. Variables 1 = "Ana" and 2 = 30 give the line {{1}}=Ana, {{2}}=30: strings go in
// without quotes, other values as their JSON text.
RecordEventRequest sentEvent(const OutgoingMessage& message, const QString& messageId, const QDateTime& now)
{
    // Parsed without exceptions: damaged text gives a value that is not an object and is replaced
    // by an empty one, so the event can still be recorded.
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

// Carries the error's code, text and billing flag, but neither the client nor the run.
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
// behind (each of those best effort: the message went out whatever they do) and the run's counts;
// with `next`, the claim of the run's next message too, so a send costs one commit, not two.
// `nextClaimed` is set only inside the transaction: the caller believes it once the write commits.
// The API log's rows of the calls made meanwhile go in the same write (`logRows` keeps them, for
// the caller to give back when the write does not commit).
QCoro::Task<void> recordOutcome(db::Executor& tx, const OutgoingMessageSender::Deps& deps, OutgoingMessage message,
                                std::shared_ptr<const Outcome> written, qint64 next = 0,
                                std::shared_ptr<bool> nextClaimed = nullptr,
                                std::shared_ptr<QList<ApiLogEntry>> logRows = nullptr)
{
    // The pointer is a parameter kept in the coroutine's frame, so this reference stays valid
    // across the suspensions below.
    const Outcome& outcome = *written;
    // Taken once, so the finished message, its stored provider id, its event and the claim of the
    // next message bear the same time.
    const QDateTime now = deps.clock->nowUtc();
    // This write and the member's result are not caught: without them the outcome is not recorded,
    // so an error here has to fail the whole transaction.
    auto finish = deps.outbox->finish(tx, message.id, outcome.state, outcome.messageId, outcome.adapter,
                                      outcome.error, now);
    co_await std::move(finish);
    // The run's counts move with the result: nothing here grows with the members already written.
    auto append = deps.runs->appendCountedResult(tx, resultOf(message, outcome.state, outcome.error));
    co_await std::move(append);
    if (outcome.state == OutgoingState::sent) {
        // Each follow-up step has a try block of its own, so one that fails does not keep the next
        // from being attempted.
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
    // Only a failed outcome carries `queued`, so this branch and the one for sent messages exclude
    // each other.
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
    // Not caught either: a claim that throws fails the write together with the outcome, which
    // writeOutcome then holds. A message therefore never counts as claimed on the strength of a
    // write that failed.
    if (next > 0 && nextClaimed) {
        auto claiming = deps.outbox->claim(tx, next, {OutgoingState::toSend}, now);
        *nextClaimed = co_await std::move(claiming);
    }
    if (deps.apiLog && logRows) {
        *logRows = deps.apiLog->take();
        if (!logRows->isEmpty()) {
            std::exception_ptr failure;
            try {
                // A transaction inside the transaction: when the log refuses its rows, only they
                // are undone and the outcome around them stands.
                auto logging = db::inTransaction(tx, [apiLog = deps.apiLog, rows = *logRows](db::Executor& savepoint) {
                    return apiLog->write(savepoint, rows);
                });
                co_await std::move(logging);
            } catch (...) {
                failure = std::current_exception();
            }
            // A row the log refuses is no reason to lose the outcome: it goes on its own.
            db::rethrowIfTransactionAborted(failure);
            if (failure) {
                senderLogger().warning(
                    QStringLiteral("run %1: API log rows not written with the outcome").arg(message.runId), failure);
                // The exchange leaves the caller's list empty, so the same rows are not given back
                // a second time if the commit fails afterwards.
                deps.apiLog->giveBack(std::exchange(*logRows, {}));
            }
        }
    }
}

// Marks every message an earlier session left in `from` as `to` with its member's failed result.
QCoro::Task<qint64> settleInterrupted(db::Executor& tx, const OutgoingMessageSender::Deps& deps, OutgoingState from,
                                      OutgoingState to, QString error)
{
    // Results are appended for each message found, so the state change and the result have to
    // share the caller's transaction; otherwise a second pass could add the same result again.
    auto list = deps.outbox->listLeftByEarlierSessions(tx, from);
    const QList<OutgoingMessage> found = co_await std::move(list);
    QList<qint64> runs;
    for (const OutgoingMessage& message : found) {
        auto finish = deps.outbox->finish(tx, message.id, to, std::nullopt, std::nullopt, error, deps.clock->nowUtc());
        co_await std::move(finish);
        // Unlike the counted append in recordOutcome, this one is followed by a refresh of the
        // summary below.
        auto append = deps.runs->appendActionResult(tx, resultOf(message, to, error));
        co_await std::move(append);
        if (!runs.contains(message.runId))
            runs.append(message.runId);
    }
    // Once per run and after its last result: messages of runs 4, 4 and 7 lead to two refreshes.
    for (qint64 runId : runs) {
        auto refresh = deps.runs->refreshSummary(tx, runId);
        co_await std::move(refresh);
    }
    co_return qint64(found.size());
}

// The claim commits before the request, and that decides the two fates. A row still in `sending`
// may have gone out and becomes unknown; a row still in `toSend` had no request and becomes
// failed.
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

// For a message found claimed after a restart. It asks to check with the client first, because
// sending again could deliver a second copy.
QString unknownOutcomeMessage()
{
    return QStringLiteral("Resultado desconocido: Tallyra se cerró mientras enviaba este mensaje y no sabe si llegó. "
                          "Consultá con el cliente antes de reenviarlo.");
}

QString timedOutOutcomeMessage()
{
    return QStringLiteral("Resultado desconocido: el proveedor no respondió a tiempo y no se sabe si el mensaje "
                          "llegó. Consultá con el cliente antes de reenviarlo.");
}

// Also the text for every error of unknown outcome that is not a timeout.
QString lostAnswerOutcomeMessage()
{
    return QStringLiteral("Resultado desconocido: la conexión se cortó o la respuesta del proveedor no se pudo leer "
                          "después de enviar el pedido, y no se sabe si el mensaje llegó. Consultá con el cliente "
                          "antes de reenviarlo.");
}

// Decides between failed and unknown, and so whether sending again could deliver a second copy. It
// answers true only for errors that show the message was not taken; an unrecognised one gives
// false, since a wrong "failed" would invite a duplicate.
bool failedBeforeSending(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const GenericMetaError& refusal) {
        // A server error without the provider's error object: some server took the request and
        // may have passed it on.
        const bool bareServerError = refusal.code() >= 500 && refusal.code() <= 599 && !refusal.subcode()
            && !refusal.userMessage() && !refusal.userTitle();
        // A 503 with no subcode, user message or user title gives false. A 500 with a subcode, or
        // code 131000, gives true, because there the provider itself answered.
        return !bareServerError;
    } catch (const MetaApiError&) {
        return true; // the provider refused it
    } catch (const NetworkConnectionLostError&) {
        // The request may already have been under way when the connection broke.
        return false;
    } catch (const NetworkUnavailableError&) {
        return true; // no connection was made
    } catch (const FlowStateError&) {
        return true; // no link to send with
    } catch (const WhatsAppNotConnectedError&) {
        return true; // no token or number to send with
    } catch (...) {
        return false;
    }
}

// The provider's detail is added only when there is one; without it the text ends after the
// refusal's own message.
QString providerRefusalText(const MetaApiError& refusal)
{
    QString text = QStringLiteral("WhatsApp rechazó el mensaje: ") + refusal.message();
    if (const std::optional<QString>& detail = refusal.providerDetail())
        text += QStringLiteral(". WhatsApp dijo: «%1»").arg(*detail);
    return text;
}

// Unlike the texts for unknown outcomes, it offers a resend without asking the client first, as no
// request was made for such a message.
QString neverSentMessage()
{
    return QStringLiteral("No se envió: Tallyra se cerró antes de enviar este mensaje. Podés reenviarlo.");
}

OutgoingMessageNotResendable::OutgoingMessageNotResendable(qint64 id)
    : Error(QStringLiteral("Este mensaje ya se envió o se está enviando (mensaje %1); no se vuelve a enviar.").arg(id))
{
}

// Raised by resend before the claim, so the message keeps the state it had.
OutgoingMessageAlreadyReached::OutgoingMessageAlreadyReached(qint64 id)
    : Error(QStringLiteral("El cliente ya recibió el mensaje de este mes en otra ejecución del flujo (mensaje %1); no "
                           "se le envía otra vez.")
                .arg(id))
{
}

OutgoingMessageSender::OutgoingMessageSender(Deps deps)
    : m_deps(std::move(deps))
{
    // The other methods call it without a null check, so a sender built without one gets its own.
    if (!m_deps.heldBack)
        m_deps.heldBack = std::make_shared<HeldBackSends>();
}

OutgoingMessageSender::~OutgoingMessageSender() = default;

// Wraps sendRun to keep the run's stopped mark right: it is lifted at the start, because the
// messages are about to go, and set again only when the sending throws. A single refused message
// does not throw, so it does not stop the run.
QCoro::Task<void> OutgoingMessageSender::sendQueued(qint64 runId, SendProgress progress)
{
    m_deps.heldBack->resumeRun(runId);
    std::exception_ptr failure;
    try {
        auto sending = sendRun(runId, std::move(progress));
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // What is left to send stays so until someone sends it again; this session shows it pending.
        m_deps.heldBack->stopRun(runId);
        std::rethrow_exception(failure);
    }
}

// Works through a list read once, in its order and strictly one message after another. The claim,
// not the state in that list, decides whether a message still goes; one that cannot be claimed is
// passed over but counted in the progress. An exception ends the loop and leaves the rest unsent.
QCoro::Task<void> OutgoingMessageSender::sendRun(qint64 runId, SendProgress progress)
{
    // Each call's log row goes in with its outcome: one commit per message.
    const std::shared_ptr<void> holding = m_deps.apiLog ? m_deps.apiLog->hold() : nullptr;
    // Outcomes left by an earlier send go first. If they still cannot be written this throws, and
    // no new request is made.
    auto earlier = writeUnwritten();
    co_await std::move(earlier);
    auto list = m_deps.outbox->listForRun(m_deps.database, runId);
    const QList<OutgoingMessage> messages = co_await std::move(list);
    // Only what is left to send is counted: with 4 of 10 messages already sent, the progress goes
    // from 0 of 6 to 6 of 6.
    const qint64 total = std::count_if(messages.cbegin(), messages.cend(), [](const OutgoingMessage& message) {
        return message.state == OutgoingState::toSend;
    });
    qint64 done = 0;
    if (progress)
        progress(done, total);
    std::optional<WhatsAppCredentials> credentials;
    // The message the last outcome's write claimed (or tried to), and whether it did.
    qint64 aheadId = 0;
    std::optional<bool> claimedAhead;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const OutgoingMessage& message = messages.at(i);
        if (message.state != OutgoingState::toSend)
            continue;
        // Read for the first message that needs them and reused for the others; a run with nothing
        // to send never asks for them.
        if (!credentials) {
            auto read = m_deps.credentials(m_deps.database);
            credentials = co_await std::move(read);
        }
        // The next message still to send according to the list. It stays 0 for the last one, and
        // recordOutcome then claims nothing.
        qint64 next = 0;
        for (qsizetype j = i + 1; j < messages.size() && next == 0; ++j) {
            if (messages.at(j).state == OutgoingState::toSend)
                next = messages.at(j).id;
        }
        // Claimed before its request, in a write that committed: from here a restart treats it as
        // possibly sent. The first is claimed alone, each later one with its predecessor's outcome.
        bool claimed = false;
        // With messages 11, 12 and 13, 11 is claimed on its own and the write of its outcome
        // claims 12, so 12 needs no commit of its own. When another write has stored that outcome
        // meanwhile, `claimedAhead` is still empty and the message is claimed here.
        if (aheadId == message.id && claimedAhead) {
            claimed = *claimedAhead;
        } else {
            auto claiming = claim(message.id, {OutgoingState::toSend});
            claimed = co_await std::move(claiming);
        }
        // Cleared in each round, so the answer for one message can never be taken for that of a
        // later one.
        aheadId = 0;
        claimedAhead.reset();
        if (claimed) {
            // The address of a local is passed on, which holds only because the send is awaited
            // right here.
            auto send = sendClaimed(message, *credentials, next, &claimedAhead);
            co_await std::move(send);
            aheadId = next;
        }
        if (progress)
            progress(++done, total);
    }
}

// Sends one message again by hand. A request that fails is not thrown but returned as the state it
// led to; exceptions mean that the message was not sent again, or that its outcome could not be
// written.
QCoro::Task<OutgoingState> OutgoingMessageSender::resend(qint64 id)
{
    const std::shared_ptr<void> holding = m_deps.apiLog ? m_deps.apiLog->hold() : nullptr;
    auto earlier = writeUnwritten();
    co_await std::move(earlier);
    // Everything that can fail before the request comes first: the message stays as it was.
    auto read = m_deps.outbox->getById(m_deps.database, id);
    const OutgoingMessage message = co_await std::move(read);
    // Sent and sending are left out: the first went out already, the second may be under way. A
    // message still to send is allowed, because its run may have stopped before reaching it.
    const QList<OutgoingState> resendable{OutgoingState::failed, OutgoingState::unknown, OutgoingState::toSend};
    if (!resendable.contains(message.state))
        throw OutgoingMessageNotResendable(id);
    // Another run of the flow (a re-run, a run by hand) already got this month's message to the client.
    auto reached = m_deps.outbox->isReachedByOtherRun(m_deps.database, message.runId, id);
    if (co_await std::move(reached))
        throw OutgoingMessageAlreadyReached(id);
    auto readLink = m_deps.credentials(m_deps.database);
    const WhatsAppCredentials credentials = co_await std::move(readLink);
    // Several suspensions have passed since the message was read, so its state is checked once
    // more by the claim. When another send took it meanwhile, the claim answers false and nothing
    // goes out.
    auto claiming = claim(id, resendable);
    if (!co_await std::move(claiming))
        throw OutgoingMessageNotResendable(id);
    // No next message is given, so the write of this outcome claims nothing ahead.
    auto send = sendClaimed(message, credentials);
    co_return co_await std::move(send);
}

// Both kinds of interrupted message are settled in one transaction, so a failure halfway does not
// leave some with a new state and others without. Gives how many were settled.
QCoro::Task<qint64> OutgoingMessageSender::recoverInterrupted()
{
    auto recover = db::inTransaction(m_deps.database, [this](db::Executor& tx) { return recoverInside(tx, m_deps); });
    co_return co_await std::move(recover);
}

// Counts the outcomes whose retries were given up, not those still being retried, which are only
// in `m_held`.
qsizetype OutgoingMessageSender::unwrittenOutcomes() const
{
    return m_unwritten.size();
}

// Tries until the claim gets an answer, yes or no, or until the busy policy declines another
// attempt; without a policy the first error is thrown. No request has been made at this point, so
// giving up loses nothing.
QCoro::Task<bool> OutgoingMessageSender::claim(qint64 id, QList<OutgoingState> from)
{
    for (int failures = 1;; ++failures) {
        std::exception_ptr failure;
        try {
            auto claiming = m_deps.outbox->claim(m_deps.database, id, from, m_deps.clock->nowUtc());
            co_return co_await std::move(claiming);
        } catch (...) {
            // Kept for later, because co_await is not allowed inside a catch block and the pause
            // has to be awaited.
            failure = std::current_exception();
        }
        bool again = false;
        if (m_deps.busyRetry) {
            auto pause = m_deps.busyRetry->again(failure, failures);
            again = co_await std::move(pause);
        }
        if (!again)
            std::rethrow_exception(failure);
    }
}

// Expects a message already claimed in a committed write. It makes at most one request and turns
// whatever the request throws into an outcome, so only a failure to write that outcome leaves here
// as an exception.
QCoro::Task<OutgoingState> OutgoingMessageSender::sendClaimed(OutgoingMessage message, WhatsAppCredentials credentials,
                                                             qint64 next, std::optional<bool>* nextClaimed)
{
    // Shared, because the tables of held and unwritten outcomes may keep it after this coroutine
    // has ended.
    auto outcome = std::make_shared<Outcome>();
    std::exception_ptr failure;
    TemplateMessage request;
    request.to = message.recipient;
    request.templateName = message.templateName;
    request.language = message.language;
    // Parsed without exceptions: a throw here would leave a message already claimed without any
    // outcome.
    request.components = nlohmann::ordered_json::parse(message.componentsJson.toStdString(), nullptr, false);
    if (request.components.is_discarded()) {
        // The request is never made.
        outcome->error = QStringLiteral("No se envió: los datos guardados del mensaje están dañados.");
        // Goes through the usual write with the default failed state, so the next message is
        // claimed as after any other outcome.
        auto record = writeOutcome(message, outcome, next, nextClaimed);
        co_await std::move(record);
        co_return outcome->state;
    }
    try {
        auto sending = m_deps.sender->send(credentials, std::move(request));
        const TemplateSendOutcome sent = co_await std::move(sending);
        outcome->state = OutgoingState::sent;
        outcome->messageId = sent.messageId;
        outcome->adapter = sent.adapter;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        *outcome = outcomeOfFailure(failure);
        // The text recorded for an unknown outcome is a fixed one, so the log is where the actual
        // error is kept.
        if (outcome->state == OutgoingState::unknown) {
            senderLogger().warning(QStringLiteral("message %1 of run %2: outcome unknown").arg(message.id).arg(message.runId),
                                   failure);
        }
    }
    const std::optional<GenericMetaError> queued = outcome->queued;
    const OutgoingState state = outcome->state;
    auto record = writeOutcome(message, outcome, next, nextClaimed);
    co_await std::move(record);
    // Comes after the write, so whoever reacts to the queue's signal finds the message's state
    // already stored.
    if (queued)
        m_deps.metaErrors->append(*queued);
    co_return state;
}

// Tries to commit an outcome until it is stored or the busy policy gives up. The message is in
// `m_writing` during an attempt, in `m_held` from the first failure until it is stored, and also
// in `m_unwritten` once given up. The next send or writeHeldOutcomes can then finish the work, and
// whichever does so clears it from both.
QCoro::Task<void> OutgoingMessageSender::writeOutcome(OutgoingMessage message, std::shared_ptr<const Outcome> outcome,
                                                      qint64 next, std::optional<bool>* nextClaimed)
{
    for (int failures = 1;; ++failures) {
        // Held and written meanwhile by a write at the program's close.
        if (failures > 1 && !m_held.contains(message.id))
            co_return;
        std::exception_ptr failure;
        // Tells writeHeldOutcomes that an attempt is under way; without it both could append the
        // member's result.
        m_writing.insert(message.id);
        // New for each attempt, so a claim from an attempt that was rolled back is not carried
        // into the next.
        auto claimed = std::make_shared<bool>(false);
        auto logRows = std::make_shared<QList<ApiLogEntry>>();
        try {
            auto record =
                db::inTransaction(m_deps.database, [this, message, outcome, next, claimed, logRows](db::Executor& tx) {
                    return recordOutcome(tx, m_deps, message, outcome, next, claimed, logRows);
                });
            co_await std::move(record);
        } catch (...) {
            failure = std::current_exception();
        }
        // The rows were taken from the log inside the write that failed; given back, they can go
        // with a later one.
        if (failure && m_deps.apiLog)
            m_deps.apiLog->giveBack(std::exchange(*logRows, {}));
        m_writing.remove(message.id);
        if (!failure && next > 0 && nextClaimed)
            *nextClaimed = *claimed;
        if (!failure) {
            m_held.remove(message.id);
            m_deps.heldBack->outcomeWritten(message.id);
            co_return;
        }
        // Only the first failure holds the outcome and logs it; the retries that follow would
        // repeat the same entry.
        if (failures == 1) {
            m_held.insert(message.id, {message, outcome});
            m_deps.heldBack->holdOutcome(message.runId, message.id);
            // The provider's id is in the log before any wait: whatever happens next, it is kept.
            senderLogger().warning(QStringLiteral("message %1 of run %2: outcome %3 (provider id %4) not written yet")
                                       .arg(message.id)
                                       .arg(message.runId)
                                       .arg(codeOf(outcome->state), outcome->messageId.value_or(QStringLiteral("-"))),
                                   failure);
        }
        bool again = false;
        if (m_deps.busyRetry) {
            auto pause = m_deps.busyRetry->again(failure, failures);
            again = co_await std::move(pause);
        }
        if (!again) {
            // Given up for now: the next send starts with these, and the exception stops the
            // current one before it makes more requests.
            m_unwritten.append({message, outcome});
            std::rethrow_exception(failure);
        }
    }
}

// Makes a single attempt for each held outcome, without the pauses of the busy policy. Gives how
// many are still held, including those that another write is busy with.
QCoro::Task<qsizetype> OutgoingMessageSender::writeHeldOutcomes()
{
    // A copy of the keys, because the table can change while a write is suspended; each id is
    // therefore looked up again before use.
    const QList<qint64> ids = m_held.keys();
    for (const qint64 id : ids) {
        // One under way finishes by itself.
        if (!m_held.contains(id) || m_writing.contains(id))
            continue;
        // Copied out of the table, as the entry may be gone by the time the write resumes.
        const auto [message, outcome] = m_held.value(id);
        m_writing.insert(id);
        bool written = false;
        auto logRows = std::make_shared<QList<ApiLogEntry>>();
        try {
            auto record = db::inTransaction(m_deps.database, [this, message, outcome, logRows](db::Executor& tx) {
                // The 0 means that no further message is claimed: these writes only store what
                // already happened.
                return recordOutcome(tx, m_deps, message, outcome, 0, nullptr, logRows);
            });
            co_await std::move(record);
            written = true;
        } catch (...) {
            // Logged and not thrown, so the other held outcomes still get their attempt while this
            // one stays held.
            senderLogger().fine(QStringLiteral("message %1 of run %2: outcome still not written").arg(id).arg(message.runId),
                                std::current_exception());
        }
        m_writing.remove(id);
        if (!written && m_deps.apiLog)
            m_deps.apiLog->giveBack(std::exchange(*logRows, {}));
        if (written) {
            m_held.remove(id);
            // The outcome may also be among those given up. Left there, the next send would write
            // it again and append the member's result twice.
            m_unwritten.removeIf([id](const auto& held) { return held.first.id == id; });
            m_deps.heldBack->outcomeWritten(id);
        }
    }
    co_return m_held.size();
}

// Writes the outcomes given up earlier, oldest first, and ends with the exception of the first
// that fails again; those behind it keep their place.
QCoro::Task<void> OutgoingMessageSender::writeUnwritten()
{
    while (!m_unwritten.isEmpty()) {
        // Taken out before the write, because writeOutcome appends it again when it gives up; left
        // in place, it would be in the list twice.
        const auto [message, outcome] = m_unwritten.takeFirst();
        // Put back at the end when it fails again; the send that asked stops there.
        auto record = writeOutcome(message, outcome);
        co_await std::move(record);
    }
}

} // namespace tallyra
