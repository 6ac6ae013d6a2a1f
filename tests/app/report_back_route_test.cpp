// "←" on a report returns to the page the user opened it from: the catalogue or the landing.
#include "routed_window.h"
#include "app/providers.h"
#include "app/router/router.h"
#include "app/router/router_frame.h"
#include "app/shell/app_shell.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <QMouseEvent>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tallyra;
using test::waitUntil;

namespace {

// The page's card that opens `route`, once the page shows it.
QWidget* cardFor(QWidget* window, const char* page, const QString& route)
{
    QWidget* found = nullptr;
    static_cast<void>(waitUntil([&] {
        QWidget* shown = window->findChild<QWidget*>(QString::fromLatin1(page));
        if (!shown)
            return false;
        for (QWidget* card : shown->findChildren<QWidget*>())
            if (card->property("route").toString() == route && card->isVisible())
                found = card;
        return found != nullptr;
    }));
    return found;
}

} // namespace

TEST(ReportBackRouteTest, TheBackArrowReturnsWhereTheReportWasOpenedFrom)
{
    test::RoutedWindow routed;
    Router& router = routed.router;
    QWidget& window = routed.window;
    RouterFrame* frame = routed.frame;

    const struct {
        const char* from;
        const char* page;
    } cases[] = {{"/reports/catalog", "ReportsCatalogPage"}, {"/reports", "ReportsPage"}};
    for (const auto& c : cases) {
        router.go(QString::fromLatin1(c.from));
        QWidget* card = cardFor(&window, c.page, QStringLiteral("/reports/collections"));
        ASSERT_NE(card, nullptr) << c.from;
        QTest::mouseClick(card, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return router.location().startsWith(QStringLiteral("/reports/collections")); }))
            << c.from;
        // The back arrow of the page now shown, not of one that is going away.
        QToolButton* back = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            QWidget* page = frame->currentPage();
            back = page ? page->findChild<QToolButton*>(QStringLiteral("reportBack")) : nullptr;
            return back && back->isVisible()
                && page->property("routePage").toString() == QStringLiteral("CollectionsPage");
        }));
        back->click();
        EXPECT_TRUE(waitUntil([&] { return router.location() == QString::fromLatin1(c.from); }))
            << c.from << " → " << router.location().toStdString();
    }
}
