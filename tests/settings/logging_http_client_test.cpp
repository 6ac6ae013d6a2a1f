/*
 * Tests an HTTP client that wraps another one and writes a record of each call. Most tests use a
 * Rig: the wrapper passes the request to a fake inner client, which moves a manual clock and then
 * answers or throws, and the record lands in an in-memory log. The assertions compare what the
 * inner client received, what the caller got back and what was recorded. The last test swaps in
 * the real repository and database to show that request headers stay out of the stored row.
 */
#include "settings_test_db.h"

#include "core/error.h"
#include "settings/api_log/sqlite_api_log_repository.h"
#include "shared/api_log/logging_http_client.h"
#include "shared/logging/scoped_log_capture.h"

#include <QSignalSpy>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

// Answers with a prepared response (or fails), taking 37 ms of the manual clock.
class FakeHttpClient final : public HttpClient {
public:
    explicit FakeHttpClient(std::shared_ptr<ManualClock> clock) : m_clock(std::move(clock)) {}

    HttpResponse answer;
    std::optional<QString> transportFailure;
    QList<HttpRequest> received;
    bool closed = false;

    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        received.append(request);
        // Moved before the failure check, so failed calls also take 37 ms.
        m_clock->set(m_clock->nowUtc().addMSecs(37));
        if (transportFailure)
            throw HttpTransportException(*transportFailure);
        co_return answer;
    }
    void close() override { closed = true; }

private:
    std::shared_ptr<ManualClock> m_clock;
};

// Keeps the records in memory, or refuses them. Writers must hand it `database` (never
// opened): a record sent through any other executor is refused.
class RecordingApiLog final : public ApiLogRepository {
public:
    db::DatabaseConnection database{[](db::SqliteConnection&) {}};
    QList<ApiLogEntry> records;
    bool failWrites = false;

    QCoro::Task<void> log(db::Executor& executor, ApiLogEntry entry) override
    {
        if (&executor != &database)
            throw StateError(QStringLiteral("recorded through another executor"));
        if (failWrites)
            throw db::DatabaseClosedException(QStringLiteral("closed"));
        records.append(entry);
        co_return;
    }
    std::unique_ptr<ApiLogEntriesWatch> watchFiltered(db::DatabaseConnection&, ApiLogFilter) override
    {
        // The tests on this fake read `records` directly and ask for no watch.
        return nullptr;
    }
    std::unique_ptr<ApiLogSourcesWatch> watchDistinctSources(db::DatabaseConnection&) override { return nullptr; }
    QCoro::Task<void> clearAll(db::Executor&) override
    {
        records.clear();
        co_return;
    }
};

// Has a half second in it, so a timestamp that lost its milliseconds would not compare equal.
const QDateTime kStart = QDateTime(QDate(2026, 3, 1), QTime(9, 15, 0, 500), Qt::UTC);

// Members are built in order: the fake needs the clock, and the client needs all three. 4000 is
// the length limit for recorded bodies.
struct Rig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kStart);
    std::shared_ptr<FakeHttpClient> inner = std::make_shared<FakeHttpClient>(clock);
    std::shared_ptr<RecordingApiLog> log = std::make_shared<RecordingApiLog>();
    LoggingHttpClient client{inner, log, log->database, QStringLiteral("meta-cloud-api"), 4000, clock};
};

HttpRequest post(QByteArray body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(QStringLiteral("https://graph.example/v22.0/123/messages"));
    // The Authorization value gives the last test a string to search for in the stored row.
    request.headers = {{"Authorization", "Bearer secret-token"}, {"Content-Type", "application/json"}};
    request.body = std::move(body);
    return request;
}

} // namespace

TEST(LoggingHttpClient, BodiesAreCutAtExactlyTheLimitAndTheRequestIsSentWhole)
{
    const QString marker = QStringLiteral("…[truncated]");
    struct Case {
        int length;
        bool cut;
    };
    // Lengths on both sides of the limit: 4000 is kept whole, 4001 is recorded as 4000 characters
    // plus the marker, which does not count towards the limit.
    for (const Case c : {Case{3999, false}, Case{4000, false}, Case{4001, true}, Case{5000, true}}) {
        SCOPED_TRACE(c.length);
        Rig rig;
        const QByteArray body(c.length, 'x');
        rig.inner->answer = HttpResponse{200, {}, QByteArray(c.length, 'y')};
        runTask(rig.client.send(post(body)));

        ASSERT_EQ(rig.inner->received.size(), 1);
        // Cutting concerns the record; the inner client must get the full body.
        EXPECT_EQ(rig.inner->received[0].body, body);
        ASSERT_EQ(rig.log->records.size(), 1);
        const ApiLogEntry& entry = rig.log->records[0];
        const QString expectedRequest = c.cut ? QString(4000, QLatin1Char('x')) + marker : QString(c.length, QLatin1Char('x'));
        const QString expectedResponse = c.cut ? QString(4000, QLatin1Char('y')) + marker : QString(c.length, QLatin1Char('y'));
        EXPECT_EQ(entry.requestBody, std::optional<QString>(expectedRequest));
        EXPECT_EQ(entry.responseBody, std::optional<QString>(expectedResponse));
    }
    EXPECT_EQ(truncateApiLogBody(std::nullopt, 4000), std::nullopt);
}

TEST(LoggingHttpClient, ALongBodyIsCutAtTheSameCharacterHoweverManyBytesItsCharactersTake)
{
    const QString marker = QStringLiteral("…[truncated]");
    // The limit counts UTF-16 units, not bytes: 300000 ñ take 600000 bytes and are cut after 4000
    // characters, 8000 bytes in. The leading x shifts the two-byte characters to odd offsets, so a
    // cut at an even byte offset would split one. A four-byte character takes two units, so 4000
    // units hold 2000 of them.
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"two-byte characters", QString(300000, QChar(0x00F1))},
        {"a cut inside a character", QStringLiteral("x") + QString(300000, QChar(0x00F1))},
        {"three-byte characters", QString(300000, QChar(0x20AC))},
        {"four-byte characters", QString::fromUtf8("\xF0\x9F\x98\x80").repeated(150000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.inner->answer = HttpResponse{200, {}, c.text.toUtf8()};
        runTask(rig.client.send(post("{}")));
        ASSERT_EQ(rig.log->records.size(), 1);
        EXPECT_EQ(rig.log->records[0].responseBody, std::optional<QString>(c.text.left(4000) + marker));
    }
}

TEST(LoggingHttpClient, AnAnsweredCallIsRecordedAndItsAnswerPassedOnUnchanged)
{
    Rig rig;
    // The byte 0xFF cannot occur in UTF-8. The caller must get it as it came, while the record,
    // being text, holds U+FFFD in its place.
    const QByteArray invalidUtf8("{\"error\":\"no\xff\"}");
    rig.inner->answer = HttpResponse{404, {{"Content-Type", "application/json"}}, invalidUtf8};
    // The method is left at its default, which the record shows as GET.
    HttpRequest get;
    get.url = QUrl(QStringLiteral("https://graph.example/v22.0/123?fields=name"));
    get.headers = {{"Authorization", "Bearer secret-token"}};

    const HttpResponse response = runTask(rig.client.send(get));
    EXPECT_EQ(response.statusCode, 404);
    EXPECT_EQ(response.body, invalidUtf8);
    EXPECT_EQ(response.header("content-type"), QByteArray("application/json"));

    ASSERT_EQ(rig.log->records.size(), 1);
    ApiLogEntry expected;
    // The record has the time at which the call started, though the clock stands 37 ms later when
    // it ends.
    expected.timestamp = kStart;
    expected.source = QStringLiteral("meta-cloud-api");
    expected.method = QStringLiteral("GET");
    expected.url = QStringLiteral("https://graph.example/v22.0/123?fields=name");
    expected.responseStatus = 404;
    expected.responseBody = QStringLiteral("{\"error\":\"no\uFFFD\"}");
    expected.durationMs = 37;
    EXPECT_EQ(rig.log->records[0], expected); // no request body (NULL, not ""), no headers anywhere
}

TEST(LoggingHttpClient, AFailedCallIsRecordedAndTheSameFailureReachesTheCaller)
{
    Rig rig;
    rig.inner->transportFailure = QStringLiteral("connection refused");
    // Caught by hand, as the message is checked too; ADD_FAILURE covers the case where nothing is
    // thrown.
    try {
        runTask(rig.client.send(post("{\"a\":1}")));
        ADD_FAILURE() << "no failure";
    } catch (const HttpTransportException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("connection refused"));
    }
    ASSERT_EQ(rig.log->records.size(), 1);
    const ApiLogEntry& entry = rig.log->records[0];
    // The text joins the exception's type name and its message; status and response body stay
    // unset because no answer came.
    EXPECT_EQ(entry.error, std::optional<QString>(QStringLiteral("HttpTransportException: connection refused")));
    EXPECT_EQ(entry.requestBody, std::optional<QString>(QStringLiteral("{\"a\":1}")));
    EXPECT_EQ(entry.responseStatus, std::nullopt);
    EXPECT_EQ(entry.responseBody, std::nullopt);
    EXPECT_EQ(entry.durationMs, std::optional<qint64>(37));
}

TEST(LoggingHttpClient, AFailingLogWriteNeverChangesTheCall)
{
    Rig rig;
    rig.log->failWrites = true;
    rig.inner->answer = HttpResponse{201, {}, "ok"};
    // Installed before the call, to catch the warning that takes the place of the lost record.
    ScopedLogCapture capture;
    const HttpResponse response = runTask(rig.client.send(post("{}")));
    EXPECT_EQ(response.statusCode, 201);
    const QList<LogRecord> records = capture.recordsOf(QStringLiteral("tallyra.shared.api_log.logging_http_client"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].level, LogLevel::warning);
    EXPECT_EQ(records[0].errorText(), QStringLiteral("DatabaseClosedException: closed"));

    // The log still refuses writes here, so both fail; the caller must see the transport error and
    // not the log's.
    rig.inner->transportFailure = QStringLiteral("reset");
    EXPECT_THROW(runTask(rig.client.send(post("{}"))), HttpTransportException);
}

TEST(LoggingHttpClient, TheRequestBodyIsDecodedWithItsCharset)
{
    Rig rig;
    // 0xF1 is ñ in ISO-8859-1 but is malformed UTF-8 before an o, so the right text shows that the
    // charset was read, here from a lower-case header name.
    HttpRequest request = post(QByteArray("a=ni\xf1o"));
    request.headers = {{"content-type", "application/x-www-form-urlencoded; charset=ISO-8859-1"}};
    runTask(rig.client.send(request));
    ASSERT_EQ(rig.log->records.size(), 1);
    EXPECT_EQ(rig.log->records[0].requestBody, std::optional<QString>(QStringLiteral("a=niño")));
}

TEST(LoggingHttpClient, RecordsReachTheDatabaseWithoutTheRequestHeaders)
{
    test::SettingsTestDb t;
    auto store = std::make_shared<SqliteApiLogRepository>();
    auto clock = std::make_shared<ManualClock>(kStart);
    auto inner = std::make_shared<FakeHttpClient>(clock);
    inner->answer = HttpResponse{200, {{"Set-Cookie", "session=abc"}}, "{\"id\":\"wamid\"}"};
    LoggingHttpClient client(inner, store, t.db, QStringLiteral("meta-cloud-api"), 4000, clock);

    std::unique_ptr<ApiLogEntriesWatch> watch = store->watchFiltered(t.db, ApiLogFilter());
    QSignalSpy spy(watch.get(), &ApiLogWatch::changed);
    runTask(client.send(post("{\"to\":\"5491112345678\"}")));
    // The entries may be there already or come later, so they are looked at before each wait. A
    // wait of 30 seconds without a signal ends the loop, and the size check then fails.
    while (watch->entries().isEmpty() && spy.wait(30000)) {}
    ASSERT_EQ(watch->entries().size(), 1);
    EXPECT_EQ(watch->entries()[0].responseStatus, std::optional<int>(200));

    // In SQL a NULL joined with || makes the whole text NULL and the LIKE would not match, so the
    // columns that can be NULL are turned into '' first.
    const db::QueryResult leaked = t.query(QStringLiteral(
        "SELECT COUNT(*) FROM api_logs WHERE url || ifnull(request_body, '') || ifnull(response_body, '') "
        "|| ifnull(error, '') LIKE '%secret-token%' OR ifnull(request_body, '') LIKE '%Authorization%'"));
    EXPECT_EQ(leaked.scalar(), db::SqlValue(qint64(0)));

    client.close();
    EXPECT_TRUE(inner->closed);
}
