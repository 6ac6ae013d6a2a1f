#pragma once

#include <QProcess>

#include <csignal>
#include <cerrno>
#include <sys/types.h>

namespace tallyra::test {

// Signals a child the test started; -1 (ESRCH) once it has ended. An ended QProcess reports its
// id as 0, and kill(0, …) signals the whole process group: the test runner with it.
inline int signalChild(const QProcess& child, int signal)
{
    const qint64 pid = child.processId();
    if (pid <= 0) {
        errno = ESRCH;
        return -1;
    }
    return ::kill(pid_t(pid), signal);
}

} // namespace tallyra::test
