/*
 * Maps the settings enums to the design system's with one stateless switch each, so neither side
 * relies on the other's numeric values.
 */
#include "settings/presentation/appearance_choices.h"

namespace tallyra {

ThemePalette themePaletteOf(Palette palette)
{
    switch (palette) {
    case Palette::cool:
        return ThemePalette::cool;
    case Palette::warm:
        return ThemePalette::warm;
    }
    // Reached only by a value outside the enumerators; without a default case, a compiler can
    // still warn when a new one is missed.
    return ThemePalette::warm;
}

InterfaceSize interfaceSizeOf(UiSize size)
{
    switch (size) {
    case UiSize::small:
        return InterfaceSize::small;
    case UiSize::medium:
        return InterfaceSize::medium;
    case UiSize::large:
        return InterfaceSize::large;
    }
    return InterfaceSize::medium;
}

ColorMode colorModeOf(ThemeModeChoice mode)
{
    switch (mode) {
    case ThemeModeChoice::system:
        return ColorMode::system;
    case ThemeModeChoice::light:
        return ColorMode::light;
    case ThemeModeChoice::dark:
        return ColorMode::dark;
    }
    return ColorMode::system;
}

} // namespace tallyra
