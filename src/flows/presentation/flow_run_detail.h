#pragma once

#include "client/domain/assignment.h"
#include "client/domain/client.h"
#include "core/error.h"
#include "flows/domain/flow.h"
#include "flows/domain/flow_run.h"
#include "flows/domain/flow_run_action_result.h"
#include "flows/presentation/flow_screens.h"
#include "service_catalog/domain/service.h"

#include <QHash>
#include <QPointer>
#include <QSet>

namespace tallyra {

// A run with its flow, its results and the clients, assignments and services their scopes name.
// `results` holds one result per action and entity: a message sent again by hand replaces its
// earlier outcome. `outgoing`: the run's WhatsApp messages.
struct FlowRunDetail {
    FlowRun run;
    Flow flow;
    QList<FlowRunActionResult> results;
    QHash<qint64, Client> clients;
    QHash<qint64, ServiceAssignment> assignments;
    QHash<qint64, Service> services;
    QList<OutgoingMessage> outgoing{};
    // Whether the flow has a WhatsApp action (so a re-run may send someone the message again).
    bool sendsMessages = false;
    // The messages this session holds back: an outcome the database has not taken yet, or one never
    // sent because its run's sending stopped. They read "pendiente", not as cut off by a close.
    QSet<qint64> pending{};
    // Messages whose client another run of the flow already sent the month's message to: they are
    // not sent again from here, so their rows offer no "Reenviar".
    QSet<qint64> reachedElsewhere{};

    // The message behind a result, when the result is a WhatsApp send's.
    const OutgoingMessage* messageFor(const FlowRunActionResult& result) const;
    // The run's messages by state.
    OutboxCounts outboxCounts() const;
};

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

// Reads the run, its flow, results and messages, then the names their scopes need; any failure fails it.
// `reader`: the screen it is read for. Once that is gone the window's services may be gone with it:
// the reading stops before it asks them anything more (ReaderGoneException).
QCoro::Task<FlowRunDetail> loadFlowRunDetail(FlowScreensDeps deps, qint64 runId, QPointer<const QObject> reader);

// A run's detail stopped being read because the screen it was for is gone.
TALLYRA_DECLARE_ERROR(ReaderGoneException, Error)

} // namespace tallyra
