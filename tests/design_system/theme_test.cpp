/*
 * Checks that a theme reaches real widgets: the scheme becomes a QPalette, apply() installs
 * palette, font and style sheet on the application, and labels, buttons and drop-down lists then
 * pick up their looks. The current theme is shared by the whole process, so a test first applies
 * the theme it depends on, and those that switch to dark go back to light at the end. Widgets are
 * polished before their font or palette is read.
 */
#include "design_test_support.h"
#include "support/run_task.h"

#include "design_system/theme/scheme_and_tokens.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/system_brightness.h"
#include "design_system/theme/theme.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyledItemDelegate>

namespace tallyra {
namespace {

using test::applyTheme;

TEST(Theme, PaletteMapsTheSchemeToQtRoles)
{
    const Theme theme = buildBrivantTheme(Brightness::dark, ThemePalette::warm, InterfaceSize::medium);
    const QPalette p = theme.palette();
    const ColorScheme& s = theme.scheme();
    // One fixed colour pins the palette itself; the lines after it compare with the scheme and
    // check just which role takes which colour.
    EXPECT_EQ(p.color(QPalette::Window), QColor(0x14, 0x18, 0x1F));
    EXPECT_EQ(p.color(QPalette::WindowText), s.onSurface);
    EXPECT_EQ(p.color(QPalette::Base), s.surfaceContainer);
    EXPECT_EQ(p.color(QPalette::Highlight), s.primary);
    EXPECT_EQ(p.color(QPalette::HighlightedText), s.onPrimary);
    EXPECT_EQ(p.color(QPalette::ToolTipBase), s.inverseSurface);
    EXPECT_EQ(p.color(QPalette::PlaceholderText), s.onSurfaceVariant);
    // Disabled text is the 38% tone: 0.38 * 255 = 96.9, rounded to an alpha of 97.
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Text).alpha(), qRound(0.38 * 255));
}

TEST(Theme, ApplyMakesItTheApplicationsThemeAtOnce)
{
    applyTheme(Brightness::light);
    // Created after the first applyTheme(), so only the signal of apply() below is counted, and it
    // must come exactly once.
    QSignalSpy changed(ThemeSignals::instance(), &ThemeSignals::changed);
    const Theme theme = buildBrivantTheme(Brightness::dark, ThemePalette::cool, InterfaceSize::large);
    theme.apply(*qApp);

    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(Theme::current().brightness(), Brightness::dark);
    EXPECT_EQ(Theme::current().scheme(), theme.scheme());
    EXPECT_EQ(qApp->palette().color(QPalette::Window), QColor(0x0B, 0x12, 0x20));
    // The application font is the 13 px body size scaled for large, in points: 13 * 1.18 * 0.75 =
    // 11.505.
    EXPECT_NEAR(qApp->font().pointSizeF(), 13 * 1.18 * 0.75, 1e-6);
    EXPECT_EQ(qApp->styleSheet(), theme.styleSheet());
    EXPECT_EQ(qApp->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
    applyTheme(Brightness::light);
}

TEST(Theme, TextRolesAndTonesFollowEveryThemeChange)
{
    applyTheme(Brightness::light, ThemePalette::warm, InterfaceSize::medium);
    QWidget page;
    auto* title = new QLabel(QStringLiteral("Clientes"), &page);
    setTextRole(title, TextRole::headlineLarge);
    auto* muted = new QLabel(QStringLiteral("Sin datos"), &page);
    setTextTone(muted, TextTone::muted);
    // The page is never shown, and showing is what normally polishes a widget. Without these calls
    // the style sheet might not have set the fonts and colours that are read next.
    page.ensurePolished();
    title->ensurePolished();
    muted->ensurePolished();
    // 26 px at medium is 26 * 0.75 = 19.5 points.
    EXPECT_NEAR(title->font().pointSizeF(), 26 * 0.75, 0.01);
    EXPECT_EQ(title->font().weight(), QFont::Medium);
    EXPECT_NEAR(title->font().letterSpacing(), -0.39, 1.0 / 64);
    EXPECT_EQ(muted->palette().color(QPalette::WindowText), QColor(0x98, 0xA2, 0xB3));

    // Role and tone are not set again: the existing labels must follow from what they were given
    // before, in both size and palette.
    applyTheme(Brightness::dark, ThemePalette::cool, InterfaceSize::large);
    title->ensurePolished();
    muted->ensurePolished();
    EXPECT_NEAR(title->font().pointSizeF(), 30.68 * 0.75, 0.01);
    EXPECT_EQ(muted->palette().color(QPalette::WindowText), QColor(0x64, 0x74, 0x8B));
    applyTheme(Brightness::light);
}

TEST(Theme, ButtonVariantsTakeTheirColours)
{
    applyTheme(Brightness::light, ThemePalette::warm);
    QWidget page;
    auto* filled = new QPushButton(QStringLiteral("Guardar"), &page);
    setButtonVariant(filled, ButtonVariant::filled);
    // No variant is set here, so the expected colour is the look of a plain QPushButton under the
    // theme.
    auto* outlined = new QPushButton(QStringLiteral("Cancelar"), &page);
    page.resize(300, 100);
    page.show();
    filled->ensurePolished();
    outlined->ensurePolished();
    EXPECT_EQ(filled->palette().color(QPalette::ButtonText), QColor(Qt::white));
    EXPECT_EQ(outlined->palette().color(QPalette::ButtonText), QColor(0x0E, 0xA5, 0xE9));
    EXPECT_EQ(filled->font().weight(), QFont::Medium);
    EXPECT_GE(filled->sizeHint().height(), 32);
    // The filled button is painted in primary.
    const QImage image = test::grabImage(filled);
    // Sampled three pixels below the top edge at half the width, which lies inside the fill but
    // above the white label text.
    EXPECT_TRUE(test::near(image.pixelColor(image.width() / 2, 3), QColor(0x0E, 0xA5, 0xE9)));
}

TEST(Theme, ADropDownListDrawsItsItemsAsTheThemeSays)
{
    for (const InterfaceSize size : {InterfaceSize::medium, InterfaceSize::large}) {
        // Run at two sizes because the row height has to grow with the font; the checks below use
        // both a fixed minimum and the view's own font height.
        applyTheme(Brightness::dark, ThemePalette::warm, size);
        QWidget page;
        auto* combo = new QComboBox(&page);
        combo->addItems({QStringLiteral("Pequeña"), QStringLiteral("Mediana"), QStringLiteral("Grande")});
        page.show();
        combo->ensurePolished();
        // A styled delegate, so the item rules of the style sheet apply: a field's height per item.
        EXPECT_NE(qobject_cast<QStyledItemDelegate*>(combo->itemDelegate()), nullptr) << int(size);
        combo->showPopup();
        // Lets the popup be laid out before its row height is measured.
        QApplication::processEvents();
        EXPECT_GE(combo->view()->sizeHintForRow(0), 24) << int(size);
        EXPECT_GT(combo->view()->sizeHintForRow(0), combo->view()->fontMetrics().height() + 4) << int(size);
        // Closed before page and its combo box are destroyed at the end of this round.
        combo->hidePopup();
    }
    applyTheme(Brightness::light);
}

TEST(Theme, ModeChoosesTheBrightness)
{
    // The system brightness passed is the opposite of the mode, so simply returning the second
    // argument would fail here; only ColorMode::system may follow it.
    EXPECT_EQ(brightnessFor(ColorMode::light, Brightness::dark), Brightness::light);
    EXPECT_EQ(brightnessFor(ColorMode::dark, Brightness::light), Brightness::dark);
    EXPECT_EQ(brightnessFor(ColorMode::system, Brightness::dark), Brightness::dark);
    EXPECT_EQ(brightnessFor(ColorMode::system, Brightness::light), Brightness::light);
}

} // namespace
} // namespace tallyra
