#pragma once

#include "app/router/route_pages.h"
#include "app/router/settings_shell.h"
#include "app/shell/app_shell.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace tallyra {

class Router;

// Shows the router's current location: the page inside the application shell (and the settings
// paths, in addition, inside the settings frame), or the not-found page outside the shell. The
// shells stay while the location moves between their paths; only the page inside changes.
class RouterFrame : public QWidget {
    Q_OBJECT
public:
    RouterFrame(Router& router, std::function<ShellDependencies()> shellDependencies, PageContext pageContext,
                QWidget* parent = nullptr);

    AppShell* shell() const { return m_shell; }
    SettingsShell* settingsShell() const { return m_settings; }
    // The page of the current location (the not-found page included).
    QWidget* currentPage() const { return m_page; }

private:
    void show(const QString& location);
    void showNotFound(const QString& location);

    Router& m_router;
    std::function<ShellDependencies()> m_shellDependencies;
    PageContext m_pageContext;
    QStackedLayout* m_stack;
    QPointer<AppShell> m_shell;
    QPointer<SettingsShell> m_settings;
    QPointer<QWidget> m_notFound;
    QPointer<QWidget> m_page;
};

} // namespace tallyra
