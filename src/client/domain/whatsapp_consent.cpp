/*
 * Translates the two consent enums to and from their stored codes, and into label and debug text.
 * Two constant tables hold the texts: the entryOf overloads reach a row by using the enum value as
 * an index, while the FromCode functions scan the same rows for a matching code. The rows must
 * therefore stay in the order in which the enums declare their values.
 */
#include "client/domain/whatsapp_consent.h"

#include "client/domain/errors.h"

#include <array>

namespace tallyra {

namespace {

struct StateEntry {
    WhatsAppConsentState value;
    const char16_t* name;
    const char16_t* code;
    const char16_t* label;
};

constexpr std::array<StateEntry, 3> states = {{
    {WhatsAppConsentState::notAsked, u"notAsked", u"not_asked", u"Consentimiento no registrado"},
    {WhatsAppConsentState::optedIn, u"optedIn", u"opted_in", u"Con consentimiento"},
    {WhatsAppConsentState::revoked, u"revoked", u"revoked", u"Dado de baja"},
}};

struct MethodEntry {
    WhatsAppConsentMethod value;
    const char16_t* name;
    const char16_t* code;
};

constexpr std::array<MethodEntry, 3> methods = {{
    {WhatsAppConsentMethod::manual, u"manual", u"manual"},
    {WhatsAppConsentMethod::firstMessageReply, u"firstMessageReply", u"first_message_reply"},
    {WhatsAppConsentMethod::reset, u"reset", u"reset"},
}};

const StateEntry& entryOf(WhatsAppConsentState value)
{
    // No search and no bounds check: revoked is the third enumerator, value 2, and reads
    // states[2]. A new enumerator needs its row at the same position.
    return states[static_cast<std::size_t>(value)];
}

const MethodEntry& entryOf(WhatsAppConsentMethod value)
{
    return methods[static_cast<std::size_t>(value)];
}

} // namespace

WhatsAppConsentState whatsAppConsentStateFromCode(QStringView code)
{
    for (const auto& entry : states) {
        // The comparison is exact, case included: "opted_in" gives optedIn, while "optedIn", the
        // name and not the code, matches no row and ends in the throw.
        if (QStringView(entry.code) == code)
            return entry.value;
    }
    throw ConsentValidationException(QStringLiteral("estado inválido: ") + code.toString());
}

WhatsAppConsentMethod whatsAppConsentMethodFromCode(QStringView code)
{
    for (const auto& entry : methods) {
        if (QStringView(entry.code) == code)
            return entry.value;
    }
    throw ConsentValidationException(QStringLiteral("método inválido: ") + code.toString());
}

const QList<WhatsAppConsentState>& whatsAppConsentStates()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The list is not derived from the table: a new enumerator must be added to both.
    static const QList<WhatsAppConsentState> values = {
        WhatsAppConsentState::notAsked, WhatsAppConsentState::optedIn, WhatsAppConsentState::revoked};
    return values;
}

const QList<WhatsAppConsentMethod>& whatsAppConsentMethods()
{
    static const QList<WhatsAppConsentMethod> values = {
        WhatsAppConsentMethod::manual, WhatsAppConsentMethod::firstMessageReply, WhatsAppConsentMethod::reset};
    return values;
}

QString codeOf(WhatsAppConsentState value)
{
    return QString::fromUtf16(entryOf(value).code);
}

QString labelOf(WhatsAppConsentState value)
{
    return QString::fromUtf16(entryOf(value).label);
}

QString toString(WhatsAppConsentState value)
{
    return QStringLiteral("WhatsAppConsentState.") + QString::fromUtf16(entryOf(value).name);
}

QString codeOf(WhatsAppConsentMethod value)
{
    return QString::fromUtf16(entryOf(value).code);
}

QString toString(WhatsAppConsentMethod value)
{
    return QStringLiteral("WhatsAppConsentMethod.") + QString::fromUtf16(entryOf(value).name);
}

} // namespace tallyra
