#pragma once

#include "design_system/components/pill.h"
#include "flows/domain/flow_run.h"

#include <QString>

class QWidget;

namespace tallyra {

// The text and pill variant of a run's status ("Pendiente" neutral, …, "Saltado" warning); a run
// whose messages are still going out reads "Enviando" (accent) whatever its stored status, and one
// with messages this session holds back (nothing going out) reads "Pendiente".
QString runStatusText(FlowRunStatus status);
PillVariant runStatusVariant(FlowRunStatus status);
QString runShownStatusText(FlowRunStatus status, bool sending, bool pending = false);
PillVariant runShownStatusVariant(FlowRunStatus status, bool sending, bool pending = false);
Pill* makeRunStatusPill(FlowRunStatus status, QWidget* parent, bool sending = false, bool pending = false);

} // namespace tallyra
