// A file dialog whose page goes away while it is open: the window navigates from inside the
// dialog's own event loop (a timer, a prompt), the page and the dialog it parents are deleted
// there, and the page's coroutine ends quietly instead of freeing the dialog a second time.
#include "app_test_support.h"
#include "app/providers.h"
#include "app/router/router.h"
#include "app/router/router_frame.h"
#include "app/shell/app_shell.h"
#include "settings/presentation/backup_panel.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tallyra;
using test::waitUntil;

TEST(FileDialogRouteTest, LeavingTheBackupsPageWhileTheRestoreDialogIsOpenClosesItWithoutACrash)
{
    test::TempHome home;
    Providers providers(test::overridesFor(home));
    Router router;
    QWidget window;
    Providers* root = &providers;
    auto* frame = new RouterFrame(router, [root, &router] { return ShellDependencies::from(*root, router); },
                                  PageContext{&router, root}, &window);
    window.resize(1280, 900);
    frame->resize(1280, 900);
    window.show();

    router.go(QStringLiteral("/settings/backup"));
    BackupPanel* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (panel = window.findChild<BackupPanel*>()) != nullptr; }, 10000));
    QPointer<BackupPanel> guardedPanel = panel;

    // Inside the dialog's loop: once it shows, the window goes to the clients list.
    QPointer<QFileDialog> seen;
    bool navigated = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (navigated)
            return;
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            seen = dialog;
            navigated = true;
            router.go(QStringLiteral("/clients"));
        }
    });
    watcher.start(20);
    QTimer::singleShot(0, panel->restoreButton(), &QPushButton::click);

    ASSERT_TRUE(waitUntil([&] { return navigated; }, 10000)) << "the restore file dialog never opened";
    ASSERT_TRUE(waitUntil([&] { return !guardedPanel && !seen; }, 10000))
        << "the backups page or its dialog outlived the navigation";
    watcher.stop();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(window.findChild<BackupPanel*>(), nullptr);
    EXPECT_EQ(router.location(), QStringLiteral("/clients"));
}
