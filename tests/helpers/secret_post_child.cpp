// Posts a form with a password in it, as a secret body, through the program's HTTP client to the
// address it is given, and reads its own memory for the password and for the answer (the password
// backwards, which the server sends back in a long body): once while it still holds the answer,
// then after wiping it and letting the client go (and the threads the exchange ran on end), which
// is what a core taken then would show. Prints the password it made up ("secret <text>"),
// "status <code>", "answer held <copies>" (the answer's copies while in use, the search's proof
// that it finds what is there), one line per copy found afterwards, "copies <count>" (of the
// password) and "answer copies <count>".
// secret_post_child <url>
#include "platform/qt_http_client.h"
#include "support/memory_scan.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <random>
#include <string.h> // explicit_bzero
#include <unistd.h>

using namespace tallyra;

namespace {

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
    // The password and the answer expected, in a page of their own that the search passes over.
    constexpr std::size_t kLength = 24;
    const test::ScanPage needles(2 * kLength);
    if (!needles.ok())
        return 2;
    char* secret = needles.data();
    char* answer = needles.data() + kLength;
    std::random_device random;
    for (std::size_t i = 0; i < kLength; ++i)
        secret[i] = "abcdefghijkmnopqrstuvwxyz23456789"[random() % 33];
    for (std::size_t i = 0; i < kLength; ++i)
        answer[i] = secret[kLength - 1 - i];
    // Straight to the descriptor from a wiped line: the standard output's buffer would keep a copy.
    char said[8 + kLength] = "secret ";
    std::memcpy(said + 7, secret, kLength);
    said[7 + kLength] = '\n';
    const bool told = ::write(STDOUT_FILENO, said, sizeof said) == ssize_t(sizeof said);
    explicit_bzero(said, sizeof said);
    if (!told)
        return 2;
    const std::vector<test::Needle> looked{{"password", QByteArrayView(secret, kLength)},
                                           {"answer", QByteArrayView(answer, kLength)}};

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
        HttpResponse response = test::runTask(client.send(std::move(request)));
        std::printf("status %d\n", response.statusCode);
        std::printf("answer held %d\n", test::copiesInMemory(looked, {&needles})[1]);
        // As a caller of a secret exchange does once it has read the answer.
        if (response.body.data_ptr().isMutable())
            explicit_bzero(const_cast<char*>(response.body.constData()), std::size_t(response.body.size()));
    }
    // What the exchange handed to the event loop to delete goes, and with its network manager the
    // threads it ran on.
    QElapsedTimer waited;
    waited.start();
    while (threadCount() > threadsBefore && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("threads %d of %d\n", threadCount(), threadsBefore);

    const std::vector<int> copies = test::copiesInMemory(looked, {&needles});
    std::printf("copies %d\nanswer copies %d\n", copies[0], copies[1]);
    return 0;
}
