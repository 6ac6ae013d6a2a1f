/*
 * Follows the router and swaps the visible page on each location change. A matched route gets its
 * page inside the application shell, with the settings frame between them for settings routes; an
 * unmatched one tears the shell down and shows the not-found page. The members are guarded
 * pointers, and the code also clears some by hand because deleteLater destroys a widget only
 * later.
 */
#include "app/router/router_frame.h"

#include "app/router/router.h"
#include "app/router/settings_shell.h"
#include "app/shell/app_shell.h"
#include "client/presentation/client_page.h"
#include "shared/logging/startup_phases.h"

#include <QStackedLayout>

namespace tallyra {

RouterFrame::RouterFrame(Router& router, std::function<ShellDependencies()> shellDependencies,
                         PageContext pageContext, QWidget* parent)
    : QWidget(parent)
    , m_router(router)
    , m_shellDependencies(std::move(shellDependencies))
    , m_pageContext(pageContext)
{
    setObjectName(QStringLiteral("routerFrame"));
    // Overrides the router the caller put in the context, so pages navigate with the same router
    // this frame listens to.
    m_pageContext.router = &router;
    m_stack = new QStackedLayout(this);
    connect(&router, &Router::locationChanged, this, [this] { show(m_router.location()); });
    // The router already has its start location and has sent no signal for it to this frame, so
    // the first page is shown here.
    show(router.location());
}

void RouterFrame::show(const QString& location)
{
    const std::optional<RouteMatch>& match = m_router.match();
    if (!match) {
        showNotFound(location);
        return;
    }
    if (m_notFound) {
        m_stack->removeWidget(m_notFound);
        m_notFound->deleteLater();
    }
    // After a not-found page the shell is gone, so the dependencies function can be called more
    // than once in a run.
    if (!m_shell) {
        m_shell = new AppShell(m_shellDependencies(), this);
        noteStartupPhaseOnce("shell built");
        m_stack->addWidget(m_shell);
    }
    m_stack->setCurrentWidget(m_shell);

    // The client page already shown takes a new id or tab itself: the tab bar moves, the page
    // stays (and keeps its tab when only the client changes).
    if (auto* client = qobject_cast<ClientPage*>(m_page.data());
        client && match->route->page == QStringLiteral("ClientDetailPage") && m_shell->page() == client) {
        // An id that is no decimal number falls through, and a new page is built instead of
        // updating the one shown.
        if (const std::optional<qint64> id = match->decimalParam(QStringLiteral("id"))) {
            const std::optional<QString> tab = match->queryValue(QStringLiteral("tab"));
            client->setProperty("clientId", QVariant::fromValue(*id));
            client->setProperty("tab", tab ? QVariant(*tab) : QVariant());
            client->setRoute(*id, tab);
            return;
        }
    }

    QWidget* page = buildRoutePage(*match, m_pageContext);
    noteStartupPhaseOnce("first page built");
    m_page = page;
    if (match->route->shell == RouteShell::settings) {
        if (!m_settings) {
            m_settings = new SettingsShell(m_router);
            m_shell->setPage(m_settings);
        }
        m_settings->setSection(settingsSectionFromPath(match->location.path));
        m_settings->setPage(page);
    } else {
        // Forgetting the frame makes the next settings path build a new one.
        m_settings = nullptr;
        m_shell->setPage(page);
    }
}

void RouterFrame::showNotFound(const QString& location)
{
    // Outside the shell: the shell goes, and a later location builds a new one.
    if (m_shell) {
        m_stack->removeWidget(m_shell);
        m_shell->deleteLater();
        // Cleared now because the pointer would stay set until the deferred deletion runs, and a
        // location change before that would reuse the dying shell.
        m_shell = nullptr;
        m_settings = nullptr;
    }
    if (m_notFound) {
        m_stack->removeWidget(m_notFound);
        m_notFound->deleteLater();
    }
    m_notFound = new NotFoundPage(m_router, location, this);
    m_page = m_notFound;
    m_stack->addWidget(m_notFound);
    m_stack->setCurrentWidget(m_notFound);
}

} // namespace tallyra
