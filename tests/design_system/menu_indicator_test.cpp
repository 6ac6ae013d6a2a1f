#include "design_test_support.h"

#include "design_system/theme/styling.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace tallyra::test {
namespace {

// The rows where a button, as its window shows it, differs from its own background in the band
// just inside its right padding: the menu's arrow. The rounded corners stay outside the band.
std::pair<int, int> menuArrowRows(QWidget* button, int padding)
{
    const QImage image = grabImage(button->window()).copy(button->geometry());
    const QColor background = image.pixelColor(3, image.height() / 2);
    int top = image.height();
    int bottom = -1;
    for (int y = 3; y < image.height() - 3; ++y) {
        for (int x = image.width() - padding; x < image.width() - 3; ++x) {
            if (!near(image.pixelColor(x, y), background, 24)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return {top, bottom};
}

// A button that opens a menu shows its arrow centred at its right, clear of the border's corner.
TEST(MenuIndicator, TheArrowSitsMidHeightAtTheRightOfEveryMenuButton)
{
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        for (const InterfaceSize size : {InterfaceSize::medium, InterfaceSize::large}) {
            applyTheme(brightness, ThemePalette::warm, size);
            QWidget page;
            auto* row = new QHBoxLayout(&page);
            auto* button = new QPushButton(QStringLiteral("Exportar"));
            setButtonVariant(button, ButtonVariant::outlined);
            button->setMenu(new QMenu(button));
            row->addWidget(button);
            auto* chip = new QToolButton;
            chip->setText(QStringLiteral("Todos los clientes"));
            chip->setPopupMode(QToolButton::InstantPopup);
            chip->setToolButtonStyle(Qt::ToolButtonTextOnly);
            setChip(chip);
            chip->setMenu(new QMenu(chip));
            row->addWidget(chip);
            row->addStretch();
            page.resize(500, 80);
            page.show();
            QApplication::processEvents();
            // Each with the right padding the theme gives it.
            for (const auto& [widget, padding] : {std::pair<QWidget*, int>{button, 12}, {chip, 8}}) {
                const auto [top, bottom] = menuArrowRows(widget, padding);
                SCOPED_TRACE(testing::Message()
                             << widget->metaObject()->className() << " brightness " << int(brightness) << " size "
                             << int(size) << " rows " << top << ".." << bottom << " of " << widget->height());
                ASSERT_LE(top, bottom);
                EXPECT_LE(std::abs((top + bottom) - (widget->height() - 1)), 3);
            }
        }
    }
    applyTheme(Brightness::light);
}

} // namespace
} // namespace tallyra::test
