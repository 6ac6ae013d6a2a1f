/*
 * Picks the caller's clock or one shared, function-static system clock.
 */
#include "shared/presentation/default_clock.h"

namespace tallyra {

const Clock& clockOrSystem(const Clock* clock)
{
    static const SystemClock systemClock;
    return clock ? *clock : systemClock;
}

} // namespace tallyra
