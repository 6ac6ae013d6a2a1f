/*
 * Converts assignment modes to and from text through one constant table, so the lookups, the list
 * of values and the texts shown cannot drift apart.
 */
#include "client/domain/assignment_mode.h"

namespace tallyra {

namespace {

using Entry = detail::StoredEnumEntry<AssignmentMode>;

// A new mode needs a row here and a larger array size. The first two texts match for recurring but
// differ for oneTime, so only the latter would reveal a mix-up between them.
constexpr std::array<Entry, 2> table = {{
    {AssignmentMode::recurring, u"recurring", u"recurring", u"Recurrente"},
    {AssignmentMode::oneTime, u"oneTime", u"one_time", u"Único"},
}};

} // namespace

template <>
std::optional<AssignmentMode> fromCode<AssignmentMode>(QStringView code)
{
    return detail::findByCode(table, code);
}

template <>
AssignmentMode parseOrThrow<AssignmentMode>(QStringView code)
{
    if (const auto value = detail::findByCode(table, code))
        return *value;
    detail::throwUnknownCode(QStringLiteral("unknown assignment mode"), code);
}

template <>
const QList<AssignmentMode>& enumValues<AssignmentMode>()
{
    // Built once, on the first call; the returned reference stays valid afterwards.
    static const QList<AssignmentMode> values = detail::valuesOf(table);
    return values;
}

QString codeOf(AssignmentMode value)
{
    return QString::fromUtf16(detail::entryOf(table, value).code);
}

QString labelOf(AssignmentMode value)
{
    return QString::fromUtf16(detail::entryOf(table, value).label);
}

QString toString(AssignmentMode value)
{
    return QStringLiteral("AssignmentMode.") + QString::fromUtf16(detail::entryOf(table, value).name);
}

} // namespace tallyra
