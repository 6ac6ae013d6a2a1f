/*
 * Stores a client with a phone and twelve payments, builds that client's page from its route, and
 * compares rectangles mapped to page coordinates. The tabs are walked first, then the payments
 * list is opened and its enclosing scroll area is moved through five positions. The data must be
 * stored before the page is built, and the page must be loaded and the launcher visible before
 * geometry is read.
 */
#include "app_test_support.h"
#include "app/providers.h"
#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/presentation/client_page.h"
#include "client/presentation/entry_row.h"
#include "ledger/application/ledger_service.h"
#include "ledger/ledger_module.h"
#include "shared/domain/phone_number.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace tallyra;

// The WhatsApp launcher in the client page's corner covers no row's "Imputar" or "⋮", whatever the
// tab and wherever the list is scrolled: the row at the bottom of the view stays clear of it too.
TEST(ChatLauncherClearanceTest, NoRowsActionsAreUnderTheLauncherAtAnyScrollPosition)
{
    test::TempHome home;
    Providers providers(test::overridesFor(home));
    NewClientInput input;
    input.businessName = QStringLiteral("Acosta, Agustín");
    input.categoriaId = 1;
    input.phone = PhoneNumber::tryParse(QStringLiteral("+54 9 11 5555-1234"));
    // tryParse gives an optional, so a number it refuses stops the test here instead of storing a
    // client without a phone.
    ASSERT_TRUE(input.phone.has_value());
    const qint64 id = test::runTask(providers.clients().service()->createClient(input));
    for (int day = 1; day <= 12; ++day)
        test::runTask(providers.ledger().service()->registerPayment(150050, id, QString(),
                                                                    QStringLiteral("2026-11-%1").arg(day, 2, 10, QChar('0'))));

    Router router;
    const std::optional<RouteMatch> match = matchRoute(QStringLiteral("/clients/%1?tab=cuenta-corriente").arg(id));
    ASSERT_TRUE(match.has_value());
    // The page context holds plain pointers to the router and the providers. The owning pointer is
    // declared after both, so the page is destroyed before them.
    std::unique_ptr<QWidget> widget(buildRoutePage(*match, PageContext{&router, &providers}));
    auto* page = qobject_cast<ClientPage*>(widget.get());
    ASSERT_NE(page, nullptr);
    widget->resize(1100, 700);
    widget->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->data().has_value(); }, 10000));

    auto* launcher = page->findChild<QToolButton*>(QStringLiteral("chatLauncher"));
    ASSERT_NE(launcher, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->isVisible(); }, 10000));
    const auto onPage = [&](const QWidget* from, const QRect& rect) {
        return QRect(from->mapTo(page, rect.topLeft()), rect.size());
    };

    // No tab reaches under the launcher.
    auto* tabs = page->findChild<QTabBar*>(QStringLiteral("clientPageTabs"));
    auto* tabArea = page->findChild<QWidget*>(QStringLiteral("clientPageTabContents"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_NE(tabArea, nullptr);
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        // Changing the tab can post layout events; they have to be delivered before the rectangles
        // below are read.
        QCoreApplication::processEvents();
        const QRect launcherRect = onPage(launcher, launcher->rect());
        EXPECT_TRUE(page->rect().contains(launcherRect)) << tab;
        EXPECT_FALSE(onPage(tabArea, tabArea->rect()).intersects(launcherRect)) << tab;
    }
    tabs->setCurrentIndex(2);

    auto* subTabs = page->findChild<QTabBar*>(QStringLiteral("ledgerSubTabs"));
    ASSERT_NE(subTabs, nullptr);
    subTabs->setCurrentIndex(2);
    auto* payments = page->findChild<EntryListView*>(QStringLiteral("paymentsList"));
    ASSERT_NE(payments, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return payments->model()->rowCount() == 12 && payments->isVisible(); }, 10000));

    QScrollArea* scroll = nullptr;
    for (QWidget* up = payments->parentWidget(); up && !scroll; up = up->parentWidget())
        scroll = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(scroll, nullptr);
    QTest::qWait(0);
    QScrollBar* bar = scroll->verticalScrollBar();
    // With a maximum of 0 the five scroll positions would be one and the same, and the loop would
    // prove nothing about scrolling.
    ASSERT_GT(bar->maximum(), 0) << "the fixture must make the page scroll";

    const QRect launcherRect = onPage(launcher, launcher->rect());
    const QRect shown = onPage(scroll->viewport(), scroll->viewport()->rect());
    int rowsSeen = 0;
    for (const int quarter : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(quarter);
        // Integer steps that still reach both ends: a maximum of 403 gives 0, 100, 201, 302 and
        // 403.
        bar->setValue(bar->maximum() * quarter / 4);
        QCoreApplication::processEvents();
        for (int row = 0; row < payments->model()->rowCount(); ++row) {
            const EntryRowGeometry geometry = payments->rowGeometry(row);
            ASSERT_FALSE(geometry.imputar.isEmpty());
            ASSERT_FALSE(geometry.menu.isEmpty());
            for (const QRect& part : {geometry.imputar, geometry.menu}) {
                // A button is clipped to the part of the list on view, so one scrolled out of
                // sight gives an empty rectangle and is skipped rather than compared with the
                // launcher.
                const QRect visible = onPage(payments->viewport(), part).intersected(shown);
                if (visible.isEmpty())
                    continue;
                ++rowsSeen;
                EXPECT_FALSE(visible.intersects(launcherRect)) << "row " << row;
            }
        }
    }
    // Had every button been skipped, the loop would have passed without one comparison. The
    // counter counts visible buttons, so a row can add two at one position.
    EXPECT_GT(rowsSeen, 0);
    // At the end of the list the last row is shown whole.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    const EntryRowGeometry last = payments->rowGeometry(payments->model()->rowCount() - 1);
    EXPECT_TRUE(shown.contains(onPage(payments->viewport(), last.menu)));
}
