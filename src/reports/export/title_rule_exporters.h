/*
 * Declares the file exports of four reports: aging, projection and group as PDF, CSV and XLSX, and
 * the monthly close as PDF. Each exporter class implements render for one report type and one
 * format. The PDF and CSV classes delegate to the free functions here, which can also be called
 * directly, with a chosen time for the PDFs. Only the PDF exporters hold a clock, because only
 * their output shows when it was made.
 */
#pragma once

#include "reports/domain/group_report.h"
#include "reports/export/report_pdf.h"

namespace tallyra {

// The aging report ("Reporte de Mora") files. Their headers show the title and the studio's
// name only.
QByteArray renderAgingPdf(const AgingReport& report, const StudioSettings& settings, const QDateTime& generatedLocal);
// Returns text, not bytes; AgingCsvExporter does the encoding.
QString renderAgingCsv(const AgingReport& report);

class AgingReportPdfExporter final : public RenderingExporter<AgingReport> {
public:
    // A caller can pass its own clock to fix the time shown in the footer; by default the system
    // clock is used.
    explicit AgingReportPdfExporter(std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>())
        : m_clock(std::move(clock))
    {
    }
    QByteArray render(const AgingReport& report, const StudioSettings& settings) const override;

private:
    // Shared and read-only. It is dereferenced at each render without a check, so it must not be
    // null.
    std::shared_ptr<const Clock> m_clock;
};

class AgingCsvExporter final : public RenderingExporter<AgingReport> {
public:
    QByteArray render(const AgingReport& report, const StudioSettings& settings) const override;
};

// Lists the entries of all buckets in one table with a single total, without the subtotals of the
// PDF.
class AgingXlsxExporter final : public RenderingExporter<AgingReport> {
public:
    QByteArray render(const AgingReport& report, const StudioSettings& settings) const override;
};

// The fee projection ("Proyección") files.
QByteArray renderProjectionPdf(const ProjectionReport& report, const StudioSettings& settings,
                               const QDateTime& generatedLocal, ExportProgress* progress = nullptr);
// One line per projected row, in the order of the report.
QString renderProjectionCsv(const ProjectionReport& report);

class ProjectionReportPdfExporter final : public RenderingExporter<ProjectionReport> {
public:
    explicit ProjectionReportPdfExporter(std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>())
        : m_clock(std::move(clock))
    {
    }
    // Renders without progress, so the work runs through with no checkpoints.
    QByteArray render(const ProjectionReport& report, const StudioSettings& settings) const override;
    // Gives the same document as render, but calls the progress object before starting and again
    // during encoding. It is used only for the length of the call.
    QByteArray renderTracked(const ProjectionReport& report, const StudioSettings& settings,
                             ExportProgress& progress) const override;

private:
    std::shared_ptr<const Clock> m_clock;
};

class ProjectionCsvExporter final : public RenderingExporter<ProjectionReport> {
public:
    QByteArray render(const ProjectionReport& report, const StudioSettings& settings) const override;
};

// Follows the report's row order, whereas the PDF groups the rows by month.
class ProjectionXlsxExporter final : public RenderingExporter<ProjectionReport> {
public:
    QByteArray render(const ProjectionReport& report, const StudioSettings& settings) const override;
};

// The monthly close ("Cierre Mensual") as PDF, its only format.
QByteArray renderMonthlySummaryPdf(const MonthlySummary& summary, const StudioSettings& settings,
                                   const QDateTime& generatedLocal);
// "+25.0%", "-20.0%", "+0.0%", or "Sin datos previos".
QString changeText(std::optional<double> change);

class MonthlySummaryPdfExporter final : public RenderingExporter<MonthlySummary> {
public:
    explicit MonthlySummaryPdfExporter(std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>())
        : m_clock(std::move(clock))
    {
    }
    QByteArray render(const MonthlySummary& summary, const StudioSettings& settings) const override;

private:
    // Read once per render, for the footer; the month being closed comes from the summary, not
    // from the clock.
    std::shared_ptr<const Clock> m_clock;
};

// The group report ("Reporte por Grupo") files.
QByteArray renderGroupReportPdf(const GroupReport& report, const StudioSettings& settings,
                                const QDateTime& generatedLocal);
// Amounts are written with groupAmountText, unlike the other CSV files here, which use
// csvShortAmount.
QString renderGroupReportCsv(const GroupReport& report);
// "-1.500,00": es_AR grouping and decimals, no currency sign.
QString groupAmountText(Money amount);

class GroupReportPdfExporter final : public RenderingExporter<GroupReport> {
public:
    explicit GroupReportPdfExporter(std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>())
        : m_clock(std::move(clock))
    {
    }
    QByteArray render(const GroupReport& report, const StudioSettings& settings) const override;

private:
    // Supplies the generation day in the first page's header; unlike the other PDFs here, the
    // footer shows no time.
    std::shared_ptr<const Clock> m_clock;
};

class GroupReportCsvExporter final : public RenderingExporter<GroupReport> {
public:
    QByteArray render(const GroupReport& report, const StudioSettings& settings) const override;
};

// Keeps groups as blocks separated by blank rows, with ungrouped accounts in a block of their own
// before the grand total.
class GroupReportXlsxExporter final : public RenderingExporter<GroupReport> {
public:
    QByteArray render(const GroupReport& report, const StudioSettings& settings) const override;
};

} // namespace tallyra
