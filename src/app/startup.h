#pragma once

namespace tallyra {

// The whole start-up: log and handlers, running marker, the window, the database probe.
int runApplication(int argc, char** argv);

} // namespace tallyra
