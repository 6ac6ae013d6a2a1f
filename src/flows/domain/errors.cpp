/*
 * Builds the text forms of the flow errors from the value each one holds. They are English, with
 * the type name, the value and, for a broken rule, what is allowed. The error for a run no longer
 * pending differs: its constructor composes a Spanish message, which is also its text form.
 */
#include "flows/domain/errors.h"

namespace tallyra {

namespace {
QString quoted(const QString& text)
{
    // An empty value still shows, as a bare pair of quotes; a missing audience balance reads that
    // way.
    return QLatin1Char('"') + text + QLatin1Char('"');
}
} // namespace

QString InvalidTriggerJsonException::toString() const
{
    return QStringLiteral("InvalidTriggerJsonException(") + message() + QLatin1Char(')');
}

QString InvalidTriggerDayException::toString() const
{
    return QStringLiteral("InvalidTriggerDayException(day=%1, must be in 1..28)").arg(m_day);
}

QString UnknownActionKindError::toString() const
{
    // These names are written out by hand, so a new kind must be added here as well as in
    // flowActionKindByName.
    return QStringLiteral("FlowDomainError.unknownActionKind(value=") + quoted(m_value)
        + QStringLiteral(", must be one of accrueRecurringFees|sendWhatsAppMessage)");
}

QString InvalidAudienceBalanceError::toString() const
{
    // Repeats the names of the table in balance_condition.cpp and must follow it.
    return QStringLiteral("FlowDomainError.invalidAudienceBalance(value=") + quoted(m_value)
        + QStringLiteral(", must be one of todos|deudores|alDia)");
}

QString InvalidActionOrderError::toString() const
{
    return QStringLiteral("FlowDomainError.invalidActionOrder(orden=%1, must be >= 1)").arg(m_orden);
}

QString FlowNotFoundException::toString() const
{
    return QStringLiteral("FlowNotFoundException(id=%1)").arg(m_id);
}

QString FlowRunNotFoundException::toString() const
{
    return QStringLiteral("FlowRunNotFoundException(id=%1)").arg(m_id);
}

// The message is fixed here with the status passed in. Each arg call fills the lowest place left,
// so the id must come before the label.
FlowRunNotPendingException::FlowRunNotPendingException(qint64 id, FlowRunStatus status)
    : Error(QStringLiteral("La ejecución %1 ya no está pendiente (estado: %2) y no se vuelve a ejecutar. Para "
                           "repetirla, abrí su detalle en el historial del flujo y usá «Re-correr».")
                .arg(id)
                .arg(spanishLabelOf(status)))
    , m_id(id)
    , m_status(status)
{
}

QString FlowNotConfiguredException::toString() const
{
    return QStringLiteral("FlowNotConfiguredException: flow %1 must be reconfigured with an approved template before it "
                          "can run")
        .arg(m_flowId);
}

} // namespace tallyra
