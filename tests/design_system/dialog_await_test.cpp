#include "design_system/feedback/dialog_await.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <optional>

namespace tallyra {
namespace {

struct Resumed {
    int result = -1;
    bool parentWasGone = false;
};

// Awaits the dialog and notes, on resuming, whether the window it lived in was already gone.
QCoro::Task<void> awaitDialog(QDialog* dialog, QPointer<QWidget> parent, std::optional<Resumed>* resumed)
{
    auto waiting = openAndWait(dialog);
    const int result = co_await std::move(waiting);
    *resumed = Resumed{result, parent.isNull()};
}

// A dialog that finishes gives its result to the awaiter.
TEST(DialogAwaitTest, FinishingResumesWithTheResult)
{
    QWidget window;
    window.show();
    auto* dialog = new QDialog(&window);
    std::optional<Resumed> resumed;
    auto running = awaitDialog(dialog, &window, &resumed);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_FALSE(resumed.has_value());
    dialog->done(7);
    ASSERT_TRUE(resumed.has_value());
    EXPECT_EQ(resumed->result, 7);
}

// The window closes while its dialog is open: the awaiter still resumes, with 0, and only once the
// window's destruction is over, so a guard on the window already reads as gone.
TEST(DialogAwaitTest, ADialogDestroyedWithItsWindowResumesAfterTheWindowIsGone)
{
    auto* window = new QWidget;
    window->show();
    auto* dialog = new QDialog(window);
    QPointer<QDialog> dialogGuard(dialog);
    std::optional<Resumed> resumed;
    auto running = awaitDialog(dialog, window, &resumed);
    ASSERT_TRUE(dialog->isVisible());

    delete window;
    EXPECT_TRUE(dialogGuard.isNull());
    EXPECT_FALSE(resumed.has_value()) << "resumed inside the window's destruction";
    ASSERT_TRUE(QTest::qWaitFor([&] { return resumed.has_value(); }, 30000));
    EXPECT_EQ(resumed->result, 0);
    EXPECT_TRUE(resumed->parentWasGone);
}

// A dialog already gone: the awaiter goes on at once with 0.
TEST(DialogAwaitTest, AGoneDialogAnswersZeroAtOnce)
{
    std::optional<Resumed> resumed;
    auto running = awaitDialog(nullptr, nullptr, &resumed);
    ASSERT_TRUE(resumed.has_value());
    EXPECT_EQ(resumed->result, 0);
}

} // namespace
} // namespace tallyra
