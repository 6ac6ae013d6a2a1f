#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

namespace tallyra {

// A client's WhatsApp consent (clients.whatsapp_consent_state).
enum class WhatsAppConsentState { notAsked, optedIn, revoked };

// How the last grant or revocation was recorded (clients.whatsapp_consent_method). Only manual
// is ever written; the others are accepted when read back.
enum class WhatsAppConsentMethod { manual, firstMessageReply, reset };

// Unlike the other stored enums these never give nothing: an unknown code raises
// ConsentValidationException ("estado inválido: <text>" / "método inválido: <text>").
WhatsAppConsentState whatsAppConsentStateFromCode(QStringView code);
WhatsAppConsentMethod whatsAppConsentMethodFromCode(QStringView code);

const QList<WhatsAppConsentState>& whatsAppConsentStates();
const QList<WhatsAppConsentMethod>& whatsAppConsentMethods();

QString codeOf(WhatsAppConsentState value);
QString labelOf(WhatsAppConsentState value);
// "WhatsAppConsentState.<value>".
QString toString(WhatsAppConsentState value);

QString codeOf(WhatsAppConsentMethod value);
// "WhatsAppConsentMethod.<value>".
QString toString(WhatsAppConsentMethod value);

inline size_t qHash(WhatsAppConsentState value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}
inline size_t qHash(WhatsAppConsentMethod value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace tallyra
