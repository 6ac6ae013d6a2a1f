#pragma once

#include "client/domain/assignment.h"
#include "client/domain/client.h"
#include "design_system/components/pill.h"
#include "flows/domain/flow.h"
#include "flows/domain/flow_run.h"
#include "flows/domain/flow_run_action_result.h"
#include "flows/presentation/flow_screens.h"
#include "service_catalog/domain/service.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QTreeView;

namespace tallyra {

// The text and pill variant of a run's status ("Pendiente" neutral, …, "Saltado" warning).
QString runStatusText(FlowRunStatus status);
PillVariant runStatusVariant(FlowRunStatus status);
Pill* makeRunStatusPill(FlowRunStatus status, QWidget* parent);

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

    // The message behind a result, when the result is a WhatsApp send's.
    const OutgoingMessage* messageFor(const FlowRunActionResult& result) const;
};

// The results in the order they were appended, a message's latest result standing for its earlier
// ones (a message sent again by hand).
QList<FlowRunActionResult> latestResults(const QList<FlowRunActionResult>& results,
                                         const QList<OutgoingMessage>& messages);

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
    void show(const QList<FlowRun>& runs);

    FlowScreensDeps m_deps;
    qint64 m_flowId;
    QLabel* m_title;
    QStackedWidget* m_states;
    QListView* m_view;
    QStandardItemModel* m_model;
    QList<FlowRun> m_runs;
};

// One run: its meta rows, the summary, its results grouped by outcome and "Re-correr"; a failed
// message, or one whose outcome is unknown, carries "Reenviar" on its row.
// Children: "pageBack", "detailSpinner", "detailError", "detailBody" with "detailFlowName",
// "runTestModeBadge", "meta_<label>" values, "detailSummary", "resultsView", "rerunButton",
// "resendButton_<message id>".
class FlowRunDetailPage final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { loading, error, detail };

    FlowRunDetailPage(FlowScreensDeps deps, qint64 runId, QWidget* parent = nullptr);

    Shown shown() const;
    const std::optional<FlowRunDetail>& detail() const { return m_detail; }
    QTreeView* resultsView() const { return m_results; }
    QPushButton* rerunButton() const { return m_rerun; }
    // The value shown beside a meta label ("Programado para", …); empty when not shown.
    QString metaValue(const QString& label) const;
    bool isRunning() const { return m_running; }
    void rerun();
    // The "Reenviar" of a message; it is sent again and the page reloads.
    void resend(qint64 outgoingId);

Q_SIGNALS:
    void loaded();
    // A re-run started here ended with the page still shown.
    void rerunFinished();
    // A "Reenviar" ended (sent or not) with the page still shown.
    void resendFinished();

private:
    static QCoro::Task<void> load(QPointer<FlowRunDetailPage> self, FlowScreensDeps deps, qint64 runId);
    static QCoro::Task<void> executeResend(QPointer<FlowRunDetailPage> self, FlowScreensDeps deps, qint64 runId,
                                           qint64 outgoingId);
    static QCoro::Task<void> executeRerun(QPointer<FlowRunDetailPage> self, FlowScreensDeps deps, qint64 flowId,
                                          QString flowName);
    QWidget* buildBody(const FlowRunDetail& detail);
    void setRunning(bool running);

    FlowScreensDeps m_deps;
    qint64 m_runId;
    QStackedWidget* m_states;
    std::optional<FlowRunDetail> m_detail;
    QTreeView* m_results = nullptr;
    QPushButton* m_rerun = nullptr;
    bool m_running = false;
};

} // namespace tallyra
