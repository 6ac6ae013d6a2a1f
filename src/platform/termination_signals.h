#pragma once

#include <QObject>

class QSocketNotifier;

namespace tallyra {

// Turns SIGTERM and SIGINT (a session logout, Ctrl+C in a terminal) into a Qt signal on the
// event loop, so the program ends through its normal exit path instead of dying mid-work.
// The handler only writes the signal number to a socket pair (all a signal handler may safely
// do); the rest runs on the event loop. After the first request the default dispositions come
// back, so a second signal ends a program that hangs on its way out. One instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the handlers could not be installed (the reason is logged).
    bool isActive() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void onReadable();
    void restoreDefaults();

    QSocketNotifier* m_notifier = nullptr;
};

// "SIGTERM", "SIGINT" or the number.
QString signalName(int signalNumber);

} // namespace tallyra
