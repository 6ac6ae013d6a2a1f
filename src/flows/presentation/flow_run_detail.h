#pragma once

#include "flows/application/flow_run_detail.h"

#include <QList>
#include <QString>

namespace tallyra {

// Where a member's row of a run stands: its message's state when it has one, else its result's;
// `pending` for a message this session holds back.
enum class RunRowState { toSend, sending, succeeded, failed, unknown, skipped, pending };

// One row of the run detail: every member the run dealt with, queued ones included.
struct RunMemberRow {
    QString label;
    // The client's CUIT ("20-12345678-6"), shown beside the name; empty when not known.
    QString cuit;
    QString subtitle;
    RunRowState state = RunRowState::succeeded;
    // The message "Reenviar" sends again (failed, unknown, or pending and never sent); 0 for none.
    qint64 resendableId = 0;
    qint64 clientId = 0;
};

QList<RunMemberRow> runMemberRows(const FlowRunDetail& detail);

// How many rows stand in each state.
struct RunRowCounts {
    qint64 toSend = 0;
    qint64 sending = 0;
    qint64 succeeded = 0;
    qint64 failed = 0;
    qint64 unknown = 0;
    qint64 skipped = 0;
    qint64 pending = 0;

    qint64 inFlight() const { return toSend + sending; }
};
RunRowCounts countRows(const QList<RunMemberRow>& rows);

// "Resumen: 3 OK · 1 con error · 2 salteados", with " · n con resultado desconocido" before the
// skips when there are any, " · n por enviar" while the run is still sending and " · n pendientes"
// at the end while this session holds some back.
QString runSummaryText(const RunRowCounts& counts);

// The result of a message whose outcome is unknown, as its row reads it: the stored text when it
// says so itself, else the plain warning that the client may already have it.
QString unknownOutcomeText(const std::optional<QString>& stored);
// The line of a pending message: its outcome kept until the database takes it, or never sent.
QString heldOutcomeText();
QString stoppedBeforeSendingText();
// Why a row offers no "Reenviar": "Otra ejecución de este flujo ya le envió el mensaje de marzo 2025;
// este no se reenvía."
QString reachedElsewhereText(const QString& period);

// The month a run's messages name, "diciembre 2026", of its scheduled date.
QString runPeriodLabel(const QDateTime& scheduledFor);

} // namespace tallyra
