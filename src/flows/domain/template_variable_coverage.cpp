#include "flows/domain/template_variable_coverage.h"

#include "whatsapp/domain/template_variable_text.h"

#include <limits>

namespace tallyra {

namespace {
// Enough to name what is missing; a body numbered absurdly high must not loop for long.
constexpr qsizetype kMaxReported = 20;
} // namespace

qint64 templateVariableCount(const QString& bodyText)
{
    const QList<qint64> numbers = parseVariableIndices(bodyText);
    return numbers.isEmpty() ? 0 : numbers.last();
}

QList<qint64> unmappedTemplateVariables(const QString& bodyText, const std::optional<VariableMappings>& mappings)
{
    QList<qint64> missing;
    const qint64 count = templateVariableCount(bodyText);
    for (qint64 number = 1; number <= count && missing.size() < kMaxReported; ++number) {
        const bool mapped =
            mappings && number <= std::numeric_limits<int>::max() && mappings->contains(static_cast<int>(number));
        if (!mapped)
            missing.append(number);
    }
    return missing;
}

} // namespace tallyra
