/*
 * Drives the appearance page the way a user would and checks both what it shows and what gets
 * stored. Notifiers sit between the widgets and the preferences: they load values in the
 * background, and a choice passes through them to the repository. The tests therefore wait for
 * results instead of reading them straight away. One test uses the real repository, the other a
 * fake whose reads fail.
 */
#include "fake_preferences.h"
#include "settings_pages_support.h"
#include "settings_test_db.h"

#include "settings/application/preference_notifiers.h"
#include "settings/infrastructure/sqlite_app_preferences_repository.h"
#include "settings/presentation/theme_selector.h"
#include "settings/presentation/appearance_page.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>

#include <cstdlib>

#include <gtest/gtest.h>

namespace tallyra::test {
namespace {

TEST(AppearancePageTest, StartsFromTheDefaultsAndStoresTheChosenSizeAndMode)
{
    SettingsTestDb t;
    t.exec(QStringLiteral("DELETE FROM app_preferences"));
    auto prefs = std::make_shared<SqliteAppPreferencesRepository>(t.clock);
    UiSizeNotifier size(prefs, t.db);
    PaletteNotifier palette(prefs, t.db);
    ThemeModeNotifier mode(prefs, t.db);
    auto* selector = new ThemeSelector(&palette, &mode);
    palette.load();
    mode.load();
    AppearancePage page(&size, selector);
    page.show();
    // Nothing has been read yet at this point. State 2 follows once the size has loaded, and state
    // 1 stands for a failed read.
    EXPECT_EQ(page.shownState(), 0);
    ASSERT_TRUE(waitUntil([&] { return page.shownState() == 2 && mode.value() && palette.value(); }));
    EXPECT_EQ(page.sizeBox()->currentText(), QStringLiteral("Mediana"));
    // "Tamaño" sits beside the middle of its drop-down.
    QLabel* caption = nullptr;
    for (QLabel* label : page.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Tamaño"))
            caption = label;
    ASSERT_NE(caption, nullptr);
    // Both middles are mapped into the page's coordinates, since the two widgets may have
    // different parents. Two pixels of difference are allowed for rounding.
    const int captionMiddle = caption->mapTo(&page, caption->contentsRect().center()).y();
    const int boxMiddle = page.sizeBox()->mapTo(&page, page.sizeBox()->rect().center()).y();
    EXPECT_LE(std::abs(captionMiddle - boxMiddle), 2) << captionMiddle << " " << boxMiddle;
    EXPECT_EQ(selector->shownMode(), ThemeModeChoice::system);
    EXPECT_TRUE(selector->findChild<QAbstractButton*>(QStringLiteral("themeModeSystem"))->isChecked());
    EXPECT_EQ(selector->shownPalette(), Palette::warm);

    // Changing the index in code does not emit activated, which QComboBox reserves for a user's
    // choice, so the test emits it itself.
    page.sizeBox()->setCurrentIndex(2);
    Q_EMIT page.sizeBox()->activated(2);
    EXPECT_EQ(size.value(), std::optional<UiSize>(UiSize::large)); // shown at once
    ASSERT_TRUE(waitUntil([&] { return runTask(prefs->getUiSize(t.db)) == UiSize::large; }));

    selector->findChild<QAbstractButton*>(QStringLiteral("themeModeDark"))->click();
    ASSERT_TRUE(waitUntil([&] { return runTask(prefs->getThemeMode(t.db)) == ThemeModeChoice::dark; }));
    EXPECT_EQ(selector->shownMode(), ThemeModeChoice::dark);
}

TEST(AppearancePageTest, AnUnreadableSizeShowsOnlyTheErrorState)
{
    auto prefs = std::make_shared<FakePreferences>();
    // Set before the notifier exists, so its first read already fails.
    prefs->failReads = true;
    UiSizeNotifier size(prefs, prefs->database);
    AppearancePage page(&size, nullptr);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return size.hasError(); }));
    EXPECT_EQ(page.shownState(), 1);
    EXPECT_FALSE(page.sizeBox()->isVisible());
}

} // namespace
} // namespace tallyra::test
