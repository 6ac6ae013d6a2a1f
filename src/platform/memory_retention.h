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

// While an object of this class lives, the C library overwrites each block of memory as it takes
// it back, so that what the block held goes with it. Qt's network stack copies a request's body into
// buffers of its own (a 16 KiB read buffer of the body, the socket's), which the program never sees
// and which, freed as they were, kept a password until something reused them: an exchange that
// carries a secret holds one until its connections and their thread are gone. Not for all the time:
// with every block overwritten, the reports benchmark spent about three times the CPU. Small blocks a
// thread keeps for reuse in a cache of its own (up to about 1 KiB, seven of each size) are
// overwritten only when that thread ends. Objects may nest and overlap (on any thread); a no-op
// where the C library has no such setting.
class FreedMemoryOverwritten {
public:
    FreedMemoryOverwritten();
    ~FreedMemoryOverwritten();
    FreedMemoryOverwritten(const FreedMemoryOverwritten&) = delete;
    FreedMemoryOverwritten& operator=(const FreedMemoryOverwritten&) = delete;
};

} // namespace tallyra
