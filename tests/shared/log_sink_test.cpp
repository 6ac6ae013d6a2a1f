/*
 * Checks the log file from the single line to the setup of the whole process. Most tests open a
 * sink in a temporary folder, write records, move a hand-driven clock and compare the files byte
 * for byte. A write may first check whether the file is due for rotation, by size or by age, and
 * such checks are at least 30 seconds apart; a rotation renames the files and opens a new one.
 * Other tests put failures or foreign objects in the way. The last ones go through initLogger,
 * whose state is process-wide and has to be reset afterwards.
 */
#include "shared/logging/log_setup.h"
#include "shared/logging/logger.h"
#include "shared/logging/memory_log_sink.h"
#include "shared/logging/rotating_file_log_sink.h"

#include "support/file_modes.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>

namespace tallyra {

namespace {

// The 42 ms make the padding of the fraction visible: it must be written as .042.
const QDateTime kStart(QDate(2024, 3, 5), QTime(14, 7, 9, 42), QTimeZone::utc());

LogRecord makeRecord(const QString& message, LogLevel level = LogLevel::info)
{
    LogRecord record;
    record.level = level;
    record.message = message;
    record.loggerName = QStringLiteral("tallyra.test");
    // Given in local time on purpose: the sink has to convert it, as the expected lines are in
    // UTC.
    record.time = kStart.toLocalTime();
    return record;
}

// A missing file gives a marker instead of empty bytes, so a comparison can tell it from an empty
// file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // ASSERT returns from this helper only: a failure marks the test as failed, but the caller
    // goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

// A file of that size without writing its bytes.
void writeSparseFile(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Growing the file this way leaves a hole that reads as zeros, so a log of 50 MiB costs next
    // to nothing.
    ASSERT_TRUE(file.resize(size));
}

qint64 fileSize(const QString& path)
{
    return QFileInfo(path).size();
}

// The time is fixed because makeRecord stamps every record with kStart. Moving the clock decides
// when the sink rotates but does not change the expected lines.
QByteArray lineOf(const QString& message)
{
    return "[2024-03-05T14:07:09.042Z] [INFO] [tallyra.test] " + message.toUtf8() + "\n";
}

// The sink's own line for `what` found at `path` and set aside at `time`.
QByteArray setAsideLine(const QDateTime& time, const QString& path, const char* what)
{
    // This line carries the time of the sink's clock, not that of a record, so a test that moves
    // the clock must pass the moved time.
    return "[" + time.toUTC().toString(Qt::ISODateWithMs).toUtf8()
           + "] [WARNING] [tallyra.shared.logging.rotating_file_log_sink] The log file was no file of the program's: \""
           + path.toUtf8() + "\" was " + what + ", not a file of the program's; moved to " + path.toUtf8()
           + ".rejected\n";
}

// A folder with a "logs" sub-folder and a clock standing at kStart.
class LogSinkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("logs")));
    }

    // An empty name gives the folder itself, which some tests use to list, remove or recreate it.
    QString path(const QString& name) const { return m_dir.filePath(QStringLiteral("logs/") + name); }
    QString active() const { return path(QStringLiteral("app.log")); }

    std::unique_ptr<RotatingFileLogSink> openSink(RotatingFileLogSink::Limits limits = {})
    {
        return RotatingFileLogSink::open(active(), m_clock, limits);
    }

    QTemporaryDir m_dir;
    // Shared with the sinks, so advancing it here is seen by a sink that is already open.
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>(kStart);
};

using LogSinkTest = LogSinkFixture;

} // namespace

TEST_F(LogSinkTest, WritesRecordsInTheLineFormat)
{
    auto sink = openSink();
    // Windows line ends become plain ones in the message, the error text and the stack trace
    // alike. Only the trace has each of its lines indented; the second line of an error starts at
    // the margin.
    LogRecord record = makeRecord(QStringLiteral("línea uno\r\nlínea dos"), LogLevel::warning);
    record.error = std::make_exception_ptr(std::runtime_error("falló\r\nfeo"));
    record.stackTrace = QStringLiteral("#0 main\r\n#1 start\n");
    sink->write(record);
    sink->write(makeRecord(QStringLiteral("solo")));

    const QByteArray expected = "[2024-03-05T14:07:09.042Z] [WARNING] [tallyra.test] línea uno\n"
                                "línea dos\n"
                                "  error: falló\n"
                                "feo\n"
                                "  #0 main\n"
                                "  #1 start\n"
                                "[2024-03-05T14:07:09.042Z] [INFO] [tallyra.test] solo\n";
    EXPECT_EQ(readFile(active()), expected);
    // The count is in UTF-8 bytes, as on disk: the "í" of "línea" counts as two.
    EXPECT_EQ(sink->byteCount(), expected.size());
}

TEST(LogSinkFormatTest, StackTraceIndentationDropsOneEmptyLastLine)
{
    // Only the one empty piece after a final line end is dropped. "a\n\n" therefore keeps its
    // empty second line, indented, and a lone "\n" gives one indented empty line.
    const std::pair<const char*, const char*> cases[] = {
        {"a\nb\n", "  a\n  b"},
        {"a\nb", "  a\n  b"},
        {"a\n\n", "  a\n  "},
        {"a", "  a"},
        {"\n", "  "},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(RotatingFileLogSink::indentStackTrace(QString::fromUtf8(input)), QString::fromUtf8(expected))
            << input;
    }
}

TEST_F(LogSinkTest, ExistingFileRotatesOnFirstWriteExactlyAtTheLimit)
{
    // The default limit is 12 × 1024 × 1024 = 12582912 bytes; the sizes are one byte below it and
    // exactly on it.
    for (const qint64 size : {qint64(12582911), qint64(12582912)}) {
        QDir(path(QString())).removeRecursively();
        QDir().mkpath(path(QString()));
        writeSparseFile(active(), size);
        auto sink = openSink();
        // The count starts from what the file already holds, so logs of earlier runs add to the
        // limit.
        EXPECT_EQ(sink->byteCount(), size);
        sink->write(makeRecord(QStringLiteral("primera")));

        const qint64 line = lineOf(QStringLiteral("primera")).size();
        // The check comes before the write and does not include the new line. At the limit the old
        // file moves away whole; one byte below it the line is still appended, although that takes
        // the file past the limit.
        if (size >= 12582912) {
            EXPECT_EQ(fileSize(path(QStringLiteral("app.1.log"))), size);
            EXPECT_EQ(readFile(active()), lineOf(QStringLiteral("primera")));
            EXPECT_EQ(sink->byteCount(), line);
        } else {
            EXPECT_FALSE(QFile::exists(path(QStringLiteral("app.1.log"))));
            EXPECT_EQ(fileSize(active()), size + line);
            EXPECT_EQ(sink->byteCount(), size + line);
        }
    }
}

TEST_F(LogSinkTest, SizeIsCheckedAtMostEveryThirtySeconds)
{
    RotatingFileLogSink::Limits limits;
    limits.maxBytes = 200;
    auto sink = openSink(limits);
    // The first write checks an empty file and starts the 30 seconds. The other nine fall in the
    // same instant and go unchecked, so ten lines of 59 bytes bring the file to 590, far above the
    // limit of 200.
    for (int i = 0; i < 10; ++i)
        sink->write(makeRecord(QStringLiteral("mensaje %1").arg(i)));
    m_clock->advanceSeconds(29);
    sink->write(makeRecord(QStringLiteral("a los 29 s")));
    const QByteArray grown = readFile(active());
    EXPECT_GT(grown.size(), 200);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("app.1.log"))));

    m_clock->advanceSeconds(1);
    sink->write(makeRecord(QStringLiteral("a los 30 s")));
    // The record that triggers the rotation goes into the new file, so the old one is exactly as
    // it was read before.
    EXPECT_EQ(readFile(path(QStringLiteral("app.1.log"))), grown);
    EXPECT_EQ(readFile(active()), lineOf(QStringLiteral("a los 30 s")));
    EXPECT_EQ(sink->byteCount(), lineOf(QStringLiteral("a los 30 s")).size());

    // The rotation counts as a check: the next one comes 30 s later.
    for (int i = 0; i < 10; ++i)
        sink->write(makeRecord(QStringLiteral("otra %1").arg(i)));
    m_clock->advanceSeconds(29);
    sink->write(makeRecord(QStringLiteral("todavía no")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("app.2.log"))));
    m_clock->advanceSeconds(1);
    sink->write(makeRecord(QStringLiteral("ahora")));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("app.2.log"))));
}

TEST_F(LogSinkTest, RotationShiftsOlderFilesAndDropsTheOldest)
{
    writeFile(active(), "actual\n");
    writeFile(path(QStringLiteral("app.1.log")), "uno\n");
    writeFile(path(QStringLiteral("app.2.log")), "dos\n");
    writeFile(path(QStringLiteral("app.3.log")), "tres\n");
    RotatingFileLogSink::Limits limits;
    // "actual\n" has 7 bytes, so the first write already finds the limit reached.
    limits.maxBytes = 7;
    auto sink = openSink(limits);
    sink->write(makeRecord(QStringLiteral("nuevo")));

    EXPECT_EQ(readFile(active()), lineOf(QStringLiteral("nuevo")));
    // Every file moves up one number and "tres", which was the oldest, is gone. The folder never
    // holds more than the active file and three older ones here.
    EXPECT_EQ(readFile(path(QStringLiteral("app.1.log"))), "actual\n");
    EXPECT_EQ(readFile(path(QStringLiteral("app.2.log"))), "uno\n");
    EXPECT_EQ(readFile(path(QStringLiteral("app.3.log"))), "dos\n");
    EXPECT_EQ(QDir(path(QString())).entryList(QDir::Files).size(), 4);
}

TEST_F(LogSinkTest, RotatesSevenDaysAfterTheFirstWriteOfThisRun)
{
    // An old file from an earlier run: its age does not count, only this run's first write.
    writeFile(active(), "de otra ejecución\n");
    auto sink = openSink();
    sink->write(makeRecord(QStringLiteral("primera")));
    // Seven days are 604800 s, counted from the first write. The check at 604770 s finds the file
    // too young; at 604799 s only 29 s have passed since that check, so none is made; at 604800 s
    // both the age and the pause are reached.
    m_clock->advanceSeconds(604800 - 30);
    sink->write(makeRecord(QStringLiteral("casi una semana"))); // checked: too young
    m_clock->advanceSeconds(29);
    sink->write(makeRecord(QStringLiteral("sin revisar"))); // not checked
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("app.1.log"))));

    m_clock->advanceSeconds(1);
    sink->write(makeRecord(QStringLiteral("una semana"))); // checked at exactly 7 days
    EXPECT_EQ(readFile(path(QStringLiteral("app.1.log"))), "de otra ejecución\n" + lineOf(QStringLiteral("primera")) +
                                                               lineOf(QStringLiteral("casi una semana")) +
                                                               lineOf(QStringLiteral("sin revisar")));
    EXPECT_EQ(readFile(active()), lineOf(QStringLiteral("una semana")));
}

TEST_F(LogSinkTest, FailedRenameKeepsWritingTheSameFileAndRetriesThirtySecondsLater)
{
    writeFile(active(), "viejo\n");
    // A non-empty folder where app.1.log should go makes the rename fail.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("app.1.log/dentro"))));
    RotatingFileLogSink::Limits limits;
    // The 6 bytes of "viejo\n" reach the limit, so the first write tries to rotate at once.
    limits.maxBytes = 6;
    auto sink = openSink(limits);

    testing::internal::CaptureStderr();
    sink->write(makeRecord(QStringLiteral("uno")));
    const std::string failure = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the start, so this tests the beginning of the text;
    // what follows it is the system's own wording.
    EXPECT_EQ(failure.rfind("[RotatingFileLogSink] rotation failed (skip this cycle): ", 0), 0u) << failure;
    EXPECT_FALSE(sink->isDisabled());
    EXPECT_EQ(readFile(active()), "viejo\n" + lineOf(QStringLiteral("uno")));

    m_clock->advanceSeconds(10);
    testing::internal::CaptureStderr();
    sink->write(makeRecord(QStringLiteral("dos")));
    // Silence shows that no new attempt was made: the failed one counts as a check and the
    // obstacle is still there.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    ASSERT_TRUE(QDir(path(QStringLiteral("app.1.log"))).removeRecursively());
    // 10 + 20 = 30 s after the failure the next attempt is due. It moves everything written
    // meanwhile, so no record was lost.
    m_clock->advanceSeconds(20);
    sink->write(makeRecord(QStringLiteral("tres")));
    EXPECT_EQ(readFile(path(QStringLiteral("app.1.log"))),
              "viejo\n" + lineOf(QStringLiteral("uno")) + lineOf(QStringLiteral("dos")));
    EXPECT_EQ(readFile(active()), lineOf(QStringLiteral("tres")));
}

TEST_F(LogSinkTest, FailedReopenDisablesTheSink)
{
    RotatingFileLogSink::Limits limits;
    // The first write meets an empty file, 0 bytes being under the limit of 1, and does not
    // rotate. The next check does.
    limits.maxBytes = 1;
    auto sink = openSink(limits);
    sink->write(makeRecord(QStringLiteral("uno")));
    // The folder turns into a file: the active file can no longer be created.
    ASSERT_TRUE(QDir(path(QString())).removeRecursively());
    writeFile(m_dir.filePath(QStringLiteral("logs")), "no soy una carpeta");

    m_clock->advanceSeconds(30);
    testing::internal::CaptureStderr();
    sink->write(makeRecord(QStringLiteral("dos")));
    const std::string failure = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failure.rfind("[RotatingFileLogSink] reopen failed: ", 0), 0u) << failure;
    EXPECT_TRUE(sink->isDisabled());

    // Enough time for another check, but a disabled sink neither tries again nor prints: the
    // failure is reported once.
    m_clock->advanceSeconds(30);
    testing::internal::CaptureStderr();
    sink->write(makeRecord(QStringLiteral("tres")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LogSinkTest, WriteErrorIsReportedAndNotCounted)
{
    // Files may not grow past 32 KiB while it lives: every write to the 64 KiB log fails (EFBIG), as
    // on a disk that refuses it, while the short report on the standard error still fits.
    writeSparseFile(active(), 65536);
    auto sink = openSink();
    struct NoRoom {
        // Only the soft limit is lowered, because a process may raise it again up to the hard one.
        // SIGXFSZ has to be ignored: by default it ends the process, and when ignored the write
        // returns an error instead.
        NoRoom()
        {
            ::getrlimit(RLIMIT_FSIZE, &previous);
            rlimit none = previous;
            none.rlim_cur = 32768;
            ::setrlimit(RLIMIT_FSIZE, &none);
            previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        }
        ~NoRoom()
        {
            ::setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, previousSignal);
        }
        rlimit previous{};
        void (*previousSignal)(int) = nullptr;
    };
    testing::internal::CaptureStderr();
    {
        const NoRoom noRoom;
        EXPECT_NO_THROW(sink->write(makeRecord(QStringLiteral("uno"))));
    }
    const std::string failure = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failure.rfind("[RotatingFileLogSink] write error (swallowed): ", 0), 0u) << failure;
    // The count must match the file, so a record that did not reach it adds nothing.
    EXPECT_EQ(sink->byteCount(), 65536);
    EXPECT_FALSE(sink->isDisabled());
    sink->write(makeRecord(QStringLiteral("dos")));
    // The new line starts right at byte 65536: the failed write left no fragment, and the sink
    // works again without being reopened.
    EXPECT_EQ(readFile(active()).mid(65536), lineOf(QStringLiteral("dos")));
}

// The log is the program's own file: a link planted at its name or at an older file's name is
// never written through; its target keeps its content and its mode, and the log goes on in a
// private file of its own.
TEST_F(LogSinkTest, ALinkAtALogNameIsNeverFollowed)
{
    // Lies outside the log folder and is readable by others. Its mode 0644 differs from the log's
    // 0600, so a change of mode made through the link would show as well.
    const QString victim = m_dir.filePath(QStringLiteral("ajeno.txt"));
    writeFile(victim, "de otro\n");
    ASSERT_TRUE(QFile::setPermissions(
        victim, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_TRUE(QFile::link(victim, active()));
    ASSERT_TRUE(QFile::link(victim, path(QStringLiteral("app.1.log"))));
    const QByteArray setAside = setAsideLine(kStart, active(), "a link");
    // Rotated after "uno", not before.
    RotatingFileLogSink::Limits limits;
    // When "uno" arrives the file holds only the notice, one byte under the limit. With "uno" in
    // it the file is over, and the next check rotates it.
    limits.maxBytes = setAside.size() + 1;
    auto sink = openSink(limits);
    EXPECT_EQ(sink->byteCount(), setAside.size());
    sink->write(makeRecord(QStringLiteral("uno")));
    EXPECT_FALSE(QFileInfo(active()).isSymLink());
    // The link itself was renamed; its target was not touched.
    EXPECT_TRUE(QFileInfo(active() + QStringLiteral(".rejected")).isSymLink());
    EXPECT_EQ(readFile(active()), QByteArray(setAside + lineOf(QStringLiteral("uno"))));
    EXPECT_EQ(test::fileMode(active()), 0600);

    // The rotation moves the program's file over the link; the new file is private again.
    m_clock->advanceSeconds(30);
    // Renaming onto app.1.log replaces the link standing there instead of following it.
    sink->write(makeRecord(QStringLiteral("dos")));
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("app.1.log"))).isSymLink());
    EXPECT_EQ(readFile(path(QStringLiteral("app.1.log"))), QByteArray(setAside + lineOf(QStringLiteral("uno"))));
    EXPECT_EQ(readFile(active()), lineOf(QStringLiteral("dos")));

    EXPECT_EQ(readFile(victim), "de otro\n");
    EXPECT_EQ(test::fileMode(victim), 0644);
}

TEST_F(LogSinkTest, OpenFailsWhenTheFolderCannotBeMade)
{
    // A plain file stands where the parent folder would be needed. Unlike write errors, which are
    // swallowed, a failure to open is thrown to the caller.
    writeFile(path(QStringLiteral("archivo")), "x");
    EXPECT_THROW(RotatingFileLogSink::open(path(QStringLiteral("archivo/app.log")), m_clock), LogFileError);
}

// A folder or a FIFO at the log's name, found when the sink opens or when it reopens the file after a
// rotation (the program's file removed meanwhile), is set aside as it is: the log goes on in a file
// of its own whose first line says what was found and where it went.
TEST(LogSinkPlantedTest, WhatStandsAtTheLogsNameIsSetAsideAndTheNewLogSaysSo)
{
    enum class Planted { folder, fifo };
    for (const Planted planted : {Planted::folder, Planted::fifo}) {
        for (const bool atOpen : {true, false}) {
            SCOPED_TRACE(std::string(planted == Planted::folder ? "a folder" : "a FIFO")
                         + (atOpen ? " at the open" : " at the rotation"));
            QTemporaryDir dir;
            const QString active = dir.filePath(QStringLiteral("app.log"));
            auto clock = std::make_shared<ManualClock>(kStart);
            // The folder gets a content of its own, to see that it is moved whole. Opening a FIFO
            // for writing normally waits for a reader, so the sink must notice what it is before
            // it writes, or the test would hang.
            const auto plant = [&] {
                if (planted == Planted::folder)
                    ASSERT_TRUE(QDir().mkpath(active + QStringLiteral("/dentro")));
                else
                    ASSERT_EQ(::mkfifo(QFile::encodeName(active).constData(), 0600), 0);
            };
            if (atOpen)
                plant();
            // Rotated at the first check after "uno" when planted later.
            RotatingFileLogSink::Limits limits;
            if (!atOpen)
                limits.maxBytes = 1;
            auto sink = RotatingFileLogSink::open(active, clock, limits);
            sink->write(makeRecord(QStringLiteral("uno")));
            if (!atOpen) {
                // The sink still has the removed file open and its count is above the limit, so
                // the check 30 s later rotates and meets the planted object. "uno" disappears with
                // the removed file, which is why the expected content for this case lacks it.
                ASSERT_TRUE(QFile::remove(active));
                plant();
                clock->advanceSeconds(30);
            }
            sink->write(makeRecord(QStringLiteral("dos")));
            EXPECT_FALSE(sink->isDisabled());
            const QString aside = active + QStringLiteral(".rejected");
            const char* what = planted == Planted::folder ? "a folder" : "a FIFO";
            // The notice is the first line of the new file and carries the time of the discovery:
            // kStart at the open, 30 s later at the rotation.
            const QByteArray expected =
                atOpen ? QByteArray(setAsideLine(kStart, active, what) + lineOf(QStringLiteral("uno")))
                             + lineOf(QStringLiteral("dos"))
                       : QByteArray(setAsideLine(clock->nowUtc(), active, what) + lineOf(QStringLiteral("dos")));
            EXPECT_EQ(readFile(active), expected);
            EXPECT_EQ(test::fileMode(active), 0600);
            EXPECT_TRUE(QFileInfo::exists(planted == Planted::folder ? aside + QStringLiteral("/dentro") : aside));
        }
    }
}

TEST_F(LogSinkTest, LegacyLogAboveFiftyMebibytesIsMovedAsideOnce)
{
    // With no log there is nothing to move, and the call must not create one.
    migrateLegacyLogIfNeeded(active());
    EXPECT_FALSE(QFile::exists(active()));

    // 50 × 1024 × 1024 = 52428800 bytes is still allowed; a single byte more moves the file to
    // app.legacy.log.
    writeSparseFile(active(), 52428800);
    migrateLegacyLogIfNeeded(active());
    EXPECT_EQ(fileSize(active()), 52428800);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("app.legacy.log"))));

    writeSparseFile(active(), 52428801);
    migrateLegacyLogIfNeeded(active());
    EXPECT_FALSE(QFile::exists(active()));
    EXPECT_EQ(fileSize(path(QStringLiteral("app.legacy.log"))), 52428801);
}

TEST(LogSinkSetupTest, InitLoggerMovesTheLegacyLogAndWritesRootRecordsOnce)
{
    test::TempHome home;
    const QString logs = QDir(home.productDir()).filePath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(logs));
    writeSparseFile(QDir(logs).filePath(QStringLiteral("app.log")), 52428801);

    // The old log is moved before the new one is opened, so app.log starts empty and holds only
    // this run's records.
    initLogger(home.paths());
    test::TempHome other;
    initLogger(other.paths()); // at most once per process: ignored

    Logger::get(QStringLiteral("tallyra.test.init")).info(QStringLiteral("hola"));
    // The level fine lies below INFO and is filtered out.
    Logger::get(QStringLiteral("tallyra.test.init")).fine(QStringLiteral("no llega"));
    // After the reset the file is no longer attached, so the next record must not appear in it.
    detail::resetLoggerSetupForTesting();
    Logger::get(QStringLiteral("tallyra.test.init")).info(QStringLiteral("después del reinicio"));

    EXPECT_EQ(logFilePath(home.paths()), QDir(logs).filePath(QStringLiteral("app.log")));
    EXPECT_EQ(fileSize(QDir(logs).filePath(QStringLiteral("app.legacy.log"))), 52428801);
    const QString written = QString::fromUtf8(readFile(QDir(logs).filePath(QStringLiteral("app.log"))));
    // The pattern spans the whole text, so it also proves that there is one line only: no doubled
    // record and none of the two that must be missing. The real clock is used here, so three more
    // decimals may follow the milliseconds.
    static const QRegularExpression line(
        QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?Z\] \[INFO\] \[tallyra\.test\.init\] hola\n$)"));
    EXPECT_TRUE(line.match(written).hasMatch()) << written.toStdString();
    EXPECT_FALSE(QFile::exists(logFilePath(other.paths())));
}

namespace {
// A Qt message handler is a plain function pointer and cannot capture anything, so the list to
// fill is reached through this pointer.
QStringList* g_debugOutput = nullptr;
void collectDebugOutput(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (g_debugOutput)
        g_debugOutput->append(message);
}
} // namespace

TEST(LogSinkSetupTest, InitLoggerFailureRunsWithoutALogFile)
{
    test::TempHome home;
    ASSERT_TRUE(QDir().mkpath(home.productDir()));
    // A file in place of the logs folder makes its creation fail.
    writeFile(QDir(home.productDir()).filePath(QStringLiteral("logs")), "un archivo, no una carpeta");

    QStringList output;
    g_debugOutput = &output;
    const QtMessageHandler previous = qInstallMessageHandler(collectDebugOutput);
    EXPECT_NO_THROW(initLogger(home.paths()));
    // The earlier handler is restored before the pointer is cleared, and both happen while the
    // list still exists.
    qInstallMessageHandler(previous);
    g_debugOutput = nullptr;

    ASSERT_EQ(output.size(), 1);
    EXPECT_TRUE(output.first().startsWith(QStringLiteral("Logger init failed: LogFileError: Cannot create folder")))
        << output.first().toStdString();
    // After a failed setup a memory sink takes the place of the file, so loggers can be used as
    // usual. It keeps nothing: even a severe record leaves its list empty.
    auto memory = std::dynamic_pointer_cast<MemoryLogSink>(currentLogSink());
    ASSERT_NE(memory, nullptr);
    Logger::get(QStringLiteral("tallyra.test.init")).severe(QStringLiteral("a ninguna parte"));
    EXPECT_TRUE(memory->records().isEmpty());
    // Setup works once per process, so it is undone here for whatever test comes next.
    detail::resetLoggerSetupForTesting();
}

} // namespace tallyra
