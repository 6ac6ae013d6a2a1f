#pragma once

#include "design_system/feedback/start_inside.h"
#include "design_system/feedback/screen_write.h"
#include "reports/export/report_exporter.h"
#include "reports/presentation/report_export.h"
#include "reports/presentation/report_screens_deps.h"
#include "reports/presentation/widgets/report_preview.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace tallyra {

class ReportFilterBar;
struct ReportFilters;

// What a report screen shares with the others: the app bar (back to "/reports", the title, the
// export buttons or their spinner), the controls over a divider, and the body by load state
// (a centred spinner, the error text, or what the page builds from its report). One export at a
// time; each ends in the export snack bar or "Error al exportar: " and the error.
// Children: "reportBack", "reportTitle", "reportBody".
class ReportPageShell : public QWidget {
    Q_OBJECT
public:
    enum class LoadState { loading, data, error };

    LoadState loadState() const { return m_state; }
    bool isExporting() const { return m_exporting; }
    ReportExportButtons* exportButtons() const { return m_buttons; }
    // What fills the body now (spinner, error text, empty state or the report).
    QWidget* body() const { return m_body; }
    // Does nothing unless a report is loaded and no export runs.
    void exportAs(ReportFormat format);

Q_SIGNALS:
    // A load or an export ended (tests and benchmarks wait on them).
    void loadSettled();
    void exportFinished();

protected:
    struct Look {
        QString title;
        ExportButtonsLook buttons = ExportButtonsLook::labelled;
        // What precedes the error's text in the body when a load fails.
        QString loadErrorPrefix = QStringLiteral("Error: ");
    };
    // What one export writes: the finished file's path.
    using ExportWrite = std::function<QCoro::Task<QString>()>;

    ReportPageShell(ReportScreensDeps deps, Look look, QWidget* parent);

    // The export of `report` through `exporter` as `job` says, written off the UI thread.
    template <typename T>
    ExportWrite exportThrough(std::shared_ptr<const RenderingExporter<T>> exporter, T report, ReportExportJob job) const
    {
        return [deps = m_deps, exporter = std::move(exporter), report = std::move(report), job = std::move(job)] {
            return runReportExport<T>(deps, exporter, report, job);
        };
    }

    // Places a row of controls between the app bar and the divider.
    void addControls(QWidget* controls);
    // Places the filter bar over the lists the screens share; every change goes to `onChanged`.
    ReportFilterBar* addFilterBar(const ReportFilters& start, bool debtorCreditorChips,
                                  std::function<void(ReportFilters)> onChanged);
    // The report's body once loaded.
    virtual QWidget* buildDataBody(QWidget* parent) = 0;
    // The export of the loaded report in a format, and whether its snack bar offers "Ver".
    virtual ExportWrite exportWrite(ReportFormat format) = 0;
    virtual bool exportOffersView() const { return true; }
    // Rebuilds the body from the loaded report (a change that needs no new load).
    void rebuildBody();

    // Loads through `query` into `into`; only the newest load's answer is shown.
    template <typename T>
    QCoro::Task<void> loadReport(std::function<QCoro::Task<T>()> query, std::optional<T>& into)
    {
        QPointer<ReportPageShell> self(this);
        const quint64 serial = beginLoad();
        auto reading = startInside<T>(std::move(query));
        auto running = runScreenRead(QStringLiteral("ReportPageShell.load (%1)").arg(m_look.title), std::move(reading));
        ScreenRead<T> loaded = co_await std::move(running);
        if (!self || serial != m_loadSerial)
            co_return;
        if (loaded.failure) {
            into.reset();
            showLoadFailure(loaded.failure);
        } else {
            into = std::move(loaded.value);
            showLoaded();
        }
    }

    ReportScreensDeps m_deps;

private:
    quint64 beginLoad();
    void showLoaded();
    void showLoadFailure(const std::exception_ptr& failure);
    void setBody(QWidget* body);
    void refreshButtons();
    QCoro::Task<void> runExport(ReportFormat format, ExportWrite write);

    Look m_look;
    LoadState m_state = LoadState::loading;
    bool m_exporting = false;
    quint64 m_loadSerial = 0;
    ReportExportButtons* m_buttons;
    QVBoxLayout* m_outer;
    QVBoxLayout* m_bodyLayout;
    QWidget* m_body = nullptr;
    int m_controlsAt;
};

} // namespace tallyra
