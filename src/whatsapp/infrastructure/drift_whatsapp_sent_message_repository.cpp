/*
 * Stores a record of a sent WhatsApp message, with its run and action when these are given. Both
 * entry points share one path: persistSentMessage uses the repository's own database, while
 * persistOn works on the executor its caller passes. A message without a usable id gets a locally
 * made one before the insert.
 */
#include "whatsapp/infrastructure/drift_whatsapp_sent_message_repository.h"

#include "db/table/typed_ops.h"
#include "whatsapp/schema/whatsapp_tables.h"

#include <QUuid>

namespace tallyra {

QString localMessageIdPlaceholder()
{
    return QStringLiteral("wamid.local.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Blank text counts as unknown, and so does the exact "wamid.unknown" that messageIdOf returns
// when an answer holds no id.
bool isUnknownMessageId(const QString& wamid)
{
    return wamid.trimmed().isEmpty() || wamid == QLatin1String("wamid.unknown");
}

QCoro::Task<void> DriftWhatsappSentMessageRepository::persistSentMessage(std::optional<qint64> runId,
                                                                        std::optional<qint64> actionId, QString wamid,
                                                                        QString recipientPhone, QDateTime sentAt)
{
    return persistOn(m_database, runId, actionId, std::move(wamid), std::move(recipientPhone), std::move(sentAt));
}

QCoro::Task<void> DriftWhatsappSentMessageRepository::persistOn(db::Executor& executor, std::optional<qint64> runId,
                                                               std::optional<qint64> actionId, QString wamid,
                                                               QString recipientPhone, QDateTime sentAt)
{
    // Without this, two sends that got no id would both be stored under the same text.
    if (isUnknownMessageId(wamid))
        wamid = localMessageIdPlaceholder();
    WhatsappSentMessagesCompanion values =
        WhatsappSentMessagesCompanion::insert(wamid, recipientPhone, sentAt.toMSecsSinceEpoch());
    values.runId = runId;
    values.actionId = actionId;
    auto insert = db::insertRow(executor, whatsappSentMessagesTable(), values);
    co_await std::move(insert);
}

} // namespace tallyra
