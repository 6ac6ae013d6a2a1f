/*
 * Checks that the scroll position and the current row of a page survive its being destroyed and
 * built again. The state is captured from the old page, restored into an empty new one, and has to
 * take effect later, as the rows and the layout arrive. After the user scrolls, it must no longer
 * interfere.
 */
#include "client/presentation/page_view_state.h"

#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace tallyra;

namespace {

// A page as a reload builds it: a scrolling column of tall content with a list inside.
std::unique_ptr<QWidget> buildPage(int rows)
{
    auto page = std::make_unique<QWidget>();
    auto* outer = new QVBoxLayout(page.get());
    auto* scroll = new QScrollArea(page.get());
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    auto* spacer = new QWidget(content);
    // Far taller than the 300-pixel page, so its scroll bar has room for the value 900 used in the
    // test.
    spacer->setMinimumHeight(2000);
    column->addWidget(spacer);
    auto* list = new QListView(content);
    list->setObjectName(QStringLiteral("rows"));
    list->setMinimumHeight(200);
    QStringList texts;
    for (int i = 0; i < rows; ++i)
        texts << QStringLiteral("Fila %1").arg(i);
    // The list is the model's parent, so both go away with the page.
    list->setModel(new QStringListModel(texts, list));
    column->addWidget(list);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    page->resize(400, 300);
    page->show();
    return page;
}

QScrollBar* pageBar(QWidget* page)
{
    return page->findChild<QScrollArea*>()->verticalScrollBar();
}

} // namespace

TEST(PageViewStateTest, TheRebuiltPageComesBackScrolledWithTheSameCurrentRow)
{
    auto old = buildPage(50);
    // The bar gets its range from the layout; before that, setting 900 would be clamped to a
    // smaller value.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(old.get()));
    pageBar(old.get())->setValue(900);
    auto* list = old->findChild<QListView*>(QStringLiteral("rows"));
    list->setCurrentIndex(list->model()->index(37, 0));
    const PageViewState state = PageViewState::capture(old.get());
    // Destroyed before the restore, so the state cannot lean on any widget of the old page.
    old.reset();

    // The rebuilt page has no rows yet: the row comes back once they arrive.
    auto rebuilt = buildPage(0);
    auto* rows = rebuilt->findChild<QListView*>(QStringLiteral("rows"));
    // Row 37 does not exist yet, so the restore has to stay pending until the model fills.
    state.restore(rebuilt.get());
    auto* model = qobject_cast<QStringListModel*>(rows->model());
    QStringList texts;
    for (int i = 0; i < 50; ++i)
        texts << QStringLiteral("Fila %1").arg(i);
    model->setStringList(texts);
    // Read with no wait: the row has to be back as soon as the model has changed. The scroll value
    // is polled instead, since it depends on a later layout.
    EXPECT_EQ(rows->currentIndex().row(), 37);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageBar(rebuilt.get())->value() == 900; }, 30000))
        << pageBar(rebuilt.get())->value();

    // Once the user scrolls, a later change of length moves nothing.
    pageBar(rebuilt.get())->triggerAction(QAbstractSlider::SliderToMinimum);
    // Growing the content changes the bar's range, the kind of event that could bring a pending
    // 900 back.
    rebuilt->findChild<QScrollArea*>()->widget()->setMinimumHeight(2600);
    QCoreApplication::processEvents();
    EXPECT_EQ(pageBar(rebuilt.get())->value(), 0);
}
