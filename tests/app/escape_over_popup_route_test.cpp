// Escape over an open drop-down, as a user meets it on the program's pages: the drop-down closes
// and nothing else happens; the page, and what was typed or chosen on it, stays. Only a second
// Escape, which nothing on the page answers, goes back.
#include "routed_window.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/presentation/current_account_tab.h"
#include "categories/application/categoria_providers.h"
#include "categories/application/categoria_service.h"
#include "categories/categories_module.h"
#include "support/run_task.h"
#include "support/type_into.h"
#include "support/wait_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace tallyra;
using test::runTask;
using test::waitUntil;

namespace escape_over_popup_route {

// One page to try. `parent` is opened before `location` and is where the second Escape must lead.
// `prepare` gives null when one of its steps fails, which ends the test, and `kept` is asked both
// before and after the first Escape.
struct Case {
    const char* name;
    QString parent;
    QString location;
    // Once the page shows: does what the user did before opening the drop-down; the drop-down.
    std::function<QComboBox*(QWidget* page)> prepare;
    // What the user did is still there.
    std::function<bool(QWidget* page)> kept;
};

// A null root gives null, so lookups can be nested without a check between them. Only the first
// child of that name is considered: if it is hidden the result is null.
template <typename T>
T* shown(QWidget* root, const char* name)
{
    auto* found = root ? root->findChild<T*>(QLatin1String(name)) : nullptr;
    return found && found->isVisible() ? found : nullptr;
}

// Clicks the drop-down open; true once its list has the keyboard.
bool clickOpen(QComboBox* combo)
{
    QTest::mouseClick(combo, Qt::LeftButton);
    // An open popup is not enough: the tests send their keys to the focus widget, and while focus
    // is still on the page the keys would land there instead of in the list.
    return waitUntil([] {
        QWidget* popup = QApplication::activePopupWidget();
        return popup && QApplication::focusWidget() && QApplication::focusWidget()->window() == popup;
    });
}

} // namespace escape_over_popup_route

using escape_over_popup_route::Case;
using escape_over_popup_route::clickOpen;
using escape_over_popup_route::shown;

// Each case opens its page, changes something on it, opens a drop-down and presses Escape twice.
// The setup before the loop brings the palette to a known state, so that its absence later means
// Ctrl+K was held back.
TEST(EscapeOverPopupRouteTest, OneEscapeClosesOnlyTheDropDownAndASecondOneGoesBack)
{
    test::RoutedWindow app;
    // Qt reports no focus widget without an active window, and the keys below are sent to that
    // widget.
    QApplication::setActiveWindow(&app.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app.window));
    NewClientInput input;
    input.businessName = QStringLiteral("Acosta, Agustín");
    input.categoriaId =
        runTask(app.providers.categories().categoriaProviders().categoriaService().listCategorias()).first().id();
    const qint64 client = runTask(app.providers.clients().service()->createClient(input));
    AppShell* shell = app.frame->shell();
    ASSERT_TRUE(shell && waitUntil([&] { return shell->isReady() && QApplication::focusWidget(); }));
    // Opened once, the palette opens at once from then on: a Ctrl+K that got through would show.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return shell->palette() != nullptr; }));
    shell->palette()->reject();
    // Carries out pending deleteLater() calls now instead of waiting for an event loop, so the
    // null check that follows sees the palette gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(shell->palette(), nullptr);
    // Closing the palette may leave the window inactive, so it is activated again before the cases
    // need focus.
    QApplication::setActiveWindow(&app.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app.window));

    const Case cases[] = {
        {"a payment being typed, the accrual's month open", QStringLiteral("/clients"),
         QStringLiteral("/clients/%1?tab=cuenta-corriente").arg(client),
         [](QWidget* page) -> QComboBox* {
             CurrentAccountTab* tab = nullptr;
             if (!waitUntil([&] {
                     tab = page->findChild<CurrentAccountTab*>(QStringLiteral("currentAccountTab"));
                     return tab && tab->isLoaded() && shown<QLineEdit>(tab, "payAmount");
                 }))
                 return nullptr;
             test::typeLikeAUser(shown<QLineEdit>(tab, "payAmount"), QStringLiteral("1.234,00"));
             // The search is confined to the accrual's own month widget, so a "monthCombo"
             // elsewhere on the page cannot be picked by mistake.
             QWidget* month = shown<QWidget>(tab, "accrualMonth");
             return shown<QComboBox>(month, "monthCombo");
         },
         [](QWidget* page) {
             QLineEdit* amount = shown<QLineEdit>(page, "payAmount");
             return amount && amount->text() == QStringLiteral("1.234,00");
         }},
        {"a custom period of the collections, its last month open", QStringLiteral("/reports"),
         QStringLiteral("/reports/collections"),
         [](QWidget* page) -> QComboBox* {
             QAbstractButton* custom = nullptr;
             if (!waitUntil([&] { return (custom = shown<QAbstractButton>(page, "presetCustom")) != nullptr; }))
                 return nullptr;
             QTest::mouseClick(custom, Qt::LeftButton);
             QComboBox* from = nullptr;
             if (!waitUntil([&] { return (from = shown<QComboBox>(page, "desdeMonth")) != nullptr; }))
                 return nullptr;
             const int opening = from->currentIndex();
             // Three Up keys need three rows above the current one: from index 5 they reach 2,
             // while from index 2 the third would have nowhere to go.
             if (opening < 3 || !clickOpen(from))
                 return nullptr;
             // Three months back, picked from the list with the keyboard.
             for (int i = 0; i < 3; ++i)
                 QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
             // Waits for the list to close as well, or the next drop-down would be opened over
             // this one.
             if (!waitUntil([&] { return !QApplication::activePopupWidget() && from->currentIndex() == opening - 3; }))
                 return nullptr;
             // Stored on the page because `kept` is a separate lambda without captures. A page
             // built anew would lack the property, and the comparison there would fail.
             page->setProperty("chosenFrom", from->currentText());
             return shown<QComboBox>(page, "hastaMonth");
         },
         [](QWidget* page) {
             auto* custom = shown<QAbstractButton>(page, "presetCustom");
             QComboBox* from = shown<QComboBox>(page, "desdeMonth");
             return custom && custom->isChecked() && from
                 && from->currentText() == page->property("chosenFrom").toString();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.router.go(c.parent);
        app.router.go(c.location);
        // Turns null if the page is destroyed, which tells a page that stayed from one that was
        // replaced.
        const QPointer<QWidget> page = app.frame->currentPage();
        ASSERT_NE(page.data(), nullptr);
        QComboBox* combo = c.prepare(page);
        ASSERT_NE(combo, nullptr);
        // Establishes that the check holds before Escape, so a failure afterwards is due to the
        // key.
        ASSERT_TRUE(c.kept(page));

        ASSERT_TRUE(clickOpen(combo));
        // The open list has the keyboard: the shell's palette waits too.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
        // Gives a palette that was wrongly requested the chance to appear; something that must not
        // happen cannot be waited for.
        QCoreApplication::processEvents();
        EXPECT_NE(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(shell->palette(), nullptr);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        // Likewise lets any queued navigation run before the location is compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(app.router.location(), c.location);
        EXPECT_EQ(app.frame->currentPage(), page.data());
        ASSERT_FALSE(page.isNull());
        EXPECT_TRUE(c.kept(page));
        // Focus must be back on the closed drop-down, as the second Escape is sent to whatever has
        // it.
        EXPECT_EQ(QApplication::focusWidget(), combo);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return app.router.location() == c.parent; })) << app.router.location().toStdString();
    }
}
