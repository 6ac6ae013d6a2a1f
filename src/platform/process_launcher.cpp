/*
 * Starts a program detached through QProcess and turns a refused start into a ProcessLaunchError
 * carrying Qt's message.
 */
#include "platform/process_launcher.h"

#include <QProcess>

namespace tallyra {

void QtProcessLauncher::startDetached(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!process.startDetached())
        throw ProcessLaunchError(process.errorString());
}

} // namespace tallyra
