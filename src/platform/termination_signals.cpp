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

int g_pipe[2] = {-1, -1}; // [0] written by the handler, [1] read on the event loop
bool g_caught = false;    // the handlers and the socket pair exist
bool g_installed = false; // an instance reads the socket pair

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Nothing to do on failure: a full pipe already holds a pending request.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
    errno = saved;
}

void install(int signalNumber)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

void restore(int signalNumber)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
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

bool TerminationSignals::catchEarly()
{
    // System calls only, nothing logged: this may run before the C and Qt libraries are set up.
    if (g_caught)
        return true;
    const bool paired = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) == 0;
    if (paired) {
        ::fcntl(g_pipe[0], F_SETFL, ::fcntl(g_pipe[0], F_GETFL) | O_NONBLOCK);
        ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
        g_caught = true;
        for (const int signalNumber : kSignals)
            install(signalNumber);
    }
    // The start command holds these signals while the libraries load; one sent meanwhile is
    // delivered here, to the handlers (or, without them, kills as it always would). A signal
    // left held would never end the program.
    sigset_t held;
    sigemptyset(&held);
    for (const int signalNumber : kSignals)
        sigaddset(&held, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
    return paired;
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (g_installed) {
        qWarning("termination signals: a handler is already installed in this process");
        return;
    }
    if (!catchEarly()) {
        qWarning("termination signals: socketpair failed: %s", std::strerror(errno));
        return;
    }
    // A signal caught before this point waits in the socket pair and is read at the first turn
    // of the event loop.
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);
    g_installed = true;
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    restoreDefaults();
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_caught = false;
    g_installed = false;
}

void TerminationSignals::restoreDefaults()
{
    for (const int signalNumber : kSignals)
        restore(signalNumber);
}

void TerminationSignals::onReadable()
{
    unsigned char bytes[16];
    const ssize_t count = ::read(g_pipe[1], bytes, sizeof bytes);
    if (count <= 0)
        return;
    // A second signal while we close must end the process for real.
    restoreDefaults();
    for (ssize_t i = 0; i < count; ++i)
        Q_EMIT terminationRequested(int(bytes[i]));
}

} // namespace tallyra
