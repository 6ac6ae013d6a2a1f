#pragma once

#include "core/error.h"

namespace tallyra {

// A malformed change event, or a stored entity/event type text that is no known value.
// Text form: "ChangeEventValidationException: <message>".
TALLYRA_DECLARE_ERROR(ChangeEventValidationException, Error)

} // namespace tallyra
