/*
 * Exercises the audit trail, monthly summary, projection and group report pages, followed by a
 * table-driven test of what the four have in common. Each test seeds a ReportsUiFixture, adds a
 * stored audit, a projection source or a groups switch to its dependencies where needed, and opens
 * the page with them. Pages load and export asynchronously, so a test first waits for the screen
 * to settle, then reads widgets, and after an export reads the files, the snack bars and the audit
 * records. Several tests go on using one page, which makes their steps depend on the filters,
 * months and files left by the steps before.
 */
#include "reports_ui_fixture.h"

#include "design_system/theme/theme.h"
#include "reports/application/projection_reports.h"
#include "reports/presentation/pages/audit_trail_page.h"
#include "reports/presentation/pages/group_report_page.h"
#include "reports/presentation/pages/monthly_summary_page.h"
#include "reports/presentation/pages/projection_page.h"
#include "reports/presentation/widgets/report_grid_table.h"
#include "reports/presentation/widgets/report_sections_table.h"
#include "settings/application/feature_switch_notifier.h"
#include "support/pdf_text.h"
#include "support/run_task.h"
#include "support/studio_time.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

using namespace tallyra;
using tallyra::test::ReportsUiFixture;
using tallyra::test::takeSnackBars;
using tallyra::test::triggerSnackBarAction;

namespace {

using ScreenState = ReportScreen::LoadState;

// Waits until loading is over, whether it ended in data or in an error. Tests that depend on which
// one it was check loadState or the report afterwards.
bool settled(ReportScreen& page)
{
    return QTest::qWaitFor([&] { return page.loadState() != ScreenState::loading; }, test::kPatienceMs);
}

// Exports one format and waits for its end; gives the snack bars shown meanwhile.
QStringList exportAndWait(ReportScreen& page, ReportFormat format)
{
    // The export goes on after this call returns, so its snack bar cannot be read until the wait
    // below is over.
    page.exportAs(format);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.isExporting(); }, test::kPatienceMs));
    return takeSnackBars(&page);
}

// A file that is missing or cannot be opened reads as empty, so the content check in the caller
// fails with its own message.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reports that belong to no single client go to one general folder for the year; the fixture's
// clock makes that 2025.
QString generalFile(ReportsUiFixture& fixture, const QString& name)
{
    return fixture.documentsRoot() + QStringLiteral("/general/2025/") + name;
}

// Reads the model's display text for every column, so the result is what the table shows and not
// the values behind it.
QStringList previewRow(QTableView* view, int row)
{
    QStringList cells;
    for (int c = 0; c < view->model()->columnCount(); ++c)
        cells << view->model()->index(row, c).data().toString();
    return cells;
}

// A missing label gives a marker with its name instead of a null dereference, so a failed
// comparison says which label was not found.
QString labelText(QWidget& root, const QString& name)
{
    auto* label = root.findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}

// What the "exported" events recorded: the kind, the format and the filters.
nlohmann::ordered_json exportedPayload(const RecordEventRequest& request)
{
    // A request without an "after" value yields a null JSON value, which then fails the comparison
    // with the expected kind.
    return request.after ? request.after->json() : nlohmann::ordered_json();
}

// Stores an event at a chosen moment instead of now, so a test can place events inside or outside
// a period. The entity id is the same for all events because these tests filter by type and time.
// The task is run to its end, so the event is stored when the function returns.
qint64 recordEventAt(AuditServicePort& audit, ChangeEventEntityType entity, ChangeEventType type,
                     const QString& description, const QDateTime& when)
{
    RecordEventRequest request = RecordEventRequest::change(entity, 7, type, std::nullopt, std::nullopt, description);
    request.timestamp = when;
    return test::runTask(audit.recordEvent(request));
}

QDateTime utc(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2025, month, day), QTime(hour, minute), QTimeZone::utc());
}

// ------------------------------------------------------------------------------------------
// Historial de cambios

TEST(AuditTrailPage, listsThePeriodNewestFirstFiltersByEntityAndExportsPdfAndCsv)
{
    // Follows one page through its default period, a CSV of all types, a PDF of one type and
    // finally the trail of its own two exports. The steps build on each other: the last part lists
    // the events that the earlier exports recorded.
    ReportsUiFixture fixture;
    std::shared_ptr<AuditService> audit = fixture.storedAudit();
    // Three events are stored but the February one lies before the page's default period, so two
    // rows are expected. The description of the second holds quotes, a comma and a line break, the
    // characters that a CSV has to protect.
    recordEventAt(*audit, ChangeEventEntityType::client, ChangeEventType::created, QStringLiteral("Alta de Pampa SA"),
                  utc(2, 27, 12));
    recordEventAt(*audit, ChangeEventEntityType::client, ChangeEventType::updated,
                  QStringLiteral("Cambió \"razón social\", domicilio\nsegunda línea"), utc(3, 5, 10, 30));
    recordEventAt(*audit, ChangeEventEntityType::whatsappTemplate, ChangeEventType::submitted,
                  QStringLiteral("Template extracto enviado"), utc(3, 20, 9));
    // The page must read from the same service the events went into. Its exports are then recorded
    // there too and can be listed further down.
    ReportScreensDeps deps = fixture.deps();
    deps.audit = audit;
    AuditTrailPage page(deps);
    page.resize(1200, 700);
    page.show();
    ASSERT_TRUE(settled(page));

    // The month so far: from its first day to now (31/03/2025 09:00 on the studio's clock).
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("fromChip"))->text(), QStringLiteral("Desde: 01/03/2025"));
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("toChip"))->text(), QStringLiteral("Hasta: 31/03/2025"));
    EXPECT_EQ(page.findChild<QComboBox*>(QStringLiteral("entityTypeFilter"))->currentText(), QStringLiteral("Todos"));
    auto* table = page.findChild<ReportPreviewTable*>(QStringLiteral("auditEventTable"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->view()->model()->rowCount(), 2);
    // The events were stored in UTC and the page prints local time, so the expected text is
    // converted in the same way and holds in whatever zone the test runs.
    EXPECT_EQ(previewRow(table->view(), 0),
              (QStringList{utc(3, 20, 9).toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                           QStringLiteral("Enviado a Meta"), QStringLiteral("Template de WhatsApp"),
                           QStringLiteral("Template extracto enviado")}));
    EXPECT_EQ(previewRow(table->view(), 1)[1], QStringLiteral("Modificación"));
    EXPECT_TRUE(page.exportButtons()->pdfButton()->isEnabled());
    EXPECT_TRUE(page.exportButtons()->csvButton()->isEnabled());
    // This report offers PDF and CSV but no XLSX. A widget counts as visible only when its window
    // is shown, so the check relies on the page having been shown.
    EXPECT_FALSE(page.exportButtons()->xlsxButton()->isVisible());

    // The CSV of every type: every field quoted, quotes doubled, the line break kept inside.
    EXPECT_EQ(exportAndWait(page, ReportFormat::csv), QStringList{QStringLiteral("CSV exportado a Documentos.")});
    // The last day is taken from the page and not written out, because it forms part of both file
    // names and of the recorded filters.
    const QString to = page.toDay().toString(QStringLiteral("yyyy-MM-dd"));
    const QString csvPath = generalFile(fixture, QStringLiteral("historial-cambios_2025-03-01__%1.csv").arg(to));
    // The header line carries no quotes, unlike the data lines. The 20 March event comes before
    // the 5 March one, as on the page, and each inner quote is written twice.
    const QString expectedCsv =
        QStringLiteral("Fecha,Tipo evento,Entidad,Descripción\n")
        + QStringLiteral("\"%1\",\"Enviado a Meta\",\"Template de WhatsApp\",\"Template extracto enviado\"\n")
              .arg(utc(3, 20, 9).toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")))
        + QStringLiteral("\"%1\",\"Modificación\",\"Cliente\",\"Cambió \"\"razón social\"\", domicilio\nsegunda línea\"\n")
              .arg(utc(3, 5, 10, 30).toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    // The three leading bytes are the UTF-8 byte order mark, which lets spreadsheet programs
    // recognise the encoding. Comparing whole files also catches extra lines at the end.
    EXPECT_EQ(fileBytes(csvPath), QByteArray("\xEF\xBB\xBF") + expectedCsv.toUtf8());

    // Only the templates, then the PDF; the recorded filters say which type.
    page.setEntityType(ChangeEventEntityType::whatsappTemplate);
    ASSERT_TRUE(settled(page));
    // The CSV export has added an event of its own by now, but that one is of the report type, so
    // the template filter still leaves one.
    ASSERT_EQ(page.report()->events.size(), 1u);
    EXPECT_EQ(page.findChild<QComboBox*>(QStringLiteral("entityTypeFilter"))->currentText(),
              QStringLiteral("Template de WhatsApp"));
    EXPECT_EQ(exportAndWait(page, ReportFormat::pdf), QStringList{QStringLiteral("PDF exportado a Documentos.")});
    const QString pdf = test::pdfText(
        fileBytes(generalFile(fixture, QStringLiteral("historial-cambios_2025-03-01__%1.pdf").arg(to))));
    EXPECT_TRUE(pdf.contains(QStringLiteral("Historial de cambios - 01/03/2025 a ")
                             + page.toDay().toString(QStringLiteral("dd/MM/yyyy"))))
        << pdf.toStdString();
    EXPECT_TRUE(pdf.contains(QStringLiteral("Enviado a Meta"))) << pdf.toStdString();
    // The word belongs to the client event, so its absence shows that the filter reached the PDF
    // and not just the table.
    EXPECT_FALSE(pdf.contains(QStringLiteral("Modificación"))) << pdf.toStdString();

    // Both exports are in the trail, with the filters of their moment.
    const std::vector<ChangeEvent> exported =
        test::runTask(audit->listAll(ChangeEventFilter::between(ChangeEventEntityType::report, utc(3, 1, 0), utc(4, 1, 0))));
    // Asking for the report type leaves out the seeded events, so the two exports are all that
    // remains.
    ASSERT_EQ(exported.size(), 2u);
    // Keying the filters by format makes the checks independent of the order in which the two
    // events are listed.
    std::map<std::string, nlohmann::ordered_json> byFormat;
    for (const ChangeEvent& event : exported) {
        EXPECT_EQ(event.after()->json()["kind"], "audit_trail");
        byFormat[event.after()->json()["format"].get<std::string>()] = event.after()->json()["filters"];
    }
    // Without a chosen type the filter reads as null, while a chosen one is recorded by its code
    // and not by the Spanish name shown in the combo box.
    EXPECT_EQ(byFormat["csv"]["entityType"], nullptr);
    EXPECT_EQ(byFormat["pdf"]["entityType"], "whatsapp_template");
    EXPECT_EQ(byFormat["pdf"]["from"], "2025-03-01");
    EXPECT_EQ(byFormat["pdf"]["to"], to.toStdString());

    // The page names the exported report in Spanish; the record keeps its code.
    page.setEntityType(ChangeEventEntityType::report);
    ASSERT_TRUE(settled(page));
    // The table is looked up again after the reload, so the test does not depend on the earlier
    // widget still being the one in use.
    auto* reports = page.findChild<ReportPreviewTable*>(QStringLiteral("auditEventTable"));
    ASSERT_NE(reports, nullptr);
    ASSERT_EQ(reports->view()->model()->rowCount(), 2);
    QStringList shown{previewRow(reports->view(), 0).value(3), previewRow(reports->view(), 1).value(3)};
    // Sorted because the test makes no claim about which of the two exports is listed first.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Reporte \"Historial de cambios\" exportado como CSV"),
                                  QStringLiteral("Reporte \"Historial de cambios\" exportado como PDF")}));
}

// One event in the last minute of 10 March checks both edges: a period that starts on the 11th
// must miss it, and one that ends on the 10th must include it.
TEST(AuditTrailPage, aPeriodWithoutEventsShowsTheEmptyStateAndAPickedDayCoversTheStudiosWholeDay)
{
    ReportsUiFixture fixture;
    std::shared_ptr<AuditService> audit = fixture.storedAudit();
    // The day's last minute on the studio's wall clock, in whatever zone the test runs.
    recordEventAt(*audit, ChangeEventEntityType::service, ChangeEventType::created, QStringLiteral("Alta de servicio"),
                  test::atStudioTime(QDate(2025, 3, 10), QTime(23, 59, 30)));
    ReportScreensDeps deps = fixture.deps();
    deps.audit = audit;
    AuditTrailPage page(deps);
    ASSERT_TRUE(settled(page));
    // The event lies half a minute before this day begins, so the period is empty.
    page.setFromDay(QDate(2025, 3, 11));
    ASSERT_TRUE(settled(page));
    EXPECT_NE(page.findChild<QWidget*>(QStringLiteral("reportEmptyState")), nullptr);
    // The title has no object name to search by here, so every label of the page is compared with
    // the expected sentence.
    bool titled = false;
    for (QLabel* label : page.findChildren<QLabel*>())
        titled = titled || label->text() == QStringLiteral("Sin cambios registrados en el período.");
    EXPECT_TRUE(titled);

    page.setFromDay(QDate(2025, 3, 10));
    // Each setter may start a load of its own. Waiting once after both is enough, because the
    // checks concern the period they make together.
    page.setToDay(QDate(2025, 3, 10));
    ASSERT_TRUE(settled(page));
    ASSERT_TRUE(page.report().has_value());
    // An end placed at the beginning of 10 March would lose an event at 23:59:30; finding it shows
    // that the last day counts in full.
    EXPECT_EQ(page.report()->events.size(), 1u);
    EXPECT_EQ(page.report()->firstDay, QDate(2025, 3, 10));
    EXPECT_EQ(page.report()->lastDay, QDate(2025, 3, 10));
}

// ------------------------------------------------------------------------------------------
// Cierre Mensual

TEST(MonthlySummaryPage, opensOnThePreviousMonthStepsMonthsAndExportsItsPdfTwice)
{
    // The fixture's today is 31 March, so the page opens on February. The January fee lies there
    // to feed the carried balance and the comparison with the month before.
    ReportsUiFixture fixture;
    const qint64 pampa = fixture.addClient(QStringLiteral("Agroindustrias Pampa SA"));
    const qint64 sur = fixture.addClient(QStringLiteral("Ganadera Sur SA"));
    fixture.addFee(pampa, 400000, QDate(2025, 1, 10));
    fixture.addFee(pampa, 200000, QDate(2025, 2, 10));
    fixture.addFee(sur, 100000, QDate(2025, 2, 12));
    fixture.addPayment(pampa, 150000, QDate(2025, 2, 20));
    MonthlySummaryPage page(fixture.deps());
    page.resize(1200, 900);
    page.show();
    ASSERT_TRUE(settled(page));

    // The default month is the last complete one, not the month in progress.
    EXPECT_EQ(page.month(), ReportMonth(2025, 2));
    EXPECT_EQ(labelText(page, QStringLiteral("monthLabel")), QStringLiteral("Período: <b>febrero 2025</b>"));
    QStringList cards;
    // Each card keeps its caption in a dynamic property and its figure in a child label. Joining
    // them as "caption=figure" checks the pairing and the order of the cards at once.
    for (QFrame* card : page.findChildren<QFrame*>(QStringLiteral("kpiCard")))
        cards << card->property("label").toString() + QLatin1Char('=')
                     + card->findChild<QLabel*>(QStringLiteral("kpiValue"))->text();
    // From the seeded entries: collected 150000; accrued 200000 + 100000 = 300000; portfolio
    // 400000 + 200000 + 100000 - 150000 = 550000; net flow 150000 - 300000 = -150000. Both clients
    // still owe something, so two are in debt.
    EXPECT_EQ(cards, (QStringList{QStringLiteral("Cobrado=") + formatPesos(Money(150000)),
                                  QStringLiteral("Devengado=") + formatPesos(Money(300000)),
                                  QStringLiteral("Saldo cartera=") + formatPesos(Money(550000)),
                                  QStringLiteral("Flujo neto=") + formatPesos(Money(-150000)),
                                  QStringLiteral("Clientes con deuda=2")}));
    auto* debtors = page.findChild<ReportGridTable*>(QStringLiteral("topDebtorsTable"));
    ASSERT_NE(debtors, nullptr);
    // The largest debt comes first: Pampa owes 400000 + 200000 - 150000 = 450000, ahead of Sur
    // with 100000.
    EXPECT_EQ(debtors->cellText(0, 1), QStringLiteral("Agroindustrias Pampa SA"));
    EXPECT_EQ(debtors->cellText(1, 2), formatPesos(Money(100000)));
    auto* comparison = page.findChild<ReportGridTable*>(QStringLiteral("comparisonTable"));
    // January has no payment to compare with, so the collected row says there is no earlier data.
    // The accrued row falls from 400000 to 300000, which is -100000 / 400000 = -25%.
    EXPECT_EQ(comparison->cellText(0, 3), QStringLiteral("Sin datos previos"));
    EXPECT_EQ(comparison->cellText(1, 3), QStringLiteral("↓ 25.0%"));

    // March has no payments, so its collected figure of zero shows that the summary was recomputed
    // and not just relabelled. Stepping back matters for what follows, because the exports use the
    // selected month.
    page.findChild<QPushButton*>(QStringLiteral("nextMonth"))->click();
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(page.summary()->selectedMonth, ReportMonth(2025, 3));
    EXPECT_EQ(page.summary()->collected, Money(0));
    page.findChild<QPushButton*>(QStringLiteral("previousMonth"))->click();
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(page.summary()->selectedMonth, ReportMonth(2025, 2));

    EXPECT_EQ(exportAndWait(page, ReportFormat::pdf), QStringList{QStringLiteral("PDF exportado a Documentos.")});
    // Exporting the same month again must not overwrite the first file. The second gets the "_(2)"
    // suffix, and each of the two is recorded.
    EXPECT_EQ(exportAndWait(page, ReportFormat::pdf), QStringList{QStringLiteral("PDF exportado a Documentos.")});
    EXPECT_TRUE(QFileInfo::exists(generalFile(fixture, QStringLiteral("cierre-mensual_2025-02.pdf"))));
    const QString pdf = test::pdfText(fileBytes(generalFile(fixture, QStringLiteral("cierre-mensual_2025-02_(2).pdf"))));
    EXPECT_TRUE(pdf.contains(QStringLiteral("Agroindustrias Pampa SA"))) << pdf.toStdString();
    ASSERT_EQ(fixture.audit().recorded.size(), 2u);
    const nlohmann::ordered_json payload = exportedPayload(fixture.audit().recorded.back());
    EXPECT_EQ(payload["kind"], "monthly_summary");
    // The month is recorded as a year and month code, independent of the Spanish label on the
    // page.
    EXPECT_EQ(payload["filters"]["month"], "2025-02");
}

TEST(MonthlySummaryPage, everyFigureShowsWholeInItsCardAtTheLargeInterfaceSize)
{
    // The theme belongs to the whole application, not to this page, so it is set before the page
    // is built and put back at the end for the tests that run later in the same process.
    buildBrivantTheme(Brightness::dark, ThemePalette::warm, InterfaceSize::large).apply(*qApp);
    ReportsUiFixture fixture;
    const qint64 pampa = fixture.addClient(QStringLiteral("Agroindustrias Pampa SA"));
    const qint64 sur = fixture.addClient(QStringLiteral("Ganadera Sur SA"));
    // The amounts are large on purpose, since long figures in the large interface size are the
    // ones that could outgrow their cards: 1166030500 cents are over eleven million pesos.
    fixture.addFee(pampa, 1166030500, QDate(2025, 2, 10));
    // A payment in advance: collected, and a balance in favour that the portfolio leaves out.
    fixture.addPayment(sur, 987654321, QDate(2025, 2, 20));
    MonthlySummaryPage page(fixture.deps());
    page.resize(1200, 900);
    page.show();
    ASSERT_TRUE(settled(page));
    // Lets pending layout events run, so the widths measured below are the final ones.
    QApplication::processEvents();

    const QList<QFrame*> cards = page.findChildren<QFrame*>(QStringLiteral("kpiCard"));
    ASSERT_EQ(cards.size(), 5);
    for (QFrame* card : cards) {
        const QLabel* figure = card->findChild<QLabel*>(QStringLiteral("kpiValue"));
        // Netting Sur's advance against Pampa's debt would give 1166030500 - 987654321 =
        // 178376179. The card must show Pampa's full debt instead.
        if (card->property("label").toString() == QStringLiteral("Saldo cartera")) {
            EXPECT_EQ(figure->text(), formatPesos(Money(1166030500)));
        }
        // A label's text stays complete even when it is drawn cut off, so the test compares the
        // width the text needs with the width the label has.
        EXPECT_LE(figure->fontMetrics().horizontalAdvance(figure->text()), figure->contentsRect().width())
            << card->property("label").toString().toStdString() << ": " << figure->text().toStdString();
    }
    // Restores the light theme at medium size.
    buildBrivantTheme(Brightness::light, ThemePalette::warm, InterfaceSize::medium).apply(*qApp);
}

// The sign is carried by the arrow and not by a minus, zero counts as upward, and a missing
// fraction gives words instead of a number. The last case shows the rounding: 0.12345 is 12.345%,
// printed as 12.3%.
TEST(MonthlySummaryPage, variationsReadAsArrowsWithOneDecimal)
{
    struct Case {
        std::optional<double> fraction;
        QString text;
    };
    const Case cases[] = {
        {std::nullopt, QStringLiteral("Sin datos previos")},
        {0.0, QStringLiteral("↑ 0.0%")},
        {-0.25, QStringLiteral("↓ 25.0%")},
        {1.5, QStringLiteral("↑ 150.0%")},
        {0.12345, QStringLiteral("↑ 12.3%")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(variationText(c.fraction), c.text) << c.text.toStdString();
}

// ------------------------------------------------------------------------------------------
// Proyección de devengamiento

ProjectionRow projected(const QString& client, const QString& service, const QString& month, qint64 cents)
{
    // The month is a code such as "2025-04", which the page turns into a heading such as "abril
    // 2025". Fields that are not set here keep their defaults.
    ProjectionRow row;
    row.clientName = client;
    row.serviceName = service;
    row.monthCode = month;
    row.amount = Money(cents);
    return row;
}

// Stands in for the real calculation behind ProjectionReports. The callback given to the reports
// points back at this object, so it has to outlive the page that uses them.
struct ProjectionSource {
    // One entry for each calculation really made, which is how a test sees whether a horizon was
    // computed again.
    QList<int> asked;
    // Makes the next calculations throw instead of returning a report.
    bool fail = false;
    std::shared_ptr<ProjectionReports> reports;
};

// The source is passed as a pointer and used while the coroutine runs, so it must still exist
// then. A horizon of one month gives a report without rows, and any other gives the same three
// rows: two for April and one for May.
QCoro::Task<ProjectionReport> projectionFor(ProjectionSource* source, int horizon)
{
    // Noted before the failure check, so a calculation that throws is logged too.
    source->asked << horizon;
    // Thrown inside a coroutine, the error reaches whoever awaits the task and not the code that
    // created it.
    if (source->fail)
        throw StateError(QStringLiteral("catálogo ilegible"));
    ProjectionReport report;
    report.horizonMonths = horizon;
    if (horizon == 1)
        co_return report;
    report.rows = {projected(QStringLiteral("Agroindustrias Pampa SA"), QStringLiteral("Liquidación IVA"),
                             QStringLiteral("2025-04"), 250000),
                   projected(QStringLiteral("Ganadera Sur SA"), QStringLiteral("Liquidación IVA"),
                             QStringLiteral("2025-04"), 250000),
                   projected(QStringLiteral("Agroindustrias Pampa SA"), QStringLiteral("Liquidación IVA"),
                             QStringLiteral("2025-05"), 300000)};
    co_return report;
}

TEST(ProjectionPage, showsMonthSectionsKeepsEachHorizonAndExportsEveryFormat)
{
    ReportsUiFixture fixture;
    ProjectionSource source;
    // The lambda merely forwards to projectionFor. The coroutine keeps its own copies of the
    // pointer and the horizon, so it does not depend on the lambda's captures once it has started.
    source.reports = std::make_shared<ProjectionReports>([&source](int horizon) { return projectionFor(&source, horizon); });
    ReportScreensDeps deps = fixture.deps();
    deps.projections = source.reports;
    ProjectionPage page(deps);
    page.resize(1200, 900);
    page.show();
    ASSERT_TRUE(settled(page));

    EXPECT_EQ(page.horizon(), 3);
    EXPECT_TRUE(page.findChild<QPushButton*>(QStringLiteral("horizon3"))->isChecked());
    // The rows add up to 250000 + 250000 + 300000 = 800000.
    EXPECT_EQ(labelText(page, QStringLiteral("grandTotalAmount")), formatPesos(Money(800000)));
    auto* table = page.findChild<ReportSectionsTable*>(QStringLiteral("projectionTable"));
    ASSERT_NE(table, nullptr);
    using Kind = ReportSectionRow::Kind;
    // A line is its cells joined with bars. The two bars in a row stand for an empty middle cell.
    EXPECT_EQ(table->linesOf(Kind::heading),
              (QStringList{QStringLiteral("abril 2025||2 asignación(es)"), QStringLiteral("mayo 2025||1 asignación(es)")}));
    // April holds two rows of 250000, hence 500000, and May a single one of 300000.
    EXPECT_EQ(table->linesOf(Kind::total), (QStringList{QStringLiteral("Subtotal||") + formatPesos(Money(500000)),
                                                        QStringLiteral("Subtotal||") + formatPesos(Money(300000))}));
    // Row 0 is the April heading, so row 1 is the first assignment under it.
    EXPECT_EQ(table->model()->row(1).cells,
              (QStringList{QStringLiteral("Agroindustrias Pampa SA"), QStringLiteral("Liquidación IVA"),
                           formatPesos(Money(250000))}));

    // Each horizon is computed once for the run.
    page.findChild<QPushButton*>(QStringLiteral("horizon1"))->click();
    ASSERT_TRUE(settled(page));
    EXPECT_NE(page.findChild<QWidget*>(QStringLiteral("reportEmptyState")), nullptr);
    // An empty projection can still be exported; the buttons depend on the report having loaded,
    // not on its having rows.
    EXPECT_TRUE(page.exportButtons()->pdfButton()->isEnabled());
    page.setHorizon(3);
    ASSERT_TRUE(settled(page));
    // Going back to three months asks for nothing new: the first result is kept, so the log ends
    // at 3, 1 and not 3, 1, 3.
    EXPECT_EQ(source.asked, (QList<int>{3, 1}));

    for (ReportFormat format : {ReportFormat::pdf, ReportFormat::csv, ReportFormat::xlsx}) {
        EXPECT_EQ(exportAndWait(page, format), QStringList{exportedSnackText(format)});
        // The name holds the horizon in force, so these files show that the page is back on three
        // months after the empty one.
        const QString path = generalFile(fixture, QStringLiteral("proyeccion_proximos-3m.") + nameOf(format));
        EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
    }
    const QString csv = QString::fromUtf8(fileBytes(generalFile(fixture, QStringLiteral("proyeccion_proximos-3m.csv"))));
    EXPECT_TRUE(csv.contains(QStringLiteral("Ganadera Sur SA"))) << csv.toStdString();
    ASSERT_EQ(fixture.audit().recorded.size(), 3u);
    for (const RecordEventRequest& request : fixture.audit().recorded) {
        EXPECT_EQ(exportedPayload(request)["kind"], "projection");
        // Filters are recorded as text, so the expected value is the string "3" and not a number.
        EXPECT_EQ(exportedPayload(request)["filters"]["months"], "3");
    }
}

TEST(ProjectionPage, anExportShowsItsProgressAndCancelWritesNothing)
{
    ReportsUiFixture fixture;
    ProjectionSource source;
    source.reports = std::make_shared<ProjectionReports>([&source](int horizon) { return projectionFor(&source, horizon); });
    ReportScreensDeps deps = fixture.deps();
    deps.projections = source.reports;
    ProjectionPage page(deps);
    page.resize(1200, 900);
    page.show();
    ASSERT_TRUE(settled(page));
    auto* progress = page.findChild<QWidget*>(QStringLiteral("exportProgress"));
    ASSERT_NE(progress, nullptr);
    // The row exists from the start and is hidden, so its pointer can be kept and used through the
    // whole test.
    EXPECT_FALSE(progress->isVisible());

    // While the PDF is written: what is being written, a bar and "Cancelar"; cancelled at once,
    // nothing is written, recorded or reported as an error, and the row goes away.
    page.exportAs(ReportFormat::pdf);
    // The export must be under way as soon as the call returns. The checks up to the cancel click
    // run without the event loop, so the export cannot end in between.
    ASSERT_TRUE(page.isExporting());
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(labelText(page, QStringLiteral("exportProgressText")), QStringLiteral("Generando el PDF…"));
    EXPECT_NE(page.findChild<QProgressBar*>(QStringLiteral("exportProgressBar")), nullptr);
    auto* cancel = page.findChild<QPushButton*>(QStringLiteral("cancelExport"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancelar"));
    cancel->click();
    // The text changes within the click itself, while the export still has to wind down; the wait
    // below covers that second part.
    EXPECT_EQ(labelText(page, QStringLiteral("exportProgressText")), QStringLiteral("Cancelando…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isExporting(); }, test::kPatienceMs));
    // Cancelling is the user's own choice, so neither a success nor an error message may appear.
    EXPECT_TRUE(takeSnackBars(&page).isEmpty());
    EXPECT_FALSE(progress->isVisible());
    const QDir general(fixture.documentsRoot() + QStringLiteral("/general/2025"));
    EXPECT_TRUE(general.entryList({QStringLiteral("proyeccion*")}, QDir::Files).isEmpty())
        << general.entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(fixture.audit().recorded.empty());

    // The next export runs to its end and the progress row goes away with it.
    EXPECT_EQ(exportAndWait(page, ReportFormat::pdf), QStringList{exportedSnackText(ReportFormat::pdf)});
    EXPECT_FALSE(progress->isVisible());
    EXPECT_GT(QFileInfo(generalFile(fixture, QStringLiteral("proyeccion_proximos-3m.pdf"))).size(), 0);
}

// The source throws on the first load. The page must end in its error state with a readable text,
// and with no report there is nothing to export.
TEST(ProjectionPage, aFailedProjectionShowsItsErrorAndLeavesTheButtonsDisabled)
{
    ReportsUiFixture fixture;
    ProjectionSource source;
    source.fail = true;
    source.reports = std::make_shared<ProjectionReports>([&source](int horizon) { return projectionFor(&source, horizon); });
    ReportScreensDeps deps = fixture.deps();
    deps.projections = source.reports;
    ProjectionPage page(deps);
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(page.loadState(), ScreenState::error);
    // The first line is fixed and the cause follows after the line break, so just the beginning is
    // compared.
    EXPECT_TRUE(labelText(page, QStringLiteral("reportErrorText")).startsWith(QStringLiteral("Error al cargar la proyección:\n")))
        << labelText(page, QStringLiteral("reportErrorText")).toStdString();
    EXPECT_FALSE(page.exportButtons()->pdfButton()->isEnabled());
}

// ------------------------------------------------------------------------------------------
// Reporte por grupo

QCoro::Task<bool> readSwitch(const bool* on)
{
    // The value is read through the pointer when the task runs, so it reflects the latest write
    // and not the value at the time the notifier was made.
    co_return *on;
}

QCoro::Task<void> writeSwitch(bool* on, bool value)
{
    *on = value;
    co_return;
}

// Backs a FeatureSwitchNotifier with a plain bool in place of stored settings. The notifier's
// callbacks capture this object's address, so it must stay where it was created and outlive any
// page that holds the notifier.
struct GroupsSwitch {
    // Declared before the notifier, so it is initialised before the callbacks that point at it
    // exist and destroyed after them.
    bool on = true;
    FeatureSwitchNotifier notifier{[this] { return readSwitch(&on); }, [this](bool value) { return writeSwitch(&on, value); },
                                   false};
};

// Two clients form a group and a third stays alone, which gives each kind of line: a group
// heading, its members, the accounts without a group, a group total and the grand total.
TEST(GroupReportPage, showsGroupsUngroupedAccountsAndTotalsAndExportsEachFormat)
{
    ReportsUiFixture fixture;
    const qint64 pampa = fixture.addClient(QStringLiteral("Agroindustrias Pampa SA"));
    const qint64 campo = fixture.addClient(QStringLiteral("Campo Pampa SRL"));
    const qint64 sur = fixture.addClient(QStringLiteral("Ganadera Sur SA"));
    fixture.addFee(pampa, 100000, QDate(2025, 3, 1));
    fixture.addFee(campo, 50000, QDate(2025, 3, 2));
    fixture.addFee(sur, 70000, QDate(2025, 3, 3));
    // The first argument becomes the child: Campo goes under Pampa, whose name then heads the
    // group.
    test::runTask(fixture.groups().linkAsChild(campo, pampa));
    GroupsSwitch groups;
    // Run to its end before the page is made, so the switch is already known to be on when the
    // page first asks.
    test::runTask(groups.notifier.build());
    ReportScreensDeps deps = fixture.deps();
    deps.groupsSwitch = &groups.notifier;
    GroupReportPage page(deps);
    page.resize(1200, 800);
    page.show();
    // This page wraps its report screen instead of being one itself, so waits and exports go
    // through screen().
    ASSERT_TRUE(settled(*page.screen()));
    EXPECT_TRUE(page.showsReport());

    auto* table = page.findChild<ReportSectionsTable*>(QStringLiteral("groupTable"));
    ASSERT_NE(table, nullptr);
    using Kind = ReportSectionRow::Kind;
    // The heading carries the parent's own 100000 and not the group's sum. The section of accounts
    // without a group has no amount in its heading.
    EXPECT_EQ(table->linesOf(Kind::heading),
              (QStringList{QStringLiteral("Agroindustrias Pampa SA|") + formatPesos(Money(100000)),
                           QStringLiteral("Cuentas sin grupo|")}));
    EXPECT_EQ(table->linesOf(Kind::item),
              (QStringList{QStringLiteral("Campo Pampa SRL|") + formatPesos(Money(50000)),
                           QStringLiteral("Ganadera Sur SA|") + formatPesos(Money(70000))}));
    // The group is 100000 + 50000 = 150000, and Ganadera Sur's 70000 brings the grand total to
    // 220000. Accounts without a group get no subtotal.
    EXPECT_EQ(table->linesOf(Kind::total), (QStringList{QStringLiteral("Total grupo|") + formatPesos(Money(150000)),
                                                        QStringLiteral("Total general|") + formatPesos(Money(220000))}));

    for (ReportFormat format : {ReportFormat::pdf, ReportFormat::csv, ReportFormat::xlsx})
        EXPECT_EQ(exportAndWait(*page.screen(), format), QStringList{exportedSnackText(format)});
    // The cut-off day comes from the screen, because the file names and the recorded filter must
    // agree with the day the report was made for.
    const QString day = cutOffDayIso(page.screen()->asOf());
    const QString pdf = test::pdfText(fileBytes(generalFile(fixture, QStringLiteral("reporte-grupo_%1.pdf").arg(day))));
    EXPECT_TRUE(pdf.contains(QStringLiteral("Campo Pampa SRL"))) << pdf.toStdString();
    const QString csv = QString::fromUtf8(fileBytes(generalFile(fixture, QStringLiteral("reporte-grupo_%1.csv").arg(day))));
    EXPECT_TRUE(csv.contains(QStringLiteral("Ganadera Sur SA"))) << csv.toStdString();
    EXPECT_GT(QFileInfo(generalFile(fixture, QStringLiteral("reporte-grupo_%1.xlsx").arg(day))).size(), 0);
    ASSERT_EQ(fixture.audit().recorded.size(), 3u);
    EXPECT_EQ(exportedPayload(fixture.audit().recorded.front())["kind"], "reporte-grupo");
    EXPECT_EQ(exportedPayload(fixture.audit().recorded.front())["filters"]["asOf"], day.toStdString());
}

// An empty report is still a report: the page stays open and its PDF can be exported. Switching
// the feature off while the page is open must hide the report and send the user away.
TEST(GroupReportPage, withoutClientsShowsTheEmptyStateAndSwitchedOffGoesBackToReports)
{
    ReportsUiFixture fixture;
    GroupsSwitch groups;
    test::runTask(groups.notifier.build());
    ReportScreensDeps deps = fixture.deps();
    deps.groupsSwitch = &groups.notifier;
    GroupReportPage page(deps);
    ASSERT_TRUE(settled(*page.screen()));
    EXPECT_NE(page.findChild<QWidget*>(QStringLiteral("reportEmptyState")), nullptr);
    EXPECT_TRUE(page.screen()->exportButtons()->pdfButton()->isEnabled());
    // Checked before the switch changes, so the navigation below can have no other cause.
    EXPECT_TRUE(fixture.navigations().isEmpty());

    test::runTask(groups.notifier.set(false));
    EXPECT_FALSE(page.showsReport());
    // The report is gone as soon as the switch is off, but the navigation may come in a later turn
    // of the event loop, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.navigations().isEmpty(); }, 30000));
    EXPECT_EQ(fixture.navigations(), QStringList{QStringLiteral("/reports")});
}

// ------------------------------------------------------------------------------------------
// What every report page of this kind shares

struct ScreenCase {
    // Shown by SCOPED_TRACE with each failed check, which tells the pages apart inside the common
    // loop.
    const char* name;
    // One format that this page offers; the audit trail, for instance, has no XLSX.
    ReportFormat format;
    // Builds the page from the dependencies and passes its ownership to the caller.
    std::function<std::unique_ptr<QWidget>(ReportScreensDeps)> open;
    // Finds the report screen inside the opened widget, because not every page is the screen
    // itself.
    std::function<ReportScreen*(QWidget*)> screen;
};

// For pages that are themselves a ReportScreen. A widget of another kind gives null.
ReportScreen* asScreen(QWidget* page)
{
    return qobject_cast<ReportScreen*>(page);
}

// Between them the cases use all three formats. The group page needs its own lookup because its
// screen is a part of it; the static_cast there holds because the same case's open function made
// the widget.
std::vector<ScreenCase> sharedCases()
{
    return {
        {"AuditTrailPage", ReportFormat::csv,
         [](ReportScreensDeps deps) { return std::make_unique<AuditTrailPage>(std::move(deps)); }, asScreen},
        {"MonthlySummaryPage", ReportFormat::pdf,
         [](ReportScreensDeps deps) { return std::make_unique<MonthlySummaryPage>(std::move(deps)); }, asScreen},
        {"ProjectionPage", ReportFormat::xlsx,
         [](ReportScreensDeps deps) { return std::make_unique<ProjectionPage>(std::move(deps)); }, asScreen},
        {"GroupReportPage", ReportFormat::csv,
         [](ReportScreensDeps deps) { return std::make_unique<GroupReportPage>(std::move(deps)); },
         [](QWidget* page) { return static_cast<GroupReportPage*>(page)->screen(); }},
    };
}

// A failed export says why and writes nothing; "Ver" after a good one leads to the documents;
// the back arrow leads to the reports.
TEST(ReportPages, eachPageReportsAFailedExportOffersVerAfterAGoodOneAndGoesBackToReports)
{
    for (const ScreenCase& c : sharedCases()) {
        // Adds the page's name to each failure in this round of the loop.
        SCOPED_TRACE(c.name);
        ReportsUiFixture fixture;
        ProjectionSource source;
        source.reports = std::make_shared<ProjectionReports>([&source](int horizon) { return projectionFor(&source, horizon); });
        fixture.storedAudit();
        GroupsSwitch groups;
        test::runTask(groups.notifier.build());
        ReportScreensDeps deps = fixture.deps();
        deps.projections = source.reports;
        deps.groupsSwitch = &groups.notifier;
        std::unique_ptr<QWidget> page = c.open(deps);
        page->show();
        ReportScreen* screen = c.screen(page.get());
        ASSERT_TRUE(settled(*screen));
        // Even without clients the four pages must reach the data state, since the exports below
        // need a loaded report.
        ASSERT_EQ(screen->loadState(), ScreenState::data);

        // Turned on after the report has loaded, so the failure hits the export and not the page.
        fixture.studioSettingsFail = true;
        const QStringList failed = exportAndWait(*screen, c.format);
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.front(),
                  QStringLiteral("Error al exportar: ")
                      + QStringLiteral("No se pudo completar la operación. Volvé a intentar; si se repite, escribinos "
                                       "desde Ajustes → Soporte."));
        // Not even the folder may appear, so the export has to fail before it starts to prepare a
        // place for the file.
        EXPECT_FALSE(QFileInfo::exists(fixture.documentsRoot() + QStringLiteral("/general")));
        EXPECT_TRUE(fixture.audit().recorded.empty());
        // The button has to work again after the failure, so that the user can retry without
        // reopening the page.
        EXPECT_TRUE(screen->exportButtons()->button(c.format)->isEnabled());

        // The retry uses the same page, which shows that the failed attempt left nothing behind
        // that blocks the next one.
        fixture.studioSettingsFail = false;
        screen->exportAs(c.format);
        EXPECT_TRUE(screen->exportButtons()->isExporting());
        screen->exportAs(c.format); // a second press while one runs writes nothing
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isExporting(); }, test::kPatienceMs));
        // The failed attempt and the ignored second press both leave no trace, so the one good
        // export is the only record.
        EXPECT_EQ(fixture.audit().recorded.size(), 1u);
        // The action is triggered while its snack bar is still there; taking the snack bars first
        // would leave nothing to press.
        triggerSnackBarAction(screen);
        takeSnackBars(screen);
        screen->findChild<QToolButton*>(QStringLiteral("reportBack"))->click();
        // The list is in order of occurrence: the snack bar's action leads to the documents, and
        // the back arrow pressed after it to the reports.
        EXPECT_EQ(fixture.navigations(), (QStringList{QStringLiteral("/documents"), QStringLiteral("/reports")}));
    }
}

} // namespace
