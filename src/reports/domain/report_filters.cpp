/*
 * Copies filters with selected changes, hashes them, and supplies the single-month default. The
 * hash takes in every field that equality compares, so equal filters hash alike.
 */
#include "reports/domain/report_filters.h"

namespace tallyra {

namespace {

// An empty set hashes to 0. The using-declaration is needed because the overloads in this
// namespace hide the global ones, which plain integers rely on.
template <typename T>
size_t hashOfSet(const std::set<T>& values)
{
    using ::qHash;
    size_t hash = 0;
    for (const T& value : values)
        hash ^= qHash(value); // order-independent
    return hash;
}

} // namespace

// An absent change differs from an empty one: a given empty set clears that filter back to
// "every", and a given false turns a flag off.
ReportFilters ReportFilters::copyWith(const Changes& changes) const
{
    ReportFilters copy = *this;
    if (changes.months)
        copy.months = *changes.months;
    if (changes.clientIds)
        copy.clientIds = *changes.clientIds;
    if (changes.tipos)
        copy.tipos = *changes.tipos;
    if (changes.categoriaIds)
        copy.categoriaIds = *changes.categoriaIds;
    if (changes.serviceIds)
        copy.serviceIds = *changes.serviceIds;
    if (changes.debtorsOnly)
        copy.debtorsOnly = *changes.debtorsOnly;
    if (changes.creditorsOnly)
        copy.creditorsOnly = *changes.creditorsOnly;
    return copy;
}

size_t qHash(const ReportFilters& filters, size_t seed) noexcept
{
    return qHashMulti(seed, filters.months.from(), filters.months.to(), hashOfSet(filters.clientIds),
                      hashOfSet(filters.tipos), hashOfSet(filters.categoriaIds), hashOfSet(filters.serviceIds),
                      filters.debtorsOnly, filters.creditorsOnly);
}

ReportFilters defaultFilters(const QDate& localToday)
{
    return ReportFilters{MonthRange::single(ReportMonth::fromDate(localToday))};
}

} // namespace tallyra
