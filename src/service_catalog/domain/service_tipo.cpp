/*
 * Converts the service kinds to and from text by looking them up in one constant table, so codes,
 * labels and log names cannot drift apart between functions. A new kind needs its enum value and
 * its table row together.
 */
#include "service_catalog/domain/service_tipo.h"

namespace tallyra {

namespace {

using Entry = detail::StoredEnumEntry<ServiceTipo>;

// Each row holds the value, its log name, its stored code and its label. For oneTime the name and
// the stored code differ: "one_time" is what rows contain, and changing it would make them
// unreadable to parseOrThrow.
constexpr std::array<Entry, 3> table = {{
    {ServiceTipo::recurring, u"recurring", u"recurring", u"Recurrente"},
    {ServiceTipo::oneTime, u"oneTime", u"one_time", u"Único"},
    {ServiceTipo::both, u"both", u"both", u"Ambos"},
}};

} // namespace

template <>
std::optional<ServiceTipo> fromCode<ServiceTipo>(QStringView code)
{
    return detail::findByCode(table, code);
}

template <>
ServiceTipo parseOrThrow<ServiceTipo>(QStringView code)
{
    if (const auto value = detail::findByCode(table, code))
        return *value;
    detail::throwUnknownCode(QStringLiteral("unknown service tipo"), code);
}

template <>
const QList<ServiceTipo>& enumValues<ServiceTipo>()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid between
    // calls.
    static const QList<ServiceTipo> values = detail::valuesOf(table);
    return values;
}

QString codeOf(ServiceTipo value)
{
    return QString::fromUtf16(detail::entryOf(table, value).code);
}

QString labelOf(ServiceTipo value)
{
    return QString::fromUtf16(detail::entryOf(table, value).label);
}

QString toString(ServiceTipo value)
{
    return QStringLiteral("ServiceTipo.") + QString::fromUtf16(detail::entryOf(table, value).name);
}

QString serviceTipoHelpText()
{
    return QStringLiteral("Recurrente: cobra mes a mes. Único: una sola vez. Ambos: depende del cliente.");
}

} // namespace tallyra
