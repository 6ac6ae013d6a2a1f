/*
 * Maps a run's status to the text and colour of its pill. The "shown" functions put what the
 * session is doing ahead of the stored status, then fall back on the plain ones.
 */
#include "flows/presentation/run_status_pill.h"

#include "flows/presentation/run_labels.h"

namespace tallyra {

QString runStatusText(FlowRunStatus status)
{
    return spanishLabelOf(status);
}

PillVariant runStatusVariant(FlowRunStatus status)
{
    switch (status) {
    case FlowRunStatus::pending:
        return PillVariant::neutral;
    case FlowRunStatus::running:
        return PillVariant::accent;
    case FlowRunStatus::succeeded:
        return PillVariant::success;
    case FlowRunStatus::failed:
        return PillVariant::danger;
    case FlowRunStatus::skipped:
        break;
    }
    // Skipped leaves the switch and ends here.
    return PillVariant::warning;
}

// Sending wins over pending, and pending over the stored status: a succeeded run with both flags
// set reads "Enviando".
QString runShownStatusText(FlowRunStatus status, bool sending, bool pending)
{
    if (sending)
        return QStringLiteral("Enviando");
    return pending ? runStatusText(FlowRunStatus::pending) : runStatusText(status);
}

// Has to test the flags in the same order as runShownStatusText, or colour and words would
// disagree.
PillVariant runShownStatusVariant(FlowRunStatus status, bool sending, bool pending)
{
    if (sending)
        return PillVariant::accent;
    return pending ? runStatusVariant(FlowRunStatus::pending) : runStatusVariant(status);
}

Pill* makeRunStatusPill(FlowRunStatus status, QWidget* parent, bool sending, bool pending)
{
    auto* pill = new Pill(runShownStatusText(status, sending, pending), runShownStatusVariant(status, sending, pending),
                          false, {}, parent);
    pill->setObjectName(QStringLiteral("runStatusPill"));
    return pill;
}
} // namespace tallyra
