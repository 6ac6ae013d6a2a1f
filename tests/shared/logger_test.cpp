/*
 * Drives the logger through its static root settings and through named loggers, then reads back
 * what a ScopedLogCapture collected. The root level and the listener list belong to the whole
 * process, so a test that changes either one has to undo it before the next test runs. A capture
 * is created before the log calls it should see, and its records are compared by level, name, text
 * and order.
 */
#include "shared/logging/logger.h"
#include "shared/logging/scoped_log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tallyra {

namespace {
// Restores the root level a test changed.
struct RootLevelGuard {
    // The level is read when the guard is constructed, so the guard must be declared before
    // setRootLevel is called. Restoring in the destructor also covers an ASSERT that returns from
    // the test early.
    LogLevel saved = Logger::rootLevel();
    ~RootLevelGuard() { Logger::setRootLevel(saved); }
};
} // namespace

TEST(LoggerTest, NamesFormAHierarchy)
{
    const Logger logger = Logger::get(QStringLiteral("tallyra.settings.backup_service"));
    EXPECT_EQ(logger.name(), QStringLiteral("tallyra.settings.backup_service"));
    EXPECT_EQ(logger.parent().name(), QStringLiteral("tallyra.settings"));
    EXPECT_EQ(logger.parent().parent().name(), QStringLiteral("tallyra"));
    // The parent of a single-segment name is the root, and the root is its own parent, so walking
    // upwards ends at the root.
    EXPECT_TRUE(logger.parent().parent().parent().isRoot());
    EXPECT_TRUE(Logger::root().parent().isRoot());
    EXPECT_FALSE(logger.isRoot());
    EXPECT_EQ(Logger::get(QString()).name(), QString());
    EXPECT_TRUE(Logger::get(QString()).isRoot());
}

TEST(LoggerTest, RootLevelInfoDropsLowerRecords)
{
    RootLevelGuard guard;
    Logger::setRootLevel(LogLevel::info);
    ScopedLogCapture capture;
    const Logger log = Logger::get(QStringLiteral("tallyra.test.levels"));
    log.finest(QStringLiteral("finest"));
    log.finer(QStringLiteral("finer"));
    log.fine(QStringLiteral("fine"));
    log.config(QStringLiteral("config"));
    log.info(QStringLiteral("info"));
    log.warning(QStringLiteral("warning"));
    log.severe(QStringLiteral("severe"));
    log.shout(QStringLiteral("shout"));

    QStringList seen;
    for (const LogRecord& record : capture.records())
        seen << logLevelName(record.level) + QLatin1Char(':') + record.message;
    EXPECT_EQ(seen, (QStringList{QStringLiteral("INFO:info"), QStringLiteral("WARNING:warning"),
                                 QStringLiteral("SEVERE:severe"), QStringLiteral("SHOUT:shout")}));

    Logger::setRootLevel(LogLevel::finest);
    log.finest(QStringLiteral("now visible"));
    // The four records from above plus the new finest one make five. The same capture and logger
    // see the change, so the level is applied at each call, not fixed when the logger is obtained.
    ASSERT_EQ(capture.records().size(), 5);
    EXPECT_EQ(capture.records().last().level, LogLevel::finest);
}

TEST(LoggerTest, RecordCarriesNameTimeErrorAndStack)
{
    ScopedLogCapture capture;
    // Two clock readings bracket the call, so the record's time can be checked without knowing its
    // exact value.
    const QDateTime before = QDateTime::currentDateTime();
    Logger::get(QStringLiteral("tallyra.app.shell"))
        .warning(QStringLiteral("algo pasó"), std::make_exception_ptr(std::runtime_error("boom")),
                 QStringLiteral("#0 frame"));
    const QDateTime after = QDateTime::currentDateTime();

    ASSERT_EQ(capture.records().size(), 1);
    const LogRecord& record = capture.records().first();
    EXPECT_EQ(record.level, LogLevel::warning);
    EXPECT_EQ(record.loggerName, QStringLiteral("tallyra.app.shell"));
    EXPECT_EQ(record.message, QStringLiteral("algo pasó"));
    EXPECT_EQ(record.errorText(), QStringLiteral("boom"));
    EXPECT_EQ(record.stackTrace, QStringLiteral("#0 frame"));
    EXPECT_EQ(record.time.timeSpec(), Qt::LocalTime);
    EXPECT_LE(before, record.time);
    EXPECT_LE(record.time, after);
}

TEST(LoggerTest, ListenerFailureIsSwallowedAndRemovedListenersHearNothing)
{
    int calls = 0;
    // The throwing listener is added before the counter and the capture, so both counts below also
    // show that its exception did not keep the record from them.
    const Logger::ListenerId thrower = Logger::addRootListener([](const LogRecord&) { throw std::runtime_error("x"); });
    const Logger::ListenerId counter = Logger::addRootListener([&calls](const LogRecord&) { ++calls; });
    ScopedLogCapture capture;

    EXPECT_NO_THROW(Logger::get(QStringLiteral("tallyra.test")).info(QStringLiteral("one")));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(capture.records().size(), 1);

    Logger::removeRootListener(thrower);
    Logger::removeRootListener(counter);
    Logger::get(QStringLiteral("tallyra.test")).info(QStringLiteral("two"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(capture.records().size(), 2);
}

} // namespace tallyra
