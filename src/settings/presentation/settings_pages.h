#pragma once

#include "settings/presentation/settings_section.h"

#include <QString>

#include <functional>

class QWidget;

namespace tallyra {

class Providers;

// The page of one settings section, built over the composition root's services (the
// definition lives with the composition root, which this library cannot see). Sections
// whose features are not built yet get a titled placeholder. `open` shows a location on top of
// the settings (the template editor from the WhatsApp section).
QWidget* buildSettingsSectionPage(SettingsSection section, Providers& providers,
                                  std::function<void(const QString&)> open = {});

} // namespace tallyra
