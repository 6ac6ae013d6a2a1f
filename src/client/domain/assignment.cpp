/*
 * Decides whether an assignment covers a given instant, and compares and hashes assignments over
 * the same nine fields, so equal ones have equal hashes.
 */
#include "client/domain/assignment.h"

namespace tallyra {

bool ServiceAssignment::isActiveOn(const QDateTime& day) const
{
    if (day < m_fields.startDate)
        return false;
    // The end itself is outside: with an end of 1 April 00:00 UTC, 31 March is active and 1 April
    // is not. An end equal to the start leaves no active instant.
    if (m_fields.endDate && !(day < *m_fields.endDate))
        return false;
    return true;
}

bool ServiceAssignment::operator==(const ServiceAssignment& other) const
{
    const ServiceAssignmentFields& a = m_fields;
    const ServiceAssignmentFields& b = other.m_fields;
    return a.id == b.id && a.clientId == b.clientId && a.serviceId == b.serviceId && a.startDate == b.startDate
        && a.endDate == b.endDate && a.overrideAmount == b.overrideAmount && a.overrideReason == b.overrideReason
        && a.notes == b.notes && a.mode == b.mode;
}

size_t qHash(const ServiceAssignment& assignment, size_t seed) noexcept
{
    const ServiceAssignmentFields& f = assignment.fields();
    QtPrivate::QHashCombine combine;
    seed = combine(seed, f.id);
    seed = combine(seed, f.clientId);
    seed = combine(seed, f.serviceId);
    seed = combine(seed, f.startDate);
    // -1 marks a missing value; a clash with a real one costs only a hash collision, as equality
    // still tells them apart.
    seed = f.endDate ? combine(seed, *f.endDate) : combine(seed, -1);
    seed = f.overrideAmount ? combine(seed, *f.overrideAmount) : combine(seed, -1);
    seed = combine(seed, f.overrideReason);
    seed = combine(seed, f.notes);
    seed = combine(seed, f.mode);
    return seed;
}

} // namespace tallyra
