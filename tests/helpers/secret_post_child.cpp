// Posts a form with a password in it, as a secret body, through the program's HTTP client to the
// address it is given, lets the client go (and the thread its connection ran on end), and then
// reads its own memory for the password: what a core taken then would show. Prints the password it made up ("secret <text>"), then one line per
// copy found ("copy <address> <mapping>") and "copies <count>".
// secret_post_child <url>
#include "platform/qt_http_client.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <string.h> // explicit_bzero
#include <random>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace tallyra;

namespace {

// Every readable mapping but the one at `skipped`, as /proc/self/maps lists them.
struct Mapping {
    char* start = nullptr;
    char* end = nullptr;
    QByteArray name;
};

QList<Mapping> readableMappings()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    QList<Mapping> mappings;
    if (!maps.open(QIODevice::ReadOnly))
        return mappings;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5 || !fields.at(1).startsWith('r'))
            continue;
        const QByteArray name = fields.size() > 5 ? fields.at(5) : QByteArray("[anonymous]");
        // The kernel's own pages, which no core holds and some of which cannot be read.
        if (name == "[vvar]" || name == "[vsyscall]" || name == "[vdso]")
            continue;
        const QList<QByteArray> range = fields.at(0).split('-');
        mappings.append({reinterpret_cast<char*>(range.at(0).toULongLong(nullptr, 16)),
                         reinterpret_cast<char*>(range.at(1).toULongLong(nullptr, 16)), name});
    }
    return mappings;
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: secret_post_child <url>\n");
        return 2;
    }
    // The password, in a mapping of its own that the search skips: the only copy the search may meet.
    constexpr std::size_t kLength = 24;
    auto* secret = static_cast<char*>(
        ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (secret == MAP_FAILED)
        return 2;
    std::random_device random;
    for (std::size_t i = 0; i < kLength; ++i)
        secret[i] = "abcdefghijkmnopqrstuvwxyz23456789"[random() % 33];
    // Straight to the descriptor from a wiped line: the standard output's buffer would keep a copy.
    char said[8 + kLength] = "secret ";
    std::memcpy(said + 7, secret, kLength);
    said[7 + kLength] = '\n';
    const bool told = ::write(STDOUT_FILENO, said, sizeof said) == ssize_t(sizeof said);
    explicit_bzero(said, sizeof said);
    if (!told)
        return 2;

    const int threadsBefore = threadCount();
    {
        QtHttpClient client;
        HttpRequest request;
        request.method = QByteArrayLiteral("POST");
        request.url = QUrl(QString::fromLocal8Bit(argv[1]));
        request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
        request.body = QByteArrayLiteral("F1%3Acuil=20123456786&F1%3Apassword=");
        request.body.append(secret, kLength);
        request.secretBody = true;
        const HttpResponse response = test::runTask(client.send(std::move(request)));
        std::printf("status %d\n", response.statusCode);
    }
    // What the exchange handed to the event loop to delete goes, and with its network manager the
    // thread that manager ran its connection on: a thread hands the blocks it freed (and kept
    // for reuse) back to the C library as it ends.
    QElapsedTimer waited;
    waited.start();
    while (threadCount() > threadsBefore && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("threads %d of %d\n", threadCount(), threadsBefore);

    // Read through /proc/self/mem, as a core is written: a page that cannot be read (a file
    // mapped past its end) is skipped instead of ending the process.
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (memory < 0)
        return 2;
    int copies = 0;
    QByteArray pages;
    for (const Mapping& mapping : readableMappings()) {
        if (mapping.start == secret)
            continue;
        pages.resize(qsizetype(mapping.end - mapping.start));
        const ssize_t got = ::pread(memory, pages.data(), std::size_t(pages.size()), off_t(quintptr(mapping.start)));
        if (got <= 0)
            continue;
        for (qsizetype at = pages.indexOf(QByteArrayView(secret, kLength)); at >= 0 && at < got;
             at = pages.indexOf(QByteArrayView(secret, kLength), at + 1)) {
            ++copies;
            std::printf("copy %p %s\n", static_cast<void*>(mapping.start + at), mapping.name.constData());
        }
    }
    ::close(memory);
    std::printf("copies %d\n", copies);
    return 0;
}
