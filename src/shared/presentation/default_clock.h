#pragma once

#include "platform/clock.h"

namespace tallyra {

// The given clock, or the operating system's when none is given.
const Clock& clockOrSystem(const Clock* clock);

} // namespace tallyra
