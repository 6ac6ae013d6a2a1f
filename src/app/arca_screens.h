#pragma once

#include "client/presentation/arca_client_section.h"

namespace tallyra {

class Providers;

// The client page's tax-agency card over the composition root.
ArcaSectionDeps arcaSectionDeps(Providers& providers);

} // namespace tallyra
