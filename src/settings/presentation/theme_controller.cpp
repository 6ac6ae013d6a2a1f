/*
 * Turns the three appearance preferences and the system brightness into the one theme set on the
 * application. Preference signals and brightness reports all end in refresh(), which reads
 * everything again instead of tracking what changed, and themeOf() supplies the theme from a cache
 * of one light and one dark.
 */
#include "settings/presentation/theme_controller.h"

#include "design_system/theme/system_brightness.h"
#include "settings/application/preference_notifiers.h"
#include "settings/presentation/appearance_choices.h"

#include <QApplication>

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QStyleHints>
#endif

namespace tallyra {

ThemeController::ThemeController(QApplication& app, ThemeModeNotifier* mode, PaletteNotifier* palette,
                                 UiSizeNotifier* size, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_mode(mode)
    , m_palette(palette)
    , m_size(size)
    , m_system(systemBrightness())
    , m_chosenPalette(themePaletteOf(kDefaultPalette))
    , m_chosenSize(interfaceSizeOf(kDefaultUiSize))
{
    // The casts give the list a single element type. A null notifier is skipped here, and
    // refresh() uses the default in its place.
    for (PreferenceNotifierBase* notifier : {static_cast<PreferenceNotifierBase*>(mode),
                                             static_cast<PreferenceNotifierBase*>(palette),
                                             static_cast<PreferenceNotifierBase*>(size)}) {
        if (notifier)
            connect(notifier, &PreferenceNotifierBase::changed, this, &ThemeController::refresh);
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
            [this] { setSystemBrightness(systemBrightness()); });
#endif
    // Nothing has been applied yet, so this call sets a theme even while the preferences are
    // loading.
    refresh();
}

void ThemeController::setSystemBrightness(Brightness brightness)
{
    m_system = brightness;
    refresh();
}

void ThemeController::refresh()
{
    const ThemePalette palette = themePaletteOf(m_palette ? m_palette->valueOrFallback() : kDefaultPalette);
    const InterfaceSize size = interfaceSizeOf(m_size ? m_size->valueOrFallback() : kDefaultUiSize);
    const ColorMode mode = colorModeOf(m_mode ? m_mode->valueOrFallback() : kDefaultThemeMode);
    // Stored before the early return, so lightTheme() and darkTheme() follow the new choice even
    // when applying it has to wait.
    m_chosenPalette = palette;
    m_chosenSize = size;
    m_active = brightnessFor(mode, m_system);
    const std::tuple<ThemePalette, InterfaceSize, Brightness> chosen{palette, size, m_active};
    if (m_applied && (*m_applied == chosen || preferencesLoading()))
        return;
    m_applied = chosen;
    themeOf(m_active).apply(m_app);
}

const Theme& ThemeController::themeOf(Brightness brightness) const
{
    // An empty m_builtFor differs from every pair, so the first call also takes this branch.
    // Dropping the themes ends references returned earlier: do not keep one across a palette or
    // size change.
    const std::pair<ThemePalette, InterfaceSize> wanted{m_chosenPalette, m_chosenSize};
    if (m_builtFor != wanted) {
        m_light.reset();
        m_dark.reset();
        m_builtFor = wanted;
    }
    std::optional<Theme>& theme = brightness == Brightness::dark ? m_dark : m_light;
    if (!theme)
        theme.emplace(buildBrivantTheme(brightness, m_chosenPalette, m_chosenSize));
    return *theme;
}

bool ThemeController::preferencesLoading() const
{
    return (m_mode && m_mode->isLoading()) || (m_palette && m_palette->isLoading()) || (m_size && m_size->isLoading());
}

} // namespace tallyra
