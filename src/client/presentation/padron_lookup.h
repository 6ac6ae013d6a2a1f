#pragma once

#include "arca/domain/arca_error.h"
#include "arca/domain/arca_ports.h"

#include <functional>
#include <memory>

namespace tallyra {

// Gives the registry lookup, or none when the application has no agency integration wired.
using PadronLookupServiceSource = std::function<std::shared_ptr<PadronLookupPort>()>;

} // namespace tallyra
