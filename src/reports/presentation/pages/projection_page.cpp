#include "reports/presentation/pages/projection_page.h"

#include "design_system/feedback/user_error_text.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "reports/application/projection_reports.h"
#include "reports/export/report_pdf.h"
#include "reports/export/title_rule_exporters.h"
#include "reports/presentation/widgets/report_glyphs.h"
#include "reports/presentation/widgets/report_sections_table.h"
#include "shared/logging/fire_and_forget.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <set>

namespace tallyra {

namespace {

constexpr int kHorizons[] = {1, 3, 6, 12};

QWidget* grandTotalBanner(Money total, QWidget* parent)
{
    auto* banner = new QWidget(parent);
    banner->setObjectName(QStringLiteral("grandTotal"));
    banner->setAttribute(Qt::WA_StyledBackground, true);
    const ColorScheme& scheme = Theme::current().scheme();
    banner->setStyleSheet(QStringLiteral("#grandTotal { background-color: %1; border-radius: 12px; }")
                              .arg(scheme.primaryContainer.name(QColor::HexArgb)));
    // Each label's own colour: the theme's text roles would otherwise colour them.
    const QString onBanner = QStringLiteral("color: %1; background: transparent;").arg(scheme.onPrimaryContainer.name());
    auto* layout = new QHBoxLayout(banner);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* label = new QLabel(QStringLiteral("Total proyectado"), banner);
    setTextRole(label, TextRole::titleMedium);
    label->setStyleSheet(onBanner);
    layout->addWidget(label, 1);
    auto* amount = new QLabel(formatPesos(total), banner);
    amount->setObjectName(QStringLiteral("grandTotalAmount"));
    setTextRole(amount, TextRole::titleMedium);
    amount->setStyleSheet(onBanner + QStringLiteral("font-weight: bold;"));
    layout->addWidget(amount);
    return banner;
}

} // namespace

QString projectionMonthLabel(const QString& code)
{
    const QStringList parts = code.split(QLatin1Char('-'));
    if (parts.size() != 2)
        return code;
    bool yearRead = false;
    bool monthRead = false;
    const int year = parts[0].toInt(&yearRead);
    const int month = parts[1].toInt(&monthRead);
    if (!yearRead || !monthRead || month < 1 || month > 12)
        return code;
    return reportpdf::monthText(ReportMonth(year, month));
}

ProjectionPage::ProjectionPage(ReportScreensDeps deps, QWidget* parent)
    : ReportScreen(std::move(deps), QStringLiteral("ProjectionPage"), QStringLiteral("Proyección de devengamiento"),
                   {ReportFormat::pdf, ReportFormat::csv, ReportFormat::xlsx}, ExportButtonsLook::icons, parent)
{
    QHBoxLayout* row = controlsRow();
    row->setSpacing(0);
    auto* caption = new QLabel(QStringLiteral("Horizonte:"), this);
    caption->setStyleSheet(QStringLiteral("font-weight: bold;"));
    row->addWidget(caption);
    row->addSpacing(12);
    m_horizons = new QButtonGroup(this);
    m_horizons->setExclusive(true);
    for (int months : kHorizons) {
        auto* segment = new QPushButton(QString::number(months) + QLatin1Char('m'), this);
        segment->setObjectName(QStringLiteral("horizon%1").arg(months));
        segment->setCheckable(true);
        segment->setChecked(months == m_horizon);
        setButtonVariant(segment, months == m_horizon ? ButtonVariant::tonal : ButtonVariant::outlined);
        // The chosen segment shows filled.
        connect(segment, &QPushButton::toggled, segment,
                [segment](bool on) { setButtonVariant(segment, on ? ButtonVariant::tonal : ButtonVariant::outlined); });
        m_horizons->addButton(segment, months);
        row->addWidget(segment);
    }
    connect(m_horizons, &QButtonGroup::idClicked, this, &ProjectionPage::setHorizon);
    row->addStretch(1);
    fireAndForget(load());
}

void ProjectionPage::setHorizon(int months)
{
    if (QAbstractButton* segment = m_horizons->button(months))
        segment->setChecked(true);
    else
        return;
    if (months == m_horizon)
        return;
    m_horizon = months;
    fireAndForget(load());
}

QCoro::Task<void> ProjectionPage::load()
{
    QPointer<ProjectionPage> self(this);
    const quint64 loadNumber = beginLoad();
    m_report.reset();
    const int horizon = m_horizon;
    try {
        auto reading = m_deps.projections->forHorizon(horizon).get();
        ProjectionReport report = co_await std::move(reading);
        if (!self || !isCurrentLoad(loadNumber))
            co_return;
        m_report = std::move(report);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self || !isCurrentLoad(loadNumber))
            co_return;
        showFailure(QStringLiteral("Error al cargar la proyección:\n") + userErrorText(failure), failure);
        co_return;
    }
    if (m_report->rows.isEmpty()) {
        showContent(reportEmptyState(reportIcon(ReportGlyph::grid, Theme::current().scheme().outlineVariant),
                                     QStringLiteral("Sin datos de proyección."),
                                     QStringLiteral("No hay clientes recurrentes con asignaciones activas\n"
                                                    "y honorarios configurados."),
                                     this));
        co_return;
    }
    showContent(buildProjection(*m_report));
}

QWidget* ProjectionPage::buildProjection(const ProjectionReport& report)
{
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    layout->addWidget(grandTotalBanner(report.grandTotal(), content));
    layout->addSpacing(20);
    // One table for every month (thousands of rows at studio scale): each month's heading with its
    // number of assignments, its rows and its subtotal.
    const ColorScheme& scheme = Theme::current().scheme();
    std::set<QString> codes;
    for (const ProjectionRow& row : report.rows)
        codes.insert(row.monthCode);
    QList<ReportSectionRow> lines;
    for (const QString& code : codes) {
        const QList<ProjectionRow> rows = report.rowsForMonth(code);
        Money subtotal(0);
        for (const ProjectionRow& row : rows)
            subtotal = subtotal + row.amount;
        if (!lines.isEmpty())
            lines.append(ReportSectionRow{});
        ReportSectionRow heading{ReportSectionRow::Kind::heading,
                                 {projectionMonthLabel(code), QString(),
                                  QString::number(rows.size()) + QStringLiteral(" asignación(es)")}};
        heading.bold = true;
        heading.band = scheme.surfaceContainer;
        lines.append(heading);
        for (const ProjectionRow& row : rows)
            lines.append(ReportSectionRow{ReportSectionRow::Kind::item,
                                          {row.clientName, row.serviceName, formatPesos(row.amount)}});
        ReportSectionRow total{ReportSectionRow::Kind::total, {QStringLiteral("Subtotal"), QString(), formatPesos(subtotal)}};
        total.bold = true;
        total.band = scheme.surfaceContainerLow;
        lines.append(total);
    }
    auto* table = new ReportSectionsTable({{QStringLiteral("Cliente"), false},
                                           {QStringLiteral("Servicio"), false},
                                           {QStringLiteral("Fee proyectado"), true}},
                                          std::move(lines), true, content);
    table->setObjectName(QStringLiteral("projectionTable"));
    layout->addWidget(table, 1);
    return content;
}

ReportScreen::ExportWork ProjectionPage::exportWork(ReportFormat format)
{
    if (!m_report)
        return {};
    ReportExportJob job;
    job.format = format;
    job.kind = DocumentKind::proyeccion;
    job.date = m_deps.clock ? m_deps.clock->nowUtc().toLocalTime() : QDateTime::currentDateTime();
    job.parts.extraDescriptor = QStringLiteral("proximos-%1m").arg(m_horizon);
    job.auditKind = QStringLiteral("projection");
    job.filters = {{QStringLiteral("months"), QString::number(m_horizon)}};
    std::shared_ptr<const RenderingExporter<ProjectionReport>> exporter;
    switch (format) {
    case ReportFormat::pdf:
        exporter = std::make_shared<ProjectionReportPdfExporter>(m_deps.clock ? m_deps.clock
                                                                                : std::make_shared<SystemClock>());
        break;
    case ReportFormat::csv:
        exporter = std::make_shared<ProjectionCsvExporter>();
        break;
    case ReportFormat::xlsx:
        exporter = std::make_shared<ProjectionXlsxExporter>();
        break;
    }
    return generalExport<ProjectionReport>(m_deps, std::move(exporter), *m_report, std::move(job));
}

} // namespace tallyra
