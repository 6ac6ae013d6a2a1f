/*
 * Exercises a file-backed queue of error reports by running its coroutines to completion and then
 * looking at the JSON file they leave behind. Reports go in through enqueue and come out through
 * drain, which hands them to a handler whose boolean answer decides whether a report leaves the
 * file. The file is the shared state: two queue objects over one path see the same items. Tests
 * use a temporary home, and helpers read or write the file directly, so the format, the deletion
 * of an emptied queue and the setting aside of unreadable content are checked independently of the
 * queue's own reading code.
 */
#include "support/run_task.h"
#include "support/temp_home.h"
#include "db/schema_version.h"
#include "shared/logging/scoped_log_capture.h"
#include "telemetry/infrastructure/telemetry_queue.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

namespace tallyra {

using test::runTask;

namespace {

using Json = nlohmann::ordered_json;

// Everything but the message is fixed, including the UTC timestamp, so two calls with the same
// message give equal JSON. The file format test depends on that when it compares stored items with
// freshly built reports.
DatabaseErrorPayload report(const QString& message)
{
    return DatabaseErrorPayload::fromError(message, QStringLiteral("StateError"), db::kSchemaVersion, QStringLiteral("m"),
                                           QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), QTimeZone::utc()),
                                           QStringLiteral("#0"), std::nullopt);
}

// Gives empty bytes both for an empty file and for one that cannot be opened, so a test that must
// tell these apart also checks existence or asserts that the result is not empty.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Replaces the whole content, since WriteOnly truncates, and creates the parent folder first
// because opening a file does not. The ASSERT ends only this helper: after a failed open the
// calling test keeps running.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The exception messages of the queued items, read straight from the file.
QStringList queuedMessages(const QString& path)
{
    QStringList messages;
    // Parsing throws on empty input, so a missing queue file makes the test fail here instead of
    // looking like an empty list.
    const Json json = Json::parse(fileBytes(path).toStdString());
    for (const Json& item : json.at("items"))
        messages.append(QString::fromStdString(item.at("exceptionMessage").get<std::string>()));
    return messages;
}

// Drains the queue, handling the reports whose message `handled` accepts; gives the messages offered.
QStringList drainAll(TelemetryQueue& queue, std::function<bool(const QString&)> handled)
{
    // Shared between this function and the handler, because the handler is moved into the drain
    // while the list must still be readable after it ends.
    auto offered = std::make_shared<QStringList>();
    TelemetryQueue::ReportHandler handler = [offered, handled](DatabaseErrorPayload payload) -> QCoro::Task<bool> {
        offered->append(payload.exceptionMessage);
        const bool done = handled(payload.exceptionMessage);
        // The result is passed as a parameter, which the coroutine copies into its own frame. A
        // capture would live in the temporary lambda, which is gone at the end of this statement
        // while the task may still be in use.
        return [](bool value) -> QCoro::Task<bool> { co_return value; }(done);
    };
    runTask(queue.drain(std::move(handler)));
    return *offered;
}

QCoro::Task<void> enqueueTogether(TelemetryQueue& queue, int count)
{
    // QCoro tasks start running when they are created, so all the enqueues are under way before
    // the first one is awaited. Awaiting inside the first loop would run them strictly one by one
    // and test nothing about overlap.
    std::vector<QCoro::Task<void>> started;
    for (int i = 0; i < count; ++i)
        started.push_back(queue.enqueue(report(QString::number(i))));
    for (QCoro::Task<void>& task : started)
        co_await std::move(task);
}

} // namespace

TEST(TelemetryQueueTest, FileHoldsVersionAndItemsOldestFirst)
{
    test::TempHome home;
    TelemetryQueue queue(TelemetryQueue::defaultFilePath(home.paths()));
    EXPECT_EQ(queue.filePath(), home.root() + QStringLiteral("/data/tallyra/telemetry_queue.json"));

    runTask(queue.enqueue(report(QStringLiteral("first"))));
    runTask(queue.enqueue(report(QStringLiteral("second"))));

    const Json json = Json::parse(fileBytes(queue.filePath()).toStdString());
    ASSERT_TRUE(json.is_object());
    ASSERT_EQ(json.size(), 2u);
    // The ordered JSON type keeps keys as they stand in the file, so this checks that the version
    // is written first; a plain nlohmann::json would sort the keys.
    EXPECT_EQ(json.begin().key(), "version");
    EXPECT_EQ(json.at("version"), 1);
    ASSERT_EQ(json.at("items").size(), 2u);
    EXPECT_EQ(json.at("items").at(0), report(QStringLiteral("first")).toJson());
    EXPECT_EQ(json.at("items").at(1), report(QStringLiteral("second")).toJson());
}

TEST(TelemetryQueueTest, OperationsStartedTogetherRunOneAtATime)
{
    test::TempHome home;
    TelemetryQueue queue(TelemetryQueue::defaultFilePath(home.paths()));
    // A second object over the same file shares the lock, as the two reporters do.
    TelemetryQueue other(queue.filePath());

    runTask(enqueueTogether(queue, 10));
    runTask(enqueueTogether(other, 10));
    // Ten reports per batch, the second batch starting once the first has finished, give 0 to 9
    // twice. If two enqueues read the same list before either wrote it back, a number would be
    // missing; if they overtook one another, the order would differ.
    QStringList expected;
    for (int i = 0; i < 10; ++i)
        expected.append(QString::number(i));
    EXPECT_EQ(queuedMessages(queue.filePath()), expected + expected);
}

TEST(TelemetryQueueTest, OldestReportsGoBeyondTheCapacity)
{
    test::TempHome home;
    // With room for 3, the fourth enqueue pushes out "1" and the fifth "2", leaving the newest
    // three in order.
    TelemetryQueue queue(TelemetryQueue::defaultFilePath(home.paths()), 3);
    for (const char* message : {"1", "2", "3", "4", "5"})
        runTask(queue.enqueue(report(QString::fromLatin1(message))));
    EXPECT_EQ(queuedMessages(queue.filePath()), (QStringList{"3", "4", "5"}));
}

TEST(TelemetryQueueTest, DrainRemovesOnlyHandledReportsAndKeepsNewOnes)
{
    test::TempHome home;
    TelemetryQueue queue(TelemetryQueue::defaultFilePath(home.paths()));
    for (const char* message : {"1", "2", "3", "4", "5"})
        runTask(queue.enqueue(report(QString::fromLatin1(message))));

    // While the drain offers "3", a new report is queued; it is not offered and stays.
    auto offered = std::make_shared<QStringList>();
    // Answers by message: "1", "3" and "5" are handled and leave the file, "2" is refused and
    // stays, and "4" throws, which counts as not handled and does not stop the drain from offering
    // "5". With the report added midway, "2", "4" and "new" remain.
    TelemetryQueue::ReportHandler handler = [&queue, offered](DatabaseErrorPayload payload) -> QCoro::Task<bool> {
        offered->append(payload.exceptionMessage);
        return [](TelemetryQueue& q, QString message) -> QCoro::Task<bool> {
            // Enqueuing from inside the handler can finish only if the drain is not holding the
            // queue's lock while it waits for the answer; otherwise both would wait for ever.
            if (message == QLatin1String("3"))
                co_await q.enqueue(report(QStringLiteral("new")));
            if (message == QLatin1String("4"))
                throw StateError(QStringLiteral("handler failed"));
            co_return message != QLatin1String("2");
        }(queue, payload.exceptionMessage);
    };
    runTask(queue.drain(std::move(handler)));

    EXPECT_EQ(*offered, (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(queuedMessages(queue.filePath()), (QStringList{"2", "4", "new"}));

    // Once the last report is handled the file itself goes, rather than staying behind with an
    // empty list.
    drainAll(queue, [](const QString&) { return true; });
    EXPECT_FALSE(QFile::exists(queue.filePath()));
}

TEST(TelemetryQueueTest, EmptyOrBlankFileHoldsNothingAndTheDrainDeletesIt)
{
    test::TempHome home;
    TelemetryQueue queue(TelemetryQueue::defaultFilePath(home.paths()));
    // No file exists yet, so this covers draining a queue that was never written.
    EXPECT_TRUE(drainAll(queue, [](const QString&) { return true; }).isEmpty());

    // A missing or null "items" counts as an empty list, not as damage, so these files are deleted
    // and nothing is set aside.
    for (const QByteArray& content :
         {QByteArray(), QByteArray(" \n\t"), QByteArray(R"({"version":1})"), QByteArray(R"({"items":null})"),
          QByteArray(R"({"version":1,"items":[]})")}) {
        writeFile(queue.filePath(), content);
        EXPECT_TRUE(drainAll(queue, [](const QString&) { return true; }).isEmpty()) << content.toStdString();
        EXPECT_FALSE(QFile::exists(queue.filePath())) << content.toStdString();
        EXPECT_FALSE(QFile::exists(queue.setAsidePath())) << content.toStdString();
    }
}

TEST(TelemetryQueueTest, UnreadableFileIsSetAsideAndReportingCarriesOn)
{
    test::TempHome home;
    TelemetryQueue queue(TelemetryQueue::defaultFilePath(home.paths()));
    const std::string good = report(QStringLiteral("good")).toJson().dump();
    Json badVersion = report(QStringLiteral("bad")).toJson();
    // A string where report() produces a number makes this one item unreadable while the JSON
    // around it stays valid.
    badVersion["schemaVersion"] = "53";

    // The contents fail at different depths: broken syntax, a root that is not an object, "items"
    // that is not a list, an item with a wrongly typed field, an item lacking most fields, and a
    // byte that is not valid UTF-8.
    for (const std::string& content :
         {std::string("{not json"), std::string("[1]"), std::string(R"({"items":5})"),
          R"({"version":1,"items":[)" + good + "," + badVersion.dump() + "]}",
          R"({"version":1,"items":[)" + good + R"(,{"productSlug":"tallyra"}]})",
          std::string("{\"items\":[\"\xff\"]}")}) {
        const QByteArray bytes = QByteArray::fromStdString(content);
        writeFile(queue.filePath(), bytes);
        // One bad item spoils the whole file: nothing is offered, not even the good item.
        ScopedLogCapture log;
        EXPECT_TRUE(drainAll(queue, [](const QString&) { return true; }).isEmpty()) << content;
        EXPECT_FALSE(QFile::exists(queue.filePath())) << content;
        // Compared byte for byte, so the content must be moved and not parsed and written again.
        // Files set aside in earlier rounds are not removed, so the path must give the latest one.
        EXPECT_EQ(fileBytes(queue.setAsidePath()), bytes) << content;
        // The move is not silent: the log says where the reports went.
        const auto records = log.recordsOf(QStringLiteral("tallyra.telemetry.queue"));
        ASSERT_EQ(records.size(), 1) << content;
        EXPECT_EQ(records.front().level, LogLevel::warning);
        EXPECT_TRUE(records.front().message.contains(queue.setAsidePath())) << records.front().message.toStdString();

        // The same damage again, this time met by an enqueue: the new report must start a fresh
        // list of its own.
        writeFile(queue.filePath(), bytes);
        runTask(queue.enqueue(report(QStringLiteral("after"))));
        EXPECT_EQ(queuedMessages(queue.filePath()), QStringList{QStringLiteral("after")}) << content;
        QFile::remove(queue.filePath());
    }
}

// A queue file that holds reports but cannot be read (no permission, a failing disk) is set aside
// before anything is written: neither a new report nor a drain overwrites or deletes it.
TEST(TelemetryQueueTest, AQueueThatCannotBeReadIsKeptAsideNotOverwrittenNorDeleted)
{
    for (const bool drain : {false, true}) {
        SCOPED_TRACE(drain ? "drain" : "enqueue");
        test::TempHome home;
        TelemetryQueue queue(TelemetryQueue::defaultFilePath(home.paths()));
        runTask(queue.enqueue(report(QStringLiteral("guardado"))));
        const QByteArray queued = fileBytes(queue.filePath());
        ASSERT_FALSE(queued.isEmpty());
        const QByteArray path = QFile::encodeName(queue.filePath());
        if (::geteuid() == 0) {
            // Root reads any file: another user's file that cannot be moved to ".rejected" (a
            // folder stands at each name it could take) fails the read all the same.
            ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
            ASSERT_TRUE(QDir().mkpath(queue.filePath() + QStringLiteral(".rejected")));
            ASSERT_TRUE(QDir().mkpath(queue.filePath() + QStringLiteral(".rejected-%1/dentro").arg(::getpid())));
        } else {
            // Mode 0 stops the owner from reading the file but not from renaming it, since
            // renaming depends on the folder's permissions.
            ASSERT_EQ(::chmod(path.constData(), 0), 0);
        }

        // Capturing starts after the first enqueue, so the single record expected below can come
        // only from the operation under test.
        ScopedLogCapture log;
        if (drain)
            EXPECT_TRUE(drainAll(queue, [](const QString&) { return true; }).isEmpty());
        else
            runTask(queue.enqueue(report(QStringLiteral("nuevo"))));

        // The file set aside can still carry mode 0, so read permission is given back before its
        // bytes are compared.
        ASSERT_TRUE(QFileInfo::exists(queue.setAsidePath()));
        ::chmod(QFile::encodeName(queue.setAsidePath()).constData(), 0600);
        EXPECT_EQ(fileBytes(queue.setAsidePath()), queued);
        if (drain)
            EXPECT_FALSE(QFile::exists(queue.filePath()));
        else
            EXPECT_EQ(queuedMessages(queue.filePath()), QStringList{QStringLiteral("nuevo")});
        const auto records = log.recordsOf(QStringLiteral("tallyra.telemetry.queue"));
        ASSERT_EQ(records.size(), 1);
        EXPECT_TRUE(records.front().message.contains(queue.setAsidePath())) << records.front().message.toStdString();
    }
}

} // namespace tallyra
