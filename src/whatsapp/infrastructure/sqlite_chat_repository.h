/*
 * Declares the SQLite side of the chat message store. The class holds no state of its own: each
 * coroutine works on the executor passed in, so the caller decides where a statement runs.
 */
#pragma once

#include "whatsapp/application/chat_repository.h"

namespace tallyra {

// whatsapp_chat_messages through explicit SQL; instants are whole Unix seconds.
class SqliteChatRepository final : public ChatRepository {
public:
    QCoro::Task<qint64> upsert(db::Executor& executor, ChatMessage message) override;
    QCoro::Task<QList<ChatMessage>> getHistoryByClient(db::Executor& executor, qint64 clientId) override;
    QCoro::Task<std::optional<QDateTime>> getLastInboundAt(db::Executor& executor, qint64 clientId) override;
    QCoro::Task<void> markById(db::Executor& executor, qint64 id, QString wamid, QString deliveryStatus) override;
};

} // namespace tallyra
