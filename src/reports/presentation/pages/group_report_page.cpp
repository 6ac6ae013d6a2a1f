#include "reports/presentation/pages/group_report_page.h"

#include "design_system/components/icons.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/clock.h"
#include "reports/application/group_report_service.h"
#include "reports/export/title_rule_exporters.h"
#include "reports/presentation/widgets/report_glyphs.h"
#include "settings/application/feature_switch_notifier.h"
#include "shared/logging/fire_and_forget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// A line of the table: an optional icon, the name taking the width, the amount at the right.
QWidget* line(const char* name, const std::optional<QIcon>& icon, int iconSize, const QString& label,
              const QString& amount, TextRole role, bool bold, QMargins margins, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(name));
    row->setProperty("name", label);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(margins);
    layout->setSpacing(8);
    if (icon) {
        auto* glyph = new QLabel(row);
        glyph->setPixmap(icon->pixmap(iconSize, iconSize));
        layout->addWidget(glyph);
    }
    auto* text = new QLabel(label, row);
    text->setObjectName(QStringLiteral("lineLabel"));
    auto* figure = new QLabel(amount, row);
    figure->setObjectName(QStringLiteral("lineAmount"));
    for (QLabel* part : {text, figure}) {
        setTextRole(part, role);
        part->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (bold)
            part->setStyleSheet(QStringLiteral("font-weight: bold;"));
    }
    layout->addWidget(text, 1);
    layout->addWidget(figure);
    return row;
}

// A line on a band of colour (the group header, its subtotal, the grand total).
void paintBand(QWidget* row, const QColor& background, std::optional<QColor> text = std::nullopt)
{
    row->setAttribute(Qt::WA_StyledBackground, true);
    QString style = QStringLiteral("#%1 { background-color: %2; }").arg(row->objectName(), background.name(QColor::HexArgb));
    if (text)
        style += QStringLiteral("#%1 QLabel { color: %2; }").arg(row->objectName(), text->name());
    row->setStyleSheet(style);
}

} // namespace

GroupReportScreen::GroupReportScreen(ReportScreensDeps deps, QWidget* parent)
    : ReportScreen(std::move(deps), QStringLiteral("GroupReportScreen"), QStringLiteral("Reporte por grupo"),
                   {ReportFormat::pdf, ReportFormat::csv, ReportFormat::xlsx}, ExportButtonsLook::labelled, parent)
{
    if (!m_deps.clock)
        m_deps.clock = std::make_shared<SystemClock>();
    m_asOf = m_deps.clock->nowUtc().toUTC();
    fireAndForget(load());
}

QCoro::Task<void> GroupReportScreen::load()
{
    QPointer<GroupReportScreen> self(this);
    const quint64 loadNumber = beginLoad();
    try {
        auto building = m_deps.groupReport->buildReport(m_asOf);
        GroupReport report = co_await std::move(building);
        if (!self || !isCurrentLoad(loadNumber))
            co_return;
        m_report = std::move(report);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self || !isCurrentLoad(loadNumber))
            co_return;
        showFailure(QStringLiteral("Error: ") + exceptionText(failure), failure);
        co_return;
    }
    if (m_report->isEmpty()) {
        showContent(reportEmptyState(reportIcon(ReportGlyph::accountTree, Theme::current().tokens().textMuted),
                                     QStringLiteral("Sin clientes registrados"), QString(), this));
        co_return;
    }
    showContent(buildTable(*m_report));
}

QWidget* GroupReportScreen::buildTable(const GroupReport& report)
{
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);
    const ColorScheme& scheme = Theme::current().scheme();
    const QColor muted = scheme.onSurfaceVariant;
    QColor headerBand = scheme.secondaryContainer;
    headerBand.setAlphaF(0.5);
    for (const GroupReportRow& group : report.groups) {
        QWidget* header = line("groupHeader", reportIcon(ReportGlyph::accountTree, scheme.onSurface), 18,
                               group.principal.businessName(), formatPesos(group.ownBalance), TextRole::titleSmall,
                               true, QMargins(12, 8, 12, 8), content);
        paintBand(header, headerBand);
        layout->addWidget(header);
        for (const ChildRow& child : group.children) {
            QWidget* row = line("groupChild", makeIcon(BrivantIcon::subdirectoryArrowRight, muted), 16,
                                child.client.businessName(), formatPesos(child.balance), TextRole::bodyMedium, false,
                                QMargins(24, 4, 24, 4), content);
            layout->addWidget(row);
        }
        QWidget* subtotal = line("groupSubtotal", std::nullopt, 0, QStringLiteral("Total grupo"),
                                 formatPesos(group.total), TextRole::labelLarge, true, QMargins(12, 6, 12, 6), content);
        paintBand(subtotal, scheme.surfaceContainerHighest);
        subtotal->findChild<QLabel*>(QStringLiteral("lineLabel"))
            ->setStyleSheet(QStringLiteral("font-weight: bold; color: %1;").arg(muted.name()));
        layout->addWidget(subtotal);
        layout->addSpacing(16);
    }
    if (report.hasUngrouped()) {
        auto* heading = new QLabel(QStringLiteral("Cuentas sin grupo"), content);
        heading->setObjectName(QStringLiteral("ungroupedHeading"));
        setTextRole(heading, TextRole::titleMedium);
        setTextTone(heading, TextTone::variant);
        heading->setContentsMargins(0, 8, 0, 8);
        layout->addWidget(heading);
        for (const UngroupedRow& row : report.ungrouped)
            layout->addWidget(line("ungroupedRow", makeIcon(BrivantIcon::person, muted), 16, row.client.businessName(),
                                   formatPesos(row.balance), TextRole::bodyMedium, false, QMargins(12, 4, 12, 4),
                                   content));
        layout->addSpacing(16);
    }
    QWidget* total = line("groupGrandTotal", std::nullopt, 0, QStringLiteral("Total general"),
                          formatPesos(report.grandTotal), TextRole::titleMedium, true, QMargins(12, 10, 12, 10), content);
    paintBand(total, scheme.primaryContainer, scheme.onPrimaryContainer);
    layout->addWidget(total);
    layout->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

ReportScreen::ExportWork GroupReportScreen::exportWork(ReportFormat format)
{
    if (!m_report)
        return {};
    const QDateTime date = m_asOf.toLocalTime();
    ReportExportJob job;
    job.format = format;
    job.kind = DocumentKind::reporteGrupo;
    job.date = date;
    job.auditKind = QStringLiteral("reporte-grupo");
    job.filters = {{QStringLiteral("asOf"), date.toString(QStringLiteral("yyyy-MM-dd"))}};
    std::shared_ptr<const RenderingExporter<GroupReport>> exporter;
    switch (format) {
    case ReportFormat::pdf:
        exporter = std::make_shared<GroupReportPdfExporter>(m_deps.clock);
        break;
    case ReportFormat::csv:
        exporter = std::make_shared<GroupReportCsvExporter>();
        break;
    case ReportFormat::xlsx:
        exporter = std::make_shared<GroupReportXlsxExporter>();
        break;
    }
    return generalExport<GroupReport>(m_deps, std::move(exporter), *m_report, std::move(job));
}

GroupReportPage::GroupReportPage(ReportScreensDeps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("GroupReportPage"));
    m_stack = new QStackedLayout(this);
    m_stack->addWidget(centredSpinner(QStringLiteral("groupSwitchSpinner"), this));
    // The report loads at once, whatever the switch says.
    m_screen = new GroupReportScreen(m_deps, this);
    m_stack->addWidget(m_screen);
    if (m_deps.groupsSwitch)
        connect(m_deps.groupsSwitch, &FeatureSwitchNotifier::changed, this, &GroupReportPage::followSwitch);
    followSwitch();
}

bool GroupReportPage::showsReport() const
{
    return m_stack->currentWidget() == m_screen;
}

void GroupReportPage::followSwitch()
{
    const FeatureSwitchNotifier* groups = m_deps.groupsSwitch;
    if (groups && groups->status() == FeatureSwitchNotifier::Status::loading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    if (groups && groups->value() == true) {
        m_stack->setCurrentWidget(m_screen);
        return;
    }
    m_stack->setCurrentIndex(0);
    if (m_leaving)
        return;
    m_leaving = true;
    QPointer<GroupReportPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_deps.navigate)
            self->m_deps.navigate(QStringLiteral("/reports"));
    });
}

} // namespace tallyra
