#pragma once

#include "db/schema_shape.h"

namespace tallyra {

// What this version of the program makes, read from a new file made in memory by the creation
// routine, with what the upgrades leave different in a file that reached this version through
// them and the upgrade itself. Made once, on first use; safe on any thread.
const db::KnownSchema& programSchema();

} // namespace tallyra
