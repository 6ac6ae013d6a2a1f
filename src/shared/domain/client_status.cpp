/*
 * Maps client statuses to and from their stored codes, Spanish labels and log names through one
 * constexpr table. Reading a code gives either an optional or an exception; writing looks the
 * value up in the same table, so a new enumerator needs its row here.
 */
#include "shared/domain/client_status.h"

namespace tallyra {

namespace {

using Entry = detail::StoredEnumEntry<ClientStatus>;

// Declaration order: also the order in which fromCode searches.
constexpr std::array<Entry, 3> table = {{
    {ClientStatus::active, u"active", u"active", u"Activo"},
    {ClientStatus::suspended, u"suspended", u"suspended", u"Suspendido"},
    {ClientStatus::baja, u"baja", u"baja", u"Dado de baja"},
}};

} // namespace

template <>
std::optional<ClientStatus> fromCode<ClientStatus>(QStringView code)
{
    return detail::findByCode(table, code);
}

template <>
ClientStatus parseOrThrow<ClientStatus>(QStringView code)
{
    if (const auto value = detail::findByCode(table, code))
        return *value;
    // This call must leave by exception, since no value is returned after it.
    detail::throwUnknownCode(QStringLiteral("unknown client status"), code);
}

template <>
const QList<ClientStatus>& enumValues<ClientStatus>()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const QList<ClientStatus> values = detail::valuesOf(table);
    return values;
}

QString codeOf(ClientStatus value)
{
    return QString::fromUtf16(detail::entryOf(table, value).code);
}

QString labelOf(ClientStatus value)
{
    return QString::fromUtf16(detail::entryOf(table, value).label);
}

QString toString(ClientStatus value)
{
    return QStringLiteral("ClientStatus.") + QString::fromUtf16(detail::entryOf(table, value).name);
}

} // namespace tallyra
