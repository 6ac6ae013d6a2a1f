/*
 * Converts the chat enums to and from their stored codes, copies and hashes messages, and works
 * out how much of the service window is left. The from-code functions compare the text with codeOf
 * for each enum value, so the spelling of a code lives in one place. isOpen rests on remainingMs,
 * which alone decides when the window closes.
 */
#include "whatsapp/domain/chat_message.h"

#include <QHash>

namespace tallyra {

namespace {

constexpr qint64 kWindowMs = 24LL * 60 * 60 * 1000;

} // namespace

QString codeOf(ChatDirection value)
{
    return value == ChatDirection::inbound ? QStringLiteral("inbound") : QStringLiteral("outbound");
}

QString codeOf(ChatMessageType value)
{
    switch (value) {
    case ChatMessageType::text:
        return QStringLiteral("text");
    case ChatMessageType::button:
        return QStringLiteral("button");
    case ChatMessageType::stop:
        return QStringLiteral("stop");
    // Goes on to the shared return below, which also catches a value outside the enum.
    case ChatMessageType::unsupported:
        break;
    }
    return QStringLiteral("unsupported");
}

ChatDirection chatDirectionFromCode(QStringView code)
{
    for (ChatDirection value : {ChatDirection::inbound, ChatDirection::outbound}) {
        if (code == codeOf(value))
            return value;
    }
    throw ArgumentError(QStringLiteral("Unknown ChatDirection code: ") + code.toString());
}

ChatMessageType chatMessageTypeFromCode(QStringView code)
{
    // A new type has to join this list as well as codeOf, or its stored code cannot be read back.
    for (ChatMessageType value :
         {ChatMessageType::text, ChatMessageType::button, ChatMessageType::stop, ChatMessageType::unsupported}) {
        if (code == codeOf(value))
            return value;
    }
    throw ArgumentError(QStringLiteral("Unknown ChatMessageType code: ") + code.toString());
}

QString toString(ChatDirection value)
{
    return QStringLiteral("ChatDirection.") + codeOf(value);
}

QString toString(ChatMessageType value)
{
    return QStringLiteral("ChatMessageType.") + codeOf(value);
}

ChatMessage ChatMessage::copyWith(qint64 newId, std::optional<QString> newDeliveryStatus,
                                  std::optional<QString> newWamid) const
{
    ChatMessage copy = *this;
    copy.id = newId;
    // The status is overwritten even by an absent one, whereas an absent newWamid keeps the old
    // id.
    copy.deliveryStatus = std::move(newDeliveryStatus);
    if (newWamid)
        copy.wamid = std::move(*newWamid);
    return copy;
}

QString ChatMessage::toString() const
{
    // A single arg call fills all the places at once, so a "%1" inside the wamid is not taken for
    // a placeholder.
    return QStringLiteral("ChatMessage(id=%1, wamid=%2, direction=%3, type=%4, clientId=%5, ts=%6)")
        .arg(QString::number(id), wamid, codeOf(direction), codeOf(type),
             clientId ? QString::number(*clientId) : QStringLiteral("null"), timestamp.toUTC().toString(Qt::ISODate));
}

size_t qHash(const ChatMessage& m, size_t seed) noexcept
{
    // An absent optional hashes like its fallback, so a missing body and an empty one collide, and
    // operator== still tells them apart. A field added to the hash must also be compared, or equal
    // messages could hash differently.
    return qHashMulti(seed, m.id, m.wamid, static_cast<int>(m.direction), static_cast<int>(m.type), m.timestamp,
                      m.createdAt, m.clientId.value_or(-1), m.body.value_or(QString()),
                      m.buttonPayload.value_or(QString()), m.deliveryStatus.value_or(QString()),
                      m.ownerUserId.value_or(QString()));
}

namespace service_window {

bool isOpen(const std::optional<QDateTime>& lastInboundAt, const QDateTime& nowUtc)
{
    return remainingMs(lastInboundAt, nowUtc).has_value();
}

std::optional<qint64> remainingMs(const std::optional<QDateTime>& lastInboundAt, const QDateTime& nowUtc)
{
    if (!lastInboundAt)
        return std::nullopt;
    const qint64 elapsed = nowUtc.toMSecsSinceEpoch() - lastInboundAt->toMSecsSinceEpoch();
    // An inbound message 90 minutes old gives elapsed = 5,400,000 and leaves 81,000,000 ms. A
    // future one makes elapsed negative and passes this test.
    if (elapsed >= kWindowMs)
        return std::nullopt;
    return kWindowMs - elapsed;
}

QString remainingText(qint64 remainingMs)
{
    // Both divisions round down: 81,000,000 ms is 1350 minutes, shown as "22h 30m", and less than
    // one minute shows as "0m".
    const qint64 minutes = remainingMs / 60000;
    if (minutes >= 60)
        return QStringLiteral("%1h %2m").arg(minutes / 60).arg(minutes % 60);
    return QStringLiteral("%1m").arg(minutes);
}

} // namespace service_window

} // namespace tallyra
