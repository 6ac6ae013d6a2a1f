#pragma once

#include "flows/presentation/flow_run_detail.h"
#include "flows/presentation/flow_screens.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace tallyra {

class PacedReload;
class RunMembersModel;
struct RunMemberLayout;

// One run: its meta rows, the summary, every member with its row's state grouped by outcome,
// "Reenviar los pendientes" and "Re-correr". A failed message, or one whose outcome is unknown,
// has "Reenviar" painted on its row, unless another run of the flow already sent its client the
// month's message (its row says so instead). The page follows the run's writes while it is shown.
// Children: "pageBack", "detailSpinner", "detailError", "detailBody" with "detailFlowName",
// "runTestModeBadge", "meta_<label>" values, "detailSummary", "resultsView", "resendPendingButton",
// "rerunButton". Dialogs: "rerunDialog", "resendPendingDialog", "resendUnknownDialog".
class FlowRunDetailPage final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { loading, error, detail };

    FlowRunDetailPage(FlowScreensDeps deps, qint64 runId, QWidget* parent = nullptr);
    ~FlowRunDetailPage() override;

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
    // Reads started so far; a resend that ended is told once a read begun after it shows.
    quint64 m_reads = 0;
    std::optional<quint64> m_resendEndingAfter;
    PacedReload* m_reload = nullptr;
    RunRowCounts m_counts;
    // Messages "Reenviar los pendientes" would send.
    qint64 m_resendable = 0;
};

} // namespace tallyra
