/*
 * Turns the clients list into a CSV or PDF file and puts the active filter into words for it. Both
 * exports pack their inputs into a render closure and hand it to one shared coroutine, which
 * renders on a pool thread, asks the resolver for a free path and then writes the bytes on a pool
 * thread again. An exception from either pool step comes back as a captured outcome and is
 * rethrown in the coroutine, so the caller meets it when awaiting the task. The resolver is held
 * by reference and has to outlive the export.
 */
#include "client/presentation/clients_list_export.h"

#include "core/error.h"
#include "documents/domain/documents_ports.h"
#include "reports/export/audit_export_decorator.h"
#include "reports/export/clients_list_pdf.h"
#include "reports/export/csv_writing.h"
#include "reports/presentation/report_export.h"
#include "platform/picked_file.h"
#include "settings/application/studio_logo.h"

#include <memory>

namespace tallyra {

namespace {

// Walks the enum's values and not the set, because a QSet has no defined order: the same choice
// gives the same text on every run.
template <typename T>
QStringList labelsInOrder(const QSet<T>& chosen)
{
    QStringList labels;
    for (T value : enumValues<T>())
        if (chosen.contains(value))
            labels << labelOf(value);
    return labels;
}

// The stored copy lives in a user folder: read as a picked file is, so a FIFO or a device put there
// is refused at once.
QByteArray readLogo(const StudioSettings& settings)
{
    try {
        return readStoredLogo(settings.logoPath->trimmed());
    } catch (const PickedFileError& refused) {
        // Only a refusal by the file reader is reworded for the user; other exceptions pass
        // through as they are.
        throw StoredLogoUnreadable(QStringLiteral("El logo del estudio no se pudo leer: ")
                         + refused.userText(QStringLiteral("Cargalo de nuevo en Ajustes › Estudio.")));
    }
}

// Renders on a pool thread, then takes a free path and writes the bytes there (also off the UI
// thread); a failed write releases the name the path reserved.
QCoro::Task<QString> renderAndWrite(DocumentsPathResolver& resolver, DocumentFormat format, QDateTime date,
                                    std::function<QByteArray()> render)
{
    // Shared by the render and write closures, which run on pool threads. The first is awaited
    // before the second starts, so they never touch the bytes at the same time.
    auto bytes = std::make_shared<QByteArray>();
    auto rendering = detail::renderOffThread([bytes, render = std::move(render)] { *bytes = render(); });
    const detail::OffThreadOutcome rendered = co_await std::move(rendering);
    if (rendered.failure)
        std::rethrow_exception(rendered.failure);
    // The path is taken only after a successful render, so a failed render has no reserved name to
    // release.
    auto resolving = resolveClientsListExportPath(format, date, resolver);
    const QString path = co_await std::move(resolving);
    auto writing = detail::renderOffThread([bytes, path] { writeExportFile(path, *bytes); });
    const detail::OffThreadOutcome written = co_await std::move(writing);
    if (written.failure) {
        forgetFailedExport(path, written.failure);
        std::rethrow_exception(written.failure);
    }
    co_return path;
}

} // namespace

QString clientsListFiltersSummary(const ClientsListFilter& filter)
{
    // Categorías and subcategorías appear as counts, since the filter holds only their ids: the
    // text "sur" with two categorías gives texto="sur" · categorías=2.
    QStringList parts;
    if (!filter.textQuery().isEmpty())
        parts << QStringLiteral("texto=\"") + filter.textQuery() + QLatin1Char('"');
    if (!filter.categoriaIds().isEmpty())
        parts << QStringLiteral("categorías=") + QString::number(filter.categoriaIds().size());
    if (!filter.subcategoriaIds().isEmpty())
        parts << QStringLiteral("subcategorías=") + QString::number(filter.subcategoriaIds().size());
    if (!filter.tipos().isEmpty())
        parts << QStringLiteral("tipos=") + labelsInOrder(filter.tipos()).join(QLatin1Char('/'));
    if (!filter.statuses().isEmpty())
        parts << QStringLiteral("estados=") + labelsInOrder(filter.statuses()).join(QLatin1Char('/'));
    if (const std::optional<qint64> service = filter.serviceIdHas())
        parts << QStringLiteral("servicio=#%1 (%2)").arg(*service).arg(nameOf(filter.serviceMode()));
    return parts.join(QStringLiteral(" · "));
}

QCoro::Task<QString> resolveClientsListExportPath(DocumentFormat format, QDateTime date,
                                                  DocumentsPathResolver& resolver)
{
    auto resolving = resolver.resolveFor(format, DocumentKind::listadoClientes, date, DocumentScope::general());
    const QString path = co_await std::move(resolving);
    co_return path;
}

QCoro::Task<QString> exportClientsListCsv(DocumentsPathResolver& resolver, QString filtersSummary,
                                          QDateTime generatedAt, QList<ClientListRow> rows)
{
    // The closure owns the summary and the rows because it runs on another thread. The date is
    // copied, since the path below needs it too.
    std::function<QByteArray()> render = [summary = std::move(filtersSummary), generatedAt, rows = std::move(rows)] {
        return renderClientsListCsv(summary, generatedAt, rows).toUtf8();
    };
    auto writing = renderAndWrite(resolver, DocumentFormat::csv, generatedAt, std::move(render));
    const QString path = co_await std::move(writing);
    co_return path;
}

QCoro::Task<QString> exportClientsListPdf(DocumentsPathResolver& resolver, StudioSettings settings,
                                          QString filtersSummary, QDateTime generatedAt, QList<ClientListRow> rows)
{
    std::function<QByteArray()> render = [settings = std::move(settings), summary = std::move(filtersSummary),
                                          generatedAt, rows = std::move(rows)] {
        // Read inside the closure, so the file access stays off the calling thread and a refused
        // logo surfaces as a render failure, before any path is taken.
        std::optional<QByteArray> logo;
        if (settings.hasLogo())
            logo = readLogo(settings);
        return renderClientsListPdf(summary, generatedAt, logo, rows, settings);
    };
    auto writing = renderAndWrite(resolver, DocumentFormat::pdf, generatedAt, std::move(render));
    const QString path = co_await std::move(writing);
    co_return path;
}

} // namespace tallyra
