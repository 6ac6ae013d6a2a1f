#pragma once

namespace tallyra {

// Asks the kernel to run the calling thread in short turns (Linux 6.12 or later; threads it
// starts afterwards inherit the request). The window's thread and the database worker hand every
// read to each other and sleep until the answer: with the default turns, on a machine whose cores
// are all busy, each wake waited for another task's whole turn (about 4 ms a round trip for a
// statement of 0.1 ms). The thread's share of the processor, its policy and its niceness stay as
// they were. True when the kernel keeps the request; otherwise the thread keeps the default.
bool askForQuickWakeups();

// Whether the kernel has kept the request for some thread of this process: the same kernel wakes
// every thread that asks as promptly.
bool quickWakeupsKept();

} // namespace tallyra
