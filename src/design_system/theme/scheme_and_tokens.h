#pragma once

#include "design_system/theme/brivant_tokens.h"
#include "design_system/theme/color_scheme.h"
#include "settings/domain/palette.h"

namespace tallyra {

struct SchemeAndTokens {
    ColorScheme scheme;
    BrivantTokens tokens;
};

// The colour table of one palette in one brightness, built anew on each call.
SchemeAndTokens buildSchemeAndTokens(Brightness brightness, Palette palette);

} // namespace tallyra
