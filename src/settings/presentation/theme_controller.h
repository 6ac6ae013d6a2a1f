#pragma once

#include "design_system/theme/theme.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <tuple>
#include <utility>

class QApplication;

namespace tallyra {

class PaletteNotifier;
class ThemeModeNotifier;
class UiSizeNotifier;

// Keeps the application's theme in step with the appearance preferences: applies the theme of
// the current palette and size that the colour mode picks, at once on every change (no
// cross-fade); each theme is built when first needed, the other brightness only if asked for.
// Palette, size and mode read warm, medium and system while their preferences load or after
// they failed. Applying restyles every widget of the window, so it happens only when the choice
// differs from the one applied, and while preferences are still loading the first choice stays:
// the loaded ones apply together, once the last has answered.
class ThemeController final : public QObject {
    Q_OBJECT
public:
    ThemeController(QApplication& app, ThemeModeNotifier* mode, PaletteNotifier* palette, UiSizeNotifier* size,
                    QObject* parent = nullptr);

    // What "system" follows; set from the platform at construction. Tests and Qt versions that
    // report changes of the system preference set it again.
    void setSystemBrightness(Brightness brightness);

    // The themes of the current palette and size.
    const Theme& lightTheme() const { return themeOf(Brightness::light); }
    const Theme& darkTheme() const { return themeOf(Brightness::dark); }
    Brightness activeBrightness() const { return m_active; }

    // Reads the preferences again and applies the chosen theme when it differs from the one applied.
    void refresh();

private:
    bool preferencesLoading() const;
    const Theme& themeOf(Brightness brightness) const;

    QApplication& m_app;
    QPointer<ThemeModeNotifier> m_mode;
    QPointer<PaletteNotifier> m_palette;
    QPointer<UiSizeNotifier> m_size;
    Brightness m_system;
    ThemePalette m_chosenPalette;
    InterfaceSize m_chosenSize;
    // Built for m_builtFor only; a new palette or size drops them.
    mutable std::optional<Theme> m_light;
    mutable std::optional<Theme> m_dark;
    mutable std::optional<std::pair<ThemePalette, InterfaceSize>> m_builtFor;
    Brightness m_active = Brightness::light;
    std::optional<std::tuple<ThemePalette, InterfaceSize, Brightness>> m_applied;
};

} // namespace tallyra
