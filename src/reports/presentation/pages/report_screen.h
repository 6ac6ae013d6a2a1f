#pragma once

#include "reports/export/report_exporter.h"
#include "reports/presentation/report_export.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/user_error_text.h"
#include "reports/presentation/widgets/report_preview.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace tallyra {

// What a report page shares with the others of its kind: the app bar (a back arrow to "/reports",
// the title and the export buttons at the right), an optional row of controls above a divider, and
// the body: a centred spinner while loading, a centred error text, or the page's content. The
// export buttons are enabled only while a report is loaded; one export runs at a time and ends
// in the export snack bar (with "Ver" to "/documents") or "Error al exportar: " and the cause.
// Children: "reportBack", "reportTitle", "reportControls", "reportBody".
class ReportScreen : public QWidget {
    Q_OBJECT
public:
    enum class LoadState { loading, data, error };

    ~ReportScreen() override;

    LoadState loadState() const { return m_state; }
    bool isExporting() const { return m_exporting; }
    ReportExportButtons* exportButtons() const { return m_buttons; }
    // Nothing happens unless a report is loaded and no export runs.
    void exportAs(ReportFormat format);

Q_SIGNALS:
    // A load reached the screen (data or error), or an export ended (tests wait on them).
    void loadSettled();
    void exportFinished();

protected:
    using ExportWork = std::function<QCoro::Task<QString>()>;

    ReportScreen(ReportScreensDeps deps, const QString& objectName, const QString& title,
                 const QList<ReportFormat>& formats, ExportButtonsLook look, QWidget* parent = nullptr);

    // The row under the app bar, created at its first use (16 points left and right).
    QHBoxLayout* controlsRow();
    // The app bar's own row, for a page that puts more there.
    QHBoxLayout* appBar() const { return m_appBar; }
    // A new load: the spinner shows and the export buttons are disabled. Gives the load's number.
    quint64 beginLoad();
    // Whether `load` is still the newest (an older one finishing later is dropped).
    bool isCurrentLoad(quint64 load) const { return load == m_loads; }
    void showContent(QWidget* content);
    // The error text in place of the body.
    void showFailure(const QString& text);
    // Runs load `load`'s read: its report while this is still the newest load of a living screen.
    // A failure is logged and shown as `failurePrefix` and the user's words for it.
    template <typename T>
    QCoro::Task<std::optional<T>> readReport(quint64 load, QCoro::Task<T> reading, QString failurePrefix)
    {
        QPointer<ReportScreen> self(this);
        auto running = runScreenRead(objectName() + QStringLiteral(".load"), std::move(reading));
        ScreenRead<T> read = co_await std::move(running);
        if (!self || !isCurrentLoad(load))
            co_return std::nullopt;
        if (read.failure) {
            showFailure(failurePrefix + userErrorText(read.failure));
            co_return std::nullopt;
        }
        co_return std::move(read.value);
    }
    // The file written for a format, over the loaded report.
    virtual ExportWork exportWork(ReportFormat format) = 0;

    ReportScreensDeps m_deps;

private:
    QCoro::Task<void> runExport(ReportFormat format, ExportWork work);
    void setBody(QWidget* body);
    void refreshButtons();

    LoadState m_state = LoadState::loading;
    bool m_exporting = false;
    quint64 m_loads = 0;
    QList<ReportFormat> m_formats;
    QHBoxLayout* m_appBar = nullptr;
    QVBoxLayout* m_outer = nullptr;
    QHBoxLayout* m_controls = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_body = nullptr;
    ReportExportButtons* m_buttons = nullptr;
};

// The export of one loaded report: its settings, a free path in the general folder, the file
// written off the UI thread and the "exported" event.
template <typename T>
std::function<QCoro::Task<QString>()> generalExport(ReportScreensDeps deps,
                                                    std::shared_ptr<const RenderingExporter<T>> exporter, T report,
                                                    ReportExportJob job)
{
    return [deps = std::move(deps), exporter = std::move(exporter), report = std::move(report), job = std::move(job)] {
        return runReportExport<T>(deps, exporter, report, job);
    };
}

} // namespace tallyra
