#pragma once

class QWidget;

namespace tallyra {

class Providers;

// The agency settings page over the composition root, reloading its card after every committed
// change of the studio's certificate records.
QWidget* buildArcaSettingsPage(Providers& providers);

} // namespace tallyra
