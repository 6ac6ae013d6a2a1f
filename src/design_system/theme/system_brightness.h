#pragma once

#include "design_system/theme/color_scheme.h"
#include "design_system/theme/theme_choices.h"

namespace tallyra {

// The operating system's preference. Qt 6.5+ reports it (styleHints()->colorScheme()); Qt 6.4
// does not, so there it is the lightness of the platform's window colour, read before the first
// theme replaces the application palette, and not followed while the application runs.
Brightness systemBrightness();

// Records the platform palette's brightness; Theme::apply calls it before changing the palette.
void rememberSystemBrightness();

// Light and dark force one; system follows `system`.
Brightness brightnessFor(ColorMode mode, Brightness system);

} // namespace tallyra
