/*
 * Reads the JSON answer about a WhatsApp connection into a WhatsAppConnectionInfo and maps status
 * codes to the enum. fromJson takes its fields through two helpers: requiredText throws when a
 * text is absent, optionalText accepts absence and null but still throws on another kind. A
 * failure at any field throws before the result is returned, so the caller gets a complete record
 * or none.
 */
#include "whatsapp/domain/whatsapp_connection_info.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>

namespace tallyra {

namespace {

// An absent key yields an undefined value, which is not a string, so it throws just as null or a
// number does. An empty text passes.
QString requiredText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throw FormatException(QStringLiteral("the connection answer has no text \"%1\"").arg(key));
    return value.toString();
}

std::optional<QString> optionalText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw FormatException(QStringLiteral("the connection answer's \"%1\" is not a text").arg(key));
    return value.toString();
}

} // namespace

WhatsAppConnectionStatus whatsAppConnectionStatusFromCode(const std::optional<QString>& code)
{
    // An optional without a value equals no text, so a missing code falls through to disconnected.
    if (code == QStringLiteral("active"))
        return WhatsAppConnectionStatus::active;
    if (code == QStringLiteral("partner_removed"))
        return WhatsAppConnectionStatus::partnerRemoved;
    return WhatsAppConnectionStatus::disconnected;
}

QString toString(WhatsAppConnectionStatus status)
{
    switch (status) {
    case WhatsAppConnectionStatus::active:
        return QStringLiteral("WhatsAppConnectionStatus.active");
    case WhatsAppConnectionStatus::disconnected:
        return QStringLiteral("WhatsAppConnectionStatus.disconnected");
    case WhatsAppConnectionStatus::partnerRemoved:
        return QStringLiteral("WhatsAppConnectionStatus.partnerRemoved");
    }
    return {};
}

WhatsAppConnectionInfo WhatsAppConnectionInfo::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw FormatException(QStringLiteral("the connection answer is not a JSON object"));
    const QJsonObject object = value.toObject();
    WhatsAppConnectionInfo info;
    // An unknown status text is tolerated, but a status that is a number, for example, throws.
    info.status = whatsAppConnectionStatusFromCode(optionalText(object, QStringLiteral("status")));
    info.wabaId = requiredText(object, QStringLiteral("wabaId"));
    info.phoneNumberId = requiredText(object, QStringLiteral("phoneNumberId"));
    info.displayName = optionalText(object, QStringLiteral("displayName"));
    info.accessToken = optionalText(object, QStringLiteral("accessToken"));
    // The date is parsed only as a check and is not kept in the result.
    const QString connectedAt = requiredText(object, QStringLiteral("connectedAt"));
    if (!QDateTime::fromString(connectedAt, Qt::ISODateWithMs).isValid())
        throw ConnectedAtFormatException(QStringLiteral("\"connectedAt\" is not an ISO-8601 date-time"));
    return info;
}

} // namespace tallyra
