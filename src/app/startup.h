#pragma once

#include <functional>

namespace tallyra {

class Providers;
class TallyraApp;

// Called once the window is shown, before the event loop runs. The program passes none; a test
// drives the running program through it.
using StartedHook = std::function<void(TallyraApp&, Providers&)>;

// The whole start-up, in order: log and global handlers, the data folder's lock, the running
// marker, then the window and the database probe; at the end the window, then the database,
// and only then the marker go. Returns the process exit code.
int runApplication(int argc, char** argv, const StartedHook& started = {});

} // namespace tallyra
