/*
 * Builds a trigger's label in one of two ways: a fixed monthly day returns at once with its
 * number, while the three month-end kinds choose a name and share the last line, which adds this
 * month's date.
 */
#include "flows/application/trigger_summary.h"

namespace tallyra {

namespace {
QString ddMm(const QDate& date)
{
    // Pads day and month with zeros to two digits, so 5 March reads "05/03".
    return QStringLiteral("%1/%2").arg(date.day(), 2, 10, QLatin1Char('0')).arg(date.month(), 2, 10, QLatin1Char('0'));
}
} // namespace

QString triggerSummary(const TriggerSchedule& trigger, const QDate& today)
{
    QString name;
    switch (trigger.kind()) {
    case TriggerSchedule::Kind::monthlyOnDay:
        return QStringLiteral("Día %1 de cada mes").arg(trigger.day());
    case TriggerSchedule::Kind::monthlyEndMinus2Day:
        name = QStringLiteral("Antepenúltimo día");
        break;
    case TriggerSchedule::Kind::monthlyEndMinus1Day:
        name = QStringLiteral("Anteúltimo día");
        break;
    case TriggerSchedule::Kind::monthlyLastDay:
        name = QStringLiteral("Último día");
        break;
    }
    return name + QStringLiteral(" — hoy: ") + ddMm(trigger.resolveDateForMonth(today));
}

} // namespace tallyra
