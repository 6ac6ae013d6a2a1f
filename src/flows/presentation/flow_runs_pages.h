#pragma once

#include "client/domain/assignment.h"
#include "client/domain/client.h"
#include "design_system/components/pill.h"
#include "flows/domain/flow.h"
#include "flows/domain/flow_run.h"
#include "flows/domain/flow_run_action_result.h"
#include "flows/presentation/flow_screens.h"
#include "service_catalog/domain/service.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QPointer>
#include <QWidget>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QTimer;
class QTreeView;

namespace tallyra {

class RunMembersModel;
struct RunMemberLayout;

// The text and pill variant of a run's status ("Pendiente" neutral, …, "Saltado" warning); a run
// whose messages are still going out reads "Enviando" (accent) whatever its stored status, and one
// with messages this session holds back (nothing going out) reads "Pendiente".
QString runStatusText(FlowRunStatus status);
PillVariant runStatusVariant(FlowRunStatus status);
QString runShownStatusText(FlowRunStatus status, bool sending, bool pending = false);
PillVariant runShownStatusVariant(FlowRunStatus status, bool sending, bool pending = false);
Pill* makeRunStatusPill(FlowRunStatus status, QWidget* parent, bool sending = false, bool pending = false);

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

// The month a run's messages name, "diciembre 2026", of its scheduled date.
QString runPeriodLabel(const QDateTime& scheduledFor);

// How the question before a run by hand names itself and who sent the message so far.
struct RunRecipientsWording {
    QString title = QStringLiteral("Re-correr el flujo");
    // The subject of "… ya le envió el mensaje a 3 de 5 clientes."
    QString sender = QStringLiteral("Esta ejecución");
    QString accept = QStringLiteral("Re-correr");
};

// The question before a run by hand of a flow that sends messages: how far its message got
// (`counts`), whom the new run sends to; none when called off. `period` names the month ("marzo
// 2025"). Dialog "rerunDialog" with "rerunText", "rerunOnlyMissing" (chosen at first),
// "rerunEveryone", "confirmCancel", "confirmAccept".
QCoro::Task<std::optional<RunRecipients>> askRerunRecipients(QWidget* over, OutboxCounts counts, QString period,
                                                             RunRecipientsWording wording = {});

// Reads the run, its flow, results and messages, then the names their scopes need; any failure fails it.
QCoro::Task<FlowRunDetail> loadFlowRunDetail(FlowScreensDeps deps, qint64 runId);

// The history row's title: the scheduled date and " (programado)" for a run that never started,
// else its local start time.
QString runRowTitle(const FlowRun& run);

// The runs of one flow, latest first. Children: "pageTitle", "pageBack", "runsSpinner",
// "runsError", "runsEmpty", "runsView".
class FlowRunsListPage final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { loading, error, empty, list };

    FlowRunsListPage(FlowScreensDeps deps, qint64 flowId, QWidget* parent = nullptr);

    Shown shown() const;
    QString title() const;
    QListView* view() const { return m_view; }
    const QList<FlowRun>& runs() const { return m_runs; }
    void openRun(int row);

Q_SIGNALS:
    void loaded();

private:
    static QCoro::Task<void> load(QPointer<FlowRunsListPage> self, FlowScreensDeps deps, qint64 flowId);
    void show(const QList<FlowRun>& runs, const QHash<qint64, OutboxCounts>& outbox,
              const QHash<qint64, qint64>& pending);

    FlowScreensDeps m_deps;
    qint64 m_flowId;
    QLabel* m_title;
    QStackedWidget* m_states;
    QListView* m_view;
    QStandardItemModel* m_model;
    QList<FlowRun> m_runs;
};

// One run: its meta rows, the summary, every member with its row's state grouped by outcome,
// "Reenviar los pendientes" and "Re-correr". A failed message, or one whose outcome is unknown,
// has "Reenviar" painted on its row. The page follows the run's writes while it is shown.
// Children: "pageBack", "detailSpinner", "detailError", "detailBody" with "detailFlowName",
// "runTestModeBadge", "meta_<label>" values, "detailSummary", "resultsView", "resendPendingButton",
// "rerunButton". Dialogs: "rerunDialog", "resendPendingDialog", "resendUnknownDialog".
class FlowRunDetailPage final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { loading, error, detail };

    FlowRunDetailPage(FlowScreensDeps deps, qint64 runId, QWidget* parent = nullptr);

    Shown shown() const;
    const std::optional<FlowRunDetail>& detail() const { return m_detail; }
    QTreeView* resultsView() const { return m_results; }
    QPushButton* rerunButton() const { return m_rerun; }
    QPushButton* resendPendingButton() const { return m_resendPending; }
    // The value shown beside a meta label ("Programado para", …); empty when not shown.
    QString metaValue(const QString& label) const;
    bool isRunning() const { return m_running; }
    // Whether the page shows messages still going out.
    bool isSending() const;
    // "Re-correr": asks first whom to send to when the flow sends messages, then runs.
    void rerun();
    // The "Reenviar" of a message; an unknown outcome is confirmed first. The page reloads.
    void resend(qint64 outgoingId);
    // "Reenviar los pendientes": every failed message after one confirmation, the unknown ones
    // after their own.
    void resendPending();
    // Where the row's "Reenviar" is painted, in the results view's viewport, the row scrolled into
    // view first; empty without one.
    QRect resendButtonRect(qint64 outgoingId) const;

Q_SIGNALS:
    void loaded();
    // A re-run started here ended (or was called off) with the page still shown.
    void rerunFinished();
    // A "Reenviar" or "Reenviar los pendientes" ended (sent or not) with the page still shown.
    void resendFinished();

private:
    static QCoro::Task<void> load(QPointer<FlowRunDetailPage> self, FlowScreensDeps deps, qint64 runId);
    static QCoro::Task<void> executeResend(QPointer<FlowRunDetailPage> self, FlowScreensDeps deps,
                                           QList<qint64> pendingIds, QList<qint64> unknownIds,
                                           bool confirmPending);
    static QCoro::Task<void> executeRerun(QPointer<FlowRunDetailPage> self, FlowScreensDeps deps, FlowRunDetail detail);
    void reloadSoon();
    void buildBody();
    void apply(FlowRunDetail detail, RunMemberLayout layout);
    void setRunning(bool running, const QString& rerunText = {});
    void updateButtons();

    FlowScreensDeps m_deps;
    qint64 m_runId;
    QStackedWidget* m_states;
    std::optional<FlowRunDetail> m_detail;
    QWidget* m_body = nullptr;
    QWidget* m_head = nullptr;
    QLabel* m_summary = nullptr;
    QTreeView* m_results = nullptr;
    RunMembersModel* m_model = nullptr;
    QPushButton* m_rerun = nullptr;
    QPushButton* m_resendPending = nullptr;
    bool m_running = false;
    bool m_loading = false;
    bool m_reloadAgain = false;
    bool m_resendEnding = false;
    // How long the last read took, and since when it is shown: reads follow a sending run at a pace.
    qint64 m_lastLoadMs = 0;
    QElapsedTimer m_sinceLoad;
    QTimer* m_reloadTimer = nullptr;
    RunRowCounts m_counts;
    // Pending messages that never went out ("Reenviar los pendientes" sends them).
    qint64 m_pendingUnsent = 0;
};

} // namespace tallyra
