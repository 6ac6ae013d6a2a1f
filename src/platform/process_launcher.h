#pragma once

#include "core/error.h"

#include <QString>
#include <QStringList>

namespace tallyra {

// The system would not start the program; the message is the system's.
TALLYRA_DECLARE_ERROR(ProcessLaunchError, Error)

// Starts programs that outlive the application. The program and its arguments are handed to
// the system as a list, never through a shell.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Throws ProcessLaunchError when the system refuses.
    virtual void startDetached(const QString& program, const QStringList& arguments) = 0;
};

// Over QProcess::startDetached.
class QtProcessLauncher final : public ProcessLauncher {
public:
    void startDetached(const QString& program, const QStringList& arguments) override;
};

} // namespace tallyra
