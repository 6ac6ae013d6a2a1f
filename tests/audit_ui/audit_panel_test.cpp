/*
 * Drives the audit panel and its workspace against a database on disk in a temporary home. Events
 * go in either through the audit service or, in bulk, by plain SQL; a panel built from deps()
 * reads them back through a watch service over the same repository and database. Pages reach the
 * model some time after a query is set, so tests wait with shows() before they read rows, captions
 * or buttons. A manual clock and a scoped process time zone fix what "today" means.
 */
#include "audit/application/audit_service.h"
#include "audit/infrastructure/sqlite_change_event_repository.h"
#include "audit/presentation/audit_diff_dialog.h"
#include "audit/presentation/audit_panel.h"
#include "db/disk_open.h"
#include "platform/clock.h"
#include "audit/application/audit_watch_service.h"
#include "schema/tallyra_database.h"
#include "shared/presentation/date_preset_bar.h"
#include "shared/scoped_time_zone.h"
#include "support/detached_work.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialog>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tallyra;
using tallyra::test::runTask;
using tallyra::test::waitUntil;

namespace {

// Fixed offset of -10800 seconds with no daylight saving, so 12:06 UTC reads 09:06 on any date and
// on any machine.
const QTimeZone kArgentinaZone(-3 * 3600);

// The zone is spelled out as UTC, so the instant stays the same while a test has the process's
// local zone switched.
QDateTime utcAt(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

class AuditPanelTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Runs after the test body's panels are destroyed. Background work has to end before
        // close(), or it could still be using the database as it goes away.
        test::finishDetachedWork();
        database.close();
    }

    // `count` events of one entity type, one a minute from `first` (UTC), in one statement.
    void seed(int count, ChangeEventEntityType type, const QDateTime& first)
    {
        // The recursion starts at 0 and adds rows while i + 1 is below the count, so a count of 3
        // gives 0, 1 and 2; the start row has no condition, so a count of 0 would still insert
        // one. The values bind by position: count, start, type. "Evento 0" is the oldest of its
        // batch and the last number is the newest.
        runTask(database.execute(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                           "INSERT INTO change_events (timestamp, actor, entity_type, entity_id, event_type, "
                           "human_description) SELECT strftime('%Y-%m-%dT%H:%M:%S.000Z', ?, '+' || i || ' minutes'), "
                           "'system', ?, i + 1, 'created', 'Evento ' || i FROM n"),
            {qint64(count), first.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), wireOf(type)}));
    }
    // Entity id is 7 for each event. With withDiff the event is an update that carries both
    // payloads; without it, a creation that has just the later one, and that difference decides
    // whether the row offers a diff.
    qint64 record(ChangeEventEntityType type, const QDateTime& at, bool withDiff = false,
                  const QString& description = QStringLiteral("Cliente editado"))
    {
        RecordEventRequest request = RecordEventRequest::change(
            type, 7, withDiff ? ChangeEventType::updated : ChangeEventType::created,
            withDiff ? std::optional<Payload>(nlohmann::ordered_json{{"notes", "antes"}}) : std::nullopt,
            nlohmann::ordered_json{{"notes", "despues"}}, description);
        // Set explicitly so the order in the panel follows `at`, not the order of the calls or the
        // fixture's clock.
        request.timestamp = at;
        return runTask(service->recordEvent(request));
    }
    AuditPanelDeps deps()
    {
        AuditPanelDeps d;
        // A new watch service per call, but over the fixture's repository and database, which is
        // how events written through `service` reach a panel that is already open.
        d.trail = std::make_shared<AuditWatchService>(repository, database);
        // A raw pointer: the fixture keeps ownership, so a panel must not outlive the test that
        // built it.
        d.clock = clock.get();
        d.timeZone = kArgentinaZone;
        return d;
    }
    // Waits until the panel shows a loaded page of `rows` events (or its empty state for 0).
    static bool shows(AuditPanel& panel, int rows)
    {
        // Both conditions are needed: a row count of 0 could also match a panel that has not
        // loaded yet. The count can match rows left from the previous query too, so a test that
        // changes the query should expect a different number from the one on screen.
        return waitUntil([&] { return panel.shownState() >= 2 && panel.model()->rowCount() == rows; });
    }
    static bool loadMoreShown(AuditPanel& panel)
    {
        // isHidden() looks at the button's own flag, whereas isVisible() would also be false
        // whenever a parent is not on screen. A button that cannot be found counts as not shown.
        auto* button = panel.findChild<QPushButton*>(QStringLiteral("auditLoadMore"));
        return button && !button->isHidden();
    }
    QStringList descriptions(AuditPanel& panel)
    {
        QStringList result;
        for (int row = 0; row < panel.model()->rowCount(); ++row)
            result << panel.model()->index(row, 0).data().toString();
        return result;
    }

    // Declaration order matters. The database opens on paths taken from `home`, and the service is
    // built from the repository, the clock and the database. Destruction runs the other way round,
    // so the temporary home outlasts the database inside it.
    test::TempHome home;
    TallyraDatabase database{openOnDiskDatabase(home.sharedPaths())};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(utcAt(2025, 3, 12, 15, 0));
    std::shared_ptr<SqliteChangeEventRepository> repository = std::make_shared<SqliteChangeEventRepository>();
    std::shared_ptr<AuditService> service = std::make_shared<AuditService>(repository, clock, database);
};

// The exclusion has to happen before the page is cut. If 200 rows were read first and the 20
// credential events dropped afterwards, the first page would show 180. Expected instead are 200 +
// 10 of the 210 client events, and 200 + 30 once credentials are included.
TEST_F(AuditPanelTest, ExcludedEventsNeverShortenAPageSoOlderEventsStayReachable)
{
    // 230 events; the 20 newest are credential events.
    seed(210, ChangeEventEntityType::client, utcAt(2025, 3, 1, 0, 0));
    seed(20, ChangeEventEntityType::credentialVault, utcAt(2025, 3, 2, 0, 0));
    AuditPanel panel(deps());
    panel.resize(900, 700);
    panel.show();

    struct Case {
        bool credentials;
        int firstPage;
        int secondPage;
    };
    // The expected counts run 200, 10, 200, 30, and the check after the loop expects 200 again. No
    // two neighbours are equal, so a wait cannot be satisfied by the page that was there before.
    for (const Case& c : {Case{false, 200, 10}, Case{true, 200, 30}}) {
        AuditPanelQuery query = panel.query();
        query.includeCredentialVault = c.credentials;
        // In the second round the copied query still holds offset 200 from the earlier click. The
        // 200 rows expected next mean that a changed filter starts again from the newest event;
        // staying at offset 200 would show 30.
        panel.setQuery(query);
        ASSERT_TRUE(shows(panel, c.firstPage)) << c.credentials;
        EXPECT_TRUE(loadMoreShown(panel));
        // The next page replaces the current one: the model goes from 200 rows to 10, not to 210,
        // and the query's offset moves to 200.
        QTest::mouseClick(panel.findChild<QPushButton*>(QStringLiteral("auditLoadMore")), Qt::LeftButton);
        ASSERT_TRUE(shows(panel, c.secondPage)) << c.credentials;
        EXPECT_EQ(panel.query().offset, 200);
        EXPECT_FALSE(loadMoreShown(panel));
        // The second page ends with the oldest event.
        EXPECT_EQ(descriptions(panel).last(), QStringLiteral("Evento 0"));
    }
    // A filter change goes back to the newest events.
    QTest::mouseClick(panel.findChild<QCheckBox*>(QStringLiteral("auditShowCredentials")), Qt::LeftButton);
    // The last round left credentials switched on, so this click turns them off. The query is
    // checked without waiting: offset and switch change with the click itself, while the rows
    // follow later.
    EXPECT_EQ(panel.query().offset, 0);
    EXPECT_FALSE(panel.query().includeCredentialVault);
    EXPECT_TRUE(shows(panel, 200));
}

TEST_F(AuditPanelTest, FiltersByEntityTypeAndTemplatesAndOffersLimpiarOnlyForNarrowing)
{
    record(ChangeEventEntityType::client, utcAt(2025, 3, 10, 12, 0), false, QStringLiteral("Cliente creado"));
    record(ChangeEventEntityType::service, utcAt(2025, 3, 10, 12, 1), false, QStringLiteral("Servicio creado"));
    record(ChangeEventEntityType::whatsappTemplate, utcAt(2025, 3, 10, 12, 2), false,
           QStringLiteral("Template creado"));
    record(ChangeEventEntityType::credentialVault, utcAt(2025, 3, 10, 12, 3), false,
           QStringLiteral("Credencial vista"));
    AuditPanel panel(deps());
    panel.show();
    // Three of the four: template events are listed by default, credential events are not.
    ASSERT_TRUE(shows(panel, 3));
    EXPECT_EQ(descriptions(panel),
              (QStringList{QStringLiteral("Template creado"), QStringLiteral("Servicio creado"),
                           QStringLiteral("Cliente creado")}));
    auto* clear = panel.findChild<QPushButton*>(QStringLiteral("auditClear"));
    EXPECT_TRUE(clear->isHidden());

    // The box starts out checked, so the click removes the template event and leaves two.
    QTest::mouseClick(panel.findChild<QCheckBox*>(QStringLiteral("auditShowTemplates")), Qt::LeftButton);
    ASSERT_TRUE(shows(panel, 2));
    // The switches alone are no narrowing.
    EXPECT_TRUE(clear->isHidden());

    auto* type = panel.findChild<QComboBox*>(QStringLiteral("auditEntityType"));
    QStringList entries;
    for (int i = 0; i < type->count(); ++i)
        entries << type->itemText(i);
    // Credential and template events have no entry here; their checkboxes govern them. The order
    // matters too, as index 2 is used below for "Servicio".
    EXPECT_EQ(entries,
              (QStringList{QStringLiteral("Todos"), QStringLiteral("Cliente"), QStringLiteral("Servicio"),
                           QStringLiteral("Asignación de servicio")}));
    type->setCurrentIndex(2);
    // Qt emits activated() for a choice made by the user, not for setCurrentIndex(), so the test
    // emits it by hand to stand for a real pick.
    Q_EMIT type->activated(2);
    ASSERT_TRUE(shows(panel, 1));
    EXPECT_EQ(descriptions(panel), QStringList{QStringLiteral("Servicio creado")});
    EXPECT_FALSE(clear->isHidden());

    QTest::mouseClick(clear, Qt::LeftButton);
    // Limpiar resets the whole query, not just the entity type: the template switch turned off
    // above comes back as well, which is why three rows return.
    EXPECT_EQ(panel.query(), AuditPanelQuery{});
    ASSERT_TRUE(shows(panel, 3));
    EXPECT_TRUE(clear->isHidden());
}

// A day of the filter is the studio's whole day, in whatever zone the studio works: from its first
// instant up to the next day's first. "Hoy" late in the evening in Buenos Aires (already tomorrow in
// UTC) and just after midnight in Tokyo (still yesterday in UTC) lists what happened that day.
TEST_F(AuditPanelTest, DayBoundsAreTheStudiosWholeDays)
{
    struct Case {
        const char* zone;
        int day;
    };
    // All cases write to one database. The days lie far enough apart that the events around one of
    // them, from the evening before to the next midnight, never fall inside another's.
    for (const Case& c : {Case{"America/Argentina/Buenos_Aires", 10}, Case{"Asia/Tokyo", 20}, Case{"UTC", 25}}) {
        SCOPED_TRACE(c.zone);
        // Changes the process's local zone until the end of the loop body. deps() still hands the
        // panel UTC-3, yet the Tokyo case expects Tokyo's day, so the day bounds follow the local
        // zone and not the one in the deps.
        const test::ScopedTimeZone zone(c.zone);
        const auto local = [](const QDate& day, const QTime& time) {
            return QDateTime(day, time, Qt::LocalTime).toUTC();
        };
        const QDate day(2025, 3, c.day);
        const QString tag = QStringLiteral(" %1").arg(c.day);
        record(ChangeEventEntityType::client, local(day, QTime(0, 0)), false, QStringLiteral("A medianoche") + tag);
        // 23:59:59.900 lies after a bound of 23:59:59 but before the next midnight, so a filter
        // that compared with the query's literal end would lose this event.
        record(ChangeEventEntityType::client, local(day, QTime(23, 59, 59)).addMSecs(900), false,
               QStringLiteral("Último segundo") + tag);
        record(ChangeEventEntityType::client, local(day.addDays(1), QTime(0, 0)), false,
               QStringLiteral("Al otro día") + tag);
        record(ChangeEventEntityType::client, local(day, QTime(0, 0)).addSecs(-1), false,
               QStringLiteral("El día anterior") + tag);
        AuditPanel panel(deps());
        panel.show();
        AuditPanelQuery query = panel.query();
        // The query carries calendar days written as UTC fields, not the instants to filter by.
        // Taken literally, 20 March 00:00 UTC is 09:00 in Tokyo, and the event at Tokyo's
        // midnight, 19 March 15:00 UTC, would be left out.
        query.from = utcAt(2025, 3, c.day, 0, 0);
        query.to = utcAt(2025, 3, c.day, 23, 59, 59);
        panel.setQuery(query);
        ASSERT_TRUE(shows(panel, 2));
        EXPECT_EQ(descriptions(panel),
                  (QStringList{QStringLiteral("Último segundo") + tag, QStringLiteral("A medianoche") + tag}));
        const QString caption = day.toString(QStringLiteral("dd/MM/yyyy"));
        EXPECT_EQ(panel.findChild<QPushButton*>(QStringLiteral("auditFrom"))->text(), QStringLiteral("Desde: ") + caption);
        EXPECT_EQ(panel.findChild<QPushButton*>(QStringLiteral("auditTo"))->text(), QStringLiteral("Hasta: ") + caption);
    }

    // "Hoy" through the range bar, at the edges of the studio's day.
    struct Now {
        const char* zone;
        QDate day;
        QTime time;
    };
    // Both moments fall on 13 April in UTC: 22:32 in Buenos Aires is 01:32 UTC, and 00:30 in Tokyo
    // is 15:30 UTC on the 13th. The studio's own day is the 12th in one case and the 14th in the
    // other.
    for (const Now& n : {Now{"America/Argentina/Buenos_Aires", QDate(2025, 4, 12), QTime(22, 32)},
                         Now{"Asia/Tokyo", QDate(2025, 4, 14), QTime(0, 30)}}) {
        SCOPED_TRACE(n.zone);
        const test::ScopedTimeZone zone(n.zone);
        const QDateTime now = QDateTime(n.day, n.time, Qt::LocalTime).toUTC();
        clock->set(now);
        record(ChangeEventEntityType::client, now.addSecs(-30), false, QStringLiteral("Exportado recién"));
        record(ChangeEventEntityType::client, QDateTime(n.day, QTime(0, 0), Qt::LocalTime).toUTC().addSecs(-60),
               false, QStringLiteral("Ayer a la noche"));
        AuditPanel panel(deps());
        panel.show();
        QTest::mouseClick(panel.findChild<QPushButton*>(QStringLiteral("presetToday")), Qt::LeftButton);
        ASSERT_TRUE(shows(panel, 1));
        EXPECT_EQ(descriptions(panel), QStringList{QStringLiteral("Exportado recién")});
        // The caption is needed besides the row. In Buenos Aires the UTC day, 13 April, would list
        // the same single event, and just the date on the button tells the two days apart.
        EXPECT_EQ(panel.findChild<QPushButton*>(QStringLiteral("auditFrom"))->text(),
                  QStringLiteral("Desde: ") + n.day.toString(QStringLiteral("dd/MM/yyyy")));
    }
}

// The pickers open on the studio's today: 22:30 of 10 March in Buenos Aires is already 11 March in
// UTC, and 00:30 of 11 March in Tokyo is still 10 March there.
TEST_F(AuditPanelTest, TheDayPickersOpenOnTheStudiosToday)
{
    struct Case {
        const char* zone;
        QDateTime now;
        QDate today;
    };
    const Case cases[] = {
        {"America/Argentina/Buenos_Aires", utcAt(2025, 3, 11, 1, 30), QDate(2025, 3, 10)},
        {"UTC", utcAt(2025, 3, 11, 1, 30), QDate(2025, 3, 11)},
        {"Asia/Tokyo", utcAt(2025, 3, 10, 15, 30), QDate(2025, 3, 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const test::ScopedTimeZone zone(c.zone);
        clock->set(c.now);
        AuditPanel panel(deps());
        panel.show();
        // The picker is looked up straight after click(), so it has to open without blocking in an
        // event loop of its own.
        panel.findChild<QPushButton*>(QStringLiteral("auditFrom"))->click();
        auto* picker = panel.findChild<QDialog*>(QStringLiteral("auditFromPicker"));
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->findChild<QCalendarWidget*>(QStringLiteral("auditCalendar"))->selectedDate(), c.today);
        picker->reject();
    }
}

TEST_F(AuditPanelTest, RowsShowTheirSubtitleAndOnlyChangesOfferTheDiff)
{
    record(ChangeEventEntityType::client, utcAt(2025, 3, 10, 12, 5), false, QStringLiteral("Cliente creado"));
    record(ChangeEventEntityType::client, utcAt(2025, 3, 10, 12, 6), true, QStringLiteral("Cliente editado"));
    AuditPanel panel(deps());
    panel.resize(800, 600);
    panel.show();
    ASSERT_TRUE(shows(panel, 2));
    const QModelIndex edited = panel.model()->index(0, 0);
    // 12:06 UTC shown in the UTC-3 zone of the deps. The edited event is one minute newer than the
    // created one, which puts it in row 0.
    EXPECT_EQ(edited.data(AuditEventsModel::subtitleRole).toString(),
              QStringLiteral("Cliente · 10/03/2025 09:06 · sistema"));
    EXPECT_TRUE(edited.data(AuditEventsModel::hasDiffRole).toBool());
    EXPECT_FALSE(panel.model()->index(1, 0).data(AuditEventsModel::hasDiffRole).toBool());

    auto* list = panel.findChild<QListView*>(QStringLiteral("auditEvents"));
    const QRect row = list->visualRect(edited);
    // The diff control is an area laid out by the delegate, not a child widget, so the click goes
    // to the list's viewport at the centre of diffRect(). visualRect() already gives viewport
    // coordinates, so nothing has to be mapped.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, AuditEventDelegate::diffRect(row).center());
    AuditDiffDialog* diff = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (diff = panel.findChild<AuditDiffDialog*>()) && diff->isVisible(); }));
    EXPECT_TRUE(diff->findChild<QWidget*>(QStringLiteral("auditDiffBefore"))
                    ->findChild<QLabel*>(QStringLiteral("auditDiffPayload"))
                    ->text()
                    .contains(QStringLiteral("antes")));
}

// The stored record keeps the export's codes; the panel names the report and the actor in Spanish.
TEST_F(AuditPanelTest, AReportExportReadsWithTheReportsSpanishNameAndActor)
{
    // Known kinds get a Spanish name and the format is shown in capitals. A kind without a name,
    // like the last one, is shown by its code instead of failing or being left blank.
    const struct {
        const char* kind;
        const char* format;
        QString shown;
    } cases[] = {
        {"top_debtors", "pdf", QStringLiteral("Reporte \"Top deudores\" exportado como PDF")},
        {"client_statement", "xlsx", QStringLiteral("Reporte \"Cuenta corriente\" exportado como XLSX")},
        {"aging", "csv", QStringLiteral("Reporte \"Mora\" exportado como CSV")},
        {"reporte-nuevo", "csv", QStringLiteral("Reporte \"reporte-nuevo\" exportado como CSV")},
    };
    int minute = 0;
    for (const auto& c : cases) {
        RecordEventRequest request;
        request.entityType = ChangeEventEntityType::report;
        request.entityId = 0;
        request.eventType = ChangeEventType::exported;
        request.after = Payload(nlohmann::ordered_json{
            {"kind", c.kind}, {"format", c.format}, {"path", "/tmp/x"}, {"filters", nlohmann::ordered_json::object()}});
        request.actor = QStringLiteral("report_exporter");
        // One minute apart, so the list order is settled by time alone. No description is set on
        // the request; the stored text checked at the end is made from the payload's kind and
        // format.
        request.timestamp = utcAt(2025, 3, 10, 12, minute++);
        runTask(service->recordEvent(request));
    }
    AuditPanel panel(deps());
    panel.resize(800, 600);
    panel.show();
    ASSERT_TRUE(shows(panel, 4));
    QStringList expected;
    // Prepending turns the table's order round, because the last case recorded is the newest and
    // comes first in the panel.
    for (const auto& c : cases)
        expected.prepend(c.shown);
    EXPECT_EQ(descriptions(panel), expected);
    EXPECT_TRUE(panel.model()->index(0, 0).data(AuditEventsModel::subtitleRole).toString().endsWith(
        QStringLiteral(" · exportación de reportes")));
    // What is stored stays as recorded.
    QStringList stored;
    for (const ChangeEvent& event : runTask(service->listAll(ChangeEventFilter::between(
             ChangeEventEntityType::report, utcAt(2025, 3, 10, 0, 0), utcAt(2025, 3, 11, 0, 0)))))
        stored << event.actor() + QLatin1Char(' ') + event.humanDescription();
    EXPECT_TRUE(stored.contains(QStringLiteral("report_exporter Reporte \"top_debtors\" exportado como pdf")))
        << stored.join(QLatin1Char('\n')).toStdString();
}

// Nothing is clicked and no query is set after the panel opens. The service's write alone has to
// make the open panel read again.
TEST_F(AuditPanelTest, NewEventsAppearWithoutAnyAction)
{
    AuditPanel panel(deps());
    panel.show();
    ASSERT_TRUE(shows(panel, 0));
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("auditEmpty"))->text(),
              QStringLiteral("Sin eventos para los filtros seleccionados."));
    record(ChangeEventEntityType::client, utcAt(2025, 3, 10, 12, 0), false, QStringLiteral("Recién grabado"));
    ASSERT_TRUE(shows(panel, 1));
    EXPECT_EQ(descriptions(panel), QStringList{QStringLiteral("Recién grabado")});
}

TEST_F(AuditPanelTest, WorkspaceCountsAndKeepsBothViewsAlive)
{
    // Created without a parent and handed to the workspace, which shows it as the second segment;
    // the test does not delete it.
    auto* integrations = new QLabel(QStringLiteral("registro de llamadas"));
    integrations->setObjectName(QStringLiteral("integrationsView"));
    AuditWorkspace workspace(deps(), integrations);
    workspace.show();
    auto* changesCount = workspace.findChild<QLabel*>(QStringLiteral("auditChangesCount"));
    auto* integrationsCount = workspace.findChild<QLabel*>(QStringLiteral("auditIntegrationsCount"));
    EXPECT_EQ(integrationsCount->text(), QStringLiteral("…"));
    EXPECT_TRUE(waitUntil([&] { return changesCount->text() == QStringLiteral("0"); }));

    // Credential events are not counted by default.
    seed(5, ChangeEventEntityType::credentialVault, utcAt(2025, 3, 1, 0, 0));
    // Waiting for "12" and not "17" shows that the five credential events stored just before stay
    // out of the count.
    seed(12, ChangeEventEntityType::client, utcAt(2025, 3, 2, 0, 0));
    EXPECT_TRUE(waitUntil([&] { return changesCount->text() == QStringLiteral("12"); }))
        << changesCount->text().toStdString();
    // Now 212 events match, but the count stops at a full page of 200 and reads "200+".
    seed(200, ChangeEventEntityType::service, utcAt(2025, 3, 3, 0, 0));
    EXPECT_TRUE(waitUntil([&] { return changesCount->text() == QStringLiteral("200+"); }))
        << changesCount->text().toStdString();

    workspace.setIntegrationsCount(7);
    EXPECT_EQ(integrationsCount->text(), QStringLiteral("7"));

    // The panel's filters survive a trip to the other segment.
    AuditPanelQuery query;
    query.entityType = ChangeEventEntityType::client;
    workspace.panel()->setQuery(query);
    QTest::mouseClick(workspace.findChild<QPushButton*>(QStringLiteral("auditSegmentIntegrations")), Qt::LeftButton);
    EXPECT_EQ(workspace.currentSegment(), 1);
    EXPECT_TRUE(integrations->isVisible());
    QTest::mouseClick(workspace.findChild<QPushButton*>(QStringLiteral("auditSegmentChanges")), Qt::LeftButton);
    EXPECT_EQ(workspace.currentSegment(), 0);
    EXPECT_EQ(workspace.panel()->query().entityType, ChangeEventEntityType::client);
}

// Exactly 200 already reads "200+": a full page cannot tell whether more events follow, so 199 is
// the highest number shown as it is.
TEST(AuditWorkspaceCountTest, FullPageReadsAsPlus)
{
    EXPECT_EQ(AuditWorkspace::countText(0), QStringLiteral("0"));
    EXPECT_EQ(AuditWorkspace::countText(199), QStringLiteral("199"));
    EXPECT_EQ(AuditWorkspace::countText(200), QStringLiteral("200+"));
}

} // namespace
