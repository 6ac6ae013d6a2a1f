#include "app/startup.h"
#include "platform/termination_signals.h"

int main(int argc, char** argv)
{
    // Before anything else: from here on a logout or a closed terminal closes the program the
    // normal way, however far its start has come.
    tallyra::TerminationSignals::install();
    return tallyra::runApplication(argc, argv);
}
