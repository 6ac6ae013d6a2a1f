#pragma once

#include "whatsapp/domain/variable_source.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tallyra {

class TemplateStatus;

// The sources of a WhatsApp action's variables by number, in the order they were first mapped.
using VariableMappingList = QList<std::pair<int, VariableSource>>;

// The highest {{n}} of a template body (blanks inside the braces do not count); 0 without one.
// {{1}} and {{3}} alone give 3: every number up to the highest needs a source.
int parseVariableCount(const QString& body);

// The body with each {{n}} replaced by the value for n, or written back as {{n}} without one.
QString fillTemplateVariables(const QString& body, const QHash<int, QString>& values);

// The mapping of `number`, or none.
std::optional<VariableSource> mappingFor(const VariableMappingList& mappings, int number);
// Sets the mapping of `number`; a replaced one keeps its place.
void setMapping(VariableMappingList& mappings, int number, const VariableSource& source);

// Compact JSON {"1":{"type":…,"field":…},…} in the list's order; none for no mapping.
std::optional<QString> variableMappingsJsonString(const VariableMappingList& mappings);

// What a variable can be filled with, as the action editor offers it.
struct VariableSourceOption {
    QString label;
    VariableSource source;
};
const QList<VariableSourceOption>& variableSourceOptions();

// Why a template that is not approved cannot be chosen; empty for an approved one.
QString templateStatusTooltip(const TemplateStatus& status);

} // namespace tallyra
