#pragma once

#include "app/shell/command_palette.h"
#include "app/shell/nav_sidebar.h"
#include "app/shell/startup_tasks.h"
#include "onboarding/presentation/terms_screen_parts.h"
#include "onboarding/presentation/update_dialogs.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QStackedLayout;
class QVBoxLayout;

namespace tallyra {

struct ClientIdentity;
class ClientSearchList;
class NavSidebarCollapsedNotifier;
class Providers;
class Router;
class TermsAcceptanceModal;
class UpdateProgressDialog;
class VaultLifecycleObserver;
class VaultStateNotifier;

// What the shell is built with; `from` takes everything from the composition root.
struct ShellDependencies {
    Router* router = nullptr;
    // None keeps the rail expanded.
    NavSidebarCollapsedNotifier* sidebarCollapsed = nullptr;
    // Every client in the repository's order, for the palette.
    std::function<QCoro::Task<QList<ClientIdentity>>()> loadClients;
    // Calls `changed` after commits that change the clients, for as long as `owner` lives: the
    // palette's clients are then read and prepared again. None: they are read at each opening.
    std::function<void(QObject* owner, std::function<void()> changed)> watchClients;
    StartupTaskPorts startup;
    // Locked when the window goes to the background; none watches nothing.
    VaultStateNotifier* vault = nullptr;
    // How long the start-up tasks wait for the first page's data before they run anyway.
    std::chrono::milliseconds firstScreenWait{3000};
    // The current terms of the product and the local acceptance, asked for when the start-up
    // tasks begin; none asks for nothing.
    std::optional<TermsScreenSources> terms;
    // The published update and progress the update dialogs follow; none opens nothing.
    std::optional<UpdateDialogSources> updates;
    // Connects the update source to the updater (asks the feed once per run), when the start-up
    // tasks begin.
    std::function<void()> wireUpdates;

    static ShellDependencies from(Providers& providers, Router& router);
};

// The rail's sections and footer, and where each rail id leads.
QList<SidebarSection> shellSidebarSections();
QList<SidebarItem> shellSidebarFooter();
std::optional<QString> locationForSidebarId(const QString& id);

// The palette's seven fixed entries.
QList<BvCommand> shellCommands(Router& router);
// The palette's filter: the fixed entries found, then the clients found (each opens its page), in
// their order.
CommandPalette::Filter shellPaletteFilter(std::shared_ptr<const ClientSearchList> clients, Router& router);

// The frame around every work screen: the navigation rail beside the page. It runs the
// start-up tasks once after its first frame, opens the command palette (Ctrl+K, Meta+K or the
// rail's search button) and goes back one page with Escape.
class AppShell : public QWidget {
    Q_OBJECT
public:
    AppShell(ShellDependencies dependencies, QWidget* parent = nullptr);
    ~AppShell() override;

    // Replaces the page; the shell owns it.
    void setPage(QWidget* page);
    QWidget* page() const { return m_page; }
    NavSidebar* sidebar() const { return m_sidebar; }
    bool isReady() const { return m_ready; }
    // The palette while it is open.
    CommandPalette* palette() const { return m_palette; }

    void openCommandPalette();
    // The terms prompt while it stands in for the whole shell.
    TermsAcceptanceModal* termsPrompt() const;
    // The update dialogs while they are open.
    UpdateModal* updateModal() const { return m_updateModal; }
    UpdateProgressDialog* updateProgressDialog() const { return m_progressDialog; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void startupTasksFinished();
    // The start-up tasks began (after the first page's data, see firstScreenWait).
    void startupTasksStarted();
    void paletteOpened();

private Q_SLOTS:
    void firstScreenLoaded();

private:
    void becomeReady();
    void applyTermsGate();
    bool termsNeedPrompt();
    void followUpdateInfo();
    void followUpdateState(UpdateState previous, UpdateState current);
    void openUpdateModal();
    void openProgressDialog();
    void startStartupTasks();
    void recoverFocus();
    void followLocation();
    void applyCollapsed();
    bool m_collapseShown = false;
    void showPalette();
    void prepareClients();
    void clientsPrepared(std::shared_ptr<const ClientSearchList> clients, bool read);
    void followClientChanges();
    static QCoro::Task<void> readAndPrepareClients(QPointer<AppShell> shell,
                                                   std::function<QCoro::Task<QList<ClientIdentity>>()> loadClients);
    static QCoro::Task<void> runStartup(QPointer<AppShell> shell, StartupTaskPorts ports);

    ShellDependencies m_deps;
    QStackedLayout* m_stack;
    QWidget* m_spinner;
    QWidget* m_content;
    NavSidebar* m_sidebar;
    QVBoxLayout* m_pageHost;
    QWidget* m_page = nullptr;
    QPointer<CommandPalette> m_palette;
    QPointer<TermsAcceptanceModal> m_termsPrompt;
    QPointer<UpdateModal> m_updateModal;
    QPointer<UpdateProgressDialog> m_progressDialog;
    VaultLifecycleObserver* m_vaultObserver = nullptr;
    // Update dialogs held back while the terms prompt stands in for the shell.
    bool m_updateModalHeld = false;
    bool m_progressHeld = false;
    // The clients as the palette searches them, read when first needed and again after changes.
    std::shared_ptr<const ClientSearchList> m_clients;
    bool m_clientsStale = true;
    bool m_clientsPreparing = false;
    bool m_ready = false;
    bool m_firstScreenPending = false;
    bool m_startupStarted = false;
};

} // namespace tallyra
