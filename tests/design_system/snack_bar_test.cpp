/*
 * Checks the snack bar queue of a window: which message is showing, how long it stays, its
 * buttons, colours and geometry. The fixture installs a host with a manual timer and a recording
 * URL opener, so time passes only through fire() and a link is recorded instead of opened.
 * Messages go in through the show functions and come out through host->current(); a bar leaves by
 * timeout, click or dismissCurrent(), and the next one takes its place. Several tests queue a
 * second message just to prove that the first has closed.
 */
#include "design_test_support.h"

#include "design_system/feedback/snack_bar.h"
#include "design_system/feedback/snack_bars.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace tallyra {
namespace {

using namespace std::chrono_literals;

// timer and host are plain pointers for the tests to look through. The host receives the timer
// through a unique_ptr, so the fixture must not delete it; urls is shared and can be read after a
// click.
struct SnackBarFixture {
    QWidget window;
    test::ManualOneShotTimer* timer = nullptr;
    std::shared_ptr<test::RecordingUrlOpener> urls = std::make_shared<test::RecordingUrlOpener>();
    SnackBarHost* host = nullptr;

    explicit SnackBarFixture(int width = 900)
    {
        test::applyTheme(Brightness::light, ThemePalette::warm);
        // The height of 600 is what the bottom edge in the geometry test is worked out from.
        window.resize(width, 600);
        auto manual = std::make_unique<test::ManualOneShotTimer>();
        // Must be read before the unique_ptr is moved into install(), which leaves manual empty.
        timer = manual.get();
        host = SnackBarHost::install(&window, std::move(manual), urls);
        window.show();
    }

    SnackBar* bar() const { return host->current(); }
    QString message() const
    {
        return bar() ? bar()->findChild<QLabel*>(QStringLiteral("snackBarMessage"))->text() : QString();
    }
    // Needs a bar to be showing. With one showing, null means that the bar has no such button.
    QPushButton* action() const { return bar()->findChild<QPushButton*>(QStringLiteral("snackBarAction")); }
    QToolButton* close() const { return bar()->findChild<QToolButton*>(QStringLiteral("snackBarClose")); }
};

TEST(SnackBars, QueueShowsOneAtATimeInOrder)
{
    SnackBarFixture f;
    QWidget* context = new QWidget(&f.window); // any widget of the window reaches its queue
    showSuccessSnackBar(context, QStringLiteral("Cliente guardado"));
    showErrorSnackBar(context, QStringLiteral("No se pudo guardar"));
    showSuccessSnackBar(&f.window, QStringLiteral("Tercero"));

    EXPECT_EQ(SnackBarHost::of(context), f.host);
    EXPECT_EQ(f.message(), QStringLiteral("Cliente guardado"));
    // The bar on screen is not counted: three messages were sent, one is showing and two wait. The
    // waiting ones have no widget yet, hence the single SnackBar found below.
    EXPECT_EQ(f.host->pendingCount(), 2);
    EXPECT_EQ(f.window.findChildren<SnackBar*>().size(), 1);
    EXPECT_EQ(f.timer->delay(), 4000ms);

    f.timer->fire();
    EXPECT_EQ(f.message(), QStringLiteral("No se pudo guardar"));
    EXPECT_EQ(f.timer->delay(), 4000ms);
    f.timer->fire();
    EXPECT_EQ(f.message(), QStringLiteral("Tercero"));
    f.timer->fire();
    EXPECT_EQ(f.bar(), nullptr);
    EXPECT_FALSE(f.timer->isActive());
}

TEST(SnackBars, SuccessAndErrorUseTheirContainerColours)
{
    SnackBarFixture f;
    const Theme& theme = Theme::current();
    const QColor surface = theme.scheme().surface;
    showSuccessSnackBar(&f.window, QStringLiteral("Listo"));
    EXPECT_EQ(f.bar()->textColor(), theme.scheme().onTertiaryContainer);
    // The container colour is compared after being blended over the surface, since the bar reports
    // the resulting colour and not the raw scheme value.
    EXPECT_TRUE(test::near(f.bar()->backgroundColor(), test::composite(theme.scheme().tertiaryContainer, surface), 1));
    EXPECT_EQ(f.bar()->findChild<QLabel*>(QStringLiteral("snackBarMessage"))->palette().color(QPalette::WindowText),
              theme.scheme().onTertiaryContainer);
    // Frees the place at once; otherwise the error would wait in the queue and f.bar() would still
    // be the success bar.
    f.host->dismissCurrent();
    showErrorSnackBar(&f.window, QStringLiteral("Falló"));
    EXPECT_EQ(f.bar()->textColor(), theme.scheme().onErrorContainer);
    EXPECT_TRUE(test::near(f.bar()->backgroundColor(), test::composite(theme.scheme().errorContainer, surface), 1));
    EXPECT_EQ(f.bar()->findChild<QPushButton*>(), nullptr);
    EXPECT_EQ(f.bar()->findChild<QToolButton*>(), nullptr);
}

TEST(SnackBars, ExportActionRunsOnViewAndCloses)
{
    SnackBarFixture f;
    int views = 0;
    showExportSnackBar(&f.window, QStringLiteral("Reporte exportado"), {.onView = [&] { ++views; }});
    showSuccessSnackBar(&f.window, QStringLiteral("Después"));
    ASSERT_NE(f.action(), nullptr);
    EXPECT_EQ(f.action()->text(), QStringLiteral("Ver"));
    EXPECT_NE(f.close(), nullptr);
    EXPECT_EQ(f.timer->delay(), 3000ms);
    EXPECT_EQ(f.bar()->backgroundColor(), Theme::current().scheme().inverseSurface);

    f.action()->click();
    EXPECT_EQ(views, 1);
    // The timer was not fired, so the click alone closed the bar and brought up the next message.
    EXPECT_EQ(f.message(), QStringLiteral("Después"));
}

TEST(SnackBars, ExportWithoutOnViewHasOnlyTheCloseIcon)
{
    SnackBarFixture f;
    // The duration given here replaces the default of 3000 ms. A view label without an onView
    // callback does not create a button.
    showExportSnackBar(&f.window, QStringLiteral("Exportado"), {.duration = 5s, .viewLabel = QStringLiteral("Abrir")});
    showSuccessSnackBar(&f.window, QStringLiteral("Siguiente"));
    EXPECT_EQ(f.action(), nullptr);
    ASSERT_NE(f.close(), nullptr);
    EXPECT_EQ(f.timer->delay(), 5000ms);
    f.close()->click();
    EXPECT_EQ(f.message(), QStringLiteral("Siguiente"));
}

// Below 560 the bar is the window's width less 32, from 560 on it is 480, and it is centred. For
// 500: 500 - 32 = 468, x = (500 - 468) / 2 = 16. For 559 it is 527, already wider than the 480
// used one pixel later.
TEST(SnackBars, ExportWidthFollowsTheWindow)
{
    struct Case {
        int window;
        int expected;
    };
    for (const Case c : {Case{500, 468}, Case{560, 480}, Case{559, 527}, Case{1200, 480}}) {
        SnackBarFixture f(c.window);
        showExportSnackBar(&f.window, QStringLiteral("Exportado"));
        EXPECT_EQ(f.bar()->width(), c.expected) << c.window;
        EXPECT_EQ(f.bar()->x(), (c.window - c.expected) / 2) << c.window;
    }
}

TEST(SnackBars, OtherSnackBarsFloatAcrossTheWindowBottom)
{
    SnackBarFixture f(800);
    showSuccessSnackBar(&f.window, QStringLiteral("Guardado"));
    // Margins of 15 at each side and 10 below: 800 - 2 * 15 = 770. QRect::bottom() is top + height
    // - 1, hence the extra 1: 600 - 10 - 1 = 589.
    EXPECT_EQ(f.bar()->geometry().left(), 15);
    EXPECT_EQ(f.bar()->width(), 770);
    EXPECT_EQ(f.bar()->geometry().bottom(), 600 - 10 - 1);
    EXPECT_GE(f.bar()->height(), 48);
    // The bar already showing has to follow the resize: 1000 - 30 = 970 wide, with its bottom at
    // 689.
    f.window.resize(1000, 700);
    EXPECT_EQ(f.bar()->width(), 970);
    EXPECT_EQ(f.bar()->geometry().bottom(), 700 - 10 - 1);
}

TEST(SnackBars, MetaErrorClosesAfterEightSecondsWithoutALink)
{
    SnackBarFixture f;
    showMetaErrorSnackBar(&f.window, QStringLiteral("Cuenta de WhatsApp bloqueada"));
    EXPECT_EQ(f.timer->delay(), 8000ms);
    EXPECT_EQ(f.bar()->findChild<QPushButton*>(), nullptr);
    f.timer->fire();
    EXPECT_EQ(f.bar(), nullptr);
}

TEST(SnackBars, MetaErrorWithALinkStaysAndOpensItInTheBrowser)
{
    SnackBarFixture f;
    const QUrl billing(QStringLiteral("https://example.test/billing"));
    showMetaErrorSnackBar(&f.window, QStringLiteral("Falta un método de pago"), billing);
    showSuccessSnackBar(&f.window, QStringLiteral("En cola"));
    // With a link there is no timeout, so the message behind it waits until the user acts.
    EXPECT_FALSE(f.timer->isActive());
    ASSERT_NE(f.action(), nullptr);
    EXPECT_EQ(f.action()->text(), QStringLiteral("Configurar pago"));
    EXPECT_EQ(f.message(), QStringLiteral("Falta un método de pago"));

    f.action()->click();
    ASSERT_EQ(f.urls->opened.size(), 1u);
    EXPECT_EQ(f.urls->opened[0], billing);
    EXPECT_EQ(f.message(), QStringLiteral("En cola"));
}

TEST(SnackBars, EachWindowHasItsOwnQueue)
{
    SnackBarFixture f;
    QWidget other;
    other.resize(400, 300);
    // No host was installed on this window; it gets one of its own through this call, and the
    // fixture's queue stays empty.
    showSuccessSnackBar(&other, QStringLiteral("Otra ventana"));
    SnackBarHost* otherHost = SnackBarHost::of(&other);
    EXPECT_NE(otherHost, f.host);
    EXPECT_EQ(f.bar(), nullptr);
    ASSERT_NE(otherHost->current(), nullptr);
    otherHost->dismissCurrent();
}

} // namespace
} // namespace tallyra
