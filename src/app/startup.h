#pragma once

namespace tallyra {

// The whole start-up, in order: log and global handlers, the running marker, then the window
// and the database probe. Returns the process exit code.
int runApplication(int argc, char** argv);

} // namespace tallyra
