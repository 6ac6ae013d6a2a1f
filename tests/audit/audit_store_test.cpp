/*
 * Checks storing and reading of audit events against a real on-disk database in a temporary home.
 * Each test gets a fresh fixture and writes events by one of three ways: through the service,
 * straight through the repository, or by raw SQL for rows the domain types could not produce.
 * Results are read back through the service, the repository or plain SELECTs, so the stored text
 * and the mapped events can be checked separately. The operations are coroutine tasks, which
 * runTask drives to their end before the test goes on. The cases cover filled-in defaults,
 * rollback, ordering, day filters, limits, unreadable rows and live lists.
 */
#include "audit/application/audit_service.h"
#include "audit/domain/change_event_validation_exception.h"
#include "audit/domain/snapshots.h"
#include "audit/infrastructure/sqlite_change_event_repository.h"
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "platform/clock.h"
#include "shared/domain/format_exception.h"
#include "shared/scoped_time_zone.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimeZone>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

// Turns ISO text into the QDateTime that the clock, the filters and recordMany take; appendAt uses
// the parsed instant directly instead.
QDateTime utc(const char* iso)
{
    return toDateTime(parseIsoInstant(QString::fromLatin1(iso)));
}

// Member order matters: the database opens on paths from home, and the service is built from the
// repository, clock and database, so each must be declared after what it uses. Destruction runs
// the other way, so the database goes before the home its files lie in.
class AuditStore : public ::testing::Test {
protected:
    test::TempHome home;
    TallyraDatabase database{openOnDiskDatabase(home.sharedPaths())};
    std::shared_ptr<SqliteChangeEventRepository> repository = std::make_shared<SqliteChangeEventRepository>();
    // The quarter second makes the millisecond digits visible: a default time cut to whole seconds
    // would not match the .250Z expected in the first test.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(utc("2025-03-10T12:00:00.250Z"));
    AuditService service{repository, clock, database};

    // Appends an event at a stored time given as text (three or six fraction digits).
    qint64 appendAt(const char* iso, qint64 entityId = 1, ChangeEventEntityType type = ChangeEventEntityType::client)
    {
        // The description repeats the time text, so a list can be checked for content and order by
        // its descriptions alone. Going straight to the repository leaves out the service's clock
        // and description building.
        ChangeEvent event({.ts = parseIsoInstant(QString::fromLatin1(iso)),
                           .actor = QStringLiteral("system"),
                           .entityType = type,
                           .entityId = entityId,
                           .eventType = ChangeEventType::updated,
                           .humanDescription = QString::fromLatin1(iso)});
        return runTask(repository->append(database, event));
    }

    // Keeps the order of the events, so comparing the result with a list checks sorting as well as
    // membership.
    QStringList descriptions(const std::vector<ChangeEvent>& events)
    {
        QStringList texts;
        for (const ChangeEvent& event : events)
            texts << event.humanDescription();
        return texts;
    }

    // Reads the columns as they are stored, without mapping them to ChangeEvent, so a test can
    // check the exact text in the table.
    db::QueryResult rows(const QString& sql)
    {
        return runTask(database.select(sql));
    }

    qint64 count()
    {
        return std::get<qint64>(rows(QStringLiteral("SELECT COUNT(*) FROM change_events")).scalar());
    }
};

// Body for a transaction that must fail halfway: the first record goes through, and awaiting the
// second throws because its description is blank. The exception leaves through co_return co_await,
// so the caller's transaction sees it.
QCoro::Task<qint64> recordTwiceThenFail(AuditServicePort* service, db::Executor& executor)
{
    RecordEventRequest good{.entityType = ChangeEventEntityType::category,
                            .entityId = 2,
                            .eventType = ChangeEventType::deleted};
    auto first = service->recordEventOn(executor, good);
    co_await std::move(first);
    RecordEventRequest blank = good;
    blank.overrideHumanDescription = QStringLiteral("  ");
    auto second = service->recordEventOn(executor, blank);
    co_return co_await std::move(second);
}

// Records n events one second apart, described "1" to "n", so the largest number is the newest.
// The start time is taken by value and so lives in the coroutine frame across every suspension.
QCoro::Task<void> recordMany(AuditServicePort* service, db::Executor& executor, QDateTime start, int n)
{
    for (int i = 1; i <= n; ++i) {
        RecordEventRequest request{.entityType = ChangeEventEntityType::report,
                                   .entityId = 0,
                                   .eventType = ChangeEventType::exported,
                                   .overrideHumanDescription = QString::number(i),
                                   .timestamp = start.addSecs(i)};
        auto record = service->recordEventOn(executor, request);
        co_await std::move(record);
    }
}

} // namespace

TEST_F(AuditStore, RecordFillsTimeAndDescriptionAndStoresPayloadsInTheirBuiltOrder)
{
    // The cuit field is left unset on purpose: the stored payload must still name it, as null.
    ClientSnapshotFields client;
    client.id = 5;
    client.businessName = QStringLiteral("Estudio Norte");
    client.categoriaId = 1;
    client.tipo = QStringLiteral("recurring");
    client.whatsappConsentState = QStringLiteral("not_asked");
    const Payload after = snapshotClient(client);

    RecordEventRequest request{.entityType = ChangeEventEntityType::client,
                               .entityId = 5,
                               .eventType = ChangeEventType::created,
                               .after = after};
    const qint64 id = runTask(service.recordEvent(request));

    const db::QueryResult stored = rows(QStringLiteral(
        "SELECT timestamp, actor, payload_before, payload_after, human_description, source_flow_run_id "
        "FROM change_events"));
    // An ASSERT rather than an EXPECT, because it ends the test before rows[0] is read from an
    // empty result.
    ASSERT_EQ(stored.size(), 1u);
    const auto& row = stored.rows[0];
    EXPECT_EQ(std::get<QString>(row[0]), QStringLiteral("2025-03-10T12:00:00.250Z"));
    EXPECT_EQ(std::get<QString>(row[1]), QStringLiteral("system"));
    EXPECT_TRUE(db::isNull(row[2]));
    // Compares the start of the raw JSON text, so it fixes the key order id, businessName, cuit,
    // which a comparison of parsed objects might not notice.
    EXPECT_TRUE(std::get<QString>(row[3]).startsWith(QStringLiteral(R"({"id":5,"businessName":"Estudio Norte","cuit":null,)")));
    EXPECT_EQ(std::get<QString>(row[4]), QStringLiteral("Cliente dado de alta: Estudio Norte"));
    EXPECT_TRUE(db::isNull(row[5]));

    const std::vector<ChangeEvent> events = runTask(service.listForEntity(ChangeEventEntityType::client, 5));
    ASSERT_EQ(events.size(), 1u);
    // Compares the whole event, including the id returned by recordEvent and the payload, to show
    // that nothing is lost between writing and reading.
    EXPECT_EQ(events[0], ChangeEvent({.id = id,
                                      .ts = auditTimeOf(clock->nowUtc()),
                                      .actor = QStringLiteral("system"),
                                      .entityType = ChangeEventEntityType::client,
                                      .entityId = 5,
                                      .eventType = ChangeEventType::created,
                                      .after = after,
                                      .humanDescription = QStringLiteral("Cliente dado de alta: Estudio Norte")}));
}

TEST_F(AuditStore, RecordKeepsGivenTimeActorOverrideAndRunIdAndRefusesABlankOverride)
{
    // 22:30 at UTC-3 is stored as 01:30 UTC of the next day.
    RecordEventRequest request{.entityType = ChangeEventEntityType::credentialVault,
                               .entityId = 0,
                               .eventType = ChangeEventType::viewed,
                               .actor = QStringLiteral("ana"),
                               .overrideHumanDescription = QStringLiteral("Credencial vista: AFIP"),
                               .sourceFlowRunId = 77,
                               .timestamp = QDateTime(QDate(2025, 3, 10), QTime(22, 30),
                                                      QTimeZone(-10800))};
    runTask(service.recordEvent(request));
    const db::QueryResult stored =
        rows(QStringLiteral("SELECT timestamp, actor, human_description, source_flow_run_id FROM change_events"));
    ASSERT_EQ(stored.size(), 1u);
    const auto& row = stored.rows[0];
    EXPECT_EQ(std::get<QString>(row[0]), QStringLiteral("2025-03-11T01:30:00.000Z"));
    EXPECT_EQ(std::get<QString>(row[1]), QStringLiteral("ana"));
    EXPECT_EQ(std::get<QString>(row[2]), QStringLiteral("Credencial vista: AFIP"));
    EXPECT_EQ(std::get<qint64>(row[3]), 77);

    // Only the description changes, so the refusal can have no other cause. The count at the end
    // stays at 1, from the first record.
    request.overrideHumanDescription = QStringLiteral("   ");
    try {
        runTask(service.recordEvent(request));
        ADD_FAILURE() << "a blank description was recorded";
    } catch (const ChangeEventValidationException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("humanDescription must not be empty or blank"));
    }
    EXPECT_EQ(count(), 1);
}

TEST_F(AuditStore, AFailingRecordInsideACallersTransactionRollsBackItsWrites)
{
    AuditServicePort* port = &service;
    // The lambda is no coroutine itself. It hands the pointer on as an argument, which the frame
    // of recordTwiceThenFail copies, so the suspended work does not lean on the lambda's captures.
    auto body = [port](db::Executor& executor) { return recordTwiceThenFail(port, executor); };
    auto transaction = db::inTransaction(database, body);
    EXPECT_THROW(runTask(std::move(transaction)), ChangeEventValidationException);
    // Zero rows means that the first record, which had succeeded on the same executor, was undone
    // too.
    EXPECT_EQ(count(), 0);
}

TEST_F(AuditStore, ListsNewestFirstToTheMicrosecondWithThreeAndSixFractionDigits)
{
    // The times go in out of order, so neither insertion order nor its reverse gives the expected
    // list. Sorting the raw text would fail as well: "Z" sorts after "4", which would put .123Z
    // ahead of .123456Z, although it means .123000 and is the older one.
    appendAt("2025-03-10T10:00:00.123Z");
    appendAt("2025-03-10T09:59:59.999999Z");
    appendAt("2025-03-10T10:00:00.124Z");
    appendAt("2025-03-10T10:00:00.123456Z");
    appendAt("2025-03-10T10:00:00.123001Z");

    const QStringList newestFirst = {"2025-03-10T10:00:00.124Z", "2025-03-10T10:00:00.123456Z",
                                     "2025-03-10T10:00:00.123001Z", "2025-03-10T10:00:00.123Z",
                                     "2025-03-10T09:59:59.999999Z"};
    EXPECT_EQ(descriptions(runTask(service.listAll({}))), newestFirst);
    EXPECT_EQ(descriptions(runTask(service.listForEntity(ChangeEventEntityType::client, 1))), newestFirst);
    // The stored text is read back to the microsecond.
    const std::vector<ChangeEvent> events = runTask(service.listAll({}));
    // Index 1 is the .123456 event; a time cut to milliseconds would come back as .123.
    EXPECT_EQ(isoTextOf(events[1].ts()), QStringLiteral("2025-03-10T10:00:00.123456Z"));
}

// The day filter takes the studio's days; in UTC they are whole UTC days.
TEST_F(AuditStore, DayFiltersTakeWholeDaysWhateverTheFractionDigits)
{
    // Days are turned into instants by the local zone, so it must be fixed. At UTC-3, for example,
    // the 10th would start at 03:00Z and the events at midnight UTC would drop out.
    const test::ScopedTimeZone zone("UTC");
    // The times lie on both sides of each day edge, down to one microsecond. Of the nine, the
    // first and the last two fall outside the 10th, which leaves six.
    for (const char* iso : {"2025-03-09T23:59:59.999999Z", "2025-03-10T00:00:00.000Z", "2025-03-10T00:00:00.000500Z",
                            "2025-03-10T12:00:00.000Z", "2025-03-10T23:59:59.500Z", "2025-03-10T23:59:59.999Z",
                            "2025-03-10T23:59:59.999999Z", "2025-03-11T00:00:00.000Z", "2025-03-11T00:00:00.000001Z"})
        appendAt(iso);
    // A seventh event on the 10th, of another type: filters for client must skip it, and the
    // filter without a type must count it.
    appendAt("2025-03-10T08:00:00.000Z", 9, ChangeEventEntityType::service);

    const QStringList tenth = {"2025-03-10T23:59:59.999999Z", "2025-03-10T23:59:59.999Z",
                               "2025-03-10T23:59:59.500Z",    "2025-03-10T12:00:00.000Z",
                               "2025-03-10T00:00:00.000500Z", "2025-03-10T00:00:00.000Z"};
    const QDate day(2025, 3, 10);
    EXPECT_EQ(descriptions(runTask(
                  service.listAll(ChangeEventFilter::days(ChangeEventEntityType::client, day, day)))),
              tenth);
    // An inclusive end keeps its whole millisecond.
    EXPECT_EQ(descriptions(runTask(service.listAll(ChangeEventFilter::between(
                  ChangeEventEntityType::client, utc("2025-03-10T00:00:00.000Z"), utc("2025-03-10T23:59:59.999Z"))))),
              tenth);
    // Start and end are the same millisecond, yet the range is not empty: it covers .000000 to
    // .000999, so the event at .000500 belongs to it.
    EXPECT_EQ(descriptions(runTask(service.listAll(ChangeEventFilter::between(
                  std::nullopt, utc("2025-03-10T00:00:00.000Z"), utc("2025-03-10T00:00:00.000Z"))))),
              QStringList({"2025-03-10T00:00:00.000500Z", "2025-03-10T00:00:00.000Z"}));
    // Without a type the service event of the day is there too; an open end reaches the next day.
    EXPECT_EQ(runTask(service.listAll(ChangeEventFilter::days(std::nullopt, day, day))).size(), 7u);
    // The empty QDate leaves the end open. The start still cuts exactly, as 23:59:59.999999 on the
    // 10th is left out.
    EXPECT_EQ(descriptions(runTask(service.listAll(ChangeEventFilter::days(std::nullopt, QDate(2025, 3, 11), {})))),
              QStringList({"2025-03-11T00:00:00.000001Z", "2025-03-11T00:00:00.000Z"}));
}

TEST_F(AuditStore, ListAllGivesTheFiveHundredNewestAndTheRepositoryPagesByOffset)
{
    AuditServicePort* port = &service;
    const QDateTime start = utc("2025-03-10T00:00:00.000Z");
    auto body = [port, start](db::Executor& executor) { return recordMany(port, executor, start, 600); };
    runTask(db::inTransaction(database, body));

    const std::vector<ChangeEvent> newest = runTask(service.listAll({}));
    // With 600 events and a limit of 500, the list runs from 600 down to 101, and the 100 oldest
    // are dropped.
    ASSERT_EQ(newest.size(), 500u);
    EXPECT_EQ(newest.front().humanDescription(), QStringLiteral("600"));
    EXPECT_EQ(newest.back().humanDescription(), QStringLiteral("101"));

    // Limit 200 and offset 200 skip events 600 to 401 and return 400 to 201.
    const std::vector<ChangeEvent> secondPage = runTask(repository->listAll(database, {}, 200, 200));
    ASSERT_EQ(secondPage.size(), 200u);
    EXPECT_EQ(secondPage.front().humanDescription(), QStringLiteral("400"));
    EXPECT_EQ(secondPage.back().humanDescription(), QStringLiteral("201"));
}

TEST_F(AuditStore, ListForEntityTakesOnlyThatEntityWithoutALimit)
{
    appendAt("2025-03-10T10:00:00.000Z", 4);
    appendAt("2025-03-10T11:00:00.000Z", 4);
    appendAt("2025-03-10T12:00:00.000Z", 5);
    // Same id 4 but another type: an entity is known by type and id together, so this event must
    // not show up among the client's.
    appendAt("2025-03-10T13:00:00.000Z", 4, ChangeEventEntityType::service);

    EXPECT_EQ(descriptions(runTask(service.listForEntity(ChangeEventEntityType::client, 4))),
              QStringList({"2025-03-10T11:00:00.000Z", "2025-03-10T10:00:00.000Z"}));
    // An entity without events gives an empty list, not an error.
    EXPECT_TRUE(runTask(service.listForEntity(ChangeEventEntityType::client, 99)).empty());
}

TEST_F(AuditStore, AnUnreadableStoredRowFailsTheWholeList)
{
    // A readable row for the same entity, so the test shows that one bad row fails the list
    // instead of being skipped.
    appendAt("2025-03-10T10:00:00.000Z", 4);
    // Plain SQL is needed because appendAt takes typed values, which cannot carry an unknown event
    // type or a malformed payload.
    const QString insert = QStringLiteral(
        "INSERT INTO change_events (timestamp, entity_type, entity_id, event_type, payload_after, human_description) "
        "VALUES (?, 'client', 4, ?, ?, 'x')");
    // Differs from a valid name only by its capital letter, so event types are matched with case.
    runTask(database.execute(insert, {QStringLiteral("2025-03-10T11:00:00.000Z"), QStringLiteral("Created"),
                                      db::SqlValue()}));
    try {
        runTask(service.listForEntity(ChangeEventEntityType::client, 4));
        ADD_FAILURE() << "an unknown event type was read";
    } catch (const ChangeEventValidationException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("unknown event type: \"Created\""));
    }
    EXPECT_THROW(runTask(service.listAll({})), ChangeEventValidationException);

    // The bad type must go first, or the next failure could come from it instead of from the
    // payload.
    runTask(database.execute(QStringLiteral("DELETE FROM change_events WHERE event_type = 'Created'")));
    // The type is valid this time, and the payload is well-formed JSON but an array, not an
    // object, which is reported as a FormatException.
    runTask(database.execute(insert, {QStringLiteral("2025-03-10T11:00:00.000Z"), QStringLiteral("updated"),
                                      QStringLiteral("[1,2]")}));
    EXPECT_THROW(runTask(service.listAll({})), FormatException);
}

TEST_F(AuditStore, AWatchedListLoadsAgainAfterEveryRecord)
{
    appendAt("2025-03-10T10:00:00.000Z");
    std::unique_ptr<ChangeEventWatch> watch = repository->watchAll(database, {}, 200, 0);
    // A spy records only signals sent after it is attached, so the first load has to report after
    // watchAll has returned.
    QSignalSpy spy(watch.get(), &ChangeEventWatch::changed);
    // Runs the event loop until changed arrives, or gives false after 30 seconds, which ends the
    // test before the events are read.
    ASSERT_TRUE(spy.wait(30000));
    EXPECT_EQ(descriptions(watch->events()), QStringList({"2025-03-10T10:00:00.000Z"}));

    // Nothing tells the watch to reload; the append to the same database must be enough to set it
    // off.
    appendAt("2025-03-10T11:00:00.000Z");
    ASSERT_TRUE(spy.wait(30000));
    EXPECT_EQ(descriptions(watch->events()), QStringList({"2025-03-10T11:00:00.000Z", "2025-03-10T10:00:00.000Z"}));
    EXPECT_FALSE(watch->error());
}
