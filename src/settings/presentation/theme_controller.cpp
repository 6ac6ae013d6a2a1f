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
    , m_light(buildBrivantTheme(Brightness::light, themePaletteOf(kDefaultPalette), interfaceSizeOf(kDefaultUiSize)))
    , m_dark(buildBrivantTheme(Brightness::dark, themePaletteOf(kDefaultPalette), interfaceSizeOf(kDefaultUiSize)))
{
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
    m_light = buildBrivantTheme(Brightness::light, palette, size);
    m_dark = buildBrivantTheme(Brightness::dark, palette, size);
    m_active = brightnessFor(mode, m_system);
    const std::tuple<ThemePalette, InterfaceSize, Brightness> chosen{palette, size, m_active};
    if (m_applied && (*m_applied == chosen || preferencesLoading()))
        return;
    m_applied = chosen;
    (m_active == Brightness::dark ? m_dark : m_light).apply(m_app);
}

bool ThemeController::preferencesLoading() const
{
    return (m_mode && m_mode->isLoading()) || (m_palette && m_palette->isLoading()) || (m_size && m_size->isLoading());
}

} // namespace tallyra
