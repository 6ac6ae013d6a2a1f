// Start-up as a user sees it, on the studio-sized file (5,000 clients, about 200,000 entries):
// the real program started anew each time, timed from the moment it is executed to the first
// paint of the clients list's rows (the program prints a line then when TALLYRA_PRINT_FIRST_PAINT
// is set), with the automatic backup not due and due; with it due also until the backup file is
// written. The program runs on its own data, documents and temporary folders (XDG_DATA_HOME, HOME
// and TMPDIR under a temporary folder), offscreen unless QT_QPA_PLATFORM says otherwise, and is
// ended with SIGTERM (an orderly exit) after each start. Prints medians and maxima and exits 1
// when the first paint takes 0.5 s or more in either case. With the backup not due it also prints
// where the time went: the median moment, after exec, of each phase the program reports
// (TALLYRA_PRINT_STARTUP_PHASES).
// Then, in interleaved pairs after an untimed start of each, the program against a bare Qt table
// program written apart (bare_clients_table: the same file, the first 100 clients in Spanish order
// in a QTableView): wall time from exec to the rows painted and the CPU time each process had used
// by then, as ratios of medians (goal <= 1.5), with the load. Last, the file grown to 20,002
// clients: the program's peak resident memory once its list has every client and a few seconds
// have passed (goal < 100 MB).
// The same pairs then run on a copy of the file whose clients' names share long beginnings, at 5,002
// and 20,002 clients (goal <= 1.5 at both). With the path of another build of the program as the
// third argument, that build is also timed against the first in the same way on each file (no goal:
// for what a change to the start saves).
//   build/bench/startup_bench [repetitions] [path of the tallyra program] [path of another build]

#include "bench_data.h"
#include "event_loop_probe.h"
#include "interleaved.h"

#include "db/disk_open.h"
#include "db/sqlite/executor.h"
#include "db/sqlite/sqlite_connection.h"
#include "schema/tallyra_database.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "settings/infrastructure/sqlite_app_preferences_repository.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>

using namespace tallyra;
using namespace tallyra::bench;

namespace {

constexpr char kMarker[] = "tallyra: first rows painted";
constexpr char kPhase[] = "tallyra: phase ";

// The clock the program's phases are read on (QElapsedTimer's on Linux).
double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Each phase's moments after exec, in the order the phases first came.
struct Phases {
    std::vector<QByteArray> order;
    std::map<QByteArray, std::vector<double>> moments;

    void add(const QByteArray& output, double execMs)
    {
        for (const QByteArray& line : output.split('\n')) {
            if (!line.startsWith(kPhase))
                continue;
            const QByteArray rest = line.mid(int(sizeof(kPhase)) - 1);
            const int space = rest.lastIndexOf(' ');
            const QByteArray name = rest.left(space);
            if (!moments.count(name))
                order.push_back(name);
            moments[name].push_back(rest.mid(space + 1).toDouble() - execMs);
        }
    }
};

struct Folders {
    QString data;      // XDG_DATA_HOME: the product folder is data/tallyra
    QString home;      // HOME: the documents folder is home/Documents
    QString temporary; // TMPDIR

    QString product() const { return data + QStringLiteral("/tallyra"); }
    QString database() const { return product() + QStringLiteral("/tallyra.db"); }
    QString backups() const { return product() + QStringLiteral("/backups/auto"); }
};

// Writes the last automatic backup's instant through a connection of its own, closed before
// the program starts.
void setLastBackup(const Folders& folders, const QDateTime& instant)
{
    TallyraDatabase database(openDatabaseFile(folders.database()));
    {
        SqliteAppPreferencesRepository preferences;
        await(preferences.setLastAutoBackupAt(database, instant));
    }
    database.close();
}

int backupFiles(const Folders& folders)
{
    // Finished copies only: one being written is a ".partial" until it has been checked.
    return int(QDir(folders.backups()).entryList({QStringLiteral("*.db")}, QDir::Files).size());
}

struct Run {
    double firstPaintMs = -1;
    double backupMs = -1;
    double cpuMs = -1;    // user and system time of the process when its rows were painted
    qint64 peakKiB = -1;  // its peak resident size when it was ended
};

// User plus system time of a running process, from /proc/<pid>/stat; -1 when unreadable.
double processCpuMs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / ticks;
}

// VmHWM of a running process in KiB; -1 when unreadable.
qint64 processPeakKiB(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// How a start is watched: the line that tells the rows were painted and, for the memory figure,
// the line to wait for after it and how long to let the process go on then.
struct Watch {
    QByteArray marker = kMarker;
    QByteArray settleAfter;
    int settleMs = 0;
};

void endProcess(QProcess& process)
{
    if (process.state() != QProcess::Running)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// One start of the program, ended once it has painted (and, when due, written its backup).
Run startOnce(const QString& program, const Folders& folders, bool backupDue, Phases* phases = nullptr,
              const QStringList& arguments = {}, const Watch& watch = {})
{
    Run run;
    const int backupsBefore = backupFiles(folders);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folders.data);
    environment.insert(QStringLiteral("HOME"), folders.home);
    environment.insert(QStringLiteral("TMPDIR"), folders.temporary);
    environment.insert(QStringLiteral("TALLYRA_PRINT_FIRST_PAINT"), QStringLiteral("1"));
    environment.insert(QStringLiteral("TALLYRA_PRINT_STARTUP_PHASES"), QStringLiteral("1"));
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());

    QElapsedTimer clock;
    const double execMs = monotonicMs();
    clock.start();
    process.start();
    if (!process.waitForStarted(10000))
        return run;
    QByteArray output;
    while (clock.elapsed() < kGiveUpMs && process.state() == QProcess::Running) {
        if (run.firstPaintMs < 0) {
            process.waitForReadyRead(5);
            output += process.readAllStandardOutput();
            if (output.contains(watch.marker)) {
                run.firstPaintMs = double(clock.nsecsElapsed()) / 1e6;
                run.cpuMs = processCpuMs(process.processId());
                if (phases)
                    phases->add(output, execMs);
            }
        } else {
            process.waitForFinished(5);
        }
        if (backupDue && run.backupMs < 0 && backupFiles(folders) > backupsBefore)
            run.backupMs = double(clock.nsecsElapsed()) / 1e6;
        if (run.firstPaintMs >= 0 && (!backupDue || run.backupMs >= 0))
            break;
    }
    if (!watch.settleAfter.isEmpty() && run.firstPaintMs >= 0) {
        while (clock.elapsed() < kGiveUpMs && process.state() == QProcess::Running
               && !output.contains(watch.settleAfter)) {
            process.waitForReadyRead(5);
            output += process.readAllStandardOutput();
        }
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < watch.settleMs && process.state() == QProcess::Running)
            process.waitForFinished(20);
        if (output.contains(watch.settleAfter))
            run.peakKiB = processPeakKiB(process.processId());
    }
    endProcess(process);
    return run;
}

// One program of a pair: how it is started and which line tells its rows were painted.
struct Side {
    QString program;
    QStringList arguments;
    Watch watch;
};

struct Pairs {
    std::vector<double> firstWall, secondWall, firstCpu, secondCpu;
    double loadBefore = -1;
    double loadAfter = -1;
    int repetitions = 0;

    bool complete() const
    {
        return int(firstWall.size()) == repetitions && int(secondWall.size()) == repetitions;
    }
    double wallRatio() const { return median(secondWall) > 0 ? median(firstWall) / median(secondWall) : 0; }
    double cpuRatio() const { return median(secondCpu) > 0 ? median(firstCpu) / median(secondCpu) : 0; }
};

// The two programs started in turn on the same file, the backup not due, after one untimed start
// of each; which goes first alternates from pair to pair.
Pairs interleavedStarts(const Side& first, const Side& second, const Folders& folders, int repetitions)
{
    Pairs pairs;
    pairs.repetitions = repetitions;
    setLastBackup(folders, QDateTime::currentDateTimeUtc());
    startOnce(first.program, folders, false, nullptr, first.arguments, first.watch);
    startOnce(second.program, folders, false, nullptr, second.arguments, second.watch);
    pairs.loadBefore = loadAverage();
    for (int i = 0; i < repetitions; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool firstTurn = (turn == 0) == (i % 2 == 0);
            const Side& side = firstTurn ? first : second;
            const Run run = startOnce(side.program, folders, false, nullptr, side.arguments, side.watch);
            if (run.firstPaintMs < 0)
                continue;
            (firstTurn ? pairs.firstWall : pairs.secondWall).push_back(run.firstPaintMs);
            (firstTurn ? pairs.firstCpu : pairs.secondCpu).push_back(run.cpuMs);
        }
    }
    pairs.loadAfter = loadAverage();
    return pairs;
}

// Prints the pairs' medians and ratios; with a goal, whether the wall-time ratio meets it.
bool printPairs(const char* what, const char* firstName, const char* secondName, const Pairs& pairs,
                std::optional<double> goal)
{
    const bool met = !goal || (pairs.complete() && pairs.wallRatio() <= *goal);
    std::printf("\n%s, %d interleaved pairs (load %.2f -> %.2f):\n", what, pairs.repetitions, pairs.loadBefore,
                pairs.loadAfter);
    std::printf("  wall: %s median %7.1f ms  %s %7.1f ms  ratio %.2f", firstName, median(pairs.firstWall),
                secondName, median(pairs.secondWall), pairs.wallRatio());
    if (goal)
        std::printf(" (goal <= %.1f) %s", *goal, met ? "OK" : "MISSED");
    std::printf("\n  CPU:  %s median %7.1f ms  %s %7.1f ms  ratio %.2f\n", firstName, median(pairs.firstCpu),
                secondName, median(pairs.secondCpu), pairs.cpuRatio());
    if (!pairs.complete())
        std::printf("  (%d and %d of %d starts complete)\n", int(pairs.firstWall.size()), int(pairs.secondWall.size()),
                    pairs.repetitions);
    return met;
}

// A client's name among thousands that share long beginnings (the same words for 70 characters
// and more, accents and case differing only inside them), the same for the same number.
QString longPrefixName(int number)
{
    static const char* const beginnings[] = {
        "Cooperativa de Provisión de Obras y Servicios Públicos y Vivienda Limitada de Villa María, sucursal ",
        "cooperativa de provision de obras y servicios publicos y vivienda limitada de Villa Maria, Sucursal ",
        "Asociación Civil de Profesionales en Ciencias Económicas de la Provincia de Buenos Aires, delegación ",
        "Distribuidora Mayorista de Artículos de Ferretería, Pinturería y Construcción del Litoral Ñandú, local "};
    const int kinds = int(std::size(beginnings));
    return QString::fromUtf8(beginnings[number % kinds]) + QString::number(number / kinds)
           + QStringLiteral(" — ") + realisticClient(number).name;
}

// Gives every client of the file a long-prefix name, then adds clients up to `total`, each with
// such a name, as one job.
QCoro::Task<void> longPrefixNames(db::Executor& database, int total)
{
    auto rename = database.run([total](db::SqliteConnection& c) {
        c.execute(QStringLiteral("BEGIN"));
        const db::QueryResult ids = c.query(QStringLiteral("SELECT id FROM clients ORDER BY id"));
        for (const auto& row : ids.rows) {
            const qint64 id = std::get<qint64>(row[0]);
            c.execute(QStringLiteral("UPDATE clients SET business_name = ? WHERE id = ?"),
                      {longPrefixName(int(id)), id});
        }
        const int existing = int(ids.rows.size());
        for (int number = existing + 1; number <= total; ++number) {
            const RealisticClient fields = realisticClient(number);
            c.execute(QStringLiteral("INSERT INTO clients (business_name, categoria_id, cuit, phone, email) "
                                     "VALUES (?, ?, ?, ?, ?)"),
                      {longPrefixName(number), qint64(1 + number % 6), fields.cuit, fields.phone, fields.email});
        }
        c.execute(QStringLiteral("COMMIT"));
    });
    co_await rename;
}

void useLongPrefixNames(const Folders& folders, int total)
{
    TallyraDatabase database(openDatabaseFile(folders.database()));
    await(longPrefixNames(database, total));
    database.close();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                     : QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tallyra");
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "the program %s is not there (build the target tallyra)\n", qPrintable(program));
        return 1;
    }

    QTemporaryDir root;
    const Folders folders{root.filePath(QStringLiteral("data")), root.filePath(QStringLiteral("home")),
                          root.filePath(QStringLiteral("tmp"))};
    QDir().mkpath(folders.product());
    QDir().mkpath(folders.home + QStringLiteral("/Documents"));
    QDir().mkpath(folders.temporary);
    DataSet data;
    {
        TallyraDatabase database(openDatabaseFile(folders.database()));
        SqliteServiceCatalogRepository catalogue;
        data = await(populate(database, catalogue));
        database.close();
    }
    const double megabytes = double(QFileInfo(folders.database()).size()) / (1024.0 * 1024.0);
    std::fprintf(stderr, "generated %lld entries, file %.1f MB\n", qlonglong(data.entries), megabytes);

    bool ok = true;
    std::printf("\nStart-up of %s, %d clients, %lld entries, %.1f MB file, %d repetitions; from exec to the first "
                "paint of the clients list's rows\n",
                qPrintable(QFileInfo(program).fileName()), kClients, qlonglong(data.entries), megabytes, repetitions);
    // One start first, untimed: the file and the program's libraries in the page cache, as on a
    // machine that has run the program before.
    setLastBackup(folders, QDateTime::currentDateTimeUtc());
    startOnce(program, folders, false);
    Phases phases;
    for (const bool due : {false, true}) {
        std::vector<double> first;
        std::vector<double> backup;
        int failures = 0;
        for (int i = 0; i < repetitions; ++i) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            setLastBackup(folders, due ? now.addDays(-2) : now);
            const Run run = startOnce(program, folders, due, due ? nullptr : &phases);
            QDir(folders.backups()).removeRecursively();
            if (run.firstPaintMs < 0 || (due && run.backupMs < 0)) {
                ++failures;
                continue;
            }
            first.push_back(run.firstPaintMs);
            if (due)
                backup.push_back(run.backupMs);
        }
        const bool met = failures == 0 && maximum(first) < 500.0;
        ok = ok && met;
        std::printf("backup %-8s first paint of the rows median %6.1f ms  max %6.1f ms", due ? "due:" : "not due:",
                    median(first), maximum(first));
        if (due)
            std::printf("   backup written median %6.1f ms", median(backup));
        std::printf("  (goal < 500 ms) %s", met ? "OK" : "MISSED");
        if (failures)
            std::printf("  (%d runs incomplete)", failures);
        std::printf("\n");
    }
    std::printf("phases with the backup not due, median ms after exec:\n");
    for (const QByteArray& name : phases.order)
        std::printf("  %7.1f  %s\n", median(phases.moments[name]), name.constData());

    // Against the bare table program: the backup not due, one untimed start of each first.
    const QString bare = QCoreApplication::applicationDirPath() + QStringLiteral("/bare_clients_table");
    if (!QFileInfo(bare).isExecutable()) {
        std::fprintf(stderr, "the baseline %s is not there (build the target bare_clients_table)\n", qPrintable(bare));
        return 1;
    }
    const Side programSide{program, {}, {}};
    const auto bareSide = [&bare](const Folders& on) {
        Watch watch;
        watch.marker = "bare: first rows painted";
        return Side{bare, {on.database()}, watch};
    };
    // With another build of the program named, it is timed against this one in the same way.
    const QString other = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const auto againstOther = [&](const Folders& on, const char* what) {
        if (other.isEmpty())
            return;
        const Pairs pairs = interleavedStarts(programSide, Side{other, {}, {}}, on, repetitions);
        printPairs(what, "program", "other build", pairs, std::nullopt);
    };
    ok = printPairs("rows painted against the bare Qt table program", "program", "bare",
                    interleavedStarts(programSide, bareSide(folders), folders, repetitions), 1.5)
         && ok;
    againstOther(folders, "rows painted against the other build");

    // The list of names that share long beginnings, at 5,002 and 20,002 clients: comparing such
    // names costs the most, and sorting them all at a start showed most there.
    const Folders longNames{root.filePath(QStringLiteral("long/data")), root.filePath(QStringLiteral("long/home")),
                            root.filePath(QStringLiteral("long/tmp"))};
    QDir().mkpath(longNames.product());
    QDir().mkpath(longNames.home + QStringLiteral("/Documents"));
    QDir().mkpath(longNames.temporary);
    QFile::copy(folders.database(), longNames.database());
    for (const int total : {5002, 20002}) {
        useLongPrefixNames(longNames, total);
        const QByteArray what =
            QByteArray::number(total) + " clients with long shared name beginnings, against the bare Qt table program";
        ok = printPairs(what.constData(), "program", "bare",
                        interleavedStarts(programSide, bareSide(longNames), longNames, repetitions), 1.5)
             && ok;
        const QByteArray againstTheOther = QByteArray::number(total) + " long-prefix clients, against the other build";
        againstOther(longNames, againstTheOther.constData());
    }

    // Past one studio's size: 20,002 clients, the list as a user opens it.
    constexpr int kListClients = 20002;
    {
        TallyraDatabase database(openDatabaseFile(folders.database()));
        await(addClients(database, kClients + 1, kListClients - kClients));
        database.close();
    }
    setLastBackup(folders, QDateTime::currentDateTimeUtc());
    startOnce(program, folders, false);
    Watch listWatch;
    listWatch.settleAfter = "tallyra: phase whole list in the model";
    listWatch.settleMs = 3000;
    std::vector<double> peaks;
    for (int i = 0; i < repetitions; ++i) {
        const Run run = startOnce(program, folders, false, nullptr, {}, listWatch);
        if (run.peakKiB > 0)
            peaks.push_back(double(run.peakKiB) * 1024.0 / 1e6);
    }
    // Megabytes of 10^6 bytes, the stricter reading of the goal.
    const bool peakMet = int(peaks.size()) == repetitions && maximum(peaks) < 100.0;
    std::printf("\n%d clients, the whole list in and 3 s more: peak resident memory median %.1f MB  max %.1f MB "
                "(%.1f MiB; goal < 100 MB) %s (load %.2f)\n",
                kListClients, median(peaks), maximum(peaks), maximum(peaks) * 1e6 / (1024.0 * 1024.0),
                peakMet ? "OK" : "MISSED", loadAverage());
    ok = ok && peakMet;
    return ok ? 0 : 1;
}
