/*
 * Sends WhatsApp texts and keeps the client's chat history in step with them. A send passes the
 * consent and service window checks, stores a "sending" row, calls the injected send function,
 * then marks the row "sent" or "failed". The row is written before the send, so an attempt leaves
 * a trace even if it never finishes. Texts sent by another route are only recorded.
 */
#include "whatsapp/application/chat_service.h"

#include "core/error.h"
#include "platform/clock.h"
#include "shared/logging/logger.h"
#include "whatsapp/application/chat_repository.h"
#include "whatsapp/application/whatsapp_send_action.h"
#include "whatsapp/domain/chat_message.h"
#include "whatsapp/domain/message_send_result.h"

namespace tallyra {

namespace {

Logger logger()
{
    return Logger::get(QStringLiteral("ChatService"));
}

} // namespace

ChatService::ChatService(std::shared_ptr<ChatRepository> chats, db::Executor& executor, SendText sendText,
                         std::shared_ptr<const Clock> clock)
    : m_chats(std::move(chats))
    , m_executor(&executor)
    , m_sendText(std::move(sendText))
    , m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

// The message is taken by value, so it lives in the coroutine's frame across every wait.
// Exceptions reach the caller when it awaits the task.
QCoro::Task<void> ChatService::sendText(TextMessage message)
{
    if (message.consentState == WhatsAppConsentState::revoked)
        throw RevokedConsentException();
    auto lastRead = m_chats->getLastInboundAt(*m_executor, message.clientId);
    const std::optional<QDateTime> lastInbound = co_await std::move(lastRead);
    // Checked before anything is stored, so a refused message leaves no row in the history.
    if (!service_window::isOpen(lastInbound, m_clock->nowUtc()))
        throw OutsideServiceWindowException();

    const QDateTime now = m_clock->nowUtc();
    ChatMessage pending;
    // The real id is known only after the send. Until then the row carries a local one: a time
    // 1500 ms after the epoch gives "local.1500".
    pending.wamid = QStringLiteral("local.") + QString::number(now.toMSecsSinceEpoch());
    pending.direction = ChatDirection::outbound;
    pending.type = ChatMessageType::text;
    pending.timestamp = now;
    pending.createdAt = now;
    pending.clientId = message.clientId;
    pending.body = message.text;
    pending.deliveryStatus = QStringLiteral("sending");
    // Passed as a copy, because `pending` is needed again if the send fails.
    auto store = m_chats->upsert(*m_executor, pending);
    const qint64 rowId = co_await std::move(store);

    // Carried out of the catch block, since C++ does not allow co_await inside a handler and the
    // failed row still has to be written.
    std::exception_ptr failure;
    QString wamid;
    try {
        auto send = m_sendText(message.accessToken, message.phoneNumberId, message.text, message.to);
        wamid = co_await std::move(send);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logger().warning(QStringLiteral("ChatService.sendText: failed to send — ") + exceptionText(failure), failure);
        // The placeholder wamid finds the row stored above.
        auto markFailed = m_chats->upsert(*m_executor, pending.copyWith(rowId, QStringLiteral("failed")));
        co_await std::move(markFailed);
        // The caller gets the original send error, after the row has been marked.
        std::rethrow_exception(failure);
    }
    logger().info(QStringLiteral("ChatService.sendText: sent wamid=") + wamid + QStringLiteral(" to ") + message.to);
    // The message is out: a row that cannot be marked must not make it look failed, which would
    // invite a second copy. An answer without an id keeps a local one of its own.
    try {
        auto mark = m_chats->markById(*m_executor, rowId, storedMessageId(wamid), QStringLiteral("sent"));
        co_await std::move(mark);
    } catch (...) {
        // Kept for the log only: unlike a failed send, this one is not thrown again, and the task
        // ends normally with the row still "sending".
        failure = std::current_exception();
    }
    if (failure) {
        logger().warning(QStringLiteral("ChatService.sendText: sent wamid=%1 (row %2) but not marked sent — %3")
                             .arg(wamid, QString::number(rowId), exceptionText(failure)),
                         failure);
    }
}

QCoro::Task<std::optional<QDateTime>> ChatService::lastInboundAt(qint64 clientId)
{
    auto read = m_chats->getLastInboundAt(*m_executor, clientId);
    co_return co_await std::move(read);
}

// Neither sends nor checks consent or the window. The upsert goes by wamid, so recording the same
// real id again replaces the row rather than adding one. Both times come from the record, not from
// the clock.
QCoro::Task<void> ChatService::recordSent(SentMessageRecord record)
{
    ChatMessage message;
    message.wamid = record.wamid;
    message.direction = ChatDirection::outbound;
    message.type = ChatMessageType::text;
    message.timestamp = record.sentAt;
    message.createdAt = record.sentAt;
    message.clientId = record.clientId;
    message.body = record.body;
    message.deliveryStatus = QStringLiteral("sent");
    auto storing = m_chats->upsert(*m_executor, std::move(message));
    co_await std::move(storing);
}

} // namespace tallyra
