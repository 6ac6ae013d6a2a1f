/*
 * Checks that a loading layer covers the window while a coroutine runs, that the value or error
 * reaches the caller, and that the layer is gone by then. slowTask() records what it sees and
 * waits for Release::go, while runAndCheckClosed() awaits it through withLoadingOverlay() and
 * writes the outcome through pointers to the test's locals. The first two tests start this chain,
 * emit go and process events to let it finish, so the fixture and the locals must outlive the run.
 */
#include "design_test_support.h"
#include "support/run_task.h"

#include "design_system/feedback/loading_overlay.h"
#include "core/error.h"

#include <QCoro/QCoroSignal>
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

namespace tallyra {
namespace {

TALLYRA_DECLARE_ERROR(SaveFailed, Error)

// Lets a task wait until the test says it may go on.
class Release final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Emitted by the test once slowTask() is waiting. An emission before that would be missed and
    // leave the task suspended.
    void go();
};

// Filled in by slowTask() before it suspends, so the test can read it as soon as the starting call
// returns.
struct Observed {
    bool overlayVisibleDuringTask = false;
    QString message;
    bool blocked = false;
};

// Gives null when the window has no overlay, which callers treat the same as a hidden one when
// they check that it closed.
LoadingOverlay* overlayOf(QWidget& window)
{
    return window.findChild<LoadingOverlay*>();
}

// QCoro tasks start running at once, so the part before co_await is done before the caller gets
// control back. The pointers are used without checks and have to stay valid until the task ends.
QCoro::Task<int> slowTask(QWidget* window, Release* release, Observed* seen, bool fail)
{
    LoadingOverlay* overlay = overlayOf(*window);
    seen->overlayVisibleDuringTask = overlay && overlay->isVisible();
    if (overlay)
        seen->message = overlay->findChild<QLabel*>(QStringLiteral("loadingOverlayMessage"))->text();
    auto go = qCoro(release, &Release::go);
    co_await go;
    if (fail)
        throw SaveFailed(QStringLiteral("sin espacio"));
    co_return 42;
}

struct OverlayFixture {
    QWidget window;
    Release release;
    Observed seen;
    OverlayFixture()
    {
        test::applyTheme(Brightness::light);
        window.resize(700, 500);
        window.show();
    }
};

QCoro::Task<void> runAndCheckClosed(OverlayFixture* f, bool fail, int* value, QString* error, bool* closedBefore)
{
    auto task = withLoadingOverlay(
        &f->window, [f, fail] { return slowTask(&f->window, &f->release, &f->seen, fail); },
        QStringLiteral("Guardando datos…"));
    try {
        *value = co_await std::move(task);
    } catch (const SaveFailed& e) {
        *error = e.toString();
    }
    // Looked up directly after the await, with no event processing in between, so it shows whether
    // the layer closed before the caller resumed and not some time later.
    LoadingOverlay* overlay = overlayOf(f->window);
    *closedBefore = !overlay || !overlay->isVisible();
}

TEST(LoadingOverlay, ShowsTheCardWhileTheTaskRunsAndReturnsItsValue)
{
    OverlayFixture f;
    int value = 0;
    QString error;
    bool closedBefore = false;
    auto run = runAndCheckClosed(&f, false, &value, &error, &closedBefore);

    EXPECT_TRUE(f.seen.overlayVisibleDuringTask);
    EXPECT_EQ(f.seen.message, QStringLiteral("Guardando datos…"));
    LoadingOverlay* overlay = overlayOf(f.window);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry().size(), f.window.size());
    EXPECT_NE(overlay->findChild<Spinner*>(QStringLiteral("loadingOverlaySpinner")), nullptr);
    EXPECT_EQ(overlay->barrierColor(), QColor(0, 0, 0, 138));

    // Neither Escape nor a click on the barrier nor closing dismisses it.
    QTest::keyClick(overlay, Qt::Key_Escape);
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
    overlay->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(overlay->isVisible());
    // The dismissal attempts must not end the wait either; the task is still held at go.
    EXPECT_FALSE(run.isReady());

    // Resumes slowTask(); the events processed next let the awaiting coroutines run to their end.
    Q_EMIT f.release.go();
    QCoreApplication::processEvents();
    ASSERT_TRUE(run.isReady());
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(closedBefore);
}

TEST(LoadingOverlay, AFailingTaskClosesTheCardBeforeTheErrorReachesTheCaller)
{
    OverlayFixture f;
    int value = 0;
    QString error;
    bool closedBefore = false;
    auto run = runAndCheckClosed(&f, true, &value, &error, &closedBefore);
    Q_EMIT f.release.go();
    QCoreApplication::processEvents();
    ASSERT_TRUE(run.isReady());
    EXPECT_EQ(error, QStringLiteral("SaveFailed: sin espacio"));
    EXPECT_TRUE(closedBefore);
    // The exception skips the assignment from co_await, so the initial 0 remains.
    EXPECT_EQ(value, 0);
}

TEST(LoadingOverlay, ClosesItsOwnCardNotADialogOpenedMeanwhile)
{
    OverlayFixture f;
    QDialog* other = nullptr;
    const auto task = [&]() -> QCoro::Task<void> {
        other = new QDialog(&f.window);
        // Opened while the overlay is up and left open when the task returns, so it is the newer
        // of the two. Closing whichever dialog is on top would hit this one.
        other->open();
        co_return;
    };
    test::runTask(withLoadingOverlay(&f.window, task, QStringLiteral("Generando backup…")));
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->isVisible());
    LoadingOverlay* overlay = overlayOf(f.window);
    EXPECT_TRUE(!overlay || !overlay->isVisible());
    // Deleting the dialog also removes it from the window's children, so the fixture does not
    // delete it a second time.
    delete other;
}

} // namespace
} // namespace tallyra

#include "loading_overlay_test.moc"
