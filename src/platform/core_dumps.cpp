#include "platform/core_dumps.h"

#include <QDebug>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace tallyra {

bool keepMemoryOutOfCoreDumps()
{
    bool kept = true;
    // Both: a non-dumpable process still dumps where fs.suid_dumpable is 2, but not past a zero limit.
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) {
        qWarning().noquote() << QStringLiteral("core files stay allowed: setrlimit failed: %1")
                                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        kept = false;
    }
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        qWarning().noquote() << QStringLiteral("the process stays dumpable: prctl failed: %1")
                                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        kept = false;
    }
    return kept;
}

} // namespace tallyra
