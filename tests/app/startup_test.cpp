#include "db/schema_version.h"
#include "app_test_support.h"
#include "app/data_folder_lock.h"
#include "app/database_init.h"
#include "app/db_error_page.h"
#include "app/providers.h"
#include "app/shell/app_shell.h"
#include "app/tallyra_app.h"
#include "platform/in_memory_secure_store.h"
#include "platform/url_opener.h"
#include "shared/lifecycle/filesystem_running_marker.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/child_environment.h"
#include "support/child_signal.h"
#include "support/file_modes.h"
#include "support/loopback_http_server.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMainWindow>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

using namespace tallyra;
using test::waitForState;

namespace {

// The real binary's environment: its data home and home inside `home`, no display.
QProcessEnvironment binaryEnvironment(const test::TempHome& home)
{
    QProcessEnvironment env = test::childEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.root() + QStringLiteral("/data"));
    env.insert(QStringLiteral("HOME"), home.root());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// The whole log the program wrote under `product` (empty when none yet).
QString productLog(const QString& product)
{
    QFile log(product + QStringLiteral("/logs/app.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// A program that closed on a signal as on a normal exit: status 0, neither the running marker nor
// the lock left behind.
void expectClosedCleanly(const QProcess& process, const QString& product)
{
    const QString log = productLog(product);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(product + QStringLiteral("/runtime/running.marker")));
    // The folder is free for the next start.
    EXPECT_NE(DataFolderLock::claim(product), nullptr);
}

void writeNotADatabase(const test::TempHome& home)
{
    QDir().mkpath(home.productDir());
    QFile file(home.productDir() + QStringLiteral("/tallyra.db"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("no soy SQLite ").repeated(100));
}

// Whether Qt's session bus thread runs in this process: it starts with the first use of the bus.
bool sessionBusThreadRuns()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task) + QStringLiteral("/comm"));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "QDBusConnection")
            return true;
    }
    return false;
}

} // namespace

TEST(RootApplicationTest, AGoodDatabaseShowsTheApplicationFrame)
{
    test::TempHome home;
    test::LoopbackHttpServer server;
    Providers providers(overridesFor(home, server));
    TallyraApp app(providers);
    app.start();
    ASSERT_TRUE(waitForState(app.databaseInit(), DatabaseInit::State::succeeded));
    EXPECT_EQ(app.window()->windowTitle(), QStringLiteral("Tallyra"));
    EXPECT_EQ(app.window()->centralWidget()->objectName(), QStringLiteral("routerFrame"));
    EXPECT_EQ(app.window()->findChild<DbErrorPage*>(), nullptr);
}

// Joining the session bus keeps the window's thread waiting for milliseconds (more on a desktop
// whose bus answers): the window is built and shown without it, and the screen locker is listened
// for from the start-up tasks on.
TEST(RootApplicationTest, TheSessionBusIsJoinedWithTheStartUpTasksNotWhileTheWindowIsBuilt)
{
    test::TempHome home;
    test::LoopbackHttpServer server;
    Providers providers(overridesFor(home, server));
    TallyraApp app(providers);
    app.start();
    auto* shell = app.window()->findChild<AppShell*>();
    ASSERT_NE(shell, nullptr);
    bool started = false;
    QObject::connect(shell, &AppShell::startupTasksStarted, [&started] { started = true; });
    EXPECT_FALSE(sessionBusThreadRuns());
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 10000));
    EXPECT_TRUE(sessionBusThreadRuns());
}

TEST(RootApplicationTest, AFileThatIsNotADatabaseShowsTheErrorPageAndRetryShowsTheSameFailure)
{
    ScopedLogCapture log;
    test::TempHome home;
    writeNotADatabase(home);
    test::LoopbackHttpServer server;
    Providers providers(overridesFor(home, server));
    TallyraApp app(providers);
    app.start();
    ASSERT_TRUE(waitForState(app.databaseInit(), DatabaseInit::State::failed));
    auto* page = app.window()->findChild<DbErrorPage*>();
    ASSERT_NE(page, nullptr);
    const QString firstMessage = app.databaseInit().failure()->exceptionMessage();
    EXPECT_TRUE(firstMessage.contains(QStringLiteral("not a database"))) << firstMessage.toStdString();

    QAbstractButton* retry = nullptr;
    for (auto* button : page->findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Reintentar"))
            retry = button;
    }
    ASSERT_NE(retry, nullptr);
    retry->click();
    ASSERT_TRUE(waitForState(app.databaseInit(), DatabaseInit::State::failed));
    EXPECT_NE(app.window()->findChild<DbErrorPage*>(), nullptr);
    EXPECT_EQ(app.databaseInit().failure()->exceptionMessage(), firstMessage);

    // Behind the error page no start-up task reaches for the file.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    for (const LogRecord& record : log.recordsOf(QStringLiteral("tallyra.app.shell")))
        EXPECT_LT(int(record.level), int(LogLevel::warning)) << record.message.toStdString();
}

// The real binary, started in a clean home: log file, running marker and crash detection.
TEST(StartupBinaryTest, WritesTheLogAndTheMarkerAndDetectsAnUncleanExit)
{
    // The usual desktop mask: what the program leaves to it would be readable by others.
    const test::ScopedUmask desktopMask;
    test::TempHome home;
    const QString product = home.root() + QStringLiteral("/data/tallyra");
    const QProcessEnvironment env = binaryEnvironment(home);

    const auto readLog = [&] { return productLog(product); };
    const auto startAndWait = [&](QProcess& process, const QString& expectedInLog) {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TALLYRA_BINARY), QStringList());
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return QFileInfo::exists(product + QStringLiteral("/runtime/running.marker"))
                       && QFileInfo::exists(product + QStringLiteral("/tallyra.db"))
                       && readLog().contains(expectedInLog);
            },
            60000));
    };

    QProcess first;
    startAndWait(first, QStringLiteral("Database ready"));
    QFile marker(product + QStringLiteral("/runtime/running.marker"));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(marker.readAll());
    EXPECT_TRUE(content.startsWith(QStringLiteral("pid=%1\nclaimedAt=").arg(first.processId())))
        << content.toStdString();
    marker.close();

    // The program names the version the build defines (CMake's project version and build number).
    const QRegularExpression record(
        QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?Z\] \[INFO\] \[tallyra\.app\.startup\] Tallyra )")
            + QRegularExpression::escape(QStringLiteral(TALLYRA_TEST_PROJECT_VERSION "+" TALLYRA_TEST_BUILD_NUMBER))
            + QStringLiteral(" starting$"),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(record.match(readLog()).hasMatch()) << readLog().toStdString();
    EXPECT_FALSE(readLog().contains(QStringLiteral("Previous session crashed")));
    // The shell's start-up tasks ran to their last step without offering a report.
    EXPECT_TRUE(QTest::qWaitFor([&] { return readLog().contains(QStringLiteral("template sync timer")); }, 60000))
        << readLog().toStdString();
    EXPECT_FALSE(readLog().contains(QStringLiteral("the crash report is offered")));
    // Every folder and file the first start made is the user's alone.
    EXPECT_EQ(test::entriesOpenToOthers(product).join(QLatin1Char('\n')).toStdString(), "");

    first.kill();
    first.waitForFinished(10000);

    // The first start created the database at the current schema version, and nothing else
    // beside it but the log and the marker.
    QProcess reader;
    reader.start(QStringLiteral("sqlite3"), {product + QStringLiteral("/tallyra.db"),
                                             QStringLiteral("PRAGMA user_version; SELECT COUNT(*) FROM services;")});
    ASSERT_TRUE(reader.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()), QStringLiteral("%1\n6\n").arg(db::kSchemaVersion));
    QStringList entries = QDir(product).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    entries.sort();
    // The shell's automatic backup of the first run may already have made its folder.
    entries.removeAll(QStringLiteral("backups"));
    EXPECT_EQ(entries, (QStringList{QStringLiteral("logs"), QStringLiteral("runtime"), QStringLiteral("tallyra.db")}));

    QProcess second;
    startAndWait(second, QStringLiteral("Previous session crashed — running.marker was present at boot."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return readLog().count(QStringLiteral("Database ready")) == 2; }, 60000));
    EXPECT_TRUE(readLog().contains(QStringLiteral("[WARNING] [tallyra.shared.lifecycle.filesystem_running_marker]")));
    // The start after the crash offers the report over the window.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return readLog().contains(QStringLiteral("The previous run ended uncleanly: the crash report is offered")); },
        60000))
        << readLog().toStdString();
    second.kill();
    second.waitForFinished(10000);
}

// SIGTERM (a logout), SIGINT (Ctrl+C) and SIGHUP (a closed terminal) close the program in order:
// the marker and the lock go, and the next start reports no crash.
TEST(StartupBinaryTest, TerminationSignalsEndTheProgramCleanly)
{
    test::TempHome home;
    const QString product = home.root() + QStringLiteral("/data/tallyra");
    const QString markerFile = product + QStringLiteral("/runtime/running.marker");
    const QProcessEnvironment env = binaryEnvironment(home);
    const auto readLog = [&] { return productLog(product); };

    int run = 0;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        ++run;
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TALLYRA_BINARY), QStringList());
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFileInfo::exists(markerFile) && readLog().count(QStringLiteral("Database ready")) == run; },
            60000));
        ASSERT_EQ(test::signalChild(process, signalNumber), 0);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_FALSE(QFileInfo::exists(markerFile));
        EXPECT_NE(DataFolderLock::claim(product), nullptr);
    }
    const QString log = readLog();
    for (const char* name : {"SIGTERM", "SIGINT", "SIGHUP"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(name) + QStringLiteral(" received; closing"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Previous session crashed"))) << log.toStdString();
}

// A signal that arrives while the program is still starting (the folder half claimed, the window
// not yet shown) waits for the event loop and then closes the program like any other: exit 0, no
// marker, no lock, no crash reported by the next start.
TEST(StartupBinaryTest, ATerminationSignalDuringStartUpEndsTheProgramCleanly)
{
    test::TempHome home;
    const QString product = home.root() + QStringLiteral("/data/tallyra");
    QProcessEnvironment env = binaryEnvironment(home);
    env.insert(QStringLiteral("TALLYRA_PRINT_STARTUP_PHASES"), QStringLiteral("1"));

    struct Case {
        const char* phase;
        int signalNumber;
    };
    for (const Case& c : {Case{"main", SIGTERM}, Case{"qt application", SIGHUP},
                          Case{"logging and translations", SIGTERM}, Case{"folder claimed, providers built", SIGINT},
                          Case{"window built", SIGHUP}}) {
        SCOPED_TRACE(c.phase);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TALLYRA_BINARY), QStringList());
        ASSERT_TRUE(process.waitForStarted(10000));
        const QByteArray line = QByteArray("tallyra: phase ") + c.phase + ' ';
        QByteArray output;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                output += process.readAllStandardOutput();
                return output.contains(line) || process.state() == QProcess::NotRunning;
            },
            60000));
        ASSERT_EQ(test::signalChild(process, c.signalNumber), 0) << output.toStdString();
        ASSERT_TRUE(process.waitForFinished(30000));
        expectClosedCleanly(process, product);
    }
    const QString log = productLog(product);
    EXPECT_EQ(log.count(QStringLiteral(" received; closing")), 5) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Previous session crashed"))) << log.toStdString();
}

// A signal a parent blocked and sent before the program ran (a logout while the session starts it)
// stays pending through the exec: the program unblocks it once its handlers are in, and closes as
// on any other signal: exit 0, no marker, no lock.
TEST(StartupBinaryTest, ASignalTheParentHeldEndsTheProgramCleanlyOnceItRuns)
{
    test::TempHome home;
    const QString product = home.root() + QStringLiteral("/data/tallyra");
    const QProcessEnvironment env = binaryEnvironment(home);

    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        QProcess process;
        process.setProcessEnvironment(env);
        // In the child, before it becomes the program: the signal is already sent, and held.
        process.setChildProcessModifier([signalNumber] {
            sigset_t held;
            sigemptyset(&held);
            sigaddset(&held, signalNumber);
            ::sigprocmask(SIG_BLOCK, &held, nullptr);
            ::raise(signalNumber);
        });
        process.start(QStringLiteral(TALLYRA_BINARY), QStringList());
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(process.waitForFinished(60000)) << productLog(product).toStdString();
        expectClosedCleanly(process, product);
    }
    const QString log = productLog(product);
    EXPECT_EQ(log.count(QStringLiteral(" received; closing")), 3) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Previous session crashed"))) << log.toStdString();
}

// A closed terminal sends two SIGHUPs (the shell passes one on, the kernel sends another as the
// shell ends), and a logout may follow a Ctrl+C: a signal that arrives while the program closes
// changes nothing, the close goes on to its end. Exit 0, no marker, no lock, no crash reported by
// the next start. The second signal comes a few milliseconds after the first, or once the program
// has said that it closes.
TEST(StartupBinaryTest, ASecondSignalWhileClosingLetsTheCloseFinish)
{
    test::TempHome home;
    const QString product = home.root() + QStringLiteral("/data/tallyra");
    const QProcessEnvironment env = binaryEnvironment(home);
    const auto readLog = [&] { return productLog(product); };
    constexpr int kOnceClosing = -1;

    struct Case {
        int first;
        int gapMs;
        int second;
    };
    int run = 0;
    for (const Case& c :
         {Case{SIGHUP, kOnceClosing, SIGHUP}, Case{SIGTERM, kOnceClosing, SIGINT}, Case{SIGHUP, 20, SIGHUP},
          Case{SIGHUP, 0, SIGHUP}, Case{SIGINT, 5, SIGTERM}, Case{SIGTERM, 80, SIGHUP}}) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second) + " after "
                     + (c.gapMs == kOnceClosing ? std::string("the close began") : std::to_string(c.gapMs) + " ms"));
        ++run;
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TALLYRA_BINARY), QStringList());
        ASSERT_TRUE(process.waitForStarted(10000));
        // The window is up and its start-up tasks have run.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return readLog().count(QStringLiteral("template sync timer started")) == run; }, 60000));
        const pid_t pid = pid_t(process.processId());
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, c.first), 0);
        if (c.gapMs == kOnceClosing) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return readLog().count(QStringLiteral(" received; closing")) == run; }, 30000));
        } else if (c.gapMs > 0) {
            QThread::msleep(c.gapMs);
        }
        // The process may be gone already; then there is nothing left to end.
        ::kill(pid, c.second);
        // Finished already (seen while the log was read) or finishing now.
        ASSERT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(30000));
        expectClosedCleanly(process, product);
    }
    const QString log = readLog();
    EXPECT_EQ(log.count(QStringLiteral(" received; closing")), run) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Previous session crashed"))) << log.toStdString();
}

namespace {

// The signals of `pid` that its status lists in `field` ("SigIgn", "SigCgt"), by number.
QList<int> signalsIn(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        const qulonglong mask = line.mid(prefix.size()).trimmed().toULongLong(nullptr, 16);
        QList<int> numbers;
        for (const int signalNumber : {SIGHUP, SIGINT, SIGTERM}) {
            if (mask & (1ULL << (signalNumber - 1)))
                numbers << signalNumber;
        }
        return numbers;
    }
    return {};
}

} // namespace

// Started with `nohup`, SIGHUP stays ignored as the user asked (the terminal's two go unheard),
// while a logout still closes the program cleanly.
TEST(StartupBinaryTest, UnderNohupSighupStaysIgnoredAndALogoutStillClosesTheProgram)
{
    test::TempHome home;
    const QString product = home.root() + QStringLiteral("/data/tallyra");
    const auto readLog = [&] { return productLog(product); };

    QProcess process;
    process.setProcessEnvironment(binaryEnvironment(home));
    process.setWorkingDirectory(home.root());
    process.start(QStringLiteral("nohup"), {QStringLiteral(TALLYRA_BINARY)});
    ASSERT_TRUE(process.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return readLog().contains(QStringLiteral("Database ready")); }, 60000))
        << readLog().toStdString();
    EXPECT_EQ(signalsIn(process.processId(), "SigIgn"), QList<int>{SIGHUP});
    EXPECT_EQ(signalsIn(process.processId(), "SigCgt"), (QList<int>{SIGINT, SIGTERM}));

    // The terminal's two SIGHUPs, then a logout.
    ASSERT_EQ(test::signalChild(process, SIGHUP), 0);
    ASSERT_EQ(test::signalChild(process, SIGHUP), 0);
    ASSERT_EQ(test::signalChild(process, SIGTERM), 0);
    ASSERT_TRUE(process.waitForFinished(30000));
    expectClosedCleanly(process, product);
    const QString log = readLog();
    EXPECT_TRUE(log.contains(QStringLiteral("SIGTERM received; closing"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("SIGHUP received"))) << log.toStdString();
}

namespace {

// A terminal with an interactive shell in it, as a terminal window holds one. Closing it hangs the
// terminal up: the shell passes SIGHUP on to its jobs, and the kernel sends the foreground job
// another as the shell ends.
class Terminal {
public:
    explicit Terminal(const QProcessEnvironment& env)
    {
        // Made before the fork: the child only execs.
        QStringList entries = env.toStringList();
        entries << QStringLiteral("TERM=dumb");
        for (const QString& entry : entries)
            m_environment.push_back(entry.toLocal8Bit());
        std::vector<char*> envp;
        for (QByteArray& entry : m_environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        char bash[] = "/bin/bash";
        char noRc[] = "--norc";
        char noProfile[] = "--noprofile";
        char interactive[] = "-i";
        char* argv[] = {bash, noRc, noProfile, interactive, nullptr};
        m_shell = ::forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_shell == 0) {
            ::execve(bash, argv, envp.data());
            ::_exit(127);
        }
        if (m_shell < 0)
            return;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        // Drained, so nothing the shell or the program writes ever blocks on a full terminal.
        m_reader = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_reader.get(), &QSocketNotifier::activated, [this] {
            char buffer[4096];
            const ssize_t count = ::read(m_master, buffer, sizeof buffer);
            if (count > 0)
                m_output.append(buffer, count);
            else if (count == 0 || errno != EAGAIN)
                m_reader->setEnabled(false);
        });
    }

    ~Terminal()
    {
        close();
        if (m_shell > 0)
            ::waitpid(m_shell, nullptr, 0);
    }

    bool isOpen() const { return m_shell > 0 && m_master >= 0; }

    void type(const QByteArray& line)
    {
        [[maybe_unused]] const ssize_t written = ::write(m_master, line.data(), size_t(line.size()));
    }

    void close()
    {
        m_reader.reset();
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    // Whether the shell has ended (reaped here).
    bool shellEnded()
    {
        if (m_shell <= 0)
            return true;
        if (::waitpid(m_shell, nullptr, WNOHANG) != m_shell)
            return false;
        m_shell = -1;
        return true;
    }

    QByteArray output() const { return m_output; }

private:
    std::vector<QByteArray> m_environment;
    int m_master = -1;
    pid_t m_shell = -1;
    std::unique_ptr<QSocketNotifier> m_reader;
    QByteArray m_output;
};

// The process id the running marker names (0 when there is none).
pid_t markedProcess(const QString& product)
{
    QFile marker(product + QStringLiteral("/runtime/running.marker"));
    if (!marker.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : marker.readAll().split('\n')) {
        if (line.startsWith("pid="))
            return pid_t(line.mid(4).toLongLong());
    }
    return 0;
}

} // namespace

// The program started from a terminal, whose window is closed 6 s after the program's window shows:
// it closes cleanly however the two SIGHUPs fall (exit 0, no marker, no lock, no crash reported by
// the next start). Started with `nohup`, it outlives the terminal and a logout closes it later.
// The program runs under a second shell that waits for it and writes down its exit status, as the
// terminal's own shell is gone by then.
TEST(StartupBinaryTest, AClosedTerminalEndsTheProgramCleanlyUnlessItRunsUnderNohup)
{
    test::TempHome home;
    const QString product = home.root() + QStringLiteral("/data/tallyra");
    const QString statusFile = home.root() + QStringLiteral("/status");
    const auto readLog = [&] { return productLog(product); };
    const auto readStatus = [&] {
        QFile file(statusFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    };

    int run = 0;
    for (const bool underNohup : {false, true}) {
        SCOPED_TRACE(underNohup ? "nohup" : "plain");
        ++run;
        QFile::remove(statusFile);
        Terminal terminal(binaryEnvironment(home));
        ASSERT_TRUE(terminal.isOpen());
        // The waiting shell's own trap lets it outlive the hang-up; the program still gets both
        // SIGHUPs, being in the same foreground job.
        terminal.type(
            QStringLiteral("cd '%1' && bash -c 'trap : HUP; %2\"%3\"; echo $? > status'\n")
                .arg(home.root(), underNohup ? QStringLiteral("nohup ") : QString(), QStringLiteral(TALLYRA_BINARY))
                .toLocal8Bit());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return readLog().count(QStringLiteral("template sync timer started")) == run; }, 60000))
            << readLog().toStdString() << terminal.output().toStdString();
        const pid_t program = markedProcess(product);
        ASSERT_GT(program, 0);
        QTest::qWait(6000);

        const qsizetype sighupsHeard = readLog().count(QStringLiteral("SIGHUP received"));
        terminal.close();
        // Once the shell has ended, both hang-up signals have been sent.
        ASSERT_TRUE(QTest::qWaitFor([&] { return terminal.shellEnded(); }, 30000));
        if (underNohup) {
            EXPECT_EQ(::kill(program, 0), 0) << "the program did not outlive its terminal";
            EXPECT_EQ(readLog().count(QStringLiteral("SIGHUP received")), sighupsHeard) << readLog().toStdString();
            ASSERT_EQ(::kill(program, SIGTERM), 0);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !readStatus().isEmpty(); }, 60000)) << readLog().toStdString();
        EXPECT_EQ(readStatus(), QByteArray("0")) << readLog().toStdString();
        EXPECT_FALSE(QFileInfo::exists(product + QStringLiteral("/runtime/running.marker")));
        EXPECT_NE(DataFolderLock::claim(product), nullptr);
    }
    const QString log = readLog();
    EXPECT_EQ(log.count(QStringLiteral("SIGHUP received; closing")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("SIGTERM received; closing")), 1) << log.toStdString();

    // The next start finds a clean end.
    QProcess next;
    next.setProcessEnvironment(binaryEnvironment(home));
    next.start(QStringLiteral(TALLYRA_BINARY), QStringList());
    ASSERT_TRUE(next.waitForStarted(10000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return readLog().count(QStringLiteral("template sync timer started")) == 3; }, 60000));
    ASSERT_EQ(test::signalChild(next, SIGTERM), 0);
    ASSERT_TRUE(next.waitForFinished(30000));
    expectClosedCleanly(next, product);
    EXPECT_FALSE(readLog().contains(QStringLiteral("Previous session crashed"))) << readLog().toStdString();
    EXPECT_FALSE(readLog().contains(QStringLiteral("the crash report is offered"))) << readLog().toStdString();
}

// One program per data folder: a second start while the first runs says so and opens nothing;
// once the first is gone (killed, its lock left behind) the next start opens normally.
TEST(StartupBinaryTest, ASecondStartWhileTheFirstRunsIsRefusedAndOpensNothing)
{
    test::TempHome home;
    const QString product = home.root() + QStringLiteral("/data/tallyra");
    const QString markerFile = product + QStringLiteral("/runtime/running.marker");
    const QProcessEnvironment env = binaryEnvironment(home);
    const auto readLog = [&] { return productLog(product); };
    const auto markerText = [&] {
        QFile marker(markerFile);
        return marker.open(QIODevice::ReadOnly) ? QString::fromUtf8(marker.readAll()) : QString();
    };
    const QString refusal = QStringLiteral("another Tallyra holds the data folder; this start ends");

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(TALLYRA_BINARY), QStringList());
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return readLog().count(QStringLiteral("Database ready")) == 1; }, 60000));
    const QString firstMarker = markerText();
    ASSERT_TRUE(firstMarker.startsWith(QStringLiteral("pid=%1\n").arg(first.processId()))) << firstMarker.toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TALLYRA_BINARY), QStringList());
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return readLog().contains(refusal); }, 60000)) << readLog().toStdString();
    // It waits on its message; meanwhile it has touched neither the marker nor the database.
    EXPECT_EQ(second.state(), QProcess::Running);
    EXPECT_EQ(markerText(), firstMarker);
    EXPECT_EQ(readLog().count(QStringLiteral("Database ready")), 1);
    second.kill();
    second.waitForFinished(10000);

    // The first dies without cleaning up: its lock is stale and no longer stops a start.
    first.kill();
    first.waitForFinished(10000);
    QProcess third;
    third.setProcessEnvironment(env);
    third.start(QStringLiteral(TALLYRA_BINARY), QStringList());
    ASSERT_TRUE(third.waitForStarted(10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return readLog().count(QStringLiteral("Database ready")) == 2; }, 60000));
    EXPECT_EQ(readLog().count(refusal), 1);
    EXPECT_TRUE(markerText().startsWith(QStringLiteral("pid=%1\n").arg(third.processId())));
    third.kill();
    third.waitForFinished(10000);
}

namespace {

// Every entry below `root`, links not followed, with its mode and (for a file) its content: what a
// run must leave as it was.
QMap<QString, QString> entriesOf(const QString& root)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        QString entry = QString::number(info.st_mode, 8);
        QFile file(path);
        if (S_ISREG(info.st_mode) && file.open(QIODevice::ReadOnly))
            entry += QLatin1Char(' ') + QString::fromUtf8(file.readAll());
        entries.insert(QDir(root).relativeFilePath(path), entry);
    }
    return entries;
}

bool isRealFolder(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

} // namespace

// Links planted at the data folder's own folders lead to folders of the user's elsewhere, with a
// log, a marker and automatic copies of their own. The program makes its folders in their place
// and touches nothing there: no line appended, no marker read as a crash or deleted, no copy
// written or pruned, no mode changed.
TEST(StartupBinaryTest, LinksAtTheDataFoldersOwnFoldersAreReplacedAndWhatTheyLeadToIsLeftAlone)
{
    const test::ScopedUmask desktopMask;
    test::TempHome home;
    const QString product = home.root() + QStringLiteral("/data/tallyra");
    const QString elsewhere = home.root() + QStringLiteral("/del-usuario");
    writeFile(elsewhere + QStringLiteral("/logs/app.log"), "[registro del usuario]\n");
    writeFile(elsewhere + QStringLiteral("/runtime/running.marker"), "pid=1\n");
    for (int day = 1; day <= 12; ++day)
        writeFile(elsewhere + QStringLiteral("/backups/auto/auto_202501%1-000000.db").arg(day, 2, 10, QLatin1Char('0')),
                  "copia " + QByteArray::number(day));
    ASSERT_TRUE(QDir().mkpath(product));
    for (const char* folder : {"logs", "runtime", "backups"})
        ASSERT_TRUE(QFile::link(elsewhere + QLatin1Char('/') + QLatin1String(folder),
                                product + QLatin1Char('/') + QLatin1String(folder)));
    const QMap<QString, QString> before = entriesOf(elsewhere);
    ASSERT_EQ(before.size(), 18);

    QProcess process;
    process.setProcessEnvironment(binaryEnvironment(home));
    process.start(QStringLiteral(TALLYRA_BINARY), QStringList());
    ASSERT_TRUE(process.waitForStarted(10000));
    // The start-up tasks, the automatic backup among them, ran to their last step.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return productLog(product).contains(QStringLiteral("template sync timer")); }, 60000))
        << productLog(product).toStdString();
    ASSERT_EQ(test::signalChild(process, SIGTERM), 0);
    ASSERT_TRUE(process.waitForFinished(30000));
    expectClosedCleanly(process, product);

    EXPECT_EQ(entriesOf(elsewhere), before);
    for (const char* folder : {"logs", "runtime", "backups", "backups/auto"})
        EXPECT_TRUE(isRealFolder(product + QLatin1Char('/') + QLatin1String(folder))) << folder;
    EXPECT_EQ(QDir(product + QStringLiteral("/backups/auto")).entryList({QStringLiteral("auto_*.db")}).size(), 1);
    const QString log = productLog(product);
    EXPECT_EQ(log.count(QStringLiteral("a link stood at a folder of the data folder's own")), 3) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Previous session crashed"))) << log.toStdString();
    EXPECT_EQ(test::entriesOpenToOthers(product).join(QLatin1Char('\n')).toStdString(), "");
}

namespace {

enum class Planted { folder, fifo, deviceLink };

// For a test's name.
const char* plantedName(Planted planted)
{
    switch (planted) {
    case Planted::folder:
        return "Folder";
    case Planted::fifo:
        return "Fifo";
    case Planted::deviceLink:
        return "DeviceLink";
    }
    return "";
}

void plant(Planted planted, const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    switch (planted) {
    case Planted::folder:
        ASSERT_TRUE(QDir().mkpath(path));
        break;
    case Planted::fifo:
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case Planted::deviceLink:
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    }
}

// The largest the process's memory has been, in KiB (0 once it is gone).
qint64 peakMemoryKib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

// While the program runs, every file in its runtime folder but the marker is removed and a folder
// put at its name: a second start is still refused, and the first one's close leaves those folders
// where they are.
TEST(StartupBinaryTest, FilesReplacedInTheRuntimeFolderLetNoSecondStartIn)
{
    test::TempHome home;
    const QString product = home.root() + QStringLiteral("/data/tallyra");
    const QProcessEnvironment env = binaryEnvironment(home);
    const auto readLog = [&] { return productLog(product); };

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(TALLYRA_BINARY), QStringList());
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return readLog().count(QStringLiteral("Database ready")) == 1; }, 60000))
        << readLog().toStdString();
    QStringList replaced;
    QDirIterator files(product + QStringLiteral("/runtime"), QDir::Files | QDir::Hidden | QDir::System);
    while (files.hasNext()) {
        const QString path = files.next();
        if (files.fileName() == FileSystemRunningMarker::fileName())
            continue;
        ASSERT_TRUE(QFile::remove(path)) << path.toStdString();
        ASSERT_TRUE(QDir().mkdir(path)) << path.toStdString();
        replaced << path;
    }

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TALLYRA_BINARY), QStringList());
    ASSERT_TRUE(second.waitForStarted(10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return readLog().contains(QStringLiteral("another Tallyra holds the data folder; this start ends"))
                   || readLog().count(QStringLiteral("Database ready")) > 1;
        },
        60000))
        << readLog().toStdString();
    EXPECT_EQ(readLog().count(QStringLiteral("Database ready")), 1) << readLog().toStdString();
    second.kill();
    second.waitForFinished(10000);

    ASSERT_EQ(test::signalChild(first, SIGTERM), 0);
    ASSERT_TRUE(first.waitForFinished(30000));
    expectClosedCleanly(first, product);
    for (const QString& path : replaced)
        EXPECT_TRUE(isRealFolder(path)) << path.toStdString();
}

struct PlantedOwnFile {
    const char* file;
    Planted planted;
    // What the log says once the program has come past it.
    const char* logged;
};

class OwnFilesBinaryTest : public testing::TestWithParam<PlantedOwnFile> {};

// What stands at one of the program's own files in its data folder (a FIFO no one writes to, a
// link to an endless device) is set aside and logged: the start does not wait on it, the memory
// does not grow with it, and a SIGTERM still ends the program at once and cleanly.
TEST_P(OwnFilesBinaryTest, NeitherHoldsTheStartNorTheExitNorFillsTheMemory)
{
    const PlantedOwnFile& c = GetParam();
    test::TempHome home;
    const QString product = home.root() + QStringLiteral("/data/tallyra");
    const QString planted = product + QLatin1Char('/') + QLatin1String(c.file);
    plant(c.planted, planted);
    const auto readLog = [&] { return productLog(product); };

    QProcess process;
    // Should the program read without bound, it fails at this size instead of taking the machine.
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer reserves terabytes of address space up front: it limits the memory used.
    QProcessEnvironment env = binaryEnvironment(home);
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":hard_rss_limit_mb=6144"));
    process.setProcessEnvironment(env);
#else
    process.setProcessEnvironment(binaryEnvironment(home));
    process.setChildProcessModifier([] {
        rlimit memory{};
        memory.rlim_cur = memory.rlim_max = rlim_t(6) * 1024 * 1024 * 1024;
        ::setrlimit(RLIMIT_AS, &memory);
    });
#endif
    process.start(QStringLiteral(TALLYRA_BINARY), QStringList());
    ASSERT_TRUE(process.waitForStarted(10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return (readLog().contains(QStringLiteral("template sync timer")) && readLog().contains(QLatin1String(c.logged)))
                   || process.state() == QProcess::NotRunning;
        },
        60000))
        << readLog().toStdString();
    EXPECT_EQ(process.state(), QProcess::Running) << readLog().toStdString();
    EXPECT_LT(peakMemoryKib(process.processId()), 1024 * 1024) << "KiB at most";
    // Moved aside, the planted entry as it was; the program's own file (if any) is a file.
    struct stat found {};
    if (::lstat(QFile::encodeName(planted).constData(), &found) == 0) {
        EXPECT_TRUE(S_ISREG(found.st_mode)) << std::oct << found.st_mode;
    }
    EXPECT_TRUE(QFileInfo::exists(planted + QStringLiteral(".rejected"))
                || QFileInfo(planted + QStringLiteral(".rejected")).isSymLink());

    ASSERT_EQ(test::signalChild(process, SIGTERM), 0);
    EXPECT_TRUE(process.waitForFinished(30000)) << "the program did not end after SIGTERM";
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
        return;
    }
    expectClosedCleanly(process, product);
}

INSTANTIATE_TEST_SUITE_P(
    PlantedAtTheirNames, OwnFilesBinaryTest,
    testing::Values(PlantedOwnFile{"logs/app.log", Planted::folder, "The log file was no file of the program's"},
                    PlantedOwnFile{"runtime/running.marker", Planted::folder,
                                   "The running marker was no file of the program's"},
                    PlantedOwnFile{"runtime/running.marker", Planted::fifo,
                                   "The running marker was no file of the program's"},
                    PlantedOwnFile{"settings.json", Planted::fifo, "settings.json was set aside"},
                    PlantedOwnFile{"settings.json", Planted::deviceLink, "settings.json was set aside"},
                    PlantedOwnFile{"telemetry_queue.json", Planted::fifo,
                                   "The error report queue was no file of the program's"},
                    PlantedOwnFile{"telemetry_queue.json", Planted::deviceLink,
                                   "The error report queue was no file of the program's"}),
    [](const testing::TestParamInfo<PlantedOwnFile>& info) {
        return QString::fromLatin1(info.param.file)
                   .section(QLatin1Char('.'), 0, 0)
                   .remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")))
                   .toStdString()
               + plantedName(info.param.planted);
    });
