#pragma once

#include "whatsapp/application/whatsapp_message_port.h"

namespace tallyra {

namespace db {
class Executor;
}

// whatsapp_sent_messages over the database.
class SqliteWhatsappSentMessageRepository final : public WhatsappSentMessageRepository {
public:
    explicit SqliteWhatsappSentMessageRepository(db::Executor& database) : m_database(database) {}

    // The provider's "wamid.unknown" is no id: a unique local placeholder is stored in its place,
    // so two such sends never share (or replace) a row.
    QCoro::Task<void> persistSentMessage(std::optional<qint64> runId, std::optional<qint64> actionId, QString wamid,
                                         QString recipientPhone, QDateTime sentAt) override;
    QCoro::Task<void> persistSentMessageOn(db::Executor& executor, std::optional<qint64> runId,
                                           std::optional<qint64> actionId, QString wamid, QString recipientPhone,
                                           QDateTime sentAt) override
    {
        return persistOn(executor, runId, actionId, std::move(wamid), std::move(recipientPhone), std::move(sentAt));
    }

    static QCoro::Task<void> persistOn(db::Executor& executor, std::optional<qint64> runId,
                                       std::optional<qint64> actionId, QString wamid, QString recipientPhone,
                                       QDateTime sentAt);

private:
    db::Executor& m_database;
};

} // namespace tallyra
