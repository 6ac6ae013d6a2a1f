/*
 * Supplies the formats, user texts and pool work the export templates rely on. A failure in pool
 * work travels back as a value in OffThreadOutcome, and the awaiting caller rethrows it on its own
 * side.
 */
#include "reports/presentation/report_export.h"

#include "design_system/feedback/user_error_text.h"
#include "documents/domain/documents_ports.h"
#include "platform/work_pool.h"

#include <QCoro/QCoroFuture>

namespace tallyra {

DocumentFormat documentFormatOf(ReportFormat format)
{
    switch (format) {
    case ReportFormat::pdf:
        return DocumentFormat::pdf;
    case ReportFormat::csv:
        return DocumentFormat::csv;
    // Leaves the switch for the final return, so a value outside the three formats also comes out
    // as xlsx.
    case ReportFormat::xlsx:
        break;
    }
    return DocumentFormat::xlsx;
}

QString exportedSnackText(ReportFormat format)
{
    return nameOf(format).toUpper() + QStringLiteral(" exportado a Documentos.");
}

QString userFailureText(const std::exception_ptr& failure)
{
    return userErrorText(failure);
}

QString exportFailureText(const std::exception_ptr& failure)
{
    return QStringLiteral("Error al exportar: ") + userErrorText(failure);
}

namespace detail {

QCoro::Task<OffThreadOutcome> renderOffThread(std::function<void()> work)
{
    auto future = runOnWorkPool([work = std::move(work)]() -> OffThreadOutcome {
        try {
            work();
            return {};
        } catch (...) {
            // The pointer keeps the exception alive after the pool thread has left this handler;
            // an empty one means the work succeeded.
            return {std::current_exception()};
        }
    });
    OffThreadOutcome outcome = co_await std::move(future);
    co_return outcome;
}

} // namespace detail

QCoro::Task<QString> resolveReportExportPath(DocumentsPathResolver& resolver, DocumentFormat format, DocumentKind kind,
                                             QDateTime date, DocumentNameParts parts)
{
    auto resolving = resolver.resolveFor(format, kind, date, DocumentScope::general(), std::move(parts));
    const QString path = co_await std::move(resolving);
    co_return path;
}

} // namespace tallyra
