/*
 * Reads the aging report for one cut-off instant, has its entries turned into text rows on the
 * work pool, and lays them out as a scrolling column of collapsible tiles. The constructor and a
 * day change both go through load(), which writes the date line and starts a query whose result
 * goes to m_loaded. The body and the export dereference m_loaded, so they need a finished load.
 * Report and rows travel together in one Formatted value and are matched by bucket index, so both
 * lists must keep the same order.
 */
#include "reports/presentation/pages/aging_page.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/clock.h"
#include "platform/work_pool.h"
#include "reports/application/aging_report_service.h"
#include "reports/export/title_rule_exporters.h"
#include "reports/presentation/pages/reports_pages.h"
#include "reports/presentation/report_cut_off.h"
#include "reports/presentation/widgets/report_day_picker.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/domain/number_text.h"

#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// The parameters are taken by value because a coroutine outlives the call that started it: its
// frame keeps the service pointer and the cut-off across the suspensions, where references could
// dangle.
QCoro::Task<AgingPage::Formatted> formattedAgingAsOf(std::shared_ptr<AgingReportService> aging, QDateTime asOf)
{
    auto generating = aging->generate(asOf);
    AgingReport report = co_await std::move(generating);
    // The worker gets its own copy of the report, so the one here can be moved into the result
    // once the rows are back.
    auto formatting = runOnWorkPool([report] {
        QList<QList<QStringList>> rows;
        // A bucket without entries still adds its empty list, so rows[i] stays the text of
        // buckets[i].
        for (const AgingBucket& bucket : report.buckets)
            rows.append(agingRows(bucket));
        return rows;
    });
    QList<QList<QStringList>> rows = co_await std::move(formatting);
    co_return AgingPage::Formatted{std::move(report), std::move(rows)};
}

// A table as tall as its rows: the page scrolls, not the table.
void fitHeightToRows(QTableView* view)
{
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows are counted once, from the model already set on the view; rows added later would be
    // cut off.
    const int rows = view->model()->rowCount();
    // Takes the default height for the rows and keeps room for a horizontal scroll bar whether or
    // not one shows. With a header of 30, five rows of 24, a frame of 1 and a bar of 14, the
    // height is 30 + 120 + 2 + 14 = 166.
    view->setFixedHeight(view->horizontalHeader()->sizeHint().height()
                         + rows * view->verticalHeader()->defaultSectionSize() + 2 * view->frameWidth()
                         + view->horizontalScrollBar()->sizeHint().height());
}

} // namespace

// Called on a pool thread by formattedAgingAsOf, so it must not touch widgets. The cells follow
// the order of the column headings in AgingBucketTile; change both together.
QList<QStringList> agingRows(const AgingBucket& bucket)
{
    QList<QStringList> rows;
    rows.reserve(bucket.entries.size());
    for (const AgingEntry& entry : bucket.entries)
        rows.append({entry.clientName, QString::number(entry.daysOverdue), formatPesos(Money(entry.outstandingCents))});
    return rows;
}

// Stacks a clickable head over a content widget. Whether a table or the empty text appears is
// decided by the bucket's entries, not by `rows`, so both must come from the same bucket.
AgingBucketTile::AgingBucketTile(const AgingBucket& bucket, QList<QStringList> rows, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("agingBucket"));
    setCard(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* head = new ReportCard(this);
    head->setObjectName(QStringLiteral("bucketHead"));
    head->setAccessibleName(bucket.label());
    auto* headLayout = new QHBoxLayout(head);
    headLayout->setContentsMargins(16, 10, 12, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Bold through the text: the role's style sheet rule sets the label's font.
    auto* title = new QLabel(QStringLiteral("<b>%1</b>").arg(bucket.label().toHtmlEscaped()), head);
    title->setObjectName(QStringLiteral("bucketTitle"));
    // Needed for the bold tag; the label is escaped above, so a "<" or "&" in it shows as a plain
    // character.
    title->setTextFormat(Qt::RichText);
    setTextRole(title, TextRole::titleSmall);
    m_subtitle = QStringLiteral("%1 cliente(s) · %2").arg(formatCount(bucket.entries.size()), formatPesos(bucket.total));
    auto* subtitle = new QLabel(m_subtitle, head);
    subtitle->setObjectName(QStringLiteral("bucketSubtitle"));
    setTextTone(subtitle, TextTone::muted);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    headLayout->addLayout(texts, 1);
    m_arrow = new QToolButton(head);
    m_arrow->setAutoRaise(true);
    // Must agree with the initial value of m_expanded, since toggle() sets the arrow only on a
    // change.
    m_arrow->setArrowType(Qt::UpArrow);
    // The arrow is an indicator without a handler of its own. Letting mouse events through makes a
    // click on it reach the head, which does the toggling; otherwise the button would swallow it.
    m_arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_arrow->setFocusPolicy(Qt::NoFocus);
    headLayout->addWidget(m_arrow);
    connect(head, &ReportCard::clicked, this, &AgingBucketTile::toggle);
    layout->addWidget(head);

    // Divider and debtors share this one parent, so toggle() hides or shows them with a single
    // call.
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("bucketContent"));
    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->addWidget(makeDivider(Qt::Horizontal, m_content));
    if (bucket.entries.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("Sin deudores en este rango."), m_content);
        none->setObjectName(QStringLiteral("bucketEmpty"));
        setTextRole(none, TextRole::bodySmall);
        setTextTone(none, TextTone::muted);
        auto* spaced = new QVBoxLayout;
        spaced->setContentsMargins(16, 16, 16, 16);
        spaced->addWidget(none);
        contentLayout->addLayout(spaced);
    } else {
        auto* table = new ReportPreviewTable(
            {{QStringLiteral("Cliente"), false}, {QStringLiteral("Días"), true}, {QStringLiteral("Saldo"), true}},
            std::move(rows), m_content);
        // Has to follow the table's construction, which supplies the rows being counted.
        fitHeightToRows(table->view());
        contentLayout->addWidget(table);
    }
    layout->addWidget(m_content);
}

// Hides the content instead of deleting it, so expanding again rebuilds nothing, and the layout
// gives the freed height back to the page.
void AgingBucketTile::toggle()
{
    m_expanded = !m_expanded;
    m_arrow->setArrowType(m_expanded ? Qt::UpArrow : Qt::DownArrow);
    m_content->setVisible(m_expanded);
}

QString AgingBucketTile::subtitle() const
{
    return m_subtitle;
}

// The base class is built first and takes over `deps`, so the cut-off is computed from m_deps;
// `deps` has been moved from by then.
AgingPage::AgingPage(ReportScreensDeps deps, QWidget* parent)
    : ReportPageShell(std::move(deps),
                      {QStringLiteral("Mora con Aging"), ExportButtonsLook::icons,
                       QStringLiteral("Error al cargar el reporte:\n")},
                      parent)
    , m_asOf(todaysCutOff(m_deps.clock.get()))
{
    setObjectName(QStringLiteral("AgingPage"));
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 4, 8, 4);
    layout->setSpacing(8);
    auto* calendar = new GlyphLabel(Glyph::calendarToday, 18, Theme::current().tokens().textMuted, row);
    layout->addWidget(calendar);
    m_asOfText = new QLabel(row);
    m_asOfText->setObjectName(QStringLiteral("asOfText"));
    m_asOfText->setTextFormat(Qt::RichText);
    layout->addWidget(m_asOfText);
    layout->addStretch(1);
    auto* change = new QPushButton(QStringLiteral("Cambiar fecha"), row);
    change->setObjectName(QStringLiteral("changeAsOf"));
    setButtonVariant(change, ButtonVariant::text);
    connect(change, &QPushButton::clicked, this, &AgingPage::pickDay);
    layout->addWidget(change);
    addControls(row);
    // Comes last because load() writes to m_asOfText.
    load();
}

void AgingPage::setAsOfDay(const QDate& day)
{
    m_asOf = AsOfDate::ofDay(day).value();
    load();
}

void AgingPage::pickDay()
{
    // The picker may answer after the page is gone; the guarded pointer is then null and the day
    // is dropped.
    QPointer<AgingPage> self(this);
    pickReportDay(this, QStringLiteral("Fecha de la mora"), QDate(2020, 1, 1),
                  studioToday(m_deps.clock.get()), AsOfDate::cutOffDay(m_asOf), [self](QDate day) {
                      if (self)
                          self->setAsOfDay(day);
                  });
}

void AgingPage::load()
{
    m_asOfText->setText(QStringLiteral("Al: <b>%1</b>").arg(cutOffDayText(m_asOf)));
    // Captures copies, not the page, so a running query keeps the cut-off it began with even if
    // another day is picked meanwhile.
    std::function<QCoro::Task<Formatted>()> query = [aging = m_deps.aging, asOf = m_asOf] {
        return formattedAgingAsOf(aging, asOf);
    };
    fireAndForget(loadReport<Formatted>(std::move(query), m_loaded));
}

// The tiles sit below the scroll area's column, so they are searched for at any depth. Without a
// body the list is empty.
QList<AgingBucketTile*> AgingPage::tiles() const
{
    return body() ? body()->findChildren<AgingBucketTile*>() : QList<AgingBucketTile*>{};
}

QWidget* AgingPage::buildDataBody(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("agingBody"));
    // Lets the column follow the width of the viewport; its tables have a fixed height, so the
    // scrolling happens here.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget(scroll);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(8, 8, 8, 0);
    layout->setSpacing(0);
    auto* totalRow = new QHBoxLayout;
    auto* totalLabel = new QLabel(QStringLiteral("Total deuda vencida: "), column);
    setTextRole(totalLabel, TextRole::titleMedium);
    totalRow->addWidget(totalLabel);
    auto* total = new QLabel(QStringLiteral("<b>%1</b>").arg(formatPesos(m_loaded->report.grandTotal()).toHtmlEscaped()), column);
    total->setObjectName(QStringLiteral("agingTotal"));
    total->setTextFormat(Qt::RichText);
    setTextRole(total, TextRole::titleMedium);
    setTextTone(total, TextTone::error);
    totalRow->addWidget(total);
    totalRow->addStretch(1);
    layout->addLayout(totalRow);
    layout->addSpacing(16);
    const AgingReport& report = m_loaded->report;
    for (qsizetype i = 0; i < report.buckets.size(); ++i) {
        // value(i) yields an empty list for an index past the end, where [] would be out of range.
        layout->addWidget(new AgingBucketTile(report.buckets[i], m_loaded->bucketRows.value(i), column));
        layout->addSpacing(12);
    }
    // Takes up the spare height, so collapsed tiles stay packed at the top instead of spreading
    // out.
    layout->addStretch(1);
    scroll->setWidget(column);
    return scroll;
}

ReportPageShell::ExportWrite AgingPage::exportWrite(ReportFormat format)
{
    ReportExportJob job;
    job.format = format;
    job.kind = DocumentKind::mora;
    job.date = cutOffFileDate(m_asOf);
    job.auditKind = QStringLiteral("aging");
    job.filters = {{QStringLiteral("asOf"), cutOffDayIso(m_asOf)}};
    // Starts null and is set by the case for the format, so a new format needs its own case here.
    // The exporters work from the report itself, not from the text rows on screen.
    std::shared_ptr<const RenderingExporter<AgingReport>> exporter;
    switch (format) {
    case ReportFormat::pdf:
        exporter = std::make_shared<AgingReportPdfExporter>(m_deps.clock);
        break;
    case ReportFormat::csv:
        exporter = std::make_shared<AgingCsvExporter>();
        break;
    case ReportFormat::xlsx:
        exporter = std::make_shared<AgingXlsxExporter>();
        break;
    }
    return exportThrough<AgingReport>(std::move(exporter), m_loaded->report, std::move(job));
}

} // namespace tallyra
