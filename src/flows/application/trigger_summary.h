#pragma once

#include "flows/domain/trigger_schedule.h"

#include <QDate>
#include <QString>

namespace tallyra {

// The flow list's one-line description of a trigger, against today's local date:
// "Día 5 de cada mes", or for the end of the month its name and "— hoy: dd/MM" of its date in
// the current month ("Último día — hoy: 28/02").
QString triggerSummary(const TriggerSchedule& trigger, const QDate& today);

} // namespace tallyra
