#pragma once

#include "flows/presentation/flow_screens.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace tallyra {

// The scheduled date of a run started by hand now: its month is the period its messages name.
QDateTime manualRunDate(const Clock& clock);

// A run started by hand ("Ejecutar ahora", "Re-correr"): empties the queue of messaging errors,
// stores a pending run of the flow dated now, shows the progress while the engine runs it, then
// shows the errors the run queued. Gives the new run's id; none when it could not be started or
// run (the failure logged under `logContext`, `failurePrefix` and its text shown), or when the
// screen is gone. A run that was kept and whose sending then stopped gives its id too, so that
// its detail opens, with a note that stays until closed: what it kept and how the rest goes out.
QCoro::Task<std::optional<qint64>> runFlowByHand(QPointer<QWidget> screen, FlowScreensDeps deps, qint64 flowId,
                                                 QString flowName, QString failurePrefix, QString logContext,
                                                 RunRecipients recipients = RunRecipients::everyone);

} // namespace tallyra
