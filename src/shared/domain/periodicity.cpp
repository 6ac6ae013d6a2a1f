/*
 * Ties each billing period to its name, stored code and Spanish label through one table, which all
 * the lookups below read. A new value needs a row here and a larger array size.
 */
#include "shared/domain/periodicity.h"

namespace tallyra {

namespace {

using Entry = detail::StoredEnumEntry<Periodicity>;

// Declaration order: also the order in which fromCode searches.
constexpr std::array<Entry, 4> table = {{
    {Periodicity::monthly, u"monthly", u"monthly", u"Mensual"},
    {Periodicity::bimonthly, u"bimonthly", u"bimonthly", u"Bimestral"},
    {Periodicity::annual, u"annual", u"annual", u"Anual"},
    {Periodicity::oneOff, u"oneOff", u"one_off", u"Único"},
}};

} // namespace

template <>
std::optional<Periodicity> fromCode<Periodicity>(QStringView code)
{
    return detail::findByCode(table, code);
}

template <>
Periodicity parseOrThrow<Periodicity>(QStringView code)
{
    // Same search as fromCode, but a code without a match goes to throwUnknownCode instead of
    // giving an empty result.
    if (const auto value = detail::findByCode(table, code))
        return *value;
    detail::throwUnknownCode(QStringLiteral("unknown periodicity"), code);
}

template <>
const QList<Periodicity>& enumValues<Periodicity>()
{
    // Built on the first call and kept, so the returned reference outlives the call.
    static const QList<Periodicity> values = detail::valuesOf(table);
    return values;
}

QString codeOf(Periodicity value)
{
    return QString::fromUtf16(detail::entryOf(table, value).code);
}

QString labelOf(Periodicity value)
{
    return QString::fromUtf16(detail::entryOf(table, value).label);
}

QString toString(Periodicity value)
{
    // Takes the row's name, not its stored code; the two differ only for oneOff.
    return QStringLiteral("Periodicity.") + QString::fromUtf16(detail::entryOf(table, value).name);
}

} // namespace tallyra
