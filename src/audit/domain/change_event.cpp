/*
 * Holds an audit event that is checked once, on construction, where a blank actor, a blank
 * description or a negative entity id throws. The comparison and the text form read the same
 * stored fields.
 */
#include "audit/domain/change_event.h"

#include "audit/domain/change_event_validation_exception.h"

namespace tallyra {

// The checks read the member, not the parameter, which has been moved from by then. Trimming is
// only for the test; the texts are stored as given.
ChangeEvent::ChangeEvent(Fields fields) : m_fields(std::move(fields))
{
    if (m_fields.actor.trimmed().isEmpty())
        throw ChangeEventValidationException(QStringLiteral("actor must not be empty or blank"));
    if (m_fields.humanDescription.trimmed().isEmpty())
        throw ChangeEventValidationException(QStringLiteral("humanDescription must not be empty or blank"));
    if (m_fields.entityId < 0)
        throw ChangeEventValidationException(QStringLiteral("entityId must be >= 0 (0 = system-level event), got: ") +
                                             QString::number(m_fields.entityId));
}

bool ChangeEvent::operator==(const ChangeEvent& other) const
{
    const Fields& a = m_fields;
    const Fields& b = other.m_fields;
    // The id takes part, so two events with the same content but different ids are not equal.
    return a.id == b.id && a.ts == b.ts && a.actor == b.actor && a.entityType == b.entityType &&
           a.entityId == b.entityId && a.eventType == b.eventType && a.humanDescription == b.humanDescription &&
           a.sourceFlowRunId == b.sourceFlowRunId && a.before == b.before && a.after == b.after;
}

QString ChangeEvent::toString() const
{
    QString instant = isoTextOf(m_fields.ts);
    // With a four-digit year, index 10 is the "T" after the ten characters of the date.
    instant[10] = QLatin1Char(' ');
    return QStringLiteral("ChangeEvent(id=") + QString::number(m_fields.id) + QStringLiteral(", entity=") +
           wireOf(m_fields.entityType) + QLatin1Char('#') + QString::number(m_fields.entityId) +
           QStringLiteral(", eventType=") + wireOf(m_fields.eventType) + QStringLiteral(", ts=") + instant +
           QLatin1Char(')');
}

} // namespace tallyra
