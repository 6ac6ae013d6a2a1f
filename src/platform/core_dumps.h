#pragma once

namespace tallyra {

// Keeps the process's memory, where the vault's key and the secrets it opened live, out of core
// files: a crash writes none, and other programs of the same user can neither attach a debugger
// nor read the memory. Called once at start; applies to the whole process from then on. Returns
// false (and says why on standard error) when the system refused either setting.
bool keepMemoryOutOfCoreDumps();

} // namespace tallyra
