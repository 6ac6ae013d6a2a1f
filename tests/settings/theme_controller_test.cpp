/*
 * Drives a ThemeController from three preference notifiers over a fake store and checks the
 * application's theme and font that result. The notifiers start with defaults, load takes the
 * stored values, and processEvents lets those reads finish before the checks. The theme in force
 * is shared by the whole process, so the tests that change it put a light one back at the end.
 */
#include "fake_preferences.h"
#include "design_system/design_test_support.h"
#include "support/run_task.h"

#include "design_system/theme/scheme_and_tokens.h"
#include "design_system/theme/theme.h"
#include "settings/application/preference_notifiers.h"
#include "settings/presentation/appearance_choices.h"
#include "settings/presentation/theme_controller.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using test::applyTheme;

// Each pair is checked by name, so a conversion that relied on the order of the enumerators would
// fail if one side were reordered.
TEST(AppearanceChoices, EveryStoredPreferenceMapsOntoTheThemeChoiceOfTheSameName)
{
    EXPECT_EQ(themePaletteOf(Palette::cool), ThemePalette::cool);
    EXPECT_EQ(themePaletteOf(Palette::warm), ThemePalette::warm);
    EXPECT_EQ(interfaceSizeOf(UiSize::small), InterfaceSize::small);
    EXPECT_EQ(interfaceSizeOf(UiSize::medium), InterfaceSize::medium);
    EXPECT_EQ(interfaceSizeOf(UiSize::large), InterfaceSize::large);
    EXPECT_EQ(colorModeOf(ThemeModeChoice::system), ColorMode::system);
    EXPECT_EQ(colorModeOf(ThemeModeChoice::light), ColorMode::light);
    EXPECT_EQ(colorModeOf(ThemeModeChoice::dark), ColorMode::dark);
}

TEST(ThemeController, AppliesTheThemeOfThePreferencesAndFollowsTheirChanges)
{
    auto store = std::make_shared<test::FakePreferences>();
    store->palette = Palette::cool;
    store->themeMode = ThemeModeChoice::system;
    ThemeModeNotifier mode(store, store->database);
    PaletteNotifier palette(store, store->database);
    UiSizeNotifier size(store, store->database);
    // The controller keeps to pointers to the notifiers, so it is declared after them and goes
    // first when the scope ends.
    ThemeController controller(*qApp, &mode, &palette, &size);
    // Sets the system's brightness by hand, so the result does not depend on the desktop where the
    // test runs.
    controller.setSystemBrightness(Brightness::light);

    // While loading: warm, medium, system.
    EXPECT_EQ(Theme::current().scheme().surface, QColor(0xFA, 0xFA, 0xF7));
    // The dark theme can be asked for while the light one is shown, and it follows the palette
    // too.
    EXPECT_EQ(controller.darkTheme().scheme().surface, QColor(0x14, 0x18, 0x1F)); // warm dark

    mode.load();
    palette.load();
    size.load();
    QCoreApplication::processEvents();
    EXPECT_EQ(Theme::current().scheme().surface, QColor(0xFA, 0xFB, 0xFC)); // cool light
    EXPECT_EQ(controller.darkTheme().scheme().surface, QColor(0x0B, 0x12, 0x20));

    // The stored mode is system, so a change of the system's brightness goes straight through to
    // the theme.
    controller.setSystemBrightness(Brightness::dark);
    EXPECT_EQ(Theme::current().brightness(), Brightness::dark);

    // The system is still dark here; an explicit mode has to win over it.
    test::runTask(mode.set(ThemeModeChoice::light));
    EXPECT_EQ(Theme::current().brightness(), Brightness::light);
    test::runTask(size.set(UiSize::small));
    // The small size multiplies the medium one by 0.92: 13 * 0.75 is 9.75 points and this is 8.97.
    EXPECT_NEAR(qApp->font().pointSizeF(), 13 * 0.92 * 0.75, 1e-6);
    applyTheme(Brightness::light);
}

// Every apply restyles the whole window: loading the preferences costs at most one, and none when
// they hold what is already shown.
TEST(ThemeController, LoadedPreferencesRestyleTheWindowOnceAndOnlyWhenTheyChangeIt)
{
    struct Case {
        const char* name;
        Palette palette;
        ThemeModeChoice mode;
        UiSize size;
        int applies;
    };
    // The last number is how many times the theme may be applied while loading. With all three
    // changed it is still 1, so the three loads have to be merged into one restyle.
    const Case cases[] = {
        {"the defaults", Palette::warm, ThemeModeChoice::system, UiSize::medium, 0},
        {"one changed", Palette::cool, ThemeModeChoice::system, UiSize::medium, 1},
        {"all three changed", Palette::cool, ThemeModeChoice::dark, UiSize::large, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<test::FakePreferences>();
        store->palette = c.palette;
        store->themeMode = c.mode;
        store->uiSize = c.size;
        ThemeModeNotifier mode(store, store->database);
        PaletteNotifier palette(store, store->database);
        UiSizeNotifier size(store, store->database);
        ThemeController controller(*qApp, &mode, &palette, &size);
        controller.setSystemBrightness(Brightness::light);
        // The spy starts after the controller is built and the brightness is set, so what those
        // two steps apply is not counted.
        QSignalSpy applied(ThemeSignals::instance(), &ThemeSignals::changed);

        mode.load();
        palette.load();
        size.load();
        QCoreApplication::processEvents();
        // Without this check a load that had not finished would also give a count of 0 and pass
        // the first case.
        ASSERT_FALSE(mode.isLoading() || palette.isLoading() || size.isLoading());
        EXPECT_EQ(applied.count(), c.applies);
        // The system was set to light, so only an explicit dark mode gives dark here.
        const Brightness brightness = c.mode == ThemeModeChoice::dark ? Brightness::dark : Brightness::light;
        EXPECT_EQ(Theme::current().scheme(), buildSchemeAndTokens(brightness, themePaletteOf(c.palette)).scheme);
        EXPECT_NEAR(qApp->font().pointSizeF(), buildBrivantTheme(brightness, themePaletteOf(c.palette),
                                                                 interfaceSizeOf(c.size)).baseFont().pointSizeF(),
                    1e-6);

        // A change made afterwards applies at once.
        test::runTask(palette.set(c.palette == Palette::warm ? Palette::cool : Palette::warm));
        EXPECT_EQ(applied.count(), c.applies + 1);
    }
    applyTheme(Brightness::light);
}

TEST(ThemeController, FailedPreferencesFallBackToWarmMediumAndSystem)
{
    auto store = std::make_shared<test::FakePreferences>();
    store->failReads = true;
    ThemeModeNotifier mode(store, store->database);
    PaletteNotifier palette(store, store->database);
    UiSizeNotifier size(store, store->database);
    ThemeController controller(*qApp, &mode, &palette, &size);
    // Dark is chosen so that the fallback to system can be seen; with a light system, a fallback
    // to light would look the same.
    controller.setSystemBrightness(Brightness::dark);
    mode.load();
    palette.load();
    size.load();
    QCoreApplication::processEvents();
    ASSERT_TRUE(palette.hasError());
    EXPECT_EQ(Theme::current().scheme(), buildSchemeAndTokens(Brightness::dark, ThemePalette::warm).scheme);
    // The medium size has no extra factor, so this is 9.75 points.
    EXPECT_NEAR(qApp->font().pointSizeF(), 13 * 0.75, 1e-6);
    applyTheme(Brightness::light);
}

} // namespace
} // namespace tallyra
