#pragma once

#include "settings/presentation/settings_section.h"

class QWidget;

namespace tallyra {

class Providers;

// The page of one settings section, built over the composition root's services (the
// definition lives with the composition root, which this library cannot see). Sections
// whose features are not built yet get a titled placeholder.
QWidget* buildSettingsSectionPage(SettingsSection section, Providers& providers);

} // namespace tallyra
