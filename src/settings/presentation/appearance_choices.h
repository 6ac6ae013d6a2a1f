#pragma once

#include "design_system/theme/theme_choices.h"
#include "settings/domain/palette.h"
#include "settings/domain/theme_mode_choice.h"
#include "settings/domain/ui_size.h"

namespace tallyra {

// The stored appearance preferences as the design system's theme choices.
ThemePalette themePaletteOf(Palette palette);
InterfaceSize interfaceSizeOf(UiSize size);
ColorMode colorModeOf(ThemeModeChoice mode);

} // namespace tallyra
