#pragma once

namespace tallyra {

// Big batch work (a monthly run over every client) allocates and frees tens of megabytes at a
// time. By default the C library hands freed memory at the top of a heap back to the system and
// maps every large block afresh, so each batch faults in the same pages again. While an object of
// this class lives, the process keeps what it frees for reuse (blocks up to 32 MiB come from the
// heap, whose free top is given back only past 256 MiB). When the last one ends, the default
// settings come back and the freed memory is handed back on a pool thread, so a session does not hold a
// batch's peak for the rest of its life. Objects may nest and overlap (on any thread).
class FreedMemoryKept {
public:
    FreedMemoryKept();
    ~FreedMemoryKept();
    FreedMemoryKept(const FreedMemoryKept&) = delete;
    FreedMemoryKept& operator=(const FreedMemoryKept&) = delete;

    // False where the C library offers no such setting.
    static bool supported();
};

// While an object of this class lives, every block of memory this thread hands back to the C
// library is overwritten first, and so is every block a thread it starts hands back, for the whole
// life of that thread. Qt's network stack copies a request's body and its answer into buffers of its
// own (a 16 KiB read buffer of the body, the socket's, the reply's) and frees them as they were: an
// exchange that carries a secret runs on a thread of its own that holds one, and the network thread
// it starts wipes too. Only those threads pay. Never held across a co_await: whatever else the thread
// ran meanwhile would pay too. Objects may nest; a no-op where free() cannot be wrapped (another C
// library, the address sanitizer's allocator).
class FreedMemoryWiped {
public:
    FreedMemoryWiped();
    ~FreedMemoryWiped();
    FreedMemoryWiped(const FreedMemoryWiped&) = delete;
    FreedMemoryWiped& operator=(const FreedMemoryWiped&) = delete;

    static bool supported();
};

} // namespace tallyra
