/*
 * Copies, compares and hashes the filter of the API log viewer. Equality and the hash both treat
 * the buckets as a set, which rests on copyWith() dropping repeats as it fills the list.
 */
#include "shared/api_log/api_log_filter.h"

namespace tallyra {

ApiLogFilter ApiLogFilter::copyWith(const Changes& changes) const
{
    ApiLogFilter result = *this;
    if (changes.dateFrom)
        result.m_dateFrom = *changes.dateFrom;
    if (changes.dateTo)
        result.m_dateTo = *changes.dateTo;
    if (changes.statusBuckets) {
        result.m_statusBuckets.clear();
        for (const ApiLogStatusBucket bucket : *changes.statusBuckets) {
            if (!result.m_statusBuckets.contains(bucket))
                result.m_statusBuckets.append(bucket);
        }
    }
    if (changes.source)
        result.m_source = *changes.source;
    if (changes.textQuery)
        result.m_textQuery = *changes.textQuery;
    return result;
}

bool ApiLogFilter::isEmpty() const
{
    // A text of blanks counts as no condition here, yet operator== still tells it apart from no
    // text. The limit plays no part.
    return !m_dateFrom && !m_dateTo && m_statusBuckets.isEmpty() && !m_source
        && (!m_textQuery || m_textQuery->trimmed().isEmpty());
}

bool ApiLogFilter::operator==(const ApiLogFilter& other) const
{
    if (m_dateFrom != other.m_dateFrom || m_dateTo != other.m_dateTo || m_source != other.m_source
        || m_textQuery != other.m_textQuery || m_statusBuckets.size() != other.m_statusBuckets.size())
        return false;
    // With equal sizes and no repeats, containment one way is enough: [http2xx, error] equals
    // [error, http2xx].
    for (const ApiLogStatusBucket bucket : m_statusBuckets) {
        if (!other.m_statusBuckets.contains(bucket))
            return false;
    }
    return true;
}

size_t qHash(const ApiLogFilter& filter, size_t seed) noexcept
{
    // Equal QDateTime values may be written in different time zones, so the hash uses the instant
    // they share.
    const auto instant = [](const std::optional<QDateTime>& value) {
        return value ? ::qHash(value->toMSecsSinceEpoch()) : size_t(0x9e3779b9);
    };
    const auto text = [](const std::optional<QString>& value) {
        return value ? ::qHash(*value) : size_t(0x7f4a7c15);
    };
    // XOR gives the same result in whatever order the buckets come, as operator== requires of
    // equal filters.
    size_t buckets = 0;
    for (const ApiLogStatusBucket bucket : filter.statusBuckets())
        buckets ^= ::qHash(static_cast<int>(bucket) + 1) * 31;
    return qHashMulti(seed, instant(filter.dateFrom()), instant(filter.dateTo()), buckets, text(filter.source()),
                      text(filter.textQuery()), filter.limit());
}

} // namespace tallyra
