/*
 * Prints monotonic time stamps for named start-up phases when an environment variable is set.
 */
#include "shared/logging/startup_phases.h"

#include <QtGlobal>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

namespace tallyra {

namespace {

bool enabled()
{
    // Read once; later changes to the environment have no effect.
    static const bool set = qEnvironmentVariableIsSet("TALLYRA_PRINT_STARTUP_PHASES");
    return set;
}

} // namespace

void noteStartupPhase(const char* name)
{
    if (!enabled())
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678000 ns print as 12345.678.
    std::printf("tallyra: phase %s %.3f\n", name, double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6);
    // A piped stdout is block-buffered; without this the line could arrive late.
    std::fflush(stdout);
}

void noteStartupPhaseOnce(const char* name)
{
    if (!enabled())
        return;
    static std::set<std::string> noted;
    if (noted.insert(name).second)
        noteStartupPhase(name);
}

} // namespace tallyra
