/*
 * Clicks through the palette cards and mode buttons of a ThemeSelector and checks that they, the
 * notifiers and the fake store agree. A click changes the notifier at once and the write to the
 * store follows, so the tests check the selection first and run processEvents before they look at
 * the outcome of the write. The selector is built before the preferences load in each test, which
 * also shows that it follows later changes.
 */
#include "design_system/design_test_support.h"
#include "support/run_task.h"

#include "settings/presentation/theme_selector.h"
#include "settings/presentation/theme_controller.h"
#include "settings/application/preference_notifiers.h"
#include "settings/fake_preferences.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

namespace tallyra {
namespace {

// The store is declared first because the notifiers' initialisers use it. Loading is a step of its
// own, so a test can change the stored values and build its widgets before anything is read.
struct SelectorFixture {
    std::shared_ptr<test::FakePreferences> store = std::make_shared<test::FakePreferences>();
    ThemeModeNotifier mode{store, store->database};
    PaletteNotifier palette{store, store->database};
    UiSizeNotifier size{store, store->database};

    void load()
    {
        mode.load();
        palette.load();
        size.load();
        // Lets the pending reads finish, so the notifiers hold the stored values when load
        // returns.
        QCoreApplication::processEvents();
    }
};

// Finds a mode button by its object name. An unknown name gives a null pointer, which the tests
// use without checking, so a renamed button crashes the test rather than failing an expectation.
QPushButton* segment(ThemeSelector& selector, const char* name)
{
    return selector.findChild<QPushButton*>(QString::fromLatin1(name));
}

PaletteCard* card(ThemeSelector& selector, const char* name)
{
    return selector.findChild<PaletteCard*>(QString::fromLatin1(name));
}

TEST(ThemeSelector, ShowsTheTextsAndTheStoredChoice)
{
    test::applyTheme(Brightness::light);
    SelectorFixture f;
    f.store->palette = Palette::cool;
    f.store->themeMode = ThemeModeChoice::system;
    ThemeSelector selector(&f.palette, &f.mode);
    f.load();

    EXPECT_EQ(selector.accessibleName(), QStringLiteral("Selector de tema Brivant"));
    QStringList texts;
    // Gathers the labels' texts without regard to order, so moving a label in the layout does not
    // break the test.
    for (QLabel* label : selector.findChildren<QLabel*>())
        texts << label->text();
    for (const char* text : {"Paleta", "Modo", "Cool", "Warm", "Neutros fríos. Estilo Linear / Vercel.",
                             "Neutros cálidos. Estilo Notion / Mercury.",
                             "Auto sigue la preferencia del sistema operativo."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(selector.findChild<QWidget*>(QStringLiteral("themeModeSegments"))->accessibleName(),
              QStringLiteral("Modo de color"));
    EXPECT_EQ(segment(selector, "themeModeLight")->text(), QStringLiteral("Claro"));
    EXPECT_EQ(segment(selector, "themeModeDark")->text(), QStringLiteral("Oscuro"));
    EXPECT_EQ(segment(selector, "themeModeSystem")->text(), QStringLiteral("Auto"));
    EXPECT_EQ(card(selector, "paletteCardCool")->accessibleName(), QStringLiteral("Paleta Cool"));

    EXPECT_TRUE(card(selector, "paletteCardCool")->isChecked());
    EXPECT_FALSE(card(selector, "paletteCardWarm")->isChecked());
    EXPECT_TRUE(segment(selector, "themeModeSystem")->isChecked());
    EXPECT_FALSE(segment(selector, "themeModeDark")->isChecked());
}

TEST(ThemeSelector, WhileLoadingWarmAndAutoAreSelected)
{
    test::applyTheme(Brightness::light);
    SelectorFixture f;
    // The stored values differ from the defaults and load is not called, so cool or dark being
    // selected would mean that the selector had not waited for the notifiers.
    f.store->palette = Palette::cool;
    f.store->themeMode = ThemeModeChoice::dark;
    ThemeSelector selector(&f.palette, &f.mode);
    EXPECT_TRUE(card(selector, "paletteCardWarm")->isChecked());
    EXPECT_TRUE(segment(selector, "themeModeSystem")->isChecked());
}

TEST(ThemeSelector, ChoosingDarkSwitchesTheWholeApplicationAtOnce)
{
    test::applyTheme(Brightness::light);
    SelectorFixture f;
    f.store->palette = Palette::cool;
    ThemeController controller(*qApp, &f.mode, &f.palette, &f.size);
    // A fixed light system together with the default mode gives a known light start, so the change
    // to dark can only come from the click.
    controller.setSystemBrightness(Brightness::light);
    ThemeSelector selector(&f.palette, &f.mode);
    f.load();
    ASSERT_EQ(Theme::current().brightness(), Brightness::light);

    // The click is followed by checks with no event processing in between: the new mode and theme
    // must not wait for the write.
    segment(selector, "themeModeDark")->click();
    EXPECT_EQ(f.mode.value(), ThemeModeChoice::dark);
    EXPECT_EQ(Theme::current().brightness(), Brightness::dark);
    EXPECT_EQ(Theme::current().scheme().surface, QColor(0x0B, 0x12, 0x20)); // cool dark
    EXPECT_TRUE(segment(selector, "themeModeDark")->isChecked());
    // Only now is the write given time to finish, so the store is checked after this call.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.store->themeMode, ThemeModeChoice::dark);

    // Both previews now draw their dark tables.
    for (PalettePreview* preview : selector.findChildren<PalettePreview*>())
        EXPECT_EQ(preview->brightness(), Brightness::dark);

    // The palette changes while the mode stays dark, so the surface goes from the cool dark colour
    // to the warm dark one.
    card(selector, "paletteCardWarm")->click();
    EXPECT_EQ(f.palette.value(), Palette::warm);
    EXPECT_EQ(Theme::current().scheme().surface, QColor(0x14, 0x18, 0x1F)); // warm dark
    EXPECT_TRUE(card(selector, "paletteCardWarm")->isChecked());
    EXPECT_FALSE(card(selector, "paletteCardCool")->isChecked());
    test::applyTheme(Brightness::light);
}

TEST(ThemeSelector, TappingTheSelectedCardSavesItAgainAndKeepsItSelected)
{
    test::applyTheme(Brightness::light);
    SelectorFixture f;
    ThemeSelector selector(&f.palette, &f.mode);
    f.load();
    // The count is taken after loading, so only the write caused by the click is compared. The
    // selected card does not skip the save although the palette stays the same.
    const int writesBefore = f.store->writes;
    card(selector, "paletteCardWarm")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.store->writes, writesBefore + 1);
    EXPECT_TRUE(card(selector, "paletteCardWarm")->isChecked());
}

TEST(ThemeSelector, AFailedSaveReturnsTheSelectionToThePreviousChoice)
{
    test::applyTheme(Brightness::light);
    SelectorFixture f;
    ThemeSelector selector(&f.palette, &f.mode);
    f.load();
    // Set after load, so the notifier already holds warm as the confirmed choice to return to.
    f.store->failWrites = true;
    // The failure is not caught by the selector; it goes on to the global handlers.
    card(selector, "paletteCardCool")->click();
    // The write fails while events are processed; the checks that follow see the selection after
    // it has been put back.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.palette.value(), Palette::warm);
    EXPECT_TRUE(card(selector, "paletteCardWarm")->isChecked());
    EXPECT_FALSE(card(selector, "paletteCardCool")->isChecked());
}

} // namespace
} // namespace tallyra
