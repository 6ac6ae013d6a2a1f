/*
 * Shows balances by account group as one table, and keeps that table behind the groups switch. The
 * screen fixes its cut-off once, awaits the report, turns it into plain rows on a pool thread and
 * shows them. Exports reuse the stored report and the same cut-off, so a file carries the figures
 * on screen. The page around it stacks a spinner and the screen, and followSwitch() decides which
 * is visible or whether to navigate away.
 */
#include "reports/presentation/pages/group_report_page.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/user_error_text.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/clock.h"
#include "platform/work_pool.h"
#include "reports/application/group_report_service.h"
#include "reports/export/title_rule_exporters.h"
#include "reports/presentation/report_cut_off.h"
#include "reports/presentation/widgets/report_sections_table.h"
#include "settings/application/feature_switch_notifier.h"
#include "shared/logging/fire_and_forget.h"

#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// What the lines are drawn with, made on the UI thread (icons paint pixmaps).
struct GroupLineLook {
    QColor muted;
    QColor headerBand;
    QColor subtotalBand;
    QColor totalBand;
    QColor onTotal;
    QIcon groupIcon;
    QIcon childIcon;
    QIcon accountIcon;
};

// Copies the theme's colours at the moment of the call, so rows already built keep them if the
// theme changes later.
GroupLineLook groupLineLook()
{
    const ColorScheme& scheme = Theme::current().scheme();
    GroupLineLook look;
    look.muted = scheme.onSurfaceVariant;
    look.headerBand = scheme.secondaryContainer;
    // Halves the opacity of this copy only; the scheme's own colour is untouched.
    look.headerBand.setAlphaF(0.5);
    look.subtotalBand = scheme.surfaceContainerHighest;
    look.totalBand = scheme.primaryContainer;
    look.onTotal = scheme.onPrimaryContainer;
    // Each icon made once and shared by its rows: thousands of accounts, one picture each kind.
    look.groupIcon = glyphIcon(Glyph::accountTree, scheme.onSurface);
    look.childIcon = glyphIcon(Glyph::subdirectoryArrowRight, look.muted);
    look.accountIcon = glyphIcon(Glyph::person, look.muted);
    return look;
}

// Every line of the report (thousands at studio scale). Plain values only: it runs on a pool thread.
QList<ReportSectionRow> groupLines(const GroupReport& report, const GroupLineLook& look)
{
    QList<ReportSectionRow> lines;
    // A hint, not a limit: each group takes a heading, a subtotal and a blank row, plus room for
    // one child. Two groups with one child each and three ungrouped accounts reserve 3 + 8 + 4 =
    // 15 for 14 rows; larger groups just make the list grow.
    lines.reserve(report.ungrouped.size() + 4 * report.groups.size() + 4);
    for (const GroupReportRow& group : report.groups) {
        // The heading carries the principal's own balance; the group's sum comes only in the
        // subtotal row below its children.
        ReportSectionRow header{ReportSectionRow::Kind::heading,
                                {group.principal.businessName(), formatPesos(group.ownBalance)}};
        header.icon = look.groupIcon;
        header.bold = true;
        header.band = look.headerBand;
        lines.append(header);
        for (const ChildRow& child : group.children) {
            ReportSectionRow line{ReportSectionRow::Kind::item, {child.client.businessName(), formatPesos(child.balance)}};
            line.icon = look.childIcon;
            line.indent = 12;
            lines.append(line);
        }
        ReportSectionRow subtotal{ReportSectionRow::Kind::total, {QStringLiteral("Total grupo"), formatPesos(group.total)}};
        subtotal.bold = true;
        subtotal.band = look.subtotalBand;
        lines.append(subtotal);
        // A default-made row separates this group from whatever follows.
        lines.append(ReportSectionRow{});
    }
    // With no ungrouped accounts the heading and its separator are left out too, and the grand
    // total follows the last group directly.
    if (report.hasUngrouped()) {
        ReportSectionRow heading{ReportSectionRow::Kind::heading, {QStringLiteral("Cuentas sin grupo"), QString()}};
        heading.text = look.muted;
        heading.bold = true;
        lines.append(heading);
        for (const UngroupedRow& row : report.ungrouped) {
            ReportSectionRow line{ReportSectionRow::Kind::item, {row.client.businessName(), formatPesos(row.balance)}};
            line.icon = look.accountIcon;
            lines.append(line);
        }
        lines.append(ReportSectionRow{});
    }
    // Taken from the report like the other totals: nothing is added up here, so a change to the
    // sums belongs where the report is built.
    ReportSectionRow total{ReportSectionRow::Kind::total, {QStringLiteral("Total general"), formatPesos(report.grandTotal)}};
    total.bold = true;
    total.band = look.totalBand;
    total.text = look.onTotal;
    lines.append(total);
    return lines;
}

} // namespace

GroupReportScreen::GroupReportScreen(ReportScreensDeps deps, QWidget* parent)
    : ReportScreen(std::move(deps), QStringLiteral("GroupReportScreen"), QStringLiteral("Reporte por grupo"),
                   {ReportFormat::pdf, ReportFormat::csv, ReportFormat::xlsx}, ExportButtonsLook::labelled, parent)
{
    // The cut-off below and the PDF exporter both read this clock, so the fallback has to be in
    // place first.
    if (!m_deps.clock)
        m_deps.clock = std::make_shared<SystemClock>();
    m_asOf = todaysCutOff(m_deps.clock.get());
    // The task starts running inside this call and reads m_asOf at once, so the cut-off must
    // already be set.
    fireAndForget(load());
}

QCoro::Task<void> GroupReportScreen::load()
{
    QPointer<GroupReportScreen> self(this);
    const quint64 loadNumber = beginLoad();
    auto generating = m_deps.groupReport->buildReport(m_asOf);
    auto reading = readReport(loadNumber, std::move(generating), QStringLiteral("Error: "));
    std::optional<GroupReport> report = co_await std::move(reading);
    // An empty result ends the load before any member is touched.
    if (!report)
        co_return;
    m_report = std::move(report);
    // An empty report skips the pool, but m_report stays set, so exportWork() still returns a job
    // for it.
    if (m_report->isEmpty()) {
        showContent(reportEmptyState(glyphIcon(Glyph::accountTree, Theme::current().tokens().textMuted),
                                     QStringLiteral("Sin clientes registrados"), QString(), this));
        co_return;
    }
    // Thousands of accounts: their lines are built off the UI thread.
    auto building = runOnWorkPool(groupLines, *m_report, groupLineLook());
    QList<ReportSectionRow> lines = co_await std::move(building);
    // While the rows were being built the screen may have been destroyed or a newer load begun.
    // The pointer is tested first because isCurrentLoad() is a member call.
    if (!self || !isCurrentLoad(loadNumber))
        co_return;
    showContent(buildTable(std::move(lines)));
}

QWidget* GroupReportScreen::buildTable(QList<ReportSectionRow> lines)
{
    // One table for every line: a studio's thousands of accounts cost one view.
    auto* table = new ReportSectionsTable({{QStringLiteral("Cuenta"), false}, {QStringLiteral("Saldo"), true}},
                                          std::move(lines), false, this);
    table->setObjectName(QStringLiteral("groupTable"));
    table->layout()->setContentsMargins(16, 16, 16, 16);
    return table;
}

ReportScreen::ExportWork GroupReportScreen::exportWork(ReportFormat format)
{
    // Until a load has stored a report there is nothing to write, and the caller gets an empty
    // work.
    if (!m_report)
        return {};
    ReportExportJob job;
    job.format = format;
    job.kind = DocumentKind::reporteGrupo;
    // The file date and the audit filter both derive from m_asOf, so an export made after midnight
    // keeps the day the report was opened with.
    job.date = cutOffFileDate(m_asOf);
    job.auditKind = QStringLiteral("reporte-grupo");
    job.filters = {{QStringLiteral("asOf"), cutOffDayIso(m_asOf)}};
    std::shared_ptr<const RenderingExporter<GroupReport>> exporter;
    // Covers the three formats the constructor offers. A new format needs a case here, or the
    // exporter stays null.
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
    // Must be added first: followSwitch() shows the spinner by index 0.
    m_stack->addWidget(centredSpinner(QStringLiteral("groupSwitchSpinner"), this));
    // The report loads at once, whatever the switch says.
    m_screen = new GroupReportScreen(m_deps, this);
    m_stack->addWidget(m_screen);
    if (m_deps.groupsSwitch)
        connect(m_deps.groupsSwitch, &FeatureSwitchNotifier::changed, this, &GroupReportPage::followSwitch);
    // Applies the switch's present state, since the signal only tells of later changes.
    followSwitch();
}

bool GroupReportPage::showsReport() const
{
    return m_stack->currentWidget() == m_screen;
}

void GroupReportPage::followSwitch()
{
    // A missing notifier counts as switched off: both tests below fail and the page leaves.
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
    // Repeated change signals while the switch is off queue a single navigation.
    m_leaving = true;
    QPointer<GroupReportPage> self(this);
    // followSwitch() also runs from the constructor, and navigating there could replace the page
    // while it is still being built. The zero timer waits for the event loop, and having the page
    // as context drops the call if the page goes first.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_deps.navigate)
            self->m_deps.navigate(QStringLiteral("/reports"));
    });
}

} // namespace tallyra
