#pragma once

#include <QObject>

namespace tallyra {

// A switch that lives for one run of the application (per-run flags, debug switches).
class RunFlag : public QObject {
    Q_OBJECT
public:
    explicit RunFlag(bool initial = false, QObject* parent = nullptr) : QObject(parent), m_value(initial) {}

    bool value() const { return m_value; }
    void set(bool value);

Q_SIGNALS:
    void changed(bool value);

private:
    bool m_value;
};

// The flags one run keeps and the next starts afresh.
struct RunFlags {
    // The flows' catch-up dialog was shown in this run.
    RunFlag catchupDialogShown{false};
    RunFlag autoBackupRunInSession{false};
    // The vault's start-up initialisation ran in this run.
    RunFlag vaultStartupInitDone{false};
    // The update feed was asked in this run.
    RunFlag updateCheckDone{false};
    // The error reports queued by earlier runs were handed to the maker's API in this run.
    RunFlag queuedReportsSent{false};
    // Only the tax-agency settings page watches it; nothing sets it.
    RunFlag powerUserDebug{false};
};

} // namespace tallyra
