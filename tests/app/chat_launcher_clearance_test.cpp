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

// The WhatsApp launcher in the client page's corner leaves the last payment's "Imputar" and
// "⋮" free once the page is scrolled to its end.
TEST(ChatLauncherClearanceTest, TheLastPaymentsActionsScrollClearOfTheLauncher)
{
    test::TempHome home;
    Providers providers(test::overridesFor(home));
    NewClientInput input;
    input.businessName = QStringLiteral("Acosta, Agustín");
    input.categoriaId = 1;
    input.phone = PhoneNumber::tryParse(QStringLiteral("+54 9 11 5555-1234"));
    ASSERT_TRUE(input.phone.has_value());
    const qint64 id = test::runTask(providers.clients().service()->createClient(input));
    for (int day = 1; day <= 12; ++day)
        test::runTask(providers.ledger().service()->registerPayment(150050, id, QString(),
                                                                    QStringLiteral("2026-11-%1").arg(day, 2, 10, QChar('0'))));

    Router router;
    const std::optional<RouteMatch> match = matchRoute(QStringLiteral("/clients/%1?tab=cuenta-corriente").arg(id));
    ASSERT_TRUE(match.has_value());
    std::unique_ptr<QWidget> widget(buildRoutePage(*match, PageContext{&router, &providers}));
    auto* page = qobject_cast<ClientPage*>(widget.get());
    ASSERT_NE(page, nullptr);
    widget->resize(1100, 700);
    widget->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->data().has_value(); }, 10000));

    auto* launcher = page->findChild<QToolButton*>(QStringLiteral("chatLauncher"));
    ASSERT_NE(launcher, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->isVisible(); }, 10000));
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
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the fixture must make the page scroll";
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();

    const QRect launcherRect(launcher->mapTo(page, QPoint(0, 0)), launcher->size());
    const EntryRowGeometry last = payments->rowGeometry(payments->model()->rowCount() - 1);
    ASSERT_FALSE(last.imputar.isEmpty());
    ASSERT_FALSE(last.menu.isEmpty());
    for (const QRect& part : {last.imputar, last.menu}) {
        const QRect onPage(payments->viewport()->mapTo(page, part.topLeft()), part.size());
        EXPECT_FALSE(onPage.intersects(launcherRect));
        EXPECT_TRUE(scroll->viewport()->rect().contains(
            QRect(payments->viewport()->mapTo(scroll->viewport(), part.topLeft()), part.size())));
    }
}
