/*
 * Projects fees over a chosen number of months and shows them grouped by month, with a grand total
 * above. setHorizon starts load, which fetches the report, has projectionLines turn it into table
 * rows on a pool thread and lets buildProjection wrap them in widgets. A load number and a pointer
 * to the page guard the return from that thread. Exports run beside this: exportWork creates an
 * ExportProgress that it shares with the job, a timer polls it for the bar, the cancel button
 * signals through it, and exportFinished clears it away.
 */
#include "reports/presentation/pages/projection_page.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/user_error_text.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/work_pool.h"
#include "reports/application/projection_reports.h"
#include "reports/export/report_pdf.h"
#include "reports/export/title_rule_exporters.h"
#include "reports/presentation/widgets/report_sections_table.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/domain/number_text.h"

#include <QButtonGroup>
#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <map>
#include <vector>

namespace tallyra {

namespace {

// Each number serves as the button's text, its id in the group and the value given to setHorizon,
// so a horizon is added by extending this list. m_horizon's starting value of 3 has to be among
// them for a segment to start checked.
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

// One table for every month (thousands of rows at studio scale): each month's heading with its
// number of assignments, its rows and its subtotal. Plain values only: it runs on a pool thread.
QList<ReportSectionRow> projectionLines(const ProjectionReport& report, QColor headingBand, QColor totalBand)
{
    QList<ReportSectionRow> lines;
    // Beyond its rows each month adds a heading and a subtotal, plus a gap between months: twelve
    // months need 12 + 12 + 11 = 35 extra lines, within the 64 reserved. More would only make the
    // list grow.
    lines.reserve(report.rows.size() + 64);
    // Months in calendar order ("YYYY-MM" as text), each with its rows in report order.
    std::map<QString, std::vector<qsizetype>> months;
    for (qsizetype i = 0; i < report.rows.size(); ++i)
        months[report.rows[i].monthCode].push_back(i);
    // Two rows of 100 and 50 in "2026-03" give four lines: the heading "marzo 2026" with "2
    // asignación(es)", the two items, and a subtotal of 150. The subtotal is summed first but
    // appended last.
    for (const auto& [code, indexes] : months) {
        Money subtotal(0);
        for (const qsizetype i : indexes)
            subtotal = subtotal + report.rows[i].amount;
        // A blank row parts one month from the next; the first month has none above it.
        if (!lines.isEmpty())
            lines.append(ReportSectionRow{});
        ReportSectionRow heading{ReportSectionRow::Kind::heading,
                                 {projectionMonthLabel(code), QString(),
                                  formatCount(qint64(indexes.size())) + QStringLiteral(" asignación(es)")}};
        heading.bold = true;
        heading.band = headingBand;
        lines.append(heading);
        for (const qsizetype i : indexes) {
            const ProjectionRow& row = report.rows[i];
            lines.append(ReportSectionRow{ReportSectionRow::Kind::item,
                                          {row.clientName, row.serviceName, formatPesos(row.amount)}});
        }
        ReportSectionRow total{ReportSectionRow::Kind::total, {QStringLiteral("Subtotal"), QString(), formatPesos(subtotal)}};
        total.bold = true;
        total.band = totalBand;
        lines.append(total);
    }
    return lines;
}

} // namespace

QString projectionMonthLabel(const QString& code)
{
    // "2026-03" splits into 2026 and 3. "2026-13" fails the range test and "2026-03-01" has three
    // parts, so both come back unchanged; the checks run before a ReportMonth is built.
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
        // The starting state is set before the toggled handler is connected, so the variant has to
        // be set here as well; from then on the handler keeps it in step with the check.
        segment->setChecked(months == m_horizon);
        setButtonVariant(segment, months == m_horizon ? ButtonVariant::tonal : ButtonVariant::outlined);
        // The chosen segment shows filled.
        connect(segment, &QPushButton::toggled, segment,
                [segment](bool on) { setButtonVariant(segment, on ? ButtonVariant::tonal : ButtonVariant::outlined); });
        m_horizons->addButton(segment, months);
        row->addWidget(segment);
    }
    // idClicked fires for user clicks only, so the setChecked inside setHorizon doesn't call it
    // again.
    connect(m_horizons, &QButtonGroup::idClicked, this, &ProjectionPage::setHorizon);
    row->addStretch(1);
    buildExportProgress(row);
    fireAndForget(load());
}

// The group acts as the list of valid horizons: setHorizon(5) finds no button and changes nothing.
// A valid one is checked first, which matters for calls from code, and the exclusive group then
// unchecks the old one.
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
    // Cleared at the start of a load, so a report that is present was computed for the current
    // m_horizon; exportWork relies on this when it fills in the descriptor and the filter.
    m_report.reset();
    const int horizon = m_horizon;
    auto projecting = m_deps.projections->forHorizon(horizon).get();
    auto reading = readReport(loadNumber, std::move(projecting), QStringLiteral("Error al cargar la proyección:\n"));
    std::optional<ProjectionReport> report = co_await std::move(reading);
    if (!report)
        co_return;
    m_report = std::move(report);
    if (m_report->rows.isEmpty()) {
        showContent(reportEmptyState(glyphIcon(Glyph::gridView, Theme::current().scheme().outlineVariant),
                                     QStringLiteral("Sin datos de proyección."),
                                     QStringLiteral("No hay clientes recurrentes con asignaciones activas\n"
                                                    "y honorarios configurados."),
                                     this));
        co_return;
    }
    // 120,000 lines for a year at studio scale: built off the UI thread.
    const ColorScheme& scheme = Theme::current().scheme();
    // The two colours are read here, on the UI thread, and passed as values so that
    // projectionLines doesn't touch the theme.
    auto building = runOnWorkPool(projectionLines, *m_report, scheme.surfaceContainer, scheme.surfaceContainerLow);
    QList<ReportSectionRow> lines = co_await std::move(building);
    // The page may be gone or another horizon chosen while the rows were built. A newer load has
    // already reset m_report, so going on would dereference an empty optional or show rows of the
    // old horizon.
    if (!self || !isCurrentLoad(loadNumber))
        co_return;
    showContent(buildProjection(m_report->grandTotal(), std::move(lines)));
}

QWidget* ProjectionPage::buildProjection(Money grandTotal, QList<ReportSectionRow> lines)
{
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    layout->addWidget(grandTotalBanner(grandTotal, content));
    layout->addSpacing(20);
    auto* table = new ReportSectionsTable({{QStringLiteral("Cliente"), false},
                                           {QStringLiteral("Servicio"), false},
                                           {QStringLiteral("Fee proyectado"), true}},
                                          std::move(lines), true, content);
    table->setObjectName(QStringLiteral("projectionTable"));
    layout->addWidget(table, 1);
    return content;
}

// A year's PDF runs to thousands of pages: while a file is written the row shows how far it has
// come, with "Cancelar" to stop it before anything is written.
void ProjectionPage::buildExportProgress(QHBoxLayout* row)
{
    m_exportProgress = new QWidget(this);
    m_exportProgress->setObjectName(QStringLiteral("exportProgress"));
    auto* layout = new QHBoxLayout(m_exportProgress);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_progressText = new QLabel(m_exportProgress);
    m_progressText->setObjectName(QStringLiteral("exportProgressText"));
    setTextRole(m_progressText, TextRole::bodyMedium);
    layout->addWidget(m_progressText);
    m_progressBar = new QProgressBar(m_exportProgress);
    m_progressBar->setObjectName(QStringLiteral("exportProgressBar"));
    m_progressBar->setFixedWidth(200);
    m_progressBar->setFormat(QStringLiteral("%p %"));
    layout->addWidget(m_progressBar);
    m_cancelExport = new QPushButton(QStringLiteral("Cancelar"), m_exportProgress);
    m_cancelExport->setObjectName(QStringLiteral("cancelExport"));
    setButtonVariant(m_cancelExport, ButtonVariant::outlined);
    layout->addWidget(m_cancelExport);
    m_exportProgress->hide();
    row->addWidget(m_exportProgress);

    // The page polls the shared ExportProgress ten times a second while the timer runs; exportWork
    // starts it and exportFinished stops it.
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, &ProjectionPage::showExportProgress);
    connect(m_cancelExport, &QPushButton::clicked, this, [this] {
        if (!m_progress)
            return;
        // This only asks the export to stop. The row stays up with its text until exportFinished
        // arrives, and the disabled button takes no second click; exportWork enables it for the
        // next export.
        m_progress->cancel();
        m_cancelExport->setEnabled(false);
        m_progressText->setText(QStringLiteral("Cancelando…"));
    });
    // Undoes what exportWork set up; dropping m_progress also makes a late timer tick or click do
    // nothing.
    connect(this, &ReportScreen::exportFinished, this, [this] {
        m_progressTimer->stop();
        m_exportProgress->hide();
        m_progress.reset();
    });
}

// Until the export has set a total, the range 0 to 0 gives a busy bar; with a total of 400 and 100
// done it reads "25 %".
void ProjectionPage::showExportProgress()
{
    if (!m_progress)
        return;
    const int total = m_progress->total();
    if (total <= 0) {
        m_progressBar->setRange(0, 0); // not known yet: a busy bar
        return;
    }
    m_progressBar->setRange(0, total);
    m_progressBar->setValue(m_progress->done());
}

// Has side effects: besides describing the job it shows the progress row and starts its timer, so
// it should be called only when an export is about to run and exportFinished will follow.
ReportScreen::ExportWork ProjectionPage::exportWork(ReportFormat format)
{
    if (!m_report)
        return {};
    // A new object for each export, so a cancel of the last one can't carry over.
    m_progress = std::make_shared<ExportProgress>();
    m_progressText->setText(QStringLiteral("Generando el %1…").arg(nameOf(format).toUpper()));
    m_cancelExport->setEnabled(true);
    m_progressBar->setRange(0, 0);
    m_exportProgress->show();
    m_progressTimer->start();
    ReportExportJob job;
    job.format = format;
    job.kind = DocumentKind::proyeccion;
    job.date = m_deps.clock ? m_deps.clock->nowUtc().toLocalTime() : QDateTime::currentDateTime();
    // With a horizon of 3 the descriptor is "proximos-3m".
    job.parts.extraDescriptor = QStringLiteral("proximos-%1m").arg(m_horizon);
    job.auditKind = QStringLiteral("projection");
    job.filters = {{QStringLiteral("months"), QString::number(m_horizon)}};
    job.progress = m_progress;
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
