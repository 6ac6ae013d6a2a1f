#pragma once

#include "flows/presentation/flow_screens.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

namespace tallyra {

// The scheduled date of a run started by hand now: its month is the period its messages name.
QDateTime manualRunDate(const Clock& clock);

// A run started by hand ("Ejecutar ahora", "Re-correr"): empties the queue of messaging errors,
// stores a pending run of the flow dated now, shows the progress while the engine runs it, then
// shows the errors the run queued. Gives the new run's id; none when it could not be started or
// run, after logging the failure with `logFailure` and showing `failurePrefix` and its text.
QCoro::Task<std::optional<qint64>> runFlowByHand(QPointer<QWidget> screen, FlowScreensDeps deps, qint64 flowId,
                                                 QString flowName, QString failurePrefix,
                                                 std::function<void(const std::exception_ptr&)> logFailure,
                                                 RunRecipients recipients = RunRecipients::everyone);

} // namespace tallyra
