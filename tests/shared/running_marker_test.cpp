#include "shared/lifecycle/filesystem_running_marker.h"
#include "shared/logging/scoped_log_capture.h"

#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <stdexcept>
#include <sys/stat.h>

namespace tallyra {

namespace {

const QString kMarkerLogger = QStringLiteral("tallyra.shared.lifecycle.filesystem_running_marker");

class RunningMarkerTest : public ::testing::Test {
protected:
    QString runtimeDir() const { return QDir(m_home.productDir()).filePath(QStringLiteral("runtime")); }
    QString markerPath() const { return QDir(runtimeDir()).filePath(QStringLiteral("running.marker")); }

    // A fresh object per start of the application.
    std::shared_ptr<FileSystemRunningMarker> newStart()
    {
        return std::make_shared<FileSystemRunningMarker>(FileSystemRunningMarker::productRuntimeFolder(m_home.paths()),
                                                         m_clock);
    }

    QByteArray markerContent() const
    {
        QFile file(markerPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QByteArray expectedContent() const
    {
        return "pid=" + QByteArray::number(QCoreApplication::applicationPid()) + "\nclaimedAt=" +
               m_clock->nowUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toUtf8() + "Z\n";
    }

    test::TempHome m_home;
    std::shared_ptr<ManualClock> m_clock =
        std::make_shared<ManualClock>(QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0, 125), QTimeZone::utc()));
    ScopedLogCapture m_capture;
};

} // namespace

TEST_F(RunningMarkerTest, FirstStartThenSecondClaimThenOrderlyClose)
{
    auto marker = newStart();
    EXPECT_FALSE(marker->claim());
    EXPECT_EQ(markerContent(), expectedContent());
    EXPECT_EQ(markerContent().right(6), QByteArray(".125Z\n"));

    // The marker exists now, but this object claimed it itself.
    m_clock->advanceSeconds(5);
    EXPECT_FALSE(marker->claim());
    EXPECT_EQ(markerContent(), expectedContent());

    marker->release();
    EXPECT_FALSE(QFile::exists(markerPath()));
    marker->release(); // nothing left to delete: no complaint
    EXPECT_FALSE(newStart()->claim());
    EXPECT_TRUE(m_capture.records().isEmpty());
}

TEST_F(RunningMarkerTest, MarkerLeftByAnEarlierRunIsReportedAndRewritten)
{
    ASSERT_FALSE(newStart()->claim()); // that run never released it
    m_clock->advanceSeconds(3600);

    auto marker = newStart();
    EXPECT_TRUE(marker->claim());
    EXPECT_EQ(markerContent(), expectedContent());
    const auto records = m_capture.recordsOf(kMarkerLogger);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].level, LogLevel::warning);
    EXPECT_EQ(records[0].message, QStringLiteral("Previous session crashed — running.marker was present at boot."));
    EXPECT_FALSE(records[0].hasError());
}

TEST_F(RunningMarkerTest, FailuresAreLoggedNeverThrown)
{
    // A folder function that fails.
    FileSystemRunningMarker broken([]() -> QString { throw std::runtime_error("sin carpeta"); }, m_clock);
    EXPECT_FALSE(broken.claim());
    broken.release();

    // A marker that can be neither written nor deleted: a folder at its name that cannot be moved
    // aside either, both of the names it would go to being folders with something inside.
    for (const QString& name : QStringList{markerPath(), markerPath() + QStringLiteral(".rejected"),
                                           markerPath() + QStringLiteral(".rejected-%1")
                                                              .arg(QCoreApplication::applicationPid())})
        ASSERT_TRUE(QDir().mkpath(QDir(name).filePath(QStringLiteral("dentro"))));
    auto blocked = newStart();
    EXPECT_FALSE(blocked->claim());
    blocked->release();

    const auto records = m_capture.recordsOf(kMarkerLogger);
    ASSERT_EQ(records.size(), 4);
    const QString claimFailed = QStringLiteral("claim() failed — crash detection disabled for this session.");
    const QString releaseFailed = QStringLiteral("release() failed — marker may persist to next boot.");
    EXPECT_EQ(records[0].level, LogLevel::severe);
    EXPECT_EQ(records[0].message, claimFailed);
    EXPECT_EQ(records[0].errorText(), QStringLiteral("sin carpeta"));
    EXPECT_FALSE(records[0].stackTrace.isEmpty());
    EXPECT_EQ(records[1].level, LogLevel::warning);
    EXPECT_EQ(records[1].message, releaseFailed);
    EXPECT_EQ(records[1].errorText(), QStringLiteral("sin carpeta"));
    EXPECT_EQ(records[2].level, LogLevel::severe);
    EXPECT_EQ(records[2].message, claimFailed);
    EXPECT_TRUE(records[2].hasError());
    EXPECT_EQ(records[3].level, LogLevel::warning);
    EXPECT_EQ(records[3].message, releaseFailed);
    EXPECT_TRUE(records[3].hasError());
}

// What stands at the marker's name and is no marker (a link to a file or to nothing, a folder, a
// FIFO) is set aside and logged: it is not taken for a crashed run, a link's target is never
// written, and a marker of the program's own takes its place, so the next start still tells a crash.
TEST_F(RunningMarkerTest, WhatStandsAtTheMarkersNameIsSetAsideAndACrashIsStillTold)
{
    const QString target = m_home.root() + QStringLiteral("/target.txt");
    enum class Planted { linkToAFile, danglingLink, folder, fifo };
    const std::pair<Planted, const char*> cases[] = {{Planted::linkToAFile, "a link to a file"},
                                                     {Planted::danglingLink, "a dangling link"},
                                                     {Planted::folder, "a folder"},
                                                     {Planted::fifo, "a FIFO"}};
    for (const auto& [planted, what] : cases) {
        SCOPED_TRACE(what);
        QFile::remove(target);
        ASSERT_TRUE(QDir(runtimeDir()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(runtimeDir()));
        switch (planted) {
        case Planted::linkToAFile: {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("ajeno\n");
            file.close();
            ASSERT_TRUE(QFile::link(target, markerPath()));
            break;
        }
        case Planted::danglingLink:
            ASSERT_TRUE(QFile::link(target, markerPath()));
            break;
        case Planted::folder:
            ASSERT_TRUE(QDir().mkpath(QDir(markerPath()).filePath(QStringLiteral("dentro"))));
            break;
        case Planted::fifo:
            ASSERT_EQ(::mkfifo(QFile::encodeName(markerPath()).constData(), 0600), 0);
            break;
        }
        ScopedLogCapture capture;

        EXPECT_FALSE(newStart()->claim());
        EXPECT_EQ(markerContent(), expectedContent());
        EXPECT_EQ(QFileInfo::exists(target), planted == Planted::linkToAFile);
        if (planted == Planted::linkToAFile) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("ajeno\n"));
        }
        const QString aside = markerPath() + QStringLiteral(".rejected");
        EXPECT_TRUE(QFileInfo::exists(aside) || QFileInfo(aside).isSymLink());
        const auto records = capture.recordsOf(kMarkerLogger);
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].level, LogLevel::warning);
        EXPECT_TRUE(records[0].message.startsWith(QStringLiteral("The running marker was no file of the program's: ")))
            << records[0].message.toStdString();
        EXPECT_TRUE(records[0].message.contains(aside)) << records[0].message.toStdString();

        // That run ended without its close: the next start tells it.
        EXPECT_TRUE(newStart()->claim());
    }
}

} // namespace tallyra
