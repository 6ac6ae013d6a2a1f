#pragma once

#include "documents/domain/document_types.h"
#include "documents/domain/documents_ports.h"
#include "reports/export/audit_export_decorator.h"
#include "reports/presentation/report_screens_deps.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>

namespace tallyra {

// The document format of a report format.
DocumentFormat documentFormatOf(ReportFormat format);
// "PDF exportado a Documentos.", "CSV …", "XLSX …".
QString exportedSnackText(ReportFormat format);
// A failure as the user reads it: our errors by their message, anything else by its text.
QString userFailureText(const std::exception_ptr& failure);
// "Error al exportar: " and the failure's text.
QString exportFailureText(const std::exception_ptr& failure);

namespace detail {
// What a pool thread's work came to.
struct OffThreadOutcome {
    std::exception_ptr failure;
};
// Renders and writes on a pool thread; gives the failure, if any.
QCoro::Task<OffThreadOutcome> renderOffThread(std::function<void()> work);
} // namespace detail

// Renders the file on a worker thread (a large PDF never stalls the window), then writes it
// under a temporary name renamed when complete.
template <typename T>
class OffThreadExporter final : public ReportExporter<T> {
public:
    explicit OffThreadExporter(std::shared_ptr<const RenderingExporter<T>> inner,
                               std::shared_ptr<ExportProgress> progress = nullptr)
        : m_inner(std::move(inner)), m_progress(std::move(progress))
    {
    }

    QCoro::Task<QString> exportReport(ReportFormat format, T report, StudioSettings settings, QString path,
                                      ExportOptions options = {}) override
    {
        std::shared_ptr<const RenderingExporter<T>> inner = m_inner;
        std::shared_ptr<ExportProgress> progress = m_progress;
        auto running = detail::renderOffThread(
            [inner, progress, report = std::move(report), settings = std::move(settings), path] {
                if (!progress) {
                    writeExportFile(path, inner->render(report, settings));
                    return;
                }
                const QByteArray bytes = inner->renderTracked(report, settings, *progress);
                // A cancel that came while the last page was drawn still writes nothing.
                progress->checkpoint();
                writeExportFile(path, bytes);
            });
        const detail::OffThreadOutcome outcome = co_await std::move(running);
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        co_return path;
    }

private:
    std::shared_ptr<const RenderingExporter<T>> m_inner;
    std::shared_ptr<ExportProgress> m_progress;
};

// The general folder's free path for a report ("<prefix>_<date>.<ext>").
QCoro::Task<QString> resolveReportExportPath(DocumentsPathResolver& resolver, DocumentFormat format, DocumentKind kind,
                                             QDateTime date, DocumentNameParts parts = {});

// One export as every report screen runs it: the studio settings, a free path (general folder or
// the client's), the file written off the UI thread, then the "exported" audit event. A failure
// before the file is written leaves no file behind.
struct ReportExportJob {
    ReportFormat format = ReportFormat::pdf;
    DocumentKind kind = DocumentKind::unknown;
    DocumentScope scope = DocumentScope::general();
    QDateTime date;
    QString auditKind;
    ExportFilters filters;
    // The descriptor and prefix a report's file name takes instead of the date and the kind's.
    DocumentNameParts parts{};
    // Where the rendering tells how far it has come and can be stopped (none: not followed).
    std::shared_ptr<ExportProgress> progress{};
};

// The same once the studio settings are at hand (a batch reads them once).
template <typename T>
QCoro::Task<QString> writeReportExport(ReportScreensDeps deps, std::shared_ptr<const RenderingExporter<T>> exporter,
                                       T report, ReportExportJob job, StudioSettings settings)
{
    auto resolving = deps.paths->resolveFor(documentFormatOf(job.format), job.kind, job.date, job.scope, job.parts);
    const QString path = co_await std::move(resolving);
    AuditExportDecorator<T> audited(std::make_shared<OffThreadExporter<T>>(std::move(exporter), job.progress),
                                    deps.audit, job.auditKind, job.filters);
    auto writing = audited.exportReport(job.format, std::move(report), std::move(settings), path);
    const QString written = co_await std::move(writing);
    co_return written;
}

template <typename T>
QCoro::Task<QString> runReportExport(ReportScreensDeps deps, std::shared_ptr<const RenderingExporter<T>> exporter,
                                     T report, ReportExportJob job)
{
    auto loading = deps.studioSettings();
    StudioSettings settings = co_await std::move(loading);
    auto writing = writeReportExport<T>(deps, std::move(exporter), std::move(report), std::move(job), std::move(settings));
    const QString written = co_await std::move(writing);
    co_return written;
}

} // namespace tallyra
