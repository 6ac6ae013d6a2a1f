/*
 * Checks the api_logs table, which records outgoing calls with their optional request, response,
 * duration and error details. One test compares the declared columns, one shows that an incomplete
 * insert is refused before SQL runs, and one writes rows and reads them back. The last test also
 * relies on AUTOINCREMENT, so that ids keep growing after the log is emptied.
 */
#include "single_table_file.h"
#include "settings/schema/api_logs_table.h"

using namespace tallyra;
using namespace tallyra::test::table_file;
using tallyra::test::runTask;

namespace {

// Builds the smallest valid entry: the four required values and nothing else. Only the timestamp
// varies, so tests can order rows by it.
ApiLogsCompanion call(qint64 timestamp)
{
    return ApiLogsCompanion::insert(timestamp, QStringLiteral("meta-cloud-api"), QStringLiteral("POST"),
                                    QStringLiteral("https://graph.example.com/v19.0/123/messages"));
}

} // namespace

TEST(ApiLogsTables, DeclaresItsTenColumnsWithAnAutoincrementId)
{
    TableFile file(apiLogsTable());
    file.expectColumns(QStringLiteral("api_logs"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"timestamp", "INTEGER", true, std::nullopt, false},
                           {"source", "TEXT", true, std::nullopt, false},
                           {"method", "TEXT", true, std::nullopt, false},
                           {"url", "TEXT", true, std::nullopt, false},
                           {"request_body", "TEXT", false, std::nullopt, false},
                           {"response_status", "INTEGER", false, std::nullopt, false},
                           {"response_body", "TEXT", false, std::nullopt, false},
                           {"duration_ms", "INTEGER", false, std::nullopt, false},
                           {"error", "TEXT", false, std::nullopt, false},
                       });
    // SQLite accepts AUTOINCREMENT only directly after PRIMARY KEY in an INTEGER column's
    // definition, so the key has to be declared inline here.
    EXPECT_TRUE(apiLogsTable().createSql().contains(QStringLiteral("\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT")));
}

TEST(ApiLogsTables, AnInsertNeedsTimeSourceMethodAndUrlBeforeAnySql)
{
    const auto& table = apiLogsTable();
    // An empty companion brings out every required column, in declaration order. The id is not
    // among them because SQLite assigns it. No database is needed for this check.
    EXPECT_EQ(refusedFields(table, table.slotsOf({})),
              QStringList({QStringLiteral("timestamp"), QStringLiteral("source"), QStringLiteral("method"),
                           QStringLiteral("url")}));

    TableFile file(table);
    ApiLogsCompanion missing = call(1772359200123);
    // Making the value absent takes it out of the write entirely, which is not the same as writing
    // null.
    missing.url = db::Value<QString>::absent();
    // The exception is caught by hand because its text must name the missing field. If nothing is
    // thrown, ADD_FAILURE records the failure and the test goes on to the count.
    try {
        runTask(db::insertRow(file.db(), table, missing));
        ADD_FAILURE() << "insert without url was accepted";
    } catch (const db::InvalidDataException& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("url")));
    }
    EXPECT_EQ(file.count(QStringLiteral("api_logs")), 0);
}

TEST(ApiLogsTables, CallsRoundTripAndIdsAreNeverReusedAfterEmptying)
{
    const auto& table = apiLogsTable();
    TableFile file(table);

    const qint64 minimal = runTask(db::insertRow(file.db(), table, call(1772359200123)));
    ApiLogsCompanion failed = call(1772359201456);
    failed.requestBody = std::optional<QString>(QStringLiteral("{\"to\":\"5491112345678\"}"));
    // An empty optional is a present null, whereas the first entry leaves these fields absent.
    // Both must read back as nullopt.
    failed.responseStatus = std::optional<qint64>();
    failed.responseBody = std::optional<QString>();
    failed.durationMs = std::optional<qint64>(30001);
    failed.error = std::optional<QString>(QStringLiteral("TimeoutException: sin respuesta en 30 s"));
    const qint64 failedId = runTask(db::insertRow(file.db(), table, failed));

    // Newest first: 1772359201456 is greater than 1772359200123, so the failed call is at index 0
    // and the minimal one at index 1.
    std::vector<ApiLogRow> rows = runTask(db::selectAll(file.db(), table, QStringLiteral("ORDER BY timestamp DESC")));
    ASSERT_EQ(rows.size(), 2u);
    const ApiLogRow expectedFailed{failedId,
                                   1772359201456,
                                   QStringLiteral("meta-cloud-api"),
                                   QStringLiteral("POST"),
                                   QStringLiteral("https://graph.example.com/v19.0/123/messages"),
                                   QStringLiteral("{\"to\":\"5491112345678\"}"),
                                   std::nullopt,
                                   std::nullopt,
                                   qint64(30001),
                                   QStringLiteral("TimeoutException: sin respuesta en 30 s")};
    const ApiLogRow expectedMinimal{minimal,
                                    1772359200123,
                                    QStringLiteral("meta-cloud-api"),
                                    QStringLiteral("POST"),
                                    QStringLiteral("https://graph.example.com/v19.0/123/messages"),
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt};
    EXPECT_EQ(rows[0], expectedFailed);
    EXPECT_EQ(rows[1], expectedMinimal);

    runTask(file.db().execute(QStringLiteral("DELETE FROM api_logs")));
    // The first two inserts into the new table get ids 1 and 2. A plain integer key would start
    // again at 1 once the table is empty; AUTOINCREMENT remembers the highest id used and gives 3.
    const qint64 next = runTask(db::insertRow(file.db(), table, call(1772359300000)));
    EXPECT_GT(next, failedId);
}
