#include "app/startup.h"
#include "platform/core_dumps.h"
#include "platform/termination_signals.h"

namespace {
// Before the libraries' own start-up code and main(): a logout or a closed terminal from then on
// waits for the event loop instead of killing a start that is half done.
void catchTerminationSignalsFirst(int, char**, char**)
{
    tallyra::TerminationSignals::catchEarly();
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const g_catchFirst)(int, char**, char**) =
    &catchTerminationSignalsFirst;
} // namespace

int main(int argc, char** argv)
{
    tallyra::keepMemoryOutOfCoreDumps(); // before any secret is opened
    return tallyra::runApplication(argc, argv);
}
