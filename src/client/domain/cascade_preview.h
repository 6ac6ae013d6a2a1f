#pragma once

#include "client/domain/assignment.h"

#include <QList>
#include <QString>

namespace tallyra {

// The open assignments that a change of the client's kind or categoría would close.
class CascadePreview {
public:
    CascadePreview(QList<ServiceAssignment> assignments, QString motivo)
        : m_assignments(std::move(assignments)), m_motivo(std::move(motivo))
    {
    }

    const QList<ServiceAssignment>& assignments() const { return m_assignments; }
    const QString& motivo() const { return m_motivo; }
    bool isNotEmpty() const { return !m_assignments.isEmpty(); }

    // "CascadePreview(motivo=…, count=…)".
    QString toString() const;

    bool operator==(const CascadePreview&) const = default;

private:
    QList<ServiceAssignment> m_assignments;
    QString m_motivo;
};

} // namespace tallyra
