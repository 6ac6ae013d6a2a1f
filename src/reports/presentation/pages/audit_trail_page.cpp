/*
 * Lists the change events between two calendar days, optionally of one entity type, and prepares
 * the export of the list that was read. The setters share one path: store the value, bring the
 * controls into line through refreshChips(), then start load(). That clears m_report, reads again
 * and shows a table or an empty state. Each load takes a number from beginLoad() and hands it to
 * readReport along with the pending read. Exporting depends on m_report, so it has nothing to give
 * until a read has succeeded.
 */
#include "reports/presentation/pages/audit_trail_page.h"
#include "audit/presentation/audit_field_changes.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/user_error_text.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "reports/application/audit_trail_service.h"
#include "reports/export/audit_trail_files.h"
#include "reports/presentation/widgets/report_day_picker.h"
#include "shared/logging/fire_and_forget.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

namespace tallyra {

namespace {

// One row per event, in the report's order, with cells in the order of the headings in load(). In
// the date pattern MM is the month and mm the minutes: 5 March 2024 at 14:07 reads "05/03/2024
// 14:07".
QList<QStringList> eventRows(const AuditTrailReport& report)
{
    QList<QStringList> rows;
    rows.reserve(qsizetype(report.events.size()));
    for (const ChangeEvent& event : report.events)
        rows.append({toDateTime(event.ts()).toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                     labelOf(event.eventType()), labelOf(event.entityType()), auditEventText(event)});
    return rows;
}

} // namespace

AuditTrailPage::AuditTrailPage(ReportScreensDeps deps, QWidget* parent)
    : ReportScreen(std::move(deps), QStringLiteral("AuditTrailPage"), QStringLiteral("Historial de cambios"),
                   {ReportFormat::pdf, ReportFormat::csv}, ExportButtonsLook::icons, parent)
{
    // Fills in a missing clock once, so the click handlers below can dereference it without a
    // check.
    if (!m_deps.clock)
        m_deps.clock = std::make_shared<SystemClock>();
    const QDate today = studioToday(*m_deps.clock);
    // On 17 March the period starts as 1 to 17 March; on the first of a month both ends are the
    // same day.
    m_fromDay = QDate(today.year(), today.month(), 1);
    m_toDay = today;

    QHBoxLayout* row = controlsRow();
    // Makes a date button without text; refreshChips() writes it once both buttons and the combo
    // box exist.
    auto chip = [this, row](const char* name) {
        auto* button = new QPushButton(glyphIcon(Glyph::calendarToday, Theme::current().scheme().onSurfaceVariant),
                                       QString(), this);
        button->setObjectName(QString::fromLatin1(name));
        setChip(button);
        row->addWidget(button);
        return button;
    };
    m_fromChip = chip("fromChip");
    m_toChip = chip("toChip");
    const QDate firstSelectable(2020, 1, 1);
    // The connection ends with the page, so this handler may use `this`, but the picker's answer
    // can come later and goes through a guarded pointer. Today is read from the clock at the
    // click, so a page left open past midnight offers the new day.
    connect(m_fromChip, &QPushButton::clicked, this, [this, firstSelectable] {
        QPointer<AuditTrailPage> self(this);
        pickReportDay(this, QStringLiteral("Desde"), firstSelectable, studioToday(*m_deps.clock),
                      fromDay(), [self](QDate day) {
                          if (self)
                              self->setFromDay(day);
                      });
    });
    connect(m_toChip, &QPushButton::clicked, this, [this, firstSelectable] {
        QPointer<AuditTrailPage> self(this);
        pickReportDay(this, QStringLiteral("Hasta"), firstSelectable, studioToday(*m_deps.clock),
                      toDay(), [self](QDate day) {
                          if (self)
                              self->setToDay(day);
                      });
    });
    m_typeFilter = new QComboBox(this);
    m_typeFilter->setObjectName(QStringLiteral("entityTypeFilter"));
    m_typeFilter->setPlaceholderText(QStringLiteral("Tipo de entidad"));
    m_typeFilter->setToolTip(QStringLiteral("Tipo de entidad"));
    // Added without data, which is how the handler below recognises "no filter". It must stay at
    // index 0, where refreshChips() expects it.
    m_typeFilter->addItem(QStringLiteral("Todos"));
    for (ChangeEventEntityType type : enumValues<ChangeEventEntityType>())
        m_typeFilter->addItem(labelOf(type), static_cast<int>(type));
    m_typeFilter->setCurrentIndex(0);
    // `activated` is sent for a user's choice but not for setCurrentIndex, so refreshChips() can
    // move the selection without starting another load.
    connect(m_typeFilter, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_typeFilter->itemData(index);
        setEntityType(value.isValid() ? std::optional(static_cast<ChangeEventEntityType>(value.toInt())) : std::nullopt);
    });
    row->addWidget(m_typeFilter);
    row->addStretch(1);
    refreshChips();
    fireAndForget(load());
}

// Copies the members to the controls, never the other way, so the setters must store their value
// before calling it. It uses both chips and the combo box, which therefore have to exist.
void AuditTrailPage::refreshChips()
{
    m_fromChip->setText(QStringLiteral("Desde: ") + fromDay().toString(QStringLiteral("dd/MM/yyyy")));
    m_toChip->setText(QStringLiteral("Hasta: ") + toDay().toString(QStringLiteral("dd/MM/yyyy")));
    const int index = m_entityType ? m_typeFilter->findData(static_cast<int>(*m_entityType)) : 0;
    if (m_typeFilter->currentIndex() != index)
        m_typeFilter->setCurrentIndex(index);
}

void AuditTrailPage::setFromDay(QDate day)
{
    m_fromDay = day;
    refreshChips();
    fireAndForget(load());
}

void AuditTrailPage::setToDay(QDate day)
{
    m_toDay = day;
    refreshChips();
    fireAndForget(load());
}

// An empty value lifts the filter. The list is read again even if the type is the one already set.
void AuditTrailPage::setEntityType(std::optional<ChangeEventEntityType> entityType)
{
    m_entityType = entityType;
    refreshChips();
    fireAndForget(load());
}

QCoro::Task<void> AuditTrailPage::load()
{
    const quint64 loadNumber = beginLoad();
    // Dropped before the read starts, so exportWork offers nothing while the new period is on its
    // way.
    m_report.reset();
    // A local of the coroutine, so the service stays alive in its frame while the read is awaited.
    AuditTrailService service(m_deps.audit);
    auto generating = service.generateForDays(m_entityType, m_fromDay, m_toDay);
    auto reading = readReport(loadNumber, std::move(generating), QStringLiteral("Error al cargar el historial:\n"));
    std::optional<AuditTrailReport> report = co_await std::move(reading);
    // Without a result m_report is left alone and no content is shown from here; the error prefix
    // has already gone to readReport.
    if (!report)
        co_return;
    // Stored before the check for events, so a period without changes still counts as a read
    // report and can be exported.
    m_report = std::move(report);
    if (m_report->events.empty()) {
        showContent(reportEmptyState(glyphIcon(Glyph::history, Theme::current().tokens().textMuted),
                                     QStringLiteral("Sin cambios registrados en el período."), QString(), this));
        co_return;
    }
    auto* table = new ReportPreviewTable({{QStringLiteral("Fecha"), false},
                                          {QStringLiteral("Tipo"), false},
                                          {QStringLiteral("Entidad afectada"), false},
                                          {QStringLiteral("Descripción"), false}},
                                         eventRows(*m_report), this);
    table->setObjectName(QStringLiteral("auditEventTable"));
    table->layout()->setContentsMargins(16, 8, 16, 16);
    // The description is cut with an ellipsis at 300 points.
    table->view()->horizontalHeader()->setStretchLastSection(false);
    // Columns count from 0, so 3 is "Descripción"; a column inserted before it shifts this number.
    // The width holds because stretching of the last section was turned off first.
    table->view()->setColumnWidth(3, 300);
    table->view()->setTextElideMode(Qt::ElideRight);
    showContent(table);
}

// Returns an empty work item when no report is held or the format is neither PDF nor CSV.
ReportScreen::ExportWork AuditTrailPage::exportWork(ReportFormat format)
{
    if (!m_report || (format != ReportFormat::pdf && format != ReportFormat::csv))
        return {};
    // Named by the days the shown report was read for.
    const QString fromText = m_report->firstDay.toString(QStringLiteral("yyyy-MM-dd"));
    const QString toText = m_report->lastDay.toString(QStringLiteral("yyyy-MM-dd"));
    ReportExportJob job;
    job.format = format;
    job.kind = DocumentKind::historialCambios;
    // Filed under the year of the period's last day.
    job.date = QDateTime(m_report->lastDay, QTime(0, 0));
    // For 1 to 17 March 2024 this gives "2024-03-01__2024-03-17".
    job.parts.extraDescriptor = fromText + QStringLiteral("__") + toText;
    job.auditKind = QStringLiteral("audit_trail");
    // Without a type filter the entityType key stays in the list with no value.
    job.filters = {{QStringLiteral("from"), fromText},
                   {QStringLiteral("to"), toText},
                   {QStringLiteral("entityType"),
                    m_entityType ? std::optional<QString>(wireOf(*m_entityType)) : std::nullopt}};
    std::shared_ptr<const RenderingExporter<AuditTrailReport>> exporter;
    // The check at the top leaves two formats, so the else branch means CSV. Another format would
    // have to be added in both places.
    if (format == ReportFormat::pdf)
        exporter = std::make_shared<AuditTrailPdfExporter>();
    else
        exporter = std::make_shared<AuditTrailCsvExporter>();
    return generalExport<AuditTrailReport>(m_deps, std::move(exporter), *m_report, std::move(job));
}

} // namespace tallyra
