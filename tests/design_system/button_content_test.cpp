/*
 * Checks that a button fitted to its content keeps two lines of text fully visible, both when it
 * is laid out in a column and when the theme changes while it is shown. A helper builds the button
 * with its labels, a predicate with no side effects is polled while the layout settles, and
 * expectations with the same conditions then report the label that fails. The theme belongs to the
 * whole application, so each test applies its own first and ends by putting a light one back.
 */
#include "design_test_support.h"

#include "design_system/components/button_content.h"
#include "design_system/theme/styling.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra::test {
namespace {

// Holds borrowed pointers: the host widget comes to own the button through its layout, so a row
// must not be used after its host is destroyed.
struct TwoLineButton {
    QPushButton* button;
    QLabel* title;
    QLabel* detail;
};

// A row as the lists build it: the button is made on its own, fitted, then put in its row.
TwoLineButton addTwoLineButton(QVBoxLayout* column)
{
    auto* button = new QPushButton;
    setButtonVariant(button, ButtonVariant::text);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("GET https://graph.example/v1/message_templates"));
    auto* detail = new QLabel(QStringLiteral("09:01:00 · meta-cloud-api · 12 ms"));
    setTextRole(detail, TextRole::bodySmall);
    texts->addWidget(title);
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
    // Both labels are already in the layout at this point, so the fit has the two lines to work
    // with.
    fitButtonToContent(button);
    column->addWidget(button);
    return {button, title, detail};
}

bool linesShowWhole(const TwoLineButton& row)
{
    for (const QLabel* label : {row.title, row.detail}) {
        // The labels are children of the button even though a nested layout places them, so their
        // geometry is in the button's own coordinates and can be compared with its rect().
        if (label->height() < label->sizeHint().height() || label->geometry().bottom() > row.button->rect().bottom())
            return false;
    }
    return true;
}

void expectLinesWhole(const TwoLineButton& row)
{
    for (const QLabel* label : {row.title, row.detail}) {
        EXPECT_GE(label->height(), label->sizeHint().height()) << label->text().toStdString();
        EXPECT_LE(label->geometry().bottom(), row.button->rect().bottom()) << label->text().toStdString();
    }
}

struct ButtonThemeCase {
    Brightness brightness;
    InterfaceSize size;
};

class FitButtonToContent : public ::testing::TestWithParam<ButtonThemeCase> {};

// The theme gives every button a minimum height of one line; a button of two lines keeps both.
TEST_P(FitButtonToContent, BothLinesShowWholeOnceTheButtonSitsInItsRow)
{
    applyTheme(GetParam().brightness, ThemePalette::warm, GetParam().size);
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->setSpacing(0);
    const TwoLineButton first = addTwoLineButton(column);
    const TwoLineButton second = addTwoLineButton(column);
    // The stretch takes up the spare height of the 400-pixel host, so a button's height comes from
    // what it asks for and not from room left over.
    column->addStretch(1);
    host.resize(700, 400);
    host.show();
    // The result is not asserted here: after a timeout the expectations below fail and print the
    // text of the label that is cut.
    waitUntil([&] { return linesShowWhole(first) && linesShowWhole(second); });
    expectLinesWhole(first);
    expectLinesWhole(second);
    // QRect::bottom() is top + height - 1, so with no spacing a first button at top 0 and 40 high
    // has its bottom at 39, and the second starts at 40.
    EXPECT_GE(second.button->geometry().top(), first.button->geometry().bottom());
    applyTheme(Brightness::light);
}

std::string buttonThemeName(const ::testing::TestParamInfo<ButtonThemeCase>& info)
{
    // The enum value is the index, so this holds only while small, medium and large are 0, 1 and
    // 2.
    static const char* const sizes[] = {"Small", "Normal", "Large"};
    return std::string(info.param.brightness == Brightness::light ? "Light" : "Dark")
        + sizes[static_cast<int>(info.param.size)];
}

INSTANTIATE_TEST_SUITE_P(Themes, FitButtonToContent,
                         ::testing::Values(ButtonThemeCase{Brightness::light, InterfaceSize::small},
                                           ButtonThemeCase{Brightness::light, InterfaceSize::medium},
                                           ButtonThemeCase{Brightness::dark, InterfaceSize::medium},
                                           ButtonThemeCase{Brightness::dark, InterfaceSize::large}),
                         buttonThemeName);

// A change of theme polishes the button again, and the larger interface size makes its lines taller.
TEST(FitButtonToContentThemeChange, TheButtonFollowsTheLargerSizeWhileItIsShown)
{
    applyTheme(Brightness::light, ThemePalette::warm, InterfaceSize::medium);
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    const TwoLineButton row = addTwoLineButton(column);
    column->addStretch(1);
    host.resize(700, 400);
    host.show();
    // Stops the test if the first layout never settles, because the height read next would be no
    // basis for the comparison.
    ASSERT_TRUE(waitUntil([&] { return linesShowWhole(row); }));
    const int mediumHeight = row.button->height();

    applyTheme(Brightness::dark, ThemePalette::warm, InterfaceSize::large);
    // Asks for a greater height as well as whole lines, so that the wait cannot end on the
    // geometry left from the medium size.
    waitUntil([&] { return row.button->height() > mediumHeight && linesShowWhole(row); });
    EXPECT_GT(row.button->height(), mediumHeight);
    expectLinesWhole(row);
    applyTheme(Brightness::light);
}

} // namespace
} // namespace tallyra::test
