/*
 * Records a sent message as one inserted row. persistSentMessage supplies the stored database,
 * while persistOn does the work on whatever executor it is given.
 */
#include "whatsapp/infrastructure/sqlite_whatsapp_sent_message_repository.h"

#include "db/table/typed_ops.h"
#include "whatsapp/domain/message_send_result.h"
#include "whatsapp/schema/whatsapp_tables.h"


namespace tallyra {

// Not a coroutine itself: the caller awaits persistOn's own task, whose frame owns the moved
// strings.
QCoro::Task<void> SqliteWhatsappSentMessageRepository::persistSentMessage(std::optional<qint64> runId,
                                                                        std::optional<qint64> actionId, QString wamid,
                                                                        QString recipientPhone, QDateTime sentAt)
{
    return persistOn(m_database, runId, actionId, std::move(wamid), std::move(recipientPhone), std::move(sentAt));
}

QCoro::Task<void> SqliteWhatsappSentMessageRepository::persistOn(db::Executor& executor, std::optional<qint64> runId,
                                                               std::optional<qint64> actionId, QString wamid,
                                                               QString recipientPhone, QDateTime sentAt)
{
    // Must run before the row values are built, or the raw id would reach the insert.
    if (isUnknownMessageId(wamid))
        wamid = localMessageIdPlaceholder();
    // Stored as Unix milliseconds, so the time zone of sentAt makes no difference: one second past
    // the epoch is 1000.
    WhatsappSentMessagesCompanion values =
        WhatsappSentMessagesCompanion::insert(wamid, recipientPhone, sentAt.toMSecsSinceEpoch());
    values.runId = runId;
    values.actionId = actionId;
    auto insert = db::insertRow(executor, whatsappSentMessagesTable(), values);
    co_await std::move(insert);
}

} // namespace tallyra
