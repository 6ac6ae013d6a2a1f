/*
 * Tests how API calls are stored, filtered, watched and cleared in SQLite, and how the filter
 * value itself behaves. Calls are placed at millisecond offsets from one base time, and the offset
 * then serves as the row's identity when a filter's result is compared. Reads and writes run to
 * their end through runTask, while the watches report later through signals and have to be waited
 * for on the event loop. The filter tests at the end need no database.
 */
#include "settings_test_db.h"

#include "settings/api_log/sqlite_api_log_repository.h"

#include <QSignalSpy>
#include <QTest>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

// A whole second in UTC, so the offsets added to it are exact and do not depend on the machine's
// zone.
const QDateTime kBase = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);

ApiLogEntry call(qint64 offsetMs, std::optional<int> status, QString url = QStringLiteral("https://graph.example/v22.0/messages"),
                 QString source = QStringLiteral("meta-cloud-api"))
{
    ApiLogEntry entry;
    entry.timestamp = kBase.addMSecs(offsetMs);
    entry.source = std::move(source);
    entry.method = QStringLiteral("POST");
    entry.url = std::move(url);
    entry.responseStatus = status;
    // A call either got an answer or failed: with a status it has a body and no error, without one
    // it has an error and no body. That is what puts it in a status bucket or in the error bucket.
    if (status)
        entry.responseBody = QStringLiteral("{}");
    else
        entry.error = QStringLiteral("HttpTransportException: timeout");
    entry.durationMs = 12;
    return entry;
}

class ApiLogRepositoryTest : public ::testing::Test {
protected:
    test::SettingsTestDb t;
    SqliteApiLogRepository repo;

    // Returns after the write has finished, so rows go in exactly in the order the test logs them.
    void log(const ApiLogEntry& entry) { runTask(repo.log(t.db, entry)); }
    // The start offsets (ms after kBase) of the rows a filter selects, in the order given.
    QList<qint64> offsets(const ApiLogFilter& filter)
    {
        // Rows are told apart by time alone, so calls in one test need different offsets.
        QList<qint64> result;
        for (const ApiLogEntry& entry : runTask(repo.listFiltered(t.db, filter)))
            result.append(kBase.msecsTo(entry.timestamp));
        return result;
    }
};

// Waits (on the event loop, without sleeping) until the watch has emitted `count` times.
void waitForChanges(QSignalSpy& spy, int count)
{
    // wait returns at the next emission, which may be one of several, so the count is checked
    // again each time. If nothing comes for 30 seconds the test is marked failed and the loop ends
    // instead of hanging.
    while (spy.count() < count) {
        if (!spy.wait(30000)) {
            ADD_FAILURE() << "watch emitted " << spy.count() << " of " << count;
            return;
        }
    }
}

} // namespace

TEST_F(ApiLogRepositoryTest, LogWritesEveryColumnAndReadsBackNewestFirst)
{
    ApiLogEntry answered = call(0, 404);
    answered.requestBody = QStringLiteral("{\"to\":\"5491112345678\"}");
    answered.responseBody = QStringLiteral("{\"error\":\"not found\"}");
    ApiLogEntry failed = call(-10, std::nullopt);
    ApiLogEntry bare;
    // A time before 1970 has a negative millisecond count, which must be stored and read back with
    // its sign.
    bare.timestamp = QDateTime::fromMSecsSinceEpoch(-250, Qt::UTC);
    bare.source = QStringLiteral("otra");
    bare.method = QStringLiteral("GET");
    bare.url = QStringLiteral("https://otra.example/");
    // Logged out of time order, so the order read back can only come from the timestamps.
    log(failed);
    log(answered);
    log(bare);

    EXPECT_EQ(runTask(repo.listFiltered(t.db, ApiLogFilter())), QList<ApiLogEntry>({answered, failed, bare}));
    const db::QueryResult stored = t.query(QStringLiteral(
        "SELECT timestamp, request_body, response_status, response_body, duration_ms, error FROM api_logs "
        "WHERE source = 'otra' OR response_status IS NULL ORDER BY timestamp"));
    // The empty values are SQL NULL: an absent field is stored as NULL, not as an empty text or 0.
    // The row of -250 ms comes first because this query sorts oldest first.
    const std::vector<db::SqlValue> bareRow = {qint64(-250), {}, {}, {}, {}, {}};
    const std::vector<db::SqlValue> failedRow = {kBase.addMSecs(-10).toMSecsSinceEpoch(), {}, {}, {},
                                                 qint64(12), QStringLiteral("HttpTransportException: timeout")};
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored.rows[0], bareRow);
    EXPECT_EQ(stored.rows[1], failedRow);
}

TEST_F(ApiLogRepositoryTest, FilterConditions)
{
    // Six rows at offsets 0 to 5, one for each kind of status and URL the cases need. The expected
    // lists below are these offsets, newest first.
    log(call(0, 200));
    log(call(1, 302, QStringLiteral("https://graph.example/v22.0/TEMPLATES?name=it's")));
    log(call(2, 404, QStringLiteral("https://graph.example/v22.0/phone_numbers")));
    log(call(3, 500, QStringLiteral("https://graph.example/v22.0/100%25off"), QStringLiteral("otra")));
    log(call(4, std::nullopt, QStringLiteral("https://graph.example/v22.0/a_b")));
    log(call(5, 101));

    using B = ApiLogStatusBucket;
    const ApiLogFilter all;
    const auto text = [&](const char* query) { return all.copyWith({.textQuery = std::optional<QString>(QString::fromUtf8(query))}); };
    struct Case {
        const char* name;
        ApiLogFilter filter;
        QList<qint64> expected;
    };
    // Buckets in one list widen the result, so 4xx with error gives rows 2 and 4, while different
    // conditions narrow it: phone matches only row 2, which is a 404, so adding 5xx leaves
    // nothing. Both date limits are inclusive, as from 2 to 2 still finds row 2. In 100%off the
    // percent sign spans the %25 of the stored URL.
    const std::vector<Case> cases = {
        {"everything", all, {5, 4, 3, 2, 1, 0}},
        {"4xx and error", all.copyWith({.statusBuckets = QList<B>{B::http4xx, B::error}}), {4, 2}},
        {"2xx takes 1xx and 3xx, not 404", all.copyWith({.statusBuckets = QList<B>{B::http2xx}}), {5, 1, 0}},
        {"5xx", all.copyWith({.statusBuckets = QList<B>{B::http5xx}}), {3}},
        {"one exact millisecond",
         all.copyWith({.dateFrom = std::optional<QDateTime>(kBase.addMSecs(2)), .dateTo = std::optional<QDateTime>(kBase.addMSecs(2))}),
         {2}},
        {"from", all.copyWith({.dateFrom = std::optional<QDateTime>(kBase.addMSecs(4))}), {5, 4}},
        {"source", all.copyWith({.source = std::optional<QString>(QStringLiteral("otra"))}), {3}},
        {"blank text adds nothing", text("   "), {5, 4, 3, 2, 1, 0}},
        {"letters in any case, trimmed", text("  templates "), {1}},
        {"a quote is plain text", text("name=it's"), {1}},
        {"% stays a wildcard", text("100%off"), {3}},
        {"_ stays a wildcard", text("a_b"), {4}},
        {"SQL in the text is only text", text("'; DELETE FROM api_logs; --"), {}},
        {"conditions join with AND", text("phone").copyWith({.statusBuckets = QList<B>{B::http5xx}}), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offsets(c.filter), c.expected) << c.name;
    EXPECT_EQ(offsets(all).size(), 6); // nothing was deleted by any query
}

TEST_F(ApiLogRepositoryTest, AtMostTwoHundredRowsTheNewest)
{
    for (int i = 0; i < 203; ++i)
        log(call(i, 200));
    // Offsets 0 to 202 make 203 rows. With the default limit of 200, the list runs from 202 down
    // to 3 and the oldest three fall out.
    const QList<qint64> newest = offsets(ApiLogFilter());
    ASSERT_EQ(newest.size(), 200);
    EXPECT_EQ(newest.first(), 202);
    EXPECT_EQ(newest.last(), 3);
}

TEST_F(ApiLogRepositoryTest, WatchesFollowEveryChangeUntilTheLogIsEmptied)
{
    std::unique_ptr<ApiLogEntriesWatch> entries = repo.watchFiltered(t.db, ApiLogFilter());
    std::unique_ptr<ApiLogSourcesWatch> sources = repo.watchDistinctSources(t.db);
    QSignalSpy entriesSpy(entries.get(), &ApiLogWatch::changed);
    QSignalSpy sourcesSpy(sources.get(), &ApiLogWatch::changed);
    // The first read is still under way here; the event loop has to run before it is reported, so
    // the spies cannot have missed it.
    EXPECT_TRUE(entries->isLoading());
    waitForChanges(entriesSpy, 1);
    waitForChanges(sourcesSpy, 1);
    EXPECT_FALSE(entries->isLoading());
    EXPECT_TRUE(entries->entries().isEmpty());

    // Writes in quick succession may be told once: wait for the reads that follow the last one.
    log(call(0, 200, QStringLiteral("https://a.example/"), QStringLiteral("zeta")));
    log(call(1, 200, QStringLiteral("https://b.example/"), QStringLiteral("alfa")));
    log(call(2, 200, QStringLiteral("https://c.example/"), QStringLiteral("zeta")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return entries->entries().size() == 3 && sources->sources().size() == 2; }, 30000));
    EXPECT_EQ(entries->entries().first().url, QStringLiteral("https://c.example/"));
    // zeta was logged twice and first, yet it is listed once and after alfa: names are distinct
    // and sorted.
    EXPECT_EQ(sources->sources(), QStringList({"alfa", "zeta"}));

    // Counts are taken before clearing, so the waits below need a further emission from each watch
    // and cannot be met by an earlier one.
    const int entriesBefore = static_cast<int>(entriesSpy.count());
    const int sourcesBefore = static_cast<int>(sourcesSpy.count());
    runTask(repo.clearAll(t.db));
    waitForChanges(entriesSpy, entriesBefore + 1);
    waitForChanges(sourcesSpy, sourcesBefore + 1);
    EXPECT_TRUE(entries->entries().isEmpty());
    EXPECT_TRUE(sources->sources().isEmpty());
    EXPECT_EQ(entries->error(), nullptr);
}

TEST(ApiLogFilterValue, CopyWithEmptinessAndEquality)
{
    using B = ApiLogStatusBucket;
    const ApiLogFilter initial;
    EXPECT_TRUE(initial.isEmpty());
    EXPECT_EQ(initial.limit(), 200);

    // The third bucket repeats the first and is dropped, which leaves two.
    const ApiLogFilter set = initial.copyWith({.dateFrom = std::optional<QDateTime>(kBase),
                                               .statusBuckets = QList<B>{B::http4xx, B::error, B::http4xx},
                                               .source = std::optional<QString>(QStringLiteral("meta-cloud-api")),
                                               .textQuery = std::optional<QString>(QStringLiteral("messages"))});
    EXPECT_FALSE(set.isEmpty());
    EXPECT_EQ(set.statusBuckets(), QList<B>({B::http4xx, B::error}));

    // Not given keeps a field; given as nothing (or an empty bucket list) clears it.
    EXPECT_EQ(set.copyWith({.source = std::nullopt}).source(), set.source());
    // An empty optional of the field's own type means given as nothing and clears the field, while
    // the bare nullopt above means not given. Mixing up the two would silently keep an old
    // condition.
    const ApiLogFilter cleared = set.copyWith({.dateFrom = std::optional<QDateTime>(),
                                               .statusBuckets = QList<B>{},
                                               .source = std::optional<QString>(),
                                               .textQuery = std::optional<QString>()});
    EXPECT_EQ(cleared, initial);
    // Blank text counts as no condition, in line with the query, where it selects every row.
    EXPECT_TRUE(initial.copyWith({.textQuery = std::optional<QString>(QStringLiteral("  "))}).isEmpty());

    // The order of the buckets does not change what is selected, so it must not affect equality.
    // Equal filters must then have equal hashes, or a hash container could miss one.
    const ApiLogFilter reordered = set.copyWith({.statusBuckets = QList<B>{B::error, B::http4xx}});
    EXPECT_EQ(reordered, set);
    EXPECT_EQ(qHash(reordered), qHash(set));
    EXPECT_NE(set.copyWith({.statusBuckets = QList<B>{B::error}}), set);
    // Equality compares the text exactly, though the search itself ignores case: messages and
    // Messages find the same rows but are two different filters.
    EXPECT_NE(set.copyWith({.textQuery = std::optional<QString>(QStringLiteral("Messages"))}), set);
}
