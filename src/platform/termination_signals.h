#pragma once

#include <QObject>

class QSocketNotifier;

namespace tallyra {

// Turns SIGTERM, SIGINT and SIGHUP (a session logout, Ctrl+C, a closed terminal) into a Qt signal
// on the event loop, so the program ends through its normal exit path instead of dying mid-work.
// The handler only writes the signal number to a socket pair (all a signal handler may safely
// do); the rest runs on the event loop. After the first request the default dispositions come
// back, so a second signal ends a program that hangs on its way out. One instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Installs the handlers before anything exists to read them, at the very start of the
    // process: a signal caught from then on is kept and delivered once an instance is built,
    // instead of killing a start-up that has half claimed the data folder. Idempotent; safe
    // before main() (system calls only). Unblocks the three signals, which the start command
    // holds while the program loads, so one sent meanwhile arrives now.
    static bool catchEarly();

    // False when the handlers could not be installed (the reason is logged).
    bool isActive() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void onReadable();
    void restoreDefaults();

    QSocketNotifier* m_notifier = nullptr;
};

// "SIGTERM", "SIGINT", "SIGHUP" or the number.
QString signalName(int signalNumber);

} // namespace tallyra
