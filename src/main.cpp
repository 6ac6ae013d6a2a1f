#include "app/startup.h"
#include "platform/core_dumps.h"
#include "platform/termination_signals.h"

int main(int argc, char** argv)
{
    tallyra::keepMemoryOutOfCoreDumps(); // before any secret is opened
    // From here on a logout or a closed terminal closes the program the normal way, however far
    // its start has come.
    tallyra::TerminationSignals::install();
    return tallyra::runApplication(argc, argv);
}
