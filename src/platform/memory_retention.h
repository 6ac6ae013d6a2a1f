#pragma once

namespace tallyra {

// Big batch work (a monthly run over every client, a report over the whole ledger) allocates and
// frees tens of megabytes at a time. By default the C library hands freed memory at the top of a
// heap back to the system and maps every large block afresh, so each batch faults in the same
// pages again, on the window's thread too. After this call the process keeps what it freed for
// the next batch, up to its own peak. Call once, first thing in main; false where the C library
// offers no such setting.
bool keepFreedMemoryForReuse();

} // namespace tallyra
