#pragma once

#include <QObject>

class QSocketNotifier;

namespace tallyra {

// Turns SIGTERM, SIGINT and SIGHUP (a session logout, Ctrl+C, a closed terminal) into a Qt signal
// on the event loop, so the program ends through its normal exit path instead of dying mid-work.
// As Qt's documentation ("Calling Qt Functions From Unix Signal Handlers") and KDE's
// KSignalHandler do it: the handler only writes the signal's number to a socket pair (all a signal
// handler may safely do), and a socket notifier reads it on the event loop.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Reads the socket pair on this thread's event loop, installing the handlers first if they
    // are not yet; a signal caught before is delivered at the loop's first turn. One reader at a
    // time.
    explicit TerminationSignals(QObject* parent = nullptr);
    // Stops reading; the handlers stay (see install).
    ~TerminationSignals() override;

    // Installs the handlers for the rest of the process's life: from here until the process has
    // exited, these signals never kill it; one that comes while nobody reads (the program already
    // closing) is absorbed. A signal the parent set to be ignored (`nohup`) stays ignored. The
    // three are unblocked, so one that a parent blocked and sent before the start arrives now.
    // Called first thing in main, before anything is claimed. Idempotent; system calls only.
    // False when the socket pair could not be made.
    static bool install();

    // False when the handlers could not be installed (the reason is logged).
    bool isActive() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
};

// "SIGTERM", "SIGINT", "SIGHUP" or the number.
QString signalName(int signalNumber);

} // namespace tallyra
