#pragma once

#include "design_system/theme/brivant_tokens.h"
#include "design_system/theme/color_scheme.h"
#include "design_system/theme/theme_choices.h"

namespace tallyra {

struct SchemeAndTokens {
    ColorScheme scheme;
    BrivantTokens tokens;
};

// The colour table of one palette in one brightness, built anew on each call.
SchemeAndTokens buildSchemeAndTokens(Brightness brightness, ThemePalette palette);

} // namespace tallyra
