/*
 * Checks the change history of a single client, from stored events to what appears on screen.
 * Events are recorded through the audit service, a timeline reads them through a watch service
 * over the same repository and database, and the tests wait for its loaded signal before they
 * inspect widgets by object name. Helpers reduce the day groups to plain text so that order,
 * headers and times can be compared at once. The diff dialog is opened from a card or built
 * directly from an event, and the day header formatter is tested without widgets.
 */
#include "audit/application/audit_service.h"
#include "audit/infrastructure/sqlite_change_event_repository.h"
#include "audit/presentation/audit_diff_dialog.h"
#include "audit/presentation/audit_timeline.h"
#include "audit/presentation/timeline_format.h"
#include "db/disk_open.h"
#include "design_system/components/pill.h"
#include "platform/clock.h"
#include "audit/application/audit_watch_service.h"
#include "schema/tallyra_database.h"
#include "shared/scoped_time_zone.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimeZone>
#include <QToolButton>

#include <nlohmann/json.hpp>

using namespace tallyra;
using tallyra::test::runTask;
using tallyra::test::waitUntil;

namespace {

// Fixed UTC-3, so 02:30 UTC on 5 March is 23:30 on 4 March. That shift across midnight is what the
// grouping cases rest on.
const QTimeZone kArgentina(-3 * 3600);

QDateTime utc(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

QString labelText(const QWidget* parent, const char* name)
{
    const auto* label = parent->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// What a loaded timeline shows, as text: one entry per day group, its header and the times of
// its cards in order.
struct DayGroup {
    QString header;
    QStringList times;
    // Compares the header and the times in order, so comparing two vectors of groups also checks
    // the order of days and of the cards within a day.
    bool operator==(const DayGroup&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, which needs it in the same namespace as
// DayGroup. Without it a failed comparison would print raw bytes.
void PrintTo(const DayGroup& group, std::ostream* out)
{
    *out << group.header.toStdString() << " [" << group.times.join(QStringLiteral(", ")).toStdString() << "]";
}

std::vector<DayGroup> dayGroups(const AuditTimeline& timeline)
{
    std::vector<DayGroup> groups;
    // findChildren() walks the child widgets in order, so the groups come out in the order the
    // timeline holds them, and that order is part of what the tests compare.
    for (const QWidget* day : timeline.findChildren<QWidget*>(QStringLiteral("auditTimelineDay"))) {
        DayGroup group{labelText(day, "auditTimelineDayHeader"), {}};
        for (const QLabel* time : day->findChildren<QLabel*>(QStringLiteral("auditTimelineTime")))
            group.times << time->text();
        groups.push_back(group);
    }
    return groups;
}

class AuditTimelineTest : public ::testing::Test {
protected:
    test::TempHome home;
    TallyraDatabase database{openOnDiskDatabase(home.sharedPaths())};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(utc(2025, 3, 10, 12, 0));
    std::shared_ptr<SqliteChangeEventRepository> repository = std::make_shared<SqliteChangeEventRepository>();
    std::shared_ptr<AuditService> service = std::make_shared<AuditService>(repository, clock, database);
    // Reads through the repository and database that `service` writes to, so a new event can reach
    // a timeline that is already open.
    std::shared_ptr<AuditWatchService> trail = std::make_shared<AuditWatchService>(repository, database);

    qint64 record(qint64 entityId, ChangeEventType type, QDateTime at, std::optional<Payload> before = std::nullopt,
                  std::optional<Payload> after = std::nullopt, QString description = QStringLiteral("Cliente editado"))
    {
        RecordEventRequest request = RecordEventRequest::change(ChangeEventEntityType::client, entityId, type,
                                                                std::move(before), std::move(after), description);
        // Overrides the time so that tests can record events out of order and still know where
        // each one belongs.
        request.timestamp = at;
        return runTask(service->recordEvent(request));
    }

    // Passing std::nullopt leaves the timeline without a zone, in which case it falls back to the
    // machine's local time.
    AuditTimelineDeps deps(std::optional<QTimeZone> zone = kArgentina)
    {
        return AuditTimelineDeps{trail, zone, {}};
    }

    // A timeline of one client, shown, after its first read reached the screen.
    std::unique_ptr<AuditTimeline> shownTimeline(qint64 clientId, std::optional<QTimeZone> zone = kArgentina)
    {
        auto timeline = std::make_unique<AuditTimeline>(deps(zone), ChangeEventEntityType::client, clientId);
        timeline->resize(640, 480);
        timeline->show();
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. has_value() asks just whether a read ended; one that ended in failure
        // passes here too.
        EXPECT_TRUE(firstLoad(*timeline).has_value()) << "the timeline never finished loading";
        return timeline;
    }

    // Whether the timeline's read succeeded, once it reached the screen; none when it never did.
    static std::optional<bool> firstLoad(AuditTimeline& timeline)
    {
        std::optional<bool> ok;
        // Connected after the timeline is constructed, so call this before the event loop has run.
        // If loaded had already been emitted, the wait would run out and the result would be
        // empty.
        const QMetaObject::Connection connection =
            QObject::connect(&timeline, &AuditTimeline::loaded, [&ok](bool result) { ok = result; });
        waitUntil([&] { return ok.has_value(); });
        // The lambda holds a reference to the local `ok`. Without the disconnect, a later loaded
        // signal, such as the one after a new event, would write to a variable that no longer
        // exists.
        QObject::disconnect(connection);
        return ok;
    }
};

TEST_F(AuditTimelineTest, ShowsASpinnerUntilTheFirstReadThenTheEmptyTextForAnEntityWithoutEvents)
{
    // Another client's event stays out of this one's history.
    record(8, ChangeEventType::created, utc(2025, 3, 4, 12, 0), std::nullopt, nlohmann::ordered_json{{"id", 8}});
    AuditTimeline timeline(deps(), ChangeEventEntityType::client, 7);
    // Looked for before the event loop runs, while the first read cannot have reached the widget
    // yet.
    EXPECT_NE(timeline.findChild<QWidget*>(QStringLiteral("auditTimelineLoading")), nullptr);
    // Compared with a filled optional, so both a failed read (false) and one that never arrived
    // (empty) fail the test.
    EXPECT_EQ(firstLoad(timeline), std::optional<bool>(true));
    EXPECT_EQ(timeline.findChild<QWidget*>(QStringLiteral("auditTimelineLoading")), nullptr);
    EXPECT_EQ(labelText(&timeline, "auditTimelineEmpty"), QStringLiteral("Sin cambios registrados"));
    EXPECT_TRUE(timeline.findChildren<QWidget*>(QStringLiteral("auditTimelineCard")).isEmpty());
}

TEST_F(AuditTimelineTest, GroupsEventsByLocalDayNewestDayFirst)
{
    struct Case {
        const char* name;
        std::vector<QDateTime> instants;
        std::optional<QTimeZone> zone;
        std::vector<DayGroup> expected;
    };
    // Days run from newest to oldest, and so do the times within a day: 02:00 UTC on 5 March is
    // 23:00 on the 4th in UTC-3 and stands before 19:00. The same pair of instants with UTC as the
    // zone splits into two days, so the zone alone decides the grouping.
    const std::vector<Case> cases = {
        {"23:30 and 00:10 local time on consecutive days",
         {utc(2025, 3, 5, 2, 30), utc(2025, 3, 5, 3, 10)},
         kArgentina,
         {{QStringLiteral("05 de marzo de 2025"), {QStringLiteral("00:10")}},
          {QStringLiteral("04 de marzo de 2025"), {QStringLiteral("23:30")}}}},
        {"22:00 UTC on 4 March and 02:00 UTC on 5 March are both 4 March in UTC-3",
         {utc(2025, 3, 4, 22, 0), utc(2025, 3, 5, 2, 0)},
         kArgentina,
         {{QStringLiteral("04 de marzo de 2025"), {QStringLiteral("23:00"), QStringLiteral("19:00")}}}},
        {"the same two instants seen in UTC fall on two days",
         {utc(2025, 3, 4, 22, 0), utc(2025, 3, 5, 2, 0)},
         QTimeZone::utc(),
         {{QStringLiteral("05 de marzo de 2025"), {QStringLiteral("02:00")}},
          {QStringLiteral("04 de marzo de 2025"), {QStringLiteral("22:00")}}}},
        {"a year's turn, recorded out of order",
         {utc(2025, 1, 1, 15, 5), utc(2024, 12, 31, 11, 0), utc(2025, 9, 9, 13, 0)},
         kArgentina,
         {{QStringLiteral("09 de septiembre de 2025"), {QStringLiteral("10:00")}},
          {QStringLiteral("01 de enero de 2025"), {QStringLiteral("12:05")}},
          {QStringLiteral("31 de diciembre de 2024"), {QStringLiteral("08:00")}}}},
    };
    qint64 clientId = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each case, since all cases share one database and earlier events would
        // otherwise join the later timelines.
        ++clientId;
        for (const QDateTime& instant : c.instants)
            record(clientId, ChangeEventType::updated, instant);
        auto timeline = shownTimeline(clientId, c.zone);
        EXPECT_EQ(dayGroups(*timeline), c.expected);
    }
}

TEST_F(AuditTimelineTest, WithoutAZoneDaysAndTimesAreTheMachinesLocalOnes)
{
    // In POSIX zone strings the offset counts hours west of Greenwich, so "<-03>3" means UTC-3. It
    // has to be set before the timeline is built and stay until the labels are read.
    test::ScopedTimeZone zone("<-03>3");
    record(7, ChangeEventType::updated, utc(2025, 3, 5, 2, 0));
    auto timeline = shownTimeline(7, std::nullopt);
    EXPECT_EQ(dayGroups(*timeline),
              std::vector<DayGroup>({{QStringLiteral("04 de marzo de 2025"), {QStringLiteral("23:00")}}}));
}

TEST_F(AuditTimelineTest, CardsShowTheTypeChipTheDescriptionAndADiffButtonOnlyWithBothPayloads)
{
    // The same state serves as both payloads, so the cases with a diff button show that it depends
    // on both being present, not on their being different.
    const nlohmann::ordered_json state{{"id", 7}, {"businessName", "Ana"}};
    struct Case {
        ChangeEventType type;
        bool before;
        bool after;
        QString label;
        QColor colour;
        bool diff;
    };
    const std::vector<Case> cases = {
        {ChangeEventType::created, false, true, QStringLiteral("Alta"), QColor(0x4C, 0xAF, 0x50), false},
        {ChangeEventType::updated, true, true, QStringLiteral("Modificación"), QColor(0xFF, 0xA0, 0x00), true},
        {ChangeEventType::deleted, true, false, QStringLiteral("Eliminación"), QColor(0xF4, 0x43, 0x36), false},
        {ChangeEventType::groupUnlinked, true, true, QStringLiteral("Desvinculación entre cuentas"),
         QColor(0x95, 0x75, 0xCD), true},
        {ChangeEventType::viewed, false, false, QStringLiteral("Visualización"), QColor(0x00, 0x96, 0x88), false},
    };
    // One event per minute, so the newest-first cards come in the reverse of the table's order.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The description is built with labelOf(), while the check below compares it with the
        // label written in the table, so the two must agree for each type.
        record(7, c.type, utc(2025, 3, 10, 12, static_cast<int>(i)),
               c.before ? std::optional<Payload>(state) : std::nullopt,
               c.after ? std::optional<Payload>(state) : std::nullopt, labelOf(c.type) + QStringLiteral(" de Ana"));
    }
    auto timeline = shownTimeline(7);
    const QList<QWidget*> cards = timeline->findChildren<QWidget*>(QStringLiteral("auditTimelineCard"));
    // Fatal on a mismatch, because the loop below indexes the cards by the size of the table.
    ASSERT_EQ(cards.size(), static_cast<qsizetype>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Counts from the end: with five cases, i = 0 is the oldest event and sits in the last
        // card, index 4.
        const QWidget* card = cards[static_cast<qsizetype>(cases.size() - 1 - i)];
        SCOPED_TRACE(c.label.toStdString());
        const auto* chip = card->findChild<Pill*>(QStringLiteral("auditTimelineChip"));
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->label(), c.label);
        EXPECT_EQ(chip->colors(), (PillColors{c.colour, QColor(Qt::white)}));
        EXPECT_EQ(labelText(card, "auditTimelineDescription"), c.label + QStringLiteral(" de Ana"));
        // Minute i after 12:00 UTC is 09:0i in UTC-3. arg() pads to two digits, so i = 3 gives
        // "09:03".
        EXPECT_EQ(labelText(card, "auditTimelineTime"), QStringLiteral("09:%1").arg(i, 2, 10, QLatin1Char('0')));
        const auto* diff = card->findChild<QToolButton*>(QStringLiteral("auditTimelineDiff"));
        EXPECT_EQ(diff != nullptr, c.diff);
        if (diff) {
            EXPECT_EQ(diff->toolTip(), QStringLiteral("Ver diff"));
        }
    }
}

TEST_F(AuditTimelineTest, VerDiffOpensTheEventsPayloadsIndentedInCanonicalOrder)
{
    // ordered_json keeps keys as inserted, so the sorted keys expected below cannot come from the
    // input. Sorting applies at each level of nesting, but arrays keep their order ("b" before
    // "a"), 21.0 keeps its decimal and null is written out.
    const nlohmann::ordered_json before{{"status", "active"}, {"id", 7}, {"alicuota", 21.0}};
    const nlohmann::ordered_json after{{"status", "baja"},
                                       {"id", 7},
                                       {"tags", nlohmann::ordered_json::array({"b", "a"})},
                                       {"nested", {{"z", nullptr}, {"a", true}}}};
    record(7, ChangeEventType::updated, utc(2025, 3, 5, 2, 30), before, after, QStringLiteral("Cliente dado de baja"));
    auto timeline = shownTimeline(7);
    auto* diff = timeline->findChild<QToolButton*>(QStringLiteral("auditTimelineDiff"));
    ASSERT_NE(diff, nullptr);
    diff->click();
    // Looked up right after the click with no wait, so the dialog has to be created and shown
    // within the click, as a child of the timeline.
    auto* dialog = timeline->findChild<AuditDiffDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(labelText(dialog, "auditDiffTitle"), QStringLiteral("Cliente dado de baja"));
    EXPECT_EQ(labelText(dialog, "auditDiffSubtitle"), QStringLiteral("04/03/2025 23:30 · sistema"));
    // Both sides name their text label "auditDiffPayload", so the search has to start from the
    // side's own container.
    EXPECT_EQ(labelText(dialog->findChild<QWidget*>(QStringLiteral("auditDiffBefore")), "auditDiffPayload"),
              QStringLiteral("{\n  \"alicuota\": 21.0,\n  \"id\": 7,\n  \"status\": \"active\"\n}"));
    EXPECT_EQ(labelText(dialog->findChild<QWidget*>(QStringLiteral("auditDiffAfter")), "auditDiffPayload"),
              QStringLiteral("{\n  \"id\": 7,\n  \"nested\": {\n    \"a\": true,\n    \"z\": null\n  },\n"
                             "  \"status\": \"baja\",\n  \"tags\": [\n    \"b\",\n    \"a\"\n  ]\n}"));
    auto* close = dialog->findChild<QPushButton*>(QStringLiteral("auditDiffClose"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("Cerrar"));
    close->click();
    // The pointer is still used after closing, so the close button may hide the dialog but must
    // not delete it on the spot.
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(AuditTimelineTest, TheDiffDialogShowsADashForAnAbsentPayloadAndTheActorAsStored)
{
    struct Case {
        std::optional<Payload> before;
        std::optional<Payload> after;
        QString beforeText;
        QString afterText;
    };
    // An absent payload and an empty object are different things: the first shows "-", the second
    // "{}". Letters such as ñ appear as they are, not as escape sequences.
    const std::vector<Case> cases = {
        {std::nullopt, nlohmann::ordered_json{{"b", "ñandú"}, {"a", 1}}, QStringLiteral("-"),
         QStringLiteral("{\n  \"a\": 1,\n  \"b\": \"ñandú\"\n}")},
        {nlohmann::ordered_json::object(), std::nullopt, QStringLiteral("{}"), QStringLiteral("-")},
    };
    for (const Case& c : cases) {
        // Built by hand, so the dialog is tested without any stored event or timeline.
        ChangeEvent event({.ts = auditTimeOf(utc(2025, 3, 1, 18, 4)),
                           .actor = QStringLiteral("system"),
                           .entityType = ChangeEventEntityType::client,
                           .entityId = 7,
                           .eventType = ChangeEventType::updated,
                           .before = c.before,
                           .after = c.after,
                           .humanDescription = QStringLiteral("Cliente editado")});
        AuditDiffDialog dialog(event, kArgentina);
        // The event holds the actor "system", which the subtitle shows as "sistema"; 18:04 UTC
        // becomes 15:04 in UTC-3.
        EXPECT_EQ(labelText(&dialog, "auditDiffSubtitle"), QStringLiteral("01/03/2025 15:04 · sistema"));
        EXPECT_EQ(labelText(dialog.findChild<QWidget*>(QStringLiteral("auditDiffBefore")), "auditDiffPayload"),
                  c.beforeText);
        EXPECT_EQ(labelText(dialog.findChild<QWidget*>(QStringLiteral("auditDiffAfter")), "auditDiffPayload"),
                  c.afterText);
    }
}

TEST_F(AuditTimelineTest, AFailingReadShowsTheErrorCardWithTheErrorsTextForm)
{
    record(7, ChangeEventType::created, utc(2025, 3, 4, 12, 0));
    // Plain SQL gets round the service and stores an event type spelled 'Created', with a capital,
    // unlike the form the service writes. The event recorded just before is well formed, so the
    // test shows that one unreadable row fails the whole read and no card is shown for the good
    // one.
    runTask(database.execute(
        QStringLiteral("INSERT INTO change_events (timestamp, entity_type, entity_id, event_type, human_description) "
                       "VALUES ('2025-03-04T13:00:00.000Z', 'client', 7, 'Created', 'x')")));
    AuditTimeline timeline(deps(), ChangeEventEntityType::client, 7);
    EXPECT_EQ(firstLoad(timeline), std::optional<bool>(false));
    ASSERT_NE(timeline.findChild<QWidget*>(QStringLiteral("auditTimelineError")), nullptr);
    // The user sees a general message with advice on what to do; neither the row nor the value
    // that caused the failure is named.
    EXPECT_EQ(labelText(&timeline, "auditTimelineErrorMessage"),
              QStringLiteral("Error al cargar historial: ")
                  + QStringLiteral("No se pudo completar la operación. Volvé a intentar; si se repite, escribinos "
                                   "desde Ajustes → Soporte."));
    EXPECT_TRUE(timeline.findChildren<QWidget*>(QStringLiteral("auditTimelineCard")).isEmpty());
}

TEST_F(AuditTimelineTest, AnEventRecordedWhileTheTimelineIsShownAppearsWithoutAnyAction)
{
    record(7, ChangeEventType::created, utc(2025, 3, 4, 12, 0), std::nullopt, nlohmann::ordered_json{{"id", 7}});
    auto timeline = shownTimeline(7);
    // Settles the starting point, so that the second card can come from nothing but the event
    // recorded below.
    ASSERT_EQ(timeline->findChildren<QWidget*>(QStringLiteral("auditTimelineCard")).size(), 1);

    record(7, ChangeEventType::updated, utc(2025, 3, 5, 15, 0), nlohmann::ordered_json{{"id", 7}},
           nlohmann::ordered_json{{"id", 7}, {"notes", "x"}}, QStringLiteral("Notas cambiadas"));
    // Polled because the timeline reads again some time after the write; the record call returning
    // does not mean the card is there.
    ASSERT_TRUE(waitUntil([&] {
        return timeline->findChildren<QWidget*>(QStringLiteral("auditTimelineCard")).size() == 2;
    })) << "the new event never appeared";
    // Several cards now carry this label. The lookup from the timeline returns the first one,
    // which is the newest event because its day group comes first.
    EXPECT_EQ(labelText(timeline.get(), "auditTimelineDescription"), QStringLiteral("Notas cambiadas"));
    EXPECT_EQ(dayGroups(*timeline),
              std::vector<DayGroup>({{QStringLiteral("05 de marzo de 2025"), {QStringLiteral("12:00")}},
                                     {QStringLiteral("04 de marzo de 2025"), {QStringLiteral("09:00")}}}));
}

TEST(AuditTimelineFormat, DayHeadersNameTheSpanishMonthAndLeaveOddKeysAsTheyAre)
{
    // A key is rewritten when it has exactly three parts and a month from 1 to 12. Two parts, four
    // parts or month 13 come back unchanged. The year and day keep their leading zeros, as in
    // "0999" and "05".
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("2025-03-05"), QStringLiteral("05 de marzo de 2025")},
        {QStringLiteral("2025-02-28"), QStringLiteral("28 de febrero de 2025")},
        {QStringLiteral("0999-12-01"), QStringLiteral("01 de diciembre de 0999")},
        {QStringLiteral("2025-03"), QStringLiteral("2025-03")},
        {QStringLiteral("2025-03-05-1"), QStringLiteral("2025-03-05-1")},
        {QStringLiteral("2025-13-05"), QStringLiteral("2025-13-05")},
    };
    for (const auto& [key, header] : cases)
        EXPECT_EQ(audit_ui::formatDayHeader(key), header) << key.toStdString();
}

} // namespace
