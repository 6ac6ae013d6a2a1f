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

} // namespace tallyra
