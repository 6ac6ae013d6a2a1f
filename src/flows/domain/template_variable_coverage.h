#pragma once

#include "flows/domain/flow_action.h"

#include <QList>
#include <QString>

#include <optional>

namespace tallyra {

// The highest variable number of a template body ({{1}}, {{2}}, …), 0 when it has none: a send
// carries exactly the values of 1..N.
qint64 templateVariableCount(const QString& bodyText);

// The numbers among 1..N of the body that have no source, ascending (at most the first 20). A
// WhatsApp action is complete only when this is empty.
QList<qint64> unmappedTemplateVariables(const QString& bodyText, const std::optional<VariableMappings>& mappings);

} // namespace tallyra
