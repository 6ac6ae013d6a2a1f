#pragma once

#include "flows/presentation/flow_screens.h"

#include <functional>

class QObject;

namespace tallyra {

class Providers;

// The flow screens over the composition root. Their shared state (the flows list, the audience
// counts) lives as long as `owner` (the router: the whole run).
FlowScreensDeps flowScreensDeps(Providers& providers, QObject* owner, std::function<void(const QString&)> navigate);

} // namespace tallyra
