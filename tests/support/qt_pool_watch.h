#pragma once

namespace tallyra::test {

// Holds, while the tests run, that the program never starts a thread of Qt's global pool: Qt's
// painting waits for that pool, and the program's blocking work has a pool of its own. A thread
// of the global pool that starts during a test fails that test's process, whatever code spelled
// the way there (an alias, a macro, a continuation launched on it).
//
// Call before anything can start a thread of the global pool: its threads are then named, and kept
// while the process lives so that one started at a test's very end is still counted.
void watchQtGlobalPool();

// The threads of Qt's global pool this process has started so far (read from the system's list).
int qtGlobalPoolThreads();

// Says that the running test starts work on Qt's global pool itself (to show the program does not
// need that pool, say): its threads are not the program's.
void expectQtGlobalPoolUse();

// The tests, by name, during which a thread of Qt's global pool started unannounced; empty when
// none did. Their process fails.
[[nodiscard]] bool reportQtGlobalPoolUse();

} // namespace tallyra::test
