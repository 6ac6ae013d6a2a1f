#include "platform/termination_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tallyra {

namespace {

// [0] written by the handler, [1] read on the event loop. Never closed: a handler may write to it
// until the process is gone, and a closed number could by then name another file.
int g_pair[2] = {-1, -1};
bool g_installed = false;
int g_installError = 0;
bool g_reading = false;

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Nothing to do on failure: a full socket already holds requests nobody has read.
    [[maybe_unused]] const ssize_t written = ::write(g_pair[0], &byte, 1);
    errno = saved;
}

void handle(int signalNumber)
{
    struct sigaction current;
    if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
        return; // `nohup` and the like: the user asked for the program to outlive this signal
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

QString signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QString::number(signalNumber);
    }
}

bool TerminationSignals::install()
{
    // System calls only: nothing else of the program exists yet.
    if (g_installed)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0) {
        g_installError = errno;
        return false;
    }
    g_installed = true;
    for (const int signalNumber : kSignals)
        handle(signalNumber);
    // A parent may have blocked them (and a logout may already be pending): held, a signal would
    // never end the program. Unblocked only now that the handlers catch them.
    sigset_t held;
    sigemptyset(&held);
    for (const int signalNumber : kSignals)
        sigaddset(&held, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
    return true;
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (g_reading) {
        qWarning("termination signals: a reader exists already in this process");
        return;
    }
    if (!install()) {
        qWarning("termination signals: socketpair failed: %s", std::strerror(g_installError));
        return;
    }
    m_notifier = new QSocketNotifier(g_pair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);
    g_reading = true;
}

TerminationSignals::~TerminationSignals()
{
    if (m_notifier)
        g_reading = false;
}

void TerminationSignals::onReadable()
{
    unsigned char bytes[16];
    const ssize_t count = ::read(g_pair[1], bytes, sizeof bytes);
    for (ssize_t i = 0; i < count; ++i)
        Q_EMIT terminationRequested(int(bytes[i]));
}

} // namespace tallyra
