#pragma once

#include "whatsapp/domain/chat_message.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

// Each client's WhatsApp history (whatsapp_chat_messages). Every operation takes the executor
// to run on: the database, or the handle of a caller's transaction.
class ChatRepository {
public:
    virtual ~ChatRepository() = default;

    // Inserts, or replaces every column but id and created_at of the row with the same wamid;
    // gives the row's id either way. A message without a real id ("wamid.unknown", blank) is
    // inserted under a new local one.
    virtual QCoro::Task<qint64> upsert(db::Executor& executor, ChatMessage message) = 0;
    // Oldest first (same second: by row id). A stored code outside the lists fails the read.
    virtual QCoro::Task<QList<ChatMessage>> getHistoryByClient(db::Executor& executor, qint64 clientId) = 0;
    // The time of the client's latest inbound message (UTC, whole seconds).
    virtual QCoro::Task<std::optional<QDateTime>> getLastInboundAt(db::Executor& executor, qint64 clientId) = 0;
    // Rewrites the wamid and delivery status of the row with that id.
    virtual QCoro::Task<void> markById(db::Executor& executor, qint64 id, QString wamid, QString deliveryStatus) = 0;
};

} // namespace tallyra
