#pragma once

namespace tallyra {

// For start-up measurements: with TALLYRA_PRINT_STARTUP_PHASES set, each phase of the way to the
// first screen prints one line on standard output, "tallyra: phase <name> <ms>", the time on the
// system's monotonic clock (the one QElapsedTimer reads), so a program that started this one can
// place every phase after its exec. Without the variable nothing is printed. UI thread only.
void noteStartupPhase(const char* name);

// The same once per process: for phases reached from code that runs again later.
void noteStartupPhaseOnce(const char* name);

} // namespace tallyra
