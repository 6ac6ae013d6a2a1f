#pragma once

#include "flows/domain/flow_run.h"
#include "flows/domain/outgoing_message.h"
#include "flows/presentation/flow_screens.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QListView;
class QStackedWidget;
class QStandardItemModel;

namespace tallyra {

class PacedReload;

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
    PacedReload* m_reload = nullptr;
};

} // namespace tallyra
