#pragma once

namespace tallyra {

// What a theme is built from. The design system owns these; the appearance preferences are
// stored in the settings' own types and mapped to these where the two meet (the settings pages).
enum class ThemePalette { cool, warm };
enum class InterfaceSize { small, medium, large };
enum class ColorMode { system, light, dark };

} // namespace tallyra
