/*
 * Runs two error reporters against a loopback HTTP server and checks both the requests that arrive
 * and the reports left in the queue file. The fixture gives both reporters the same HTTP client,
 * queue and manual clock, so a report that one of them queued can be drained by the other, and
 * timestamps are known in advance. A test sets the server's reply first, then reports or drains,
 * then compares the recorded requests and the file on disk. The token and installation id come
 * from reader callbacks that look at fixture fields when called, so a test can change them between
 * two reports of one reporter.
 */
#include "db/schema_version.h"
#include "support/loopback_http_server.h"

#include "db/database_open_failure.h"
#include "platform/clock.h"
#include "platform/qt_http_client.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "telemetry/application/app_error_reporter.h"
#include "telemetry/application/database_error_reporter.h"
#include "telemetry/infrastructure/telemetry_queue.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <QTest>
#include <QTimeZone>

#include <thread>

namespace tallyra {

using test::LoopbackHttpServer;
using test::runTask;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

// Far above what a loopback exchange of a large report takes on a busy machine.
constexpr auto kReportTimeout = 60000ms;
// For a server that never answers: nothing but this limit can end the exchange.
constexpr auto kStalledReportTimeout = 1000ms;

// Three parts joined by dots, the middle one being the base64url form, without padding, of the
// JSON that names the tenant. The expected "tenantId":"tenant-7" in the tests below comes from
// that part, so the two must change together.
const QString kTenantToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
                             QString::fromLatin1(QByteArrayLiteral(R"({"sub":"tenant-7"})")
                                                     .toBase64(QByteArray::Base64UrlEncoding |
                                                               QByteArray::OmitTrailingEquals)) +
                             QStringLiteral(".c2lnbmF0dXJl");

// Escapes newlines and nothing else, which is enough for the stack text used here. A text with
// quotes, backslashes or other control characters would need more before it could stand inside an
// expected JSON body.
QString jsonEscaped(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return escaped;
}

class ReportersTest : public ::testing::Test {
protected:
    // The queue path is derived from m_home, which works because m_home is declared before m_queue
    // and members are initialised in declaration order. The clock starts at the moment that the
    // expected bodies spell as 2024-03-05T14:07:09.123Z.
    ReportersTest()
        : m_queue(std::make_shared<TelemetryQueue>(TelemetryQueue::defaultFilePath(m_home.paths())))
        , m_clock(std::make_shared<ManualClock>(
              QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 123), QTimeZone::utc())))
    {
    }

    BearerTokenReader tokenReader()
    {
        // The lambda is itself a coroutine, and its captured pointer lives in the lambda object,
        // not in the coroutine's frame. The reader must therefore outlive the task it returned. A
        // throw in here reaches the reporter when it awaits that task.
        return [this]() -> QCoro::Task<std::optional<QString>> {
            if (m_tokenFails)
                throw StateError(QStringLiteral("keychain locked"));
            // A copy: QCoro 0.8 moves from a co_returned lvalue.
            co_return std::optional<QString>(m_token);
        };
    }

    InstallationIdReader installationIdReader()
    {
        return [this]() -> QCoro::Task<QString> {
            if (m_installationIdFails)
                throw StateError(QStringLiteral("no id"));
            co_return QStringLiteral("machine-1");
        };
    }

    // The timeout is a parameter so that the stalled-server case can use a short one without
    // putting the other exchanges at risk on a slow machine. Reporters made here share the
    // fixture's queue whatever their timeout.
    AppErrorReporter appReporter(std::chrono::milliseconds timeout = kReportTimeout)
    {
        return AppErrorReporter(m_http, m_server.baseUrl(), tokenReader(), installationIdReader(), m_queue, timeout,
                                m_clock);
    }

    // Version and schema number are passed in as fixed values here, unlike in appReporter(). The
    // expected body of the database report repeats them, 2.6.0+18 and 53, so a change here has to
    // be made there too.
    DatabaseErrorReporter databaseReporter()
    {
        return DatabaseErrorReporter(m_http, m_server.baseUrl(), QStringLiteral("tallyra"),
                                     QStringLiteral("2.6.0+18"), 53, tokenReader(), installationIdReader(), m_queue,
                                     kReportTimeout, m_clock);
    }

    // Wraps the message in a StateError, so the report carries that type and its message arrives
    // as "StateError: " followed by the text. Expected messages in the tests include this prefix.
    void reportRuntime(AppErrorReporter& reporter, const QString& message, const QString& stack = {})
    {
        runTask(reporter.report(std::make_exception_ptr(StateError(message)), stack));
    }

    QString queuePath() const { return m_queue->filePath(); }

    // Reads the file itself, not the queue object, so the tests see what would survive a restart.
    // A file that cannot be opened, such as one that does not exist, gives an empty list;
    // malformed JSON throws and fails the test.
    QStringList queuedMessages() const
    {
        QFile file(queuePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList messages;
        const Json json = Json::parse(file.readAll().toStdString());
        for (const Json& item : json.at("items"))
            messages.append(QString::fromStdString(item.at("exceptionMessage").get<std::string>()));
        return messages;
    }

    // Skips the first "from" recorded requests, so a test can leave out the posts that filled the
    // queue. After five failed reports, sentMessages(5) gives just what the drain sent.
    QStringList sentMessages(qsizetype from = 0) const
    {
        QStringList messages;
        for (qsizetype i = from; i < m_server.requests().size(); ++i) {
            const Json body = Json::parse(m_server.requests().at(i).body.toStdString());
            messages.append(QString::fromStdString(body.at("exceptionMessage").get<std::string>()));
        }
        return messages;
    }

    // Declared first so that it exists before the queue takes its path from it, and is destroyed
    // after the members below.
    test::TempHome m_home;
    LoopbackHttpServer m_server;
    std::shared_ptr<QtHttpClient> m_http = std::make_shared<QtHttpClient>();
    std::shared_ptr<TelemetryQueue> m_queue;
    std::shared_ptr<ManualClock> m_clock;
    // An empty optional means there is no token to send; m_tokenFails makes the reader throw
    // instead, whatever is stored here.
    std::optional<QString> m_token = kTenantToken;
    bool m_tokenFails = false;
    bool m_installationIdFails = false;
};

} // namespace

// Redaction has to come before the cut, and the lengths prove it. The redacted message starts with
// 30 characters, "StateError: escribí a <email> ", leaving room for 9,970 x. Cutting first would
// keep the two characters longer address, and redacting afterwards would leave 9,998 characters
// instead of 10,000.
TEST_F(ReportersTest, RuntimeReportIsOnePostRedactedThenCut)
{
    m_server.setDefaultReply(LoopbackHttpServer::answer(201));
    AppErrorReporter reporter = appReporter();

    const QString message = QStringLiteral("escribí a ana@x.com ") + QString(20000, QLatin1Char('x'));
    const QString stack = QStringLiteral("#0 alta (cuit 20-12345678-6)\n") + QString(60000, QLatin1Char('y'));
    reportRuntime(reporter, message, stack);

    const QString expectedMessage =
        QString(QStringLiteral("StateError: escribí a <email> ") + QString(20000, QLatin1Char('x'))).left(10000);
    // The 50,000 limit applies before JSON escaping: the newline counts as one character here,
    // although it takes two in the body. The redacted first line is 22 characters long, so 49,978
    // y remain.
    const QString expectedStack =
        QString(QStringLiteral("#0 alta (cuit <cuit>)\n") + QString(60000, QLatin1Char('y'))).left(50000);
    // Compared as text, so the order of the keys and the explicit nulls are checked as well as the
    // values. The application version is not given to appReporter(), so this literal has to follow
    // the one the reporter uses, while the schema number follows its constant.
    const QString expectedBody =
        QStringLiteral(R"({"productSlug":"tallyra","appVersion":"2.7.1+20","schemaVersion":)") +
        QString::number(db::kSchemaVersion) + QStringLiteral(R"(,)"
                       R"("machineId":"machine-1","tenantId":"tenant-7","occurredAt":"2024-03-05T14:07:09.123Z",)"
                       R"("category":"runtime","exceptionType":"StateError","exceptionMessage":")") +
        expectedMessage +
        QStringLiteral(R"(","failingTable":null,"failingColumn":null,"failingSql":null,"stackTrace":")") +
        jsonEscaped(expectedStack) + QStringLiteral(R"(","userVersion":null})");

    ASSERT_EQ(m_server.requests().size(), 1);
    const test::ReceivedRequest& request = m_server.requests().at(0);
    EXPECT_EQ(request.method, QByteArrayLiteral("POST"));
    EXPECT_EQ(request.path, QByteArrayLiteral("/api/database-error"));
    EXPECT_EQ(request.header("content-type"), QByteArrayLiteral("application/json"));
    EXPECT_EQ(request.header("authorization"), QByteArrayLiteral("Bearer ") + kTenantToken.toUtf8());
    // A plain boolean check with the first 400 bytes printed, because EXPECT_EQ would dump both
    // bodies of some 60 KB on a mismatch.
    EXPECT_TRUE(request.body == expectedBody.toUtf8()) << request.body.left(400).toStdString();

    const Json body = Json::parse(request.body.toStdString());
    // Lengths are in QString's UTF-16 units. The í takes two bytes in UTF-8, so a cut at 10,000
    // bytes would give 9,999 here.
    EXPECT_EQ(QString::fromStdString(body.at("exceptionMessage").get<std::string>()).size(), 10000);
    EXPECT_EQ(QString::fromStdString(body.at("stackTrace").get<std::string>()).size(), 50000);
    EXPECT_FALSE(QFile::exists(queuePath()));
}

TEST_F(ReportersTest, MissingTokenOrIdentifierStillSendsTheReport)
{
    m_server.setDefaultReply(LoopbackHttpServer::answer(200));
    AppErrorReporter reporter = appReporter();

    // A null tenantId pointer stands for a JSON null in the expected body.
    struct Case {
        std::optional<QString> token;
        bool tokenFails;
        bool idFails;
        const char* tenantId;
        const char* machineId;
    };
    // A token from which no tenant can be read still goes out in the header unchanged; just the
    // tenant field becomes null. When the reader throws, there is neither header nor tenant, even
    // though m_token holds a usable one. A failing identifier becomes "unknown" and does not
    // affect the tenant.
    const Case cases[] = {
        {std::nullopt, false, false, nullptr, "machine-1"},
        {QStringLiteral("only.two"), false, false, nullptr, "machine-1"},
        {QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOjEyfQ.c2ln"), false, false, nullptr, "machine-1"},
        {kTenantToken, true, true, nullptr, "unknown"},
        {kTenantToken, false, true, "tenant-7", "unknown"},
    };
    // One reporter serves these cases, so the change from "machine-1" to "unknown" in the later
    // rows also shows that an identifier read earlier is not reused.
    for (const Case& c : cases) {
        m_token = c.token;
        m_tokenFails = c.tokenFails;
        m_installationIdFails = c.idFails;
        const qsizetype before = m_server.requests().size();
        reportRuntime(reporter, QStringLiteral("boom"));
        ASSERT_EQ(m_server.requests().size(), before + 1);

        const test::ReceivedRequest& request = m_server.requests().last();
        const bool sendsToken = c.token && !c.tokenFails;
        EXPECT_EQ(request.hasHeader("authorization"), sendsToken);
        if (sendsToken) {
            EXPECT_EQ(request.header("authorization"), QByteArrayLiteral("Bearer ") + c.token->toUtf8());
        }
        const Json body = Json::parse(request.body.toStdString());
        // The null pointer is turned into Json(nullptr) by hand, since a JSON string cannot be
        // built from a null char pointer.
        EXPECT_EQ(body.at("tenantId"), c.tenantId ? Json(c.tenantId) : Json(nullptr));
        EXPECT_EQ(body.at("machineId"), c.machineId);
        EXPECT_EQ(body.at("stackTrace"), "");
    }
    EXPECT_FALSE(QFile::exists(queuePath()));
}

TEST_F(ReportersTest, TheTokenIsNeverCarriedAlongARedirect)
{
    // A second server makes a followed redirect visible, as it would record the request. It
    // answers 201, so following would also count as delivery and leave nothing queued, which the
    // count of four at the end would show.
    LoopbackHttpServer elsewhere;
    elsewhere.setDefaultReply(LoopbackHttpServer::answer(201));
    AppErrorReporter reporter = appReporter();
    for (const int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        QUrl target = elsewhere.baseUrl();
        target.setPath(QStringLiteral("/api/database-error"));
        // Same host and scheme, another port: another origin all the same.
        m_server.setDefaultReply(LoopbackHttpServer::redirect(status, target));
        reportRuntime(reporter, QStringLiteral("boom"));
        EXPECT_TRUE(elsewhere.requests().isEmpty());
        EXPECT_EQ(m_server.requests().last().header("authorization"), QByteArrayLiteral("Bearer ") + kTenantToken.toUtf8());
    }
    // Not delivered: kept for the next drain.
    EXPECT_EQ(queuedMessages().size(), 4);
}

TEST_F(ReportersTest, ReportThatDoesNotGoThroughIsQueuedAndSentByTheNextDrain)
{
    AppErrorReporter reporter = appReporter();
    // Used for the stalled reply, which nothing but the time limit ends. It writes to the same
    // queue, so the other reporter can drain what this one failed to send.
    AppErrorReporter quick = appReporter(kStalledReportTimeout);
    const std::pair<const char*, LoopbackHttpServer::Reply> failures[] = {
        {"500", LoopbackHttpServer::answer(500)},
        {"503", LoopbackHttpServer::answer(503)},
        {"408", LoopbackHttpServer::answer(408)},
        {"429", LoopbackHttpServer::answer(429)},
        {"301", LoopbackHttpServer::answer(301)},
        {"stall", LoopbackHttpServer::stall()},
        {"closed", LoopbackHttpServer::closeConnection()},
    };
    // Each round must end with the queue empty, because the next one expects to find exactly its
    // own report there.
    for (const auto& [name, failure] : failures) {
        m_server.setDefaultReply(failure);
        const qsizetype before = m_server.requests().size();
        reportRuntime(failure.kind == LoopbackHttpServer::Reply::Kind::stall ? quick : reporter,
                      QString::fromLatin1(name));
        // Qt itself sends again once when the connection closes before any answer.
        ASSERT_GE(m_server.requests().size(), before + 1) << name;
        // Counted again after the report, since the number of posts it took is not fixed; the
        // drain is then required to add exactly one.
        const qsizetype afterReport = m_server.requests().size();
        const QByteArray firstBody = m_server.requests().last().body;
        EXPECT_EQ(queuedMessages(), QStringList{QStringLiteral("StateError: ") + QString::fromLatin1(name)}) << name;

        m_server.setDefaultReply(LoopbackHttpServer::answer(201));
        runTask(reporter.drainQueue());
        ASSERT_EQ(m_server.requests().size(), afterReport + 1) << name;
        // The queued report goes out exactly as it was first sent.
        EXPECT_EQ(m_server.requests().last().body, firstBody) << name;
        // The replayed body carries the tenant but not the token, so the drain has to supply the
        // header itself.
        EXPECT_EQ(m_server.requests().last().header("authorization"),
                  QByteArrayLiteral("Bearer ") + kTenantToken.toUtf8());
        EXPECT_FALSE(QFile::exists(queuePath())) << name;
    }
}

TEST_F(ReportersTest, OnlyTheAnswersStatusIsReadWhateverFollowsIt)
{
    AppErrorReporter reporter = appReporter();
    const std::pair<const char*, LoopbackHttpServer::Reply> answers[] = {
        {"100 MiB announced", LoopbackHttpServer::generated(201, 100LL << 20, true)},
        {"100 MiB chunked", LoopbackHttpServer::generated(201, 100LL << 20, false)},
        {"one byte every 50 ms", LoopbackHttpServer::trickle(201, QByteArray(1000, ' '), 50)},
    };
    for (const auto& [name, answer] : answers) {
        m_server.setDefaultReply(answer);
        QElapsedTimer clock;
        clock.start();
        // The report timeout of 60 s is longer than the trickle's 50 s, so a reporter that read
        // the whole body would still succeed. The elapsed time is what tells the two apart.
        reportRuntime(reporter, QString::fromLatin1(name));
        // Reading the body would take the trickle's 50 s.
        EXPECT_LT(clock.elapsed(), 20000) << name;
        EXPECT_FALSE(QFile::exists(queuePath())) << name << ": a report the server took was queued";
    }
    // Some of a body is written into socket buffers before the client hangs up, so the bound is
    // not zero, but it stays well below the 100 MiB of a single answer.
    EXPECT_LT(m_server.generatedBytesSent(), 32LL << 20);
}

// These statuses mean that sending the same report again would not help, in contrast to 408, 429
// and the 5xx answers in the test above, which keep it queued.
TEST_F(ReportersTest, ReportRefusedForGoodIsDropped)
{
    AppErrorReporter reporter = appReporter();
    for (int status : {400, 401, 404, 413, 422}) {
        m_server.setDefaultReply(LoopbackHttpServer::answer(status));
        reportRuntime(reporter, QString::number(status));
        EXPECT_FALSE(QFile::exists(queuePath())) << status;
    }

    // Also when it was queued earlier.
    m_server.setDefaultReply(LoopbackHttpServer::answer(500));
    reportRuntime(reporter, QStringLiteral("queued"));
    m_server.setDefaultReply(LoopbackHttpServer::answer(404));
    runTask(reporter.drainQueue());
    EXPECT_FALSE(QFile::exists(queuePath()));
    // Five refused reports, one answered 500 and one drain of it make seven, so none was posted
    // twice.
    EXPECT_EQ(m_server.requests().size(), 7);
}

TEST_F(ReportersTest, DrainKeepsExactlyTheReportsThatFailAgainInTheirOrder)
{
    AppErrorReporter reporter = appReporter();
    DatabaseErrorReporter other = databaseReporter();
    m_server.setDefaultReply(LoopbackHttpServer::answer(500));
    for (const char* message : {"1", "2", "3", "4", "5"})
        reportRuntime(reporter, QString::fromLatin1(message));
    ASSERT_EQ(queuedMessages().size(), 5);

    // A connection closed unanswered fails the fourth (a report is posted once: never sent again by itself).
    m_server.script({LoopbackHttpServer::answer(201), LoopbackHttpServer::answer(500), LoopbackHttpServer::answer(201),
                     LoopbackHttpServer::closeConnection(), LoopbackHttpServer::answer(204)});
    // Either reporter drains the shared queue.
    runTask(other.drainQueue());
    // A failed report does not stop the drain: 3 and 5 still go out after 2 and 4 fail. The
    // scripted answers are matched by order of arrival, so a second post of 4 would take the 204
    // meant for 5 and change both lists.
    EXPECT_EQ(sentMessages(5),
              (QStringList{"StateError: 1", "StateError: 2", "StateError: 3", "StateError: 4", "StateError: 5"}));
    EXPECT_EQ(queuedMessages(), (QStringList{"StateError: 2", "StateError: 4"}));
}

namespace {
// QCoro tasks start running when called, so the second drain begins while the first is still
// waiting for its exchange. Awaiting the first before calling the second would run them one after
// the other and test nothing. Both reporters are held by reference and must live until this task
// ends.
QCoro::Task<void> drainBoth(AppErrorReporter& app, DatabaseErrorReporter& database)
{
    QCoro::Task<void> first = app.drainQueue();
    QCoro::Task<void> second = database.drainQueue();
    co_await std::move(first);
    co_await std::move(second);
}
} // namespace

TEST_F(ReportersTest, TwoDrainsAtOnceSendEachReportOnce)
{
    AppErrorReporter app = appReporter();
    DatabaseErrorReporter database = databaseReporter();
    m_server.setDefaultReply(LoopbackHttpServer::answer(500));
    reportRuntime(app, QStringLiteral("a"));
    reportRuntime(app, QStringLiteral("b"));

    m_server.setDefaultReply(LoopbackHttpServer::answer(201));
    runTask(drainBoth(app, database));
    // Skips the two failed posts that filled the queue. Two drains that each sent the whole queue
    // would show four messages here.
    EXPECT_EQ(sentMessages(2), (QStringList{"StateError: a", "StateError: b"}));
    EXPECT_FALSE(QFile::exists(queuePath()));
}

TEST_F(ReportersTest, QueuedReportOfAnotherCategoryIsSentAsItWasQueued)
{
    // Written by hand with values the reporter would not produce now, such as schema 50, a null
    // tenant and a user version of 4. They must go out untouched, not be filled in from the
    // current token, clock or version.
    Json item = Json::parse(
        R"({"productSlug":"tallyra","appVersion":"2.5.0+1","schemaVersion":50,"machineId":"m","tenantId":null,)"
        R"("occurredAt":"2023-12-31T23:59:59.999Z","category":"network","exceptionType":"SocketException",)"
        R"("exceptionMessage":"offline","failingTable":null,"failingColumn":null,"failingSql":null,)"
        R"("stackTrace":null,"userVersion":4})");
    // QFile does not create missing directories, and nothing has been queued yet that could have
    // made this one.
    QDir().mkpath(QFileInfo(queuePath()).absolutePath());
    {
        // The inner block closes the file, and so flushes it, before the drain reads it.
        QFile file(queuePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Json::array keeps the single item inside a list, as the queue file expects under
        // "items".
        Json queue = {{"version", 1}, {"items", Json::array({item})}};
        file.write(QByteArray::fromStdString(queue.dump()));
    }
    m_server.setDefaultReply(LoopbackHttpServer::answer(201));
    AppErrorReporter reporter = appReporter();
    runTask(reporter.drainQueue());

    ASSERT_EQ(m_server.requests().size(), 1);
    // The one difference allowed: a null stack trace is sent as an empty string. Assigning to an
    // existing key of an ordered_json keeps its position, so the dump can still be compared as
    // text.
    item["stackTrace"] = "";
    EXPECT_EQ(m_server.requests().at(0).body.toStdString(), item.dump());
    EXPECT_FALSE(QFile::exists(queuePath()));
}

TEST_F(ReportersTest, DatabaseReportIsRedactedLikeARuntimeReportButNotCut)
{
    // A 500 puts the report in the queue, so one call lets the test check both the request and the
    // stored item.
    m_server.setDefaultReply(LoopbackHttpServer::answer(500));
    m_token = std::nullopt;
    DatabaseErrorReporter reporter = databaseReporter();
    // SQLite's own messages can quote the studio's data.
    const QString tail = QString(20000, QLatin1Char('x'));
    // Message and stack are both longer than the runtime limits of 10,000 and 50,000 characters,
    // so a cut applied here by mistake would show. The statement's column name "email" is not an
    // address and must stay.
    const QString message = QStringLiteral("Causing statement: ALTER TABLE clients ADD email; ana@x.com ") + tail;
    const QString stack = QStringLiteral("#0 openFile 20-12345678-6\n") + QString(60000, QLatin1Char('y'));
    // The number is written without hyphens here and with them in the stack; both forms have to be
    // replaced.
    const QString sql = QStringLiteral("UPDATE clients SET email = NULL WHERE cuit = '20123456786'");
    const DatabaseOpenFailure failure(stack, QStringLiteral("SqliteException"), message, QStringLiteral("clients"),
                                      QStringLiteral("email"), sql);
    runTask(reporter.report(failure));

    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_FALSE(m_server.requests().at(0).hasHeader("authorization"));
    // The message has no type name in front, unlike that of a runtime report. The \n in the raw
    // string is a backslash and an n, the escaped form found in the body.
    const QString expectedBody =
        QStringLiteral(R"({"productSlug":"tallyra","appVersion":"2.6.0+18","schemaVersion":53,)"
                       R"("machineId":"machine-1","tenantId":null,"occurredAt":"2024-03-05T14:07:09.123Z",)"
                       R"("category":"database","exceptionType":"SqliteException","exceptionMessage":")") +
        QStringLiteral("Causing statement: ALTER TABLE clients ADD email; <email> ") + tail +
        QStringLiteral(R"(","failingTable":"clients","failingColumn":"email",)"
                       R"("failingSql":"UPDATE clients SET email = NULL WHERE cuit = '<cuit>'","stackTrace":")") +
        QStringLiteral(R"(#0 openFile <cuit>\n)") + QString(60000, QLatin1Char('y')) +
        QStringLiteral(R"(","userVersion":null})");
    EXPECT_TRUE(m_server.requests().at(0).body == expectedBody.toUtf8()) << m_server.requests().at(0).body.left(400).toStdString();

    // Queued as sent; the queue file holds the same JSON form.
    QFile file(queuePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(Json::parse(file.readAll().toStdString()).at("items").at(0).dump(), expectedBody.toStdString());
}

TEST_F(ReportersTest, RuntimeErrorRaisedOnAnotherThreadIsReportedFromTheReportersThread)
{
    m_server.setDefaultReply(LoopbackHttpServer::answer(201));
    AppErrorReporter reporter = appReporter();
    // The worker runs no event loop and gets no task back, so the call has to hand the report over
    // and return.
    std::thread worker([&reporter] {
        reporter.reportRuntime(std::make_exception_ptr(std::runtime_error("on a worker")), QString());
    });
    // Joining before the wait shows that the call does not need this thread's event loop to
    // return; otherwise the two would block each other. It also ends the use of the captured
    // reporter reference.
    worker.join();
    // The wait processes this thread's events, which is what lets the handed-over report be sent.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_server.requests().isEmpty(); }, 30000));
    // A std::runtime_error is reported by its text alone, without the type prefix that a
    // StateError gets.
    EXPECT_EQ(sentMessages(), QStringList{QStringLiteral("on a worker")});
}

} // namespace tallyra
