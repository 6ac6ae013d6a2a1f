/*
 * Runs the collected and the accrued monthly reports through one page class, with their
 * differences held in two constant descriptions. The filters drive everything: the constructor or
 * the filter bar sets them, load() queries with a copy, and the stored report becomes either a
 * table or an empty state. Exports take the stored report together with the current filters.
 */
#include "reports/presentation/pages/monthly_report_pages.h"

#include "design_system/components/glyphs.h"
#include "design_system/theme/theme.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "reports/application/report_services.h"
#include "reports/export/csv_writing.h"
#include "reports/export/report_pdf.h"
#include "reports/export/xlsx_writing.h"
#include "reports/presentation/report_export.h"
#include "reports/presentation/widgets/report_filter_bar.h"
#include "shared/logging/fire_and_forget.h"

namespace tallyra {

namespace {

// The previous and the current local month.
ReportFilters openingFilters(const ReportScreensDeps& deps)
{
    const ReportMonth current = ReportMonth::fromDate(studioToday(*deps.clock));
    ReportFilters filters = defaultFilters(studioToday(*deps.clock));
    // Only the month range is replaced; the other filters keep their defaults.
    filters.months = MonthRange(current.previous(), current);
    return filters;
}

// The service and the filters come in by value, so the coroutine's own frame keeps them alive
// across the wait even if the page is gone.
QCoro::Task<MonthlyReport> monthlyReport(std::shared_ptr<MonthlyReportService> monthly, ReportKind kind,
                                         ReportFilters filters)
{
    auto reading = monthly->byMonth(kind, std::move(filters));
    MonthlyReport report = co_await std::move(reading);
    co_return report;
}

} // namespace

const MonthlyPageKind& collectionsPageKind()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Values are matched by position and five of them are strings: swapping two would still
    // compile and show up only as a wrong label or name.
    static const MonthlyPageKind kind{ReportKind::collections,
                                      QStringLiteral("CollectionsPage"),
                                      QStringLiteral("Cobrado por mes"),
                                      QStringLiteral("Cobrado"),
                                      DocumentKind::reporteCobranzas,
                                      QStringLiteral("collections"),
                                      QStringLiteral("Sin cobranzas en el período")};
    return kind;
}

const MonthlyPageKind& accrualsPageKind()
{
    static const MonthlyPageKind kind{ReportKind::accruals,
                                      QStringLiteral("AccrualsPage"),
                                      QStringLiteral("Devengado por mes"),
                                      QStringLiteral("Devengado"),
                                      DocumentKind::reporteDevengamientos,
                                      QStringLiteral("accruals"),
                                      QStringLiteral("Sin devengamientos en el período")};
    return kind;
}

// Cells follow the column order of buildDataBody(), month then amount. A report with two buckets
// gives three rows, and one with none still gives the total row, whose figure comes from the
// report.
QList<QStringList> monthlyRows(const MonthlyReport& report)
{
    QList<QStringList> rows;
    for (const MonthBucket& bucket : report.buckets)
        rows.append({bucket.month.code(), formatPesos(bucket.total)});
    rows.append({QStringLiteral("Total"), formatPesos(report.total)});
    return rows;
}

// The base has already taken deps by move, so the opening filters are read from m_deps. They
// dereference its clock, which must therefore be set.
MonthlyReportPage::MonthlyReportPage(const MonthlyPageKind& kind, ReportScreensDeps deps, QWidget* parent)
    : ReportPageShell(std::move(deps), {kind.title}, parent), m_kind(kind), m_filters(openingFilters(m_deps))
{
    setObjectName(kind.objectName);
    m_bar = addFilterBar(m_filters, false, [this](ReportFilters filters) { setFilters(std::move(filters)); });
    load();
}

// Starts a new load each time, even when the filters equal the previous ones.
void MonthlyReportPage::setFilters(ReportFilters filters)
{
    m_filters = std::move(filters);
    load();
}

void MonthlyReportPage::load()
{
    // Captures copies instead of the page, so a running query keeps the filters it started with
    // when m_filters changes.
    std::function<QCoro::Task<MonthlyReport>()> query = [monthly = m_deps.monthly, kind = m_kind.kind,
                                                         filters = m_filters] {
        // The lambda is not a coroutine itself: it hands its captures to one that copies them, so
        // the task does not depend on the lambda staying alive.
        return monthlyReport(monthly, kind, filters);
    };
    fireAndForget(loadReport<MonthlyReport>(std::move(query), m_report));
}

// Dereferences m_report, so it may run only once a load has filled it; exportWrite() has the same
// need.
QWidget* MonthlyReportPage::buildDataBody(QWidget* parent)
{
    // Every month of the range is a bucket, so a range without movements would be a table of zeros.
    if (m_report->isEmpty())
        return reportEmptyState(glyphIcon(Glyph::inbox, Theme::current().tokens().textMuted), m_kind.emptyTitle,
                                QStringLiteral("Ajustá los filtros para ver resultados."), parent);
    return new ReportPreviewTable({{QStringLiteral("Mes"), false}, {m_kind.amountLabel, true}}, monthlyRows(*m_report),
                                  parent);
}

ReportPageShell::ExportWrite MonthlyReportPage::exportWrite(ReportFormat format)
{
    // Joins the first and last month codes with two underscores; a single-month range repeats the
    // same code. The text goes into both the file's descriptor and the audit filter.
    const QString period = m_filters.months.from().code() + QStringLiteral("__") + m_filters.months.to().code();
    ReportExportJob job;
    job.format = format;
    job.kind = m_kind.documentKind;
    // The moment of the export, not the reported period, which travels separately in the
    // descriptor.
    job.date = m_deps.clock->nowUtc().toLocalTime();
    job.parts.extraDescriptor = period;
    job.auditKind = m_kind.auditKind;
    job.filters = {{QStringLiteral("period"), period}};
    std::shared_ptr<const RenderingExporter<MonthlyReport>> exporter;
    // The PDF gets the report kind and filters, while CSV and XLSX get the amount label and no
    // breakdown, as in the table. A format without a case would leave the exporter null.
    switch (format) {
    case ReportFormat::pdf:
        exporter = std::make_shared<MonthlyReportPdfExporter>(m_kind.kind, m_filters, m_deps.clock);
        break;
    case ReportFormat::csv:
        exporter = std::make_shared<MonthlyCsvExporter>(ReportBreakdown::none, m_kind.amountLabel);
        break;
    case ReportFormat::xlsx:
        exporter = std::make_shared<MonthlyXlsxExporter>(m_kind.title, ReportBreakdown::none, m_kind.amountLabel);
        break;
    }
    return exportThrough<MonthlyReport>(std::move(exporter), *m_report, std::move(job));
}

// The two concrete pages only choose a description; all behaviour stays in the base.
CollectionsPage::CollectionsPage(ReportScreensDeps deps, QWidget* parent)
    : MonthlyReportPage(collectionsPageKind(), std::move(deps), parent)
{
}

AccrualsPage::AccrualsPage(ReportScreensDeps deps, QWidget* parent)
    : MonthlyReportPage(accrualsPageKind(), std::move(deps), parent)
{
}

} // namespace tallyra
