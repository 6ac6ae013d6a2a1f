#pragma once

#include "core/error.h"
#include "shared/domain/format_exception.h"

#include <QString>

#include <optional>

class QJsonValue;

namespace tallyra {

enum class WhatsAppConnectionStatus { active, disconnected, partnerRemoved };

// "active", "disconnected", "partner_removed"; anything else (none included) reads as disconnected.
WhatsAppConnectionStatus whatsAppConnectionStatusFromCode(const std::optional<QString>& code);
// "WhatsAppConnectionStatus." and the value's name.
QString toString(WhatsAppConnectionStatus status);

// The failure of the account linking service; text form "WhatsAppConnectionException: <message>".
TALLYRA_DECLARE_ERROR(WhatsAppConnectionException, Error)

// The connection answer carries a "connectedAt" that is not an ISO-8601 date-time.
class ConnectedAtFormatException final : public FormatException {
public:
    using FormatException::FormatException;
    QString typeName() const override { return QStringLiteral("ConnectedAtFormatException"); }
};

// The studio's WhatsApp connection as the maker's API reports it. The token comes only on the
// first read after a sign-up. No text form: it may carry the token.
struct WhatsAppConnectionInfo {
    WhatsAppConnectionStatus status = WhatsAppConnectionStatus::disconnected;
    QString wabaId;
    QString phoneNumberId;
    std::optional<QString> displayName;
    std::optional<QString> accessToken;

    bool isActive() const { return status == WhatsAppConnectionStatus::active; }

    // Reads the answer's object. A value that is not an object, a required text that is missing
    // or of another kind raises FormatException; a "connectedAt" that is text but no date-time
    // raises ConnectedAtFormatException.
    static WhatsAppConnectionInfo fromJson(const QJsonValue& value);
};

} // namespace tallyra
