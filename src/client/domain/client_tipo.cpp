/*
 * Converts ClientTipo values to and from text through one constant table that ties each value to
 * its name, code and Spanish label. Both parsers search it by code, and differ in that one returns
 * nothing for unknown text and the other throws. The three text functions find the row by value,
 * so a new enumerator needs a row here.
 */
#include "client/domain/client_tipo.h"

namespace tallyra {

namespace {

using Entry = detail::StoredEnumEntry<ClientTipo>;

constexpr std::array<Entry, 2> table = {{
    {ClientTipo::recurring, u"recurring", u"recurring", u"Recurrente"},
    {ClientTipo::oneTime, u"oneTime", u"one_time", u"Único"},
}};

} // namespace

template <>
std::optional<ClientTipo> fromCode<ClientTipo>(QStringView code)
{
    return detail::findByCode(table, code);
}

template <>
ClientTipo parseOrThrow<ClientTipo>(QStringView code)
{
    if (const auto value = detail::findByCode(table, code))
        return *value;
    detail::throwUnknownCode(QStringLiteral("unknown client tipo"), code);
}

template <>
const QList<ClientTipo>& enumValues<ClientTipo>()
{
    static const QList<ClientTipo> values = detail::valuesOf(table);
    return values;
}

QString codeOf(ClientTipo value)
{
    return QString::fromUtf16(detail::entryOf(table, value).code);
}

QString labelOf(ClientTipo value)
{
    return QString::fromUtf16(detail::entryOf(table, value).label);
}

QString toString(ClientTipo value)
{
    return QStringLiteral("ClientTipo.") + QString::fromUtf16(detail::entryOf(table, value).name);
}

} // namespace tallyra
