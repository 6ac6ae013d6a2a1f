/*
 * Picks the id to keep a sent message under, passing a usable provider id through untrimmed and
 * making a UUID-based one otherwise.
 */
#include "whatsapp/domain/message_send_result.h"

#include <QUuid>

namespace tallyra {

QString localMessageIdPlaceholder()
{
    return QStringLiteral("wamid.local.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool isUnknownMessageId(const QString& wamid)
{
    return wamid.trimmed().isEmpty() || wamid == QLatin1String("wamid.unknown");
}

QString storedMessageId(const std::optional<QString>& providerId)
{
    return providerId && !isUnknownMessageId(*providerId) ? *providerId : localMessageIdPlaceholder();
}

} // namespace tallyra
