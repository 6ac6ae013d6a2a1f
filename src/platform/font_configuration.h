#pragma once

#include <thread>

namespace tallyra {

// Reads the system's font configuration (fontconfig's files and caches, tens of milliseconds at a
// start) on a thread of its own while the window's thread sets up Qt, so the window's first text
// finds it read. Where Qt draws text without fontconfig there is nothing to read and no thread.
// Join the thread before the first use of fonts: a use while it reads would read it all again.
std::jthread readFontConfigurationAhead();

} // namespace tallyra
