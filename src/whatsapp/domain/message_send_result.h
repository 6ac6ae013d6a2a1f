#pragma once

#include <QString>

#include <optional>

namespace tallyra {

// Why a send through the message port failed. Its text form is the message.
struct WhatsAppConnectionResult {
    QString message;
    std::optional<int> providerCode;
    std::optional<int> status;

    const QString& toString() const { return message; }
    bool operator==(const WhatsAppConnectionResult&) const = default;
};

// The outcome of one send through the message port.
struct MessageSendResult {
    bool success = false;
    std::optional<QString> messageId;
    // "cloud_api" for the live adapter, "logging" for the test mode.
    QString provider;
    std::optional<WhatsAppConnectionResult> error;

    static MessageSendResult sent(QString messageId, QString provider)
    {
        return MessageSendResult{true, std::move(messageId), std::move(provider), std::nullopt};
    }
    static MessageSendResult failed(QString provider, WhatsAppConnectionResult error)
    {
        return MessageSendResult{false, std::nullopt, std::move(provider), std::move(error)};
    }
    bool operator==(const MessageSendResult&) const = default;
};

// A unique stand-in for a message id the provider did not give: "wamid.local." and a UUID.
QString localMessageIdPlaceholder();
// Whether an id is the provider's "no id" answer (nothing, blank, or "wamid.unknown").
bool isUnknownMessageId(const QString& wamid);
// The id a sent message is kept under: the provider's, or a new local stand-in when it gave none,
// so two such sends never share (or replace) a row.
QString storedMessageId(const std::optional<QString>& providerId);

} // namespace tallyra
