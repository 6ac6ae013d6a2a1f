#pragma once

#include "flows/application/flow_engine.h"

#include <QCoro/QCoroTask>
#include "design_system/feedback/modal_overlay.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tallyra {

// The start-up prompt for missed runs over the window of `context`: one row per pending run (flow
// name, scheduled date) and the three choices. A tap outside does not close it. Children: "catchupIntro", "catchupRows",
// "skipAllButton", "latestOnlyButton", "runAllButton".
class CatchupDialog final : public ModalOverlay {
    Q_OBJECT
public:
    struct Choices {
        std::function<void()> runAll;
        std::function<void()> latestOnly;
        std::function<void()> skipAll;
    };

    CatchupDialog(const QList<PendingFlowRun>& pendingRuns, Choices choices, QWidget* context);

    QPushButton* runAllButton() const { return m_runAll; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* m_runAll;
};

// Follows a batch of runs over the window of `context`: the flow being run ("Procesando…" before the first), a bar of runs
// done over the total (without a value while the total is 0) and "done / total", with thousands dots. No buttons.
// Children: "progressFlowName", "progressBar", "progressCount".
class FlowRunProgressDialog final : public ModalOverlay {
    Q_OBJECT
public:
    explicit FlowRunProgressDialog(QWidget* context);

    QString flowNameText() const;
    QString countText() const;
    QProgressBar* bar() const { return m_bar; }

public Q_SLOTS:
    void setProgress(qint64 done, qint64 total, const QString& flowName);
    // A manual run whose messages are going out: "Mensajes enviados: done / total".
    void setSendingProgress(qint64 done, qint64 total, const QString& flowName);

private:
    QLabel* m_name;
    QProgressBar* m_bar;
    QLabel* m_count;
};

// The start-up prompt over the window of `over`: the user's choice, or none when it was closed
// without one (the runs then stay pending).
QCoro::Task<std::optional<CatchupStrategy>> askCatchupStrategy(QWidget* over, QList<PendingFlowRun> pending);

// A batch's progress over the window of `over`, following `progress`; the dialog closes when the
// returned object is destroyed.
std::unique_ptr<QObject> showBatchProgress(QWidget* over, FlowEngineProgressNotifier* progress);

// A manual run's progress: the dialog opened over the window of `over` for one run of
// `flowName`, and closed when the run has ended. The window stays live meanwhile.
FlowRunProgressDialog* openSingleRunProgress(QWidget* over, const QString& flowName);
void finishSingleRunProgress(FlowRunProgressDialog* dialog);

} // namespace tallyra
