#pragma once

#include "design_system/theme/theme.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <tuple>

class QApplication;

namespace tallyra {

class PaletteNotifier;
class ThemeModeNotifier;
class UiSizeNotifier;

// Keeps the application's theme in step with the appearance preferences: builds the light and
// the dark theme of the current palette and size, and applies the one the colour mode picks, at
// once on every change (no cross-fade). Palette, size and mode read warm, medium and system while
// their preferences load or after they failed. Applying restyles every widget of the window, so
// it happens only when the choice differs from the one applied, and while preferences are still
// loading the first choice stays: the loaded ones apply together, once the last has answered.
class ThemeController final : public QObject {
    Q_OBJECT
public:
    ThemeController(QApplication& app, ThemeModeNotifier* mode, PaletteNotifier* palette, UiSizeNotifier* size,
                    QObject* parent = nullptr);

    // What "system" follows; set from the platform at construction. Tests and Qt versions that
    // report changes of the system preference set it again.
    void setSystemBrightness(Brightness brightness);

    const Theme& lightTheme() const { return m_light; }
    const Theme& darkTheme() const { return m_dark; }
    Brightness activeBrightness() const { return m_active; }

    // Rebuilds both themes and applies the chosen one.
    void refresh();

private:
    bool preferencesLoading() const;

    QApplication& m_app;
    QPointer<ThemeModeNotifier> m_mode;
    QPointer<PaletteNotifier> m_palette;
    QPointer<UiSizeNotifier> m_size;
    Brightness m_system;
    Theme m_light;
    Theme m_dark;
    Brightness m_active = Brightness::light;
    std::optional<std::tuple<ThemePalette, InterfaceSize, Brightness>> m_applied;
};

} // namespace tallyra
