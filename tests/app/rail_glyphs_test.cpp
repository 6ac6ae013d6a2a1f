/*
 * Opens the settings page in a routed window, then walks the buttons of the shell's sidebar and of
 * the settings card, failing when two entries of one rail carry the same icon.
 */
#include "app/shell/app_shell.h"
#include "app/shell/nav_sidebar.h"
#include "routed_window.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QTest>

namespace tallyra {
namespace {

// Two entries of one rail with the same symbol cannot be told apart when the rail is collapsed.
TEST(RailGlyphs, NoTwoEntriesOfARailShareASymbol)
{
    test::RoutedWindow routed;
    routed.router.go(QStringLiteral("/settings"));
    QWidget* settingsNav = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settingsNav = routed.frame->findChild<QWidget*>(QStringLiteral("settingsNavCard"));
            return settingsNav != nullptr;
        },
        30000));
    auto* shell = routed.frame->findChild<AppShell*>();
    ASSERT_NE(shell, nullptr);

    for (QWidget* rail : {static_cast<QWidget*>(shell->sidebar()), settingsNav}) {
        SCOPED_TRACE(rail->objectName().toStdString());
        // Made anew for each rail, so the sidebar and the settings card may share a symbol with
        // each other.
        QHash<Glyph, QString> labelOf;
        for (const RailButton* button : rail->findChildren<RailButton*>()) {
            const SidebarItem& item = button->item();
            if (item.id.isEmpty())
                continue; // the search and collapse buttons
            EXPECT_FALSE(labelOf.contains(item.icon))
                << item.label.toStdString() << " draws the symbol of " << labelOf.value(item.icon).toStdString();
            labelOf.insert(item.icon, item.label);
        }
        // Without this, a rail in which no button with an id was found would pass unchecked.
        EXPECT_FALSE(labelOf.isEmpty()) << "no entries found";
    }
}

} // namespace
} // namespace tallyra
