/*
 * Words the error for a template variable without a value and decides, by trimming, when a value
 * counts as empty.
 */
#include "whatsapp/domain/outgoing_template.h"

namespace tallyra {

EmptyTemplateVariableError::EmptyTemplateVariableError(qint64 number, const QString& label)
    : Error(QStringLiteral("{{%1}} (").arg(number) + label + QStringLiteral(") no tiene valor para este cliente"))
    , m_number(number)
{
}

bool isEmptyTemplateValue(const QString& value)
{
    return value.trimmed().isEmpty();
}

} // namespace tallyra
