#pragma once

#include "client/presentation/arca_client_section.h"

class QWidget;

namespace tallyra {

class Providers;

// The client page's tax-agency card over the composition root.
ArcaSectionDeps arcaSectionDeps(Providers& providers);

// The agency settings page over the composition root, reloading its card after every committed
// change of the studio's certificate records.
QWidget* buildArcaSettingsPage(Providers& providers);

} // namespace tallyra
