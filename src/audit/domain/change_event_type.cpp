/*
 * Turns the kind of an audit event into text and back, with one constant table as the source for
 * storage, screen and logs. Reading goes by the stored code: fromCode gives an empty optional for
 * an unknown one, parseOrThrow an exception that quotes it. Writing goes by value, through wireOf,
 * labelOf and toString.
 */
#include "audit/domain/change_event_type.h"

#include "audit/domain/change_event_validation_exception.h"

namespace tallyra {

namespace {

using Entry = detail::StoredEnumEntry<ChangeEventType>;
using E = ChangeEventType;

// The third column is what stored rows hold, so changing a code there would leave older rows
// unparseable. The label is not parsed back, but it also appears, in lower case, in the fallback
// texts of describeEvent.
constexpr std::array<Entry, 19> table = {{
    {E::created, u"created", u"created", u"Alta"},
    {E::updated, u"updated", u"updated", u"Modificación"},
    {E::deleted, u"deleted", u"deleted", u"Eliminación"},
    {E::deactivated, u"deactivated", u"deactivated", u"Desactivación"},
    {E::reverted, u"reverted", u"reverted", u"Reversión"},
    {E::cascadedClose, u"cascadedClose", u"cascaded_close", u"Cierre en cascada"},
    {E::viewed, u"viewed", u"viewed", u"Visualización"},
    {E::copied, u"copied", u"copied", u"Copiado"},
    {E::submitted, u"submitted", u"submitted", u"Enviado a Meta"},
    {E::statusChanged, u"statusChanged", u"status_changed", u"Estado actualizado"},
    {E::sent, u"sent", u"sent", u"Enviado"},
    {E::error, u"error", u"error", u"Error"},
    {E::exported, u"exported", u"exported", u"Exportado"},
    {E::groupLinked, u"groupLinked", u"group_linked", u"Vinculación entre cuentas"},
    {E::groupUnlinked, u"groupUnlinked", u"group_unlinked", u"Desvinculación entre cuentas"},
    {E::accessed, u"accessed", u"accessed", u"Acceso a credencial"},
    {E::consentGranted, u"consentGranted", u"consent_granted", u"Consentimiento WhatsApp otorgado"},
    {E::consentRevoked, u"consentRevoked", u"consent_revoked", u"Consentimiento WhatsApp revocado"},
    {E::consentReset, u"consentReset", u"consent_reset", u"Consentimiento WhatsApp restablecido"},
}};

} // namespace

template <>
std::optional<ChangeEventType> fromCode<ChangeEventType>(QStringView wire)
{
    return detail::findByCode(table, wire);
}

template <>
ChangeEventType parseOrThrow<ChangeEventType>(QStringView wire)
{
    // The test is whether the optional is filled, so created, the enumerator numbered 0, is still
    // returned.
    if (const auto value = detail::findByCode(table, wire))
        return *value;
    throw ChangeEventValidationException(QStringLiteral("unknown event type: \"") + wire.toString() +
                                         QLatin1Char('"'));
}

template <>
const QList<ChangeEventType>& enumValues<ChangeEventType>()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<ChangeEventType> values = detail::valuesOf(table);
    return values;
}

QString wireOf(ChangeEventType value)
{
    return QString::fromUtf16(detail::entryOf(table, value).code);
}

QString labelOf(ChangeEventType value)
{
    return QString::fromUtf16(detail::entryOf(table, value).label);
}

QString toString(ChangeEventType value)
{
    return QStringLiteral("ChangeEventType.") + QString::fromUtf16(detail::entryOf(table, value).name);
}

} // namespace tallyra
