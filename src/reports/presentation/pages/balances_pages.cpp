/*
 * Builds two pages on the same kind of balance report: one lists clients' balances under a filter
 * bar, the other ranks debtors. The first reads again whenever its filters change and gets its
 * text rows from the work pool; the second reads once, for the largest count on offer, and cuts
 * the list down while building its body. Both fix the cut-off when the read is started and later
 * export the report they hold, dated by its own asOf. Body and export dereference that held
 * result, so a load must have finished before them.
 */
#include "reports/presentation/pages/balances_pages.h"

#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/clock.h"
#include "platform/work_pool.h"
#include "reports/application/report_services.h"
#include "reports/export/csv_writing.h"
#include "reports/export/statement_pdfs.h"
#include "reports/export/xlsx_writing.h"
#include "reports/presentation/report_cut_off.h"
#include "reports/presentation/report_export.h"
#include "reports/presentation/widgets/report_filter_bar.h"
#include "shared/logging/fire_and_forget.h"

#include <QComboBox>
#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace tallyra {

namespace {

// Holds the service pointer in its own frame until the read ends, so the service lives as long as
// the pending task.
QCoro::Task<BalanceReport> balancesAt(std::shared_ptr<BalancesReportService> balances, QDateTime cutOff,
                                      ReportFilters filters)
{
    auto reading = balances->balancesAsOf(cutOff, std::move(filters));
    BalanceReport report = co_await std::move(reading);
    co_return report;
}

// Used by both row builders, so a client without a CUIT shows "-" in either table.
QString cuitText(const BalanceSnapshot& row)
{
    return row.cuit ? row.cuit->toString() : QStringLiteral("-");
}

// Reads first, then formats on the work pool, and returns both together so that the table and the
// export come from the same read.
QCoro::Task<BalancesPage::Formatted> formattedBalancesAt(std::shared_ptr<BalancesReportService> balances,
                                                         QDateTime cutOff, ReportFilters filters)
{
    auto reading = balancesAt(std::move(balances), std::move(cutOff), std::move(filters));
    BalanceReport report = co_await std::move(reading);
    // The lambda owns a copy of the report; the local one is moved out below after the rows have
    // arrived.
    auto formatting = runOnWorkPool([report] { return balanceRows(report); });
    QList<QStringList> rows = co_await std::move(formatting);
    co_return BalancesPage::Formatted{std::move(report), std::move(rows)};
}

ReportFilters todaysFilters(const ReportScreensDeps& deps)
{
    return defaultFilters(studioToday(deps.clock.get()));
}

} // namespace

// Runs on a pool thread, so it must stay free of widgets. The cells have to match the headings in
// BalancesPage::buildDataBody.
QList<QStringList> balanceRows(const BalanceReport& report)
{
    QList<QStringList> rows;
    rows.reserve(report.rows.size());
    for (const BalanceSnapshot& row : report.rows)
        rows.append({row.businessName, cuitText(row), row.categoriaNombre, labelOf(row.status), formatPesos(row.balance)});
    return rows;
}

// The position is the place in what topDebtors(n) returns, counted from 1. Clients with equal
// debts therefore still get different numbers, such as 2 and 3.
QList<QStringList> topDebtorRows(const BalanceReport& report, int n)
{
    QList<QStringList> rows;
    int position = 0;
    for (const BalanceSnapshot& row : report.topDebtors(n))
        rows.append({QString::number(++position), row.businessName, cuitText(row), row.categoriaNombre,
                     formatPesos(row.balance)});
    return rows;
}

// m_filters is initialised from m_deps because the base class has already taken over `deps`.
BalancesPage::BalancesPage(ReportScreensDeps deps, QWidget* parent)
    : ReportPageShell(std::move(deps), {QStringLiteral("Saldos por cliente")}, parent)
    , m_filters(todaysFilters(m_deps))
{
    setObjectName(QStringLiteral("BalancesPage"));
    // The bar starts from the same filters as the first load, so what it shows agrees with the
    // first report. A change hands over a complete set of filters, which replaces the old one.
    m_bar = addFilterBar(m_filters, true, [this](ReportFilters filters) { setFilters(std::move(filters)); });
    load();
}

void BalancesPage::setFilters(ReportFilters filters)
{
    m_filters = std::move(filters);
    load();
}

void BalancesPage::load()
{
    // The cut-off is computed here, when the load starts, not when the query runs. A page left
    // open past midnight thus moves to the new day at its next filter change. Service, cut-off and
    // filters are copies, so later changes to the page don't reach a running query.
    std::function<QCoro::Task<Formatted>()> query = [balances = m_deps.balances,
                                                     cutOff = todaysCutOff(m_deps.clock.get()), filters = m_filters] {
        return formattedBalancesAt(balances, cutOff, filters);
    };
    fireAndForget(loadReport<Formatted>(std::move(query), m_loaded));
}

QWidget* BalancesPage::buildDataBody(QWidget* parent)
{
    // There is one text row per report row, so no rows means the report itself is empty.
    if (m_loaded->rows.isEmpty())
        return reportEmptyState(glyphIcon(Glyph::balance, Theme::current().tokens().textMuted),
                                QStringLiteral("Sin saldos registrados"), {}, parent);
    return new ReportPreviewTable({{QStringLiteral("Cliente"), false},
                                   {QStringLiteral("CUIT"), false},
                                   {QStringLiteral("Categoría"), false},
                                   {QStringLiteral("Estado"), false},
                                   {QStringLiteral("Saldo"), true}},
                                  m_loaded->rows, parent);
}

ReportPageShell::ExportWrite BalancesPage::exportWrite(ReportFormat format)
{
    // Taken from the held report, not from the clock, so the file carries the day its figures
    // belong to even if it is exported after midnight.
    const QDateTime& cutOff = m_loaded->report.asOf;
    ReportExportJob job;
    job.format = format;
    job.kind = DocumentKind::reporteSaldos;
    job.date = cutOffFileDate(cutOff);
    job.auditKind = QStringLiteral("balances");
    job.filters = {{QStringLiteral("asOf"), cutOffDayIso(cutOff)}};
    std::shared_ptr<const RenderingExporter<BalanceReport>> exporter;
    switch (format) {
    case ReportFormat::pdf:
        // The PDF exporter is shared with the top debtors page, which passes its count where this
        // page passes none.
        exporter = std::make_shared<BalanceReportPdfExporter>(std::nullopt, m_deps.clock);
        break;
    case ReportFormat::csv:
        exporter = std::make_shared<BalanceCsvExporter>();
        break;
    case ReportFormat::xlsx:
        exporter = std::make_shared<BalanceXlsxExporter>();
        break;
    }
    return exportThrough<BalanceReport>(std::move(exporter), m_loaded->report, std::move(job));
}

TopDebtorsPage::TopDebtorsPage(ReportScreensDeps deps, QWidget* parent)
    : ReportPageShell(std::move(deps), {QStringLiteral("Top deudores")}, parent)
{
    setObjectName(QStringLiteral("TopDebtorsPage"));
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Mostrar top"), row));
    m_selector = new QComboBox(row);
    m_selector->setObjectName(QStringLiteral("topNSelector"));
    // The number is stored as data besides the text, because setTopN and the handler look choices
    // up by value.
    for (const int choice : kTopDebtorsChoices)
        m_selector->addItem(QString::number(choice), choice);
    // Selected before the signal is connected, so the starting choice doesn't call setTopN while
    // the page is still being built.
    m_selector->setCurrentIndex(m_selector->findData(m_topN));
    // currentIndexChanged is also sent when code moves the selection, so setTopN's own update
    // comes back here; its check for an unchanged count ends the loop.
    connect(m_selector, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant choice = m_selector->itemData(index);
        // An index of -1, meaning no selection, has no valid data and is ignored.
        if (choice.isValid())
            setTopN(choice.toInt());
    });
    layout->addWidget(m_selector);
    auto* after = new QLabel(QStringLiteral("deudores"), row);
    setTextTone(after, TextTone::muted);
    layout->addWidget(after);
    layout->addStretch(1);
    addControls(row);

    // The debtors at the end of the studio's day, as many as the largest choice: another choice
    // shows the report already read.
    std::function<QCoro::Task<BalanceReport>()> query = [balances = m_deps.balances,
                                                         cutOff = todaysCutOff(m_deps.clock.get())] {
        // Searches for the maximum instead of taking the last entry, so the choices may stand in
        // any order: with 5, 20 and 10 it would ask for 20.
        return balances->topDebtorsAsOf(cutOff, *std::max_element(std::begin(kTopDebtorsChoices),
                                                                  std::end(kTopDebtorsChoices)));
    };
    fireAndForget(loadReport<BalanceReport>(std::move(query), m_report));
}

void TopDebtorsPage::setTopN(int n)
{
    if (n == m_topN)
        return;
    // Must be set before the combo box is moved: that triggers a nested call with the same count,
    // which then returns at the check above. In the reverse order the nested call would rebuild
    // the body too.
    m_topN = n;
    const int index = m_selector->findData(n);
    // A count that is not among the choices leaves the selector where it is, yet still decides how
    // many rows are shown.
    if (index >= 0)
        m_selector->setCurrentIndex(index);
    // Builds the body again from m_report, without another read.
    rebuildBody();
}

QWidget* TopDebtorsPage::buildDataBody(QWidget* parent)
{
    // Formatted here and not along with the read, because the rows depend on m_topN and change
    // with it while the report stays the same.
    const QList<QStringList> rows = topDebtorRows(*m_report, m_topN);
    if (rows.isEmpty())
        return reportEmptyState(glyphIcon(Glyph::checkCircleFilled, Theme::current().tokens().textMuted),
                                QStringLiteral("Sin deudores registrados"),
                                QStringLiteral("No hay clientes con saldo positivo al día de hoy."), parent);
    return new ReportPreviewTable({{QStringLiteral("#"), true},
                                   {QStringLiteral("Cliente"), false},
                                   {QStringLiteral("CUIT"), false},
                                   {QStringLiteral("Categoría"), false},
                                   {QStringLiteral("Deuda"), true}},
                                  rows, parent);
}

ReportPageShell::ExportWrite TopDebtorsPage::exportWrite(ReportFormat format)
{
    const QString asOf = cutOffDayIso(m_report->asOf);
    ReportExportJob job;
    job.format = format;
    job.kind = DocumentKind::topDeudores;
    job.date = cutOffFileDate(m_report->asOf);
    job.parts.extraDescriptor = asOf;
    // With a count of 10 the prefix is "top-10-deudores", so exports of different counts for the
    // same day get different prefixes.
    job.parts.prefixOverride = QStringLiteral("top-%1-deudores").arg(m_topN);
    job.auditKind = QStringLiteral("top_debtors");
    job.filters = {{QStringLiteral("topN"), QString::number(m_topN)}, {QStringLiteral("asOf"), asOf}};
    // The held report was read for the largest choice and can contain more debtors than are on
    // show. That is why the three exporters are given m_topN along with the full report.
    std::shared_ptr<const RenderingExporter<BalanceReport>> exporter;
    switch (format) {
    case ReportFormat::pdf:
        exporter = std::make_shared<BalanceReportPdfExporter>(m_topN, m_deps.clock);
        break;
    case ReportFormat::csv:
        exporter = std::make_shared<TopDebtorsCsvExporter>(m_topN);
        break;
    case ReportFormat::xlsx:
        exporter = std::make_shared<TopDebtorsXlsxExporter>(m_topN);
        break;
    }
    return exportThrough<BalanceReport>(std::move(exporter), *m_report, std::move(job));
}

} // namespace tallyra
