#pragma once

#include "core/error.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <optional>

namespace tallyra {

enum class ChatDirection { inbound, outbound };
enum class ChatMessageType { text, button, stop, unsupported };

// The stored codes ("inbound", "text"...). fromCode raises ArgumentError for any other text:
// "Unknown ChatDirection code: <text>".
QString codeOf(ChatDirection value);
QString codeOf(ChatMessageType value);
ChatDirection chatDirectionFromCode(QStringView code);
ChatMessageType chatMessageTypeFromCode(QStringView code);
// "ChatDirection.outbound".
QString toString(ChatDirection value);
QString toString(ChatMessageType value);

// One message of a client's WhatsApp history, compared over all its fields.
struct ChatMessage {
    qint64 id = 0; // 0 until stored
    // The provider's message id, or a local placeholder until the provider gives one.
    QString wamid;
    ChatDirection direction = ChatDirection::outbound;
    ChatMessageType type = ChatMessageType::text;
    QDateTime timestamp; // UTC, stored in whole seconds
    QDateTime createdAt; // UTC, stored in whole seconds
    std::optional<qint64> clientId;
    std::optional<QString> body;
    std::optional<QString> buttonPayload;
    // "sending", "sent", "delivered", "read" or "failed".
    std::optional<QString> deliveryStatus;
    std::optional<QString> ownerUserId;

    // Every other field carried over.
    ChatMessage copyWith(qint64 newId, std::optional<QString> newDeliveryStatus,
                         std::optional<QString> newWamid = std::nullopt) const;

    // "ChatMessage(id=…, wamid=…, direction=outbound, type=text, clientId=…, ts=…)".
    QString toString() const;

    bool operator==(const ChatMessage&) const = default;
};

size_t qHash(const ChatMessage& message, size_t seed = 0) noexcept;

// A free-text send to a client who revoked the consent.
class RevokedConsentException final : public Error {
public:
    RevokedConsentException() : Error(QStringLiteral("Client has revoked WhatsApp consent")) {}
    QString typeName() const override { return QStringLiteral("RevokedConsentException"); }
};

// A free-text send outside the 24-hour service window.
class OutsideServiceWindowException final : public Error {
public:
    OutsideServiceWindowException()
        : Error(QStringLiteral("La ventana de 24h está cerrada. Usá un template para contactar al cliente."))
    {
    }
    QString typeName() const override { return QStringLiteral("OutsideServiceWindowException"); }
};

// The 24-hour customer-service window, opened by the client's last inbound message. Free text
// may only be sent while it is open.
namespace service_window {
// Closed without an inbound message; at exactly 24 hours it is closed.
bool isOpen(const std::optional<QDateTime>& lastInboundAt, const QDateTime& nowUtc);
// Milliseconds left; nothing when closed. An inbound instant in the future leaves more than 24 h.
std::optional<qint64> remainingMs(const std::optional<QDateTime>& lastInboundAt, const QDateTime& nowUtc);
// "22h 30m" with at least one whole hour left, else "40m".
QString remainingText(qint64 remainingMs);
} // namespace service_window

} // namespace tallyra
