/*
 * Describes a preview by its reason and number of assignments, without listing them.
 */
#include "client/domain/cascade_preview.h"

namespace tallyra {

QString CascadePreview::toString() const
{
    return QStringLiteral("CascadePreview(motivo=") + m_motivo + QStringLiteral(", count=")
        + QString::number(m_assignments.size()) + QStringLiteral(")");
}

} // namespace tallyra
