/*
 * Translates the kinds of account entries to and from text, with stored codes, Spanish labels and
 * log names side by side in one constexpr table. Both directions use the same rows, so a new kind
 * needs its row before it can be read or written.
 */
#include "shared/domain/entry_type.h"

namespace tallyra {

namespace {

using Entry = detail::StoredEnumEntry<EntryType>;

// Declaration order: also the order in which fromCode searches.
constexpr std::array<Entry, 5> table = {{
    {EntryType::feeAccrual, u"feeAccrual", u"fee_accrual", u"Honorario"},
    {EntryType::payment, u"payment", u"payment", u"Pago"},
    {EntryType::adjustment, u"adjustment", u"adjustment", u"Ajuste"},
    {EntryType::interest, u"interest", u"interest", u"Mora"},
    {EntryType::reversal, u"reversal", u"reversal", u"Reversión"},
}};

} // namespace

template <>
std::optional<EntryType> fromCode<EntryType>(QStringView code)
{
    return detail::findByCode(table, code);
}

template <>
EntryType parseOrThrow<EntryType>(QStringView code)
{
    // For callers that cannot go on without a kind; fromCode reports the same miss as an empty
    // optional.
    if (const auto value = detail::findByCode(table, code))
        return *value;
    detail::throwUnknownCode(QStringLiteral("unknown entry type"), code);
}

template <>
const QList<EntryType>& enumValues<EntryType>()
{
    static const QList<EntryType> values = detail::valuesOf(table);
    return values;
}

QString codeOf(EntryType value)
{
    return QString::fromUtf16(detail::entryOf(table, value).code);
}

QString labelOf(EntryType value)
{
    return QString::fromUtf16(detail::entryOf(table, value).label);
}

QString toString(EntryType value)
{
    // Takes the name column, not the code: feeAccrual gives EntryType.feeAccrual here, while
    // codeOf gives fee_accrual.
    return QStringLiteral("EntryType.") + QString::fromUtf16(detail::entryOf(table, value).name);
}

} // namespace tallyra
