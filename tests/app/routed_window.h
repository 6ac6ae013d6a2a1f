#pragma once

#include "app_test_support.h"
#include "app/providers.h"
#include "app/router/router.h"
#include "app/router/router_frame.h"
#include "app/shell/app_shell.h"
#include "platform/clock.h"
#include "support/detached_work.h"
#include "support/loopback_http_server.h"
#include "support/temp_home.h"

#include <QWidget>

namespace tallyra::test {

inline Providers::Overrides withClock(Providers::Overrides overrides, std::shared_ptr<const Clock> clock)
{
    if (clock)
        overrides.clock = std::move(clock);
    return overrides;
}

// The window as the program composes it: the real providers over a throwaway home, the router and
// its frame, shown at a studio's screen size. What the shell asks the maker at start (terms,
// updates, error reports) goes to a loopback server, never out of the machine.
struct RoutedWindow {
    TempHome home;
    LoopbackHttpServer maker;
    Providers providers;
    Router router;
    QWidget window;
    RouterFrame* frame = nullptr;

    // With a clock, the program's time is that clock's (none: the system's).
    explicit RoutedWindow(std::shared_ptr<const Clock> clock = nullptr)
        : providers(withClock(overridesFor(home, maker), std::move(clock)))
    {
        Providers* root = &providers;
        Router* routerPointer = &router;
        frame = new RouterFrame(router, [root, routerPointer] { return ShellDependencies::from(*root, *routerPointer); },
                                PageContext{&router, root}, &window);
        window.resize(1280, 900);
        frame->resize(1280, 900);
        window.show();
    }

    // The pages and the dialogs open over them go first, and what they set going ends while the
    // database is still open.
    ~RoutedWindow()
    {
        qDeleteAll(window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        finishDetachedWork();
    }
    RoutedWindow(const RoutedWindow&) = delete;
    RoutedWindow& operator=(const RoutedWindow&) = delete;
};

} // namespace tallyra::test
