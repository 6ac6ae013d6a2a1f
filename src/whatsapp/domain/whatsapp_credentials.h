#pragma once

#include <QString>

#include <optional>

namespace tallyra {

// The stored row of the studio's WhatsApp link: identifiers only, never the token.
struct WhatsAppPersistedSettings {
    bool enabled = false;
    std::optional<QString> phoneNumberId;
    std::optional<QString> wabaId;
    // The display name of the linked number.
    std::optional<QString> displayPhone;
    bool connectionVerified = false;

    bool operator==(const WhatsAppPersistedSettings&) const = default;
};

// The stored identifiers joined with the access token of the secure store. Deliberately without
// a text form: the token must never reach a log line.
struct WhatsAppCredentials {
    bool enabled = false;
    std::optional<QString> accessToken;
    std::optional<QString> phoneNumberId;
    std::optional<QString> wabaId;
    bool connectionVerified = false;

    // Enabled, with a token and a phone number id that are not blank.
    bool isReady() const;
};

} // namespace tallyra
