/*
 * Shows one month's closing figures and lets the user step from month to month. Each change of
 * month goes through setMonth, which stores it, rewrites the label and starts load; load clears
 * the old summary, waits for the new one and hands the widget built by buildSummary to the base
 * screen. m_summary holds a value only between a successful load and the start of the next, and
 * exportWork reads that value, so an exported file carries the figures on screen. Amounts are
 * formatted here, while totals and changes come ready from the summary.
 */
#include "reports/presentation/pages/monthly_summary_page.h"

#include "design_system/components/figure_card.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/user_error_text.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "reports/application/report_services.h"
#include "reports/export/report_pdf.h"
#include "reports/export/title_rule_exporters.h"
#include "reports/presentation/widgets/report_grid_table.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/presentation/flow_layout.h"
#include "shared/domain/number_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tallyra {

namespace {

// The short tables keep to a readable width on a wide window.
constexpr int kTableWidth = 760;

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextRole(label, TextRole::titleMedium);
    return label;
}

// The cards share one object name, so the "label" property is what tells them apart in a search of
// the widget tree.
FigureCard* kpiCard(const QString& label, const QString& value, const QIcon& icon, QWidget* parent)
{
    auto* card = new FigureCard(label, value, icon, parent);
    card->setObjectName(QStringLiteral("kpiCard"));
    card->setProperty("label", label);
    card->figureLabel()->setObjectName(QStringLiteral("kpiValue"));
    return card;
}

// The colour follows the sign that variationText turns into an arrow: zero or more is success,
// below zero is error, and a missing fraction is muted. The zero test must stay the same in both,
// or an up arrow could appear in the error colour.
ReportGridCell variationCell(std::optional<double> fraction)
{
    const QColor colour = !fraction ? Theme::current().tokens().textMuted
                          : *fraction >= 0 ? Theme::current().tokens().success
                                           : Theme::current().scheme().error;
    return {variationText(fraction), false, colour};
}

} // namespace

QString variationText(std::optional<double> fraction)
{
    if (!fraction)
        return QStringLiteral("Sin datos previos");
    const QString arrow = *fraction >= 0 ? QStringLiteral("↑") : QStringLiteral("↓");
    return arrow + QLatin1Char(' ') + QString::number(std::abs(*fraction) * 100, 'f', 1) + QLatin1Char('%');
}

// m_month gets a placeholder in the initialiser list because the clock is only settled in the
// body; the real month replaces it before anything reads it.
MonthlySummaryPage::MonthlySummaryPage(ReportScreensDeps deps, QWidget* parent)
    : ReportScreen(std::move(deps), QStringLiteral("MonthlySummaryPage"), QStringLiteral("Cierre Mensual"),
                   {ReportFormat::pdf}, ExportButtonsLook::icons, parent)
    , m_month(2000, 1)
{
    // A clock must be in place before studioToday dereferences it; exportWork later passes the
    // same one to the PDF exporter.
    if (!m_deps.clock)
        m_deps.clock = std::make_shared<SystemClock>();
    // The month before today's in studio time: on 15 March 2026 the page opens on February 2026.
    m_month = ReportMonth::fromDate(studioToday(*m_deps.clock)).previous();

    QHBoxLayout* row = controlsRow();
    row->setSpacing(8);
    auto* calendar = new QLabel(this);
    calendar->setPixmap(
        glyphPixmap(Glyph::calendarToday, 20, Theme::current().scheme().onSurfaceVariant, calendar->devicePixelRatioF()));
    row->addWidget(calendar);
    m_monthLabel = new QLabel(this);
    m_monthLabel->setObjectName(QStringLiteral("monthLabel"));
    m_monthLabel->setTextFormat(Qt::RichText);
    row->addWidget(m_monthLabel);
    row->addStretch(1);
    // The forward arrow is drawn as an 18-pixel pixmap and mirrored by the -1 horizontal scale,
    // which makes it point back.
    auto* previous = new QPushButton(glyphIcon(Glyph::arrowForward, Theme::current().scheme().primary)
                                         .pixmap(18, 18)
                                         .transformed(QTransform().scale(-1, 1)),
                                     QStringLiteral("Anterior"), this);
    previous->setObjectName(QStringLiteral("previousMonth"));
    setButtonVariant(previous, ButtonVariant::text);
    connect(previous, &QPushButton::clicked, this, [this] { setMonth(m_month.previous()); });
    row->addWidget(previous);
    auto* next = new QPushButton(QStringLiteral("Siguiente"), this);
    next->setObjectName(QStringLiteral("nextMonth"));
    next->setIcon(glyphIcon(Glyph::arrowForward, Theme::current().scheme().primary));
    next->setLayoutDirection(Qt::RightToLeft);
    setButtonVariant(next, ButtonVariant::text);
    connect(next, &QPushButton::clicked, this, [this] { setMonth(m_month.next()); });
    row->addWidget(next);
    // Last, because setMonth writes to m_monthLabel and starts the first load.
    setMonth(m_month);
}

// The label changes at once, before the figures arrive. There is no check for the same month, so
// calling it again with the current one reloads.
void MonthlySummaryPage::setMonth(ReportMonth month)
{
    m_month = month;
    // The label is rich text for the bold tag, so the month's text is escaped before it goes in.
    m_monthLabel->setText(QStringLiteral("Período: <b>%1</b>").arg(reportpdf::monthText(month).toHtmlEscaped()));
    fireAndForget(load());
}

QCoro::Task<void> MonthlySummaryPage::load()
{
    const quint64 loadNumber = beginLoad();
    // From here until the new figures arrive exportWork finds no summary and returns no work, so
    // the previous month can't be exported under the new label.
    m_summary.reset();
    const ReportMonth month = m_month;
    auto generating = m_deps.monthlySummary->generate(month);
    auto reading = readReport(loadNumber, std::move(generating), QStringLiteral("Error al cargar el reporte:\n"));
    std::optional<MonthlySummary> summary = co_await std::move(reading);
    if (!summary)
        co_return;
    m_summary = std::move(summary);
    showContent(buildSummary(*m_summary));
}

// The labels and tables are filled once from the summary and not updated afterwards; a new load
// builds a new tree.
QWidget* MonthlySummaryPage::buildSummary(const MonthlySummary& summary)
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("summaryBody"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);

    layout->addWidget(sectionTitle(QStringLiteral("Indicadores del mes"), content));
    layout->addSpacing(12);
    auto* cards = new QWidget(content);
    auto* flow = new FlowLayout(12, 12, cards);
    flow->setRowsLeftAligned(true);
    const QColor primary = Theme::current().scheme().primary;
    flow->addWidget(kpiCard(QStringLiteral("Cobrado"), formatPesos(summary.collected),
                            glyphIcon(Glyph::payments, primary), cards));
    flow->addWidget(kpiCard(QStringLiteral("Devengado"), formatPesos(summary.accrued),
                            glyphIcon(Glyph::receiptLong, primary), cards));
    flow->addWidget(kpiCard(QStringLiteral("Saldo cartera"), formatPesos(summary.totalDebt),
                            glyphIcon(Glyph::balance, primary), cards));
    flow->addWidget(kpiCard(QStringLiteral("Flujo neto"), formatPesos(summary.netCashFlow()),
                            glyphIcon(Glyph::compareArrows, primary), cards));
    flow->addWidget(kpiCard(QStringLiteral("Clientes con deuda"), formatCount(summary.debtorsCount),
                            glyphIcon(Glyph::group, primary), cards));
    layout->addWidget(cards);

    layout->addSpacing(24);
    layout->addWidget(sectionTitle(QStringLiteral("Top deudores al cierre"), content));
    layout->addSpacing(12);
    // An empty list gets a sentence instead of a table with headings only, so a built body has
    // either "noDebtors" or "topDebtorsTable", not both.
    if (summary.topDebtors.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("Sin deudores al cierre del mes."), content);
        none->setObjectName(QStringLiteral("noDebtors"));
        setTextTone(none, TextTone::variant);
        layout->addWidget(none);
    } else {
        auto* debtors = new ReportGridTable(
            {{QStringLiteral("#"), false}, {QStringLiteral("Cliente"), false}, {QStringLiteral("Saldo"), true}},
            std::nullopt, content);
        debtors->setObjectName(QStringLiteral("topDebtorsTable"));
        debtors->setMaximumWidth(kTableWidth);
        int position = 0;
        for (const BalanceSnapshot& debtor : summary.topDebtors)
            debtors->addRow({{QString::number(++position)}, {debtor.businessName}, {formatPesos(debtor.balance)}});
        layout->addWidget(debtors);
    }

    layout->addSpacing(24);
    layout->addWidget(sectionTitle(QStringLiteral("Comparativa vs mes anterior"), content));
    layout->addSpacing(12);
    auto* comparison = new ReportGridTable({{QStringLiteral("Concepto"), false},
                                            {QStringLiteral("Mes anterior"), true},
                                            {QStringLiteral("Este mes"), true},
                                            {QStringLiteral("Variación"), true}},
                                           std::nullopt, content);
    comparison->setObjectName(QStringLiteral("comparisonTable"));
    comparison->setMaximumWidth(kTableWidth);
    comparison->addRow({{QStringLiteral("Cobrado")},
                        {formatPesos(summary.previousCollected)},
                        {formatPesos(summary.collected)},
                        variationCell(summary.collectedDeltaPct())});
    comparison->addRow({{QStringLiteral("Devengado")},
                        {formatPesos(summary.previousAccrued)},
                        {formatPesos(summary.accrued)},
                        variationCell(summary.accruedDeltaPct())});
    layout->addWidget(comparison);
    layout->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// An empty work is the answer when there is no summary or the format isn't PDF, the only one this
// page offers.
ReportScreen::ExportWork MonthlySummaryPage::exportWork(ReportFormat format)
{
    if (!m_summary || format != ReportFormat::pdf)
        return {};
    // Taken from the loaded summary rather than m_month, so the descriptor, date and filter
    // describe the figures being written.
    const ReportMonth month = m_summary->selectedMonth;
    ReportExportJob job;
    job.format = ReportFormat::pdf;
    job.kind = DocumentKind::cierreMensual;
    // The document is dated at midnight on the month's first day: February 2026 gives 2026-02-01
    // 00:00.
    job.date = QDateTime(QDate(month.year(), month.month(), 1), QTime(0, 0));
    job.parts.extraDescriptor = month.code();
    job.auditKind = QStringLiteral("monthly_summary");
    job.filters = {{QStringLiteral("month"), month.code()}};
    return generalExport<MonthlySummary>(m_deps, std::make_shared<MonthlySummaryPdfExporter>(m_deps.clock),
                                         *m_summary, std::move(job));
}

} // namespace tallyra
