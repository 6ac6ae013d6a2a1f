#include "app/shell/app_shell.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/window_closing.h"
#include "app/onboarding_sources.h"
#include "app/providers.h"
#include "app/router/router.h"
#include "app/shell/client_search_list.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/schema/client_tables.h"
#include "db/sqlite/table_watch.h"
#include "platform/work_pool.h"
#include "schema/tallyra_database.h"
#include "client/domain/client.h"
#include "settings/application/preference_notifiers.h"
#include "core/error.h"
#include "onboarding/onboarding_module.h"
#include "onboarding/application/update_status.h"
#include "onboarding/presentation/terms_acceptance_modal.h"
#include "settings/backup/application/backup_service.h"
#include "settings/settings_module.h"
#include "shared/domain/spanish_text.h"
#include "shared/logging/fire_and_forget.h"
#include "design_system/feedback/screen_write.h"
#include "shared/logging/logger.h"
#include "shared/logging/startup_phases.h"
#include "vault/presentation/vault_lifecycle_observer.h"
#include "vault/vault_module.h"

#include <QCoro/QCoroFuture>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProgressBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <numeric>

namespace tallyra {

namespace {

// Calls the loader inside the task: a loader that throws before giving its task fails the read
// like any other failure.
QCoro::Task<QList<ClientIdentity>> listInside(std::function<QCoro::Task<QList<ClientIdentity>>()> loadClients)
{
    auto load = loadClients();
    QList<ClientIdentity> clients = co_await std::move(load);
    co_return clients;
}

// None when the read failed (logged): the palette then offers its fixed entries only.
QCoro::Task<std::optional<QList<ClientIdentity>>> clientsOrNone(std::function<QCoro::Task<QList<ClientIdentity>>()> loadClients)
{
    if (!loadClients)
        co_return QList<ClientIdentity>{};
    auto load = listInside(std::move(loadClients));
    auto reading = runScreenRead(QStringLiteral("CommandPalette.clients"), std::move(load));
    ScreenRead<QList<ClientIdentity>> clients = co_await std::move(reading);
    co_return std::move(clients.value);
}

std::function<void()> goTo(QPointer<Router> router, const QString& location)
{
    return [router, location] {
        if (router)
            router->go(location);
    };
}

// The shell's palette for one query: the fixed entries found, then the clients found, in list order.
class ShellPaletteResults final : public PaletteResults {
public:
    ShellPaletteResults(QList<BvCommand> fixed, std::shared_ptr<const ClientSearchList> clients,
                        std::vector<int> clientsFound, QPointer<Router> router)
        : m_fixed(std::move(fixed)), m_clients(std::move(clients)), m_found(std::move(clientsFound)),
          m_router(std::move(router))
    {
    }

    qsizetype size() const override { return m_fixed.size() + qsizetype(m_found.size()); }
    QString title(qsizetype i) const override
    {
        return i < m_fixed.size() ? m_fixed[i].title : m_clients->name(client(i));
    }
    std::optional<QString> subtitle(qsizetype i) const override
    {
        return i < m_fixed.size() ? m_fixed[i].subtitle : m_clients->subtitle(client(i));
    }
    bool hasSubtitle(qsizetype i) const override { return i >= m_fixed.size() || m_fixed[i].subtitle.has_value(); }
    Glyph icon(qsizetype i) const override { return i < m_fixed.size() ? m_fixed[i].icon : Glyph::person; }
    const QString& group(qsizetype i) const override
    {
        static const QString clients = QStringLiteral("Clientes");
        return i < m_fixed.size() ? m_fixed[i].group : clients;
    }
    std::function<void()> action(qsizetype i) const override
    {
        if (i < m_fixed.size())
            return m_fixed[i].action;
        return goTo(m_router, QStringLiteral("/clients/") + QString::number(m_clients->id(client(i))));
    }

private:
    qsizetype client(qsizetype i) const { return m_found[std::size_t(i - m_fixed.size())]; }

    QList<BvCommand> m_fixed;
    std::shared_ptr<const ClientSearchList> m_clients;
    std::vector<int> m_found;
    QPointer<Router> m_router;
};

} // namespace

ShellDependencies ShellDependencies::from(Providers& providers, Router& router)
{
    ShellDependencies deps;
    deps.router = &router;
    deps.sidebarCollapsed = &providers.settings().navSidebarCollapsed();
    Providers* source = &providers;
    deps.loadClients = [source]() -> QCoro::Task<QList<ClientIdentity>> {
        return source->clients().service()->listClientIdentities();
    };
    deps.watchClients = [source](QObject* owner, std::function<void()> changed) {
        new db::TableWatch(source->database(), {clientsTable().sqlName}, std::move(changed), owner);
    };
    deps.startup = StartupTaskPorts::from(providers);
    deps.vault = &providers.vault().state();
    deps.terms = termsScreenSources(providers.onboarding(), QStringLiteral("tallyra"), providers.clock());
    deps.updates = updateDialogSources(providers.onboarding(), [source]() -> QCoro::Task<QString> {
        return source->settings().backupService().backupNow();
    });
    deps.wireUpdates = [source] {
        RunFlag& done = source->runFlags().updateCheckDone;
        if (done.value())
            return;
        done.set(true);
        fireAndForget(source->onboarding().checkForUpdates());
    };
    return deps;
}

QList<SidebarSection> shellSidebarSections()
{
    return {
        SidebarSection{QStringLiteral("Trabajo"),
                       {SidebarItem{QStringLiteral("clients"), QStringLiteral("Clientes"), Glyph::group},
                        SidebarItem{QStringLiteral("services"), QStringLiteral("Servicios"), Glyph::priceChange},
                        SidebarItem{QStringLiteral("documents"), QStringLiteral("Documentos"), Glyph::folder}}},
        SidebarSection{QStringLiteral("Análisis"),
                       {SidebarItem{QStringLiteral("reports"), QStringLiteral("Reportes"), Glyph::analytics}}},
    };
}

QList<SidebarItem> shellSidebarFooter()
{
    return {SidebarItem{QStringLiteral("settings"), QStringLiteral("Ajustes"), Glyph::settings}};
}

std::optional<QString> locationForSidebarId(const QString& id)
{
    static const QHash<QString, QString> locations = {
        {QStringLiteral("clients"), QStringLiteral("/clients")},
        {QStringLiteral("services"), QStringLiteral("/master-fee")},
        {QStringLiteral("documents"), QStringLiteral("/documents")},
        {QStringLiteral("templates"), QStringLiteral("/templates")},
        {QStringLiteral("reports"), QStringLiteral("/reports")},
        {QStringLiteral("settings"), QStringLiteral("/settings")},
    };
    const auto it = locations.constFind(id);
    if (it == locations.constEnd())
        return std::nullopt;
    return *it;
}

QList<BvCommand> shellCommands(Router& router)
{
    const QPointer<Router> guarded = &router;
    const QString screens = QStringLiteral("Pantallas");
    return {
        {QStringLiteral("Nuevo cliente"), Glyph::personAdd, goTo(guarded, QStringLiteral("/clients")), std::nullopt,
         QStringLiteral("Acciones"), {QStringLiteral("crear"), QStringLiteral("agregar"), QStringLiteral("alta")}},
        {QStringLiteral("Clientes"), Glyph::group, goTo(guarded, QStringLiteral("/clients")), std::nullopt, screens, {}},
        {QStringLiteral("Reportes"), Glyph::analytics, goTo(guarded, QStringLiteral("/reports")), std::nullopt, screens,
         {}},
        {QStringLiteral("Servicios"), Glyph::priceChange, goTo(guarded, QStringLiteral("/master-fee")), std::nullopt,
         screens, {}},
        {QStringLiteral("Documentos"), Glyph::folder, goTo(guarded, QStringLiteral("/documents")), std::nullopt, screens,
         {}},
        {QStringLiteral("Plantillas"), Glyph::chat, goTo(guarded, QStringLiteral("/templates")), std::nullopt, screens,
         {}},
        {QStringLiteral("Ajustes"), Glyph::settings, goTo(guarded, QStringLiteral("/settings")), std::nullopt, screens,
         {}},
    };
}

CommandPalette::Filter shellPaletteFilter(std::shared_ptr<const ClientSearchList> clients, Router& router)
{
    if (!clients)
        clients = std::make_shared<const ClientSearchList>();
    return [fixed = shellCommands(router), clients = std::move(clients),
            guarded = QPointer<Router>(&router)](const QString& query) -> std::shared_ptr<const PaletteResults> {
        // Blanks count once there is something else: "juan " does not find "Juana".
        const SearchNeedle needle(query, true);
        std::vector<int> found;
        if (needle.isEmpty()) {
            found.resize(std::size_t(clients->size()));
            std::iota(found.begin(), found.end(), 0);
        } else {
            clients->find(needle, found);
        }
        return std::make_shared<ShellPaletteResults>(filterCommands(fixed, needle), clients, std::move(found),
                                                     guarded);
    };
}

AppShell::AppShell(ShellDependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
{
    setObjectName(QStringLiteral("appShell"));
    m_stack = new QStackedLayout(this);

    m_spinner = new QWidget(this);
    auto* spinnerLayout = new QVBoxLayout(m_spinner);
    auto* progress = new QProgressBar(m_spinner);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(160, 4);
    spinnerLayout->addWidget(progress, 0, Qt::AlignCenter);
    m_stack->addWidget(m_spinner);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("shellContent"));
    // Takes the focus when shown, so Ctrl+K and Escape work at once.
    m_content->setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new NavSidebar(shellSidebarSections(), shellSidebarFooter(), m_content);
    row->addWidget(m_sidebar);
    m_pageHost = new QVBoxLayout;
    m_pageHost->setContentsMargins(0, 0, 0, 0);
    row->addLayout(m_pageHost, 1);
    m_stack->addWidget(m_content);
    m_stack->setCurrentWidget(m_spinner);
    if (m_deps.vault)
        m_vaultObserver = new VaultLifecycleObserver(m_deps.vault, this);

    connect(m_sidebar, &NavSidebar::itemSelected, this, [this](const QString& id) {
        if (auto location = locationForSidebarId(id); location && m_deps.router)
            m_deps.router->go(*location);
    });
    connect(m_sidebar, &NavSidebar::searchRequested, this, &AppShell::openCommandPalette);
    connect(m_sidebar, &NavSidebar::toggleCollapsedRequested, this, [this] {
        if (m_deps.sidebarCollapsed)
            fireAndForget(m_deps.sidebarCollapsed->toggle());
    });

    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_K), QKeySequence(Qt::META | Qt::Key_K)}) {
        auto* shortcut = new QShortcut(keys, m_content);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &AppShell::openCommandPalette);
    }
    // Text fields claim Ctrl+K for themselves (delete to the end of the line); in the shell the
    // palette's binding comes first. Escape is no shortcut: it goes back only when it reaches the
    // page area unanswered (see eventFilter).
    qApp->installEventFilter(this);
    // A page that rebuilds the widget holding the focus leaves the window without one, and the
    // keys with nowhere to go: the focus comes back to the page.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now || !old || !m_ready || !m_content->isAncestorOf(old))
            return;
        QTimer::singleShot(0, this, &AppShell::recoverFocus);
    });

    if (m_deps.watchClients)
        m_deps.watchClients(this, [this] { followClientChanges(); });
    if (m_deps.router) {
        connect(m_deps.router, &Router::locationChanged, this, &AppShell::followLocation);
        followLocation();
    }
    if (m_deps.sidebarCollapsed) {
        connect(m_deps.sidebarCollapsed, &PreferenceNotifierBase::changed, this, &AppShell::applyCollapsed);
        m_deps.sidebarCollapsed->load();
        applyCollapsed();
    }

    if (m_deps.terms) {
        connect(m_deps.terms->currentTerms, &CachedFutureBase::changed, this, &AppShell::applyTermsGate);
        connect(m_deps.terms->localAcceptance, &CachedFutureBase::changed, this, &AppShell::applyTermsGate);
    }

    if (m_deps.updates && m_deps.updates->status) {
        connect(m_deps.updates->status, &UpdateStatus::infoChanged, this, &AppShell::followUpdateInfo);
        connect(m_deps.updates->status, &UpdateStatus::stateChanged, this, &AppShell::followUpdateState);
    }

    // After the first frame: show the layout, then run the start-up tasks.
    QTimer::singleShot(0, this, &AppShell::becomeReady);
}

AppShell::~AppShell()
{
    // The children go before QObject drops these: a focus change or an event while they go must
    // not reach a shell that is already half destroyed.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    qApp->removeEventFilter(this);
}

bool AppShell::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (type == QEvent::KeyPress) {
        // The focused widget had the key first and let it go up to the page area: a field, a list
        // or an open drop-down that uses Escape keeps it.
        if (watched != m_content || key->key() != Qt::Key_Escape || modifiers != Qt::NoModifier)
            return false;
        if (m_deps.router && m_deps.router->canPop())
            m_deps.router->pop();
        return true;
    }
    if (key->key() != Qt::Key_K || (modifiers != Qt::ControlModifier && modifiers != Qt::MetaModifier))
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    if (widget->window()->windowType() == Qt::Popup) {
        // An open drop-down or menu has the keyboard: the shell's shortcut waits until it closes.
        event->accept();
        return true;
    }
    if (!m_content->isAncestorOf(widget))
        return false;
    // Left unaccepted, so the shortcut map answers the key instead of the field.
    event->ignore();
    return true;
}

void AppShell::becomeReady()
{
    noteStartupPhaseOnce("shell ready");
    m_ready = true;
    m_stack->setCurrentWidget(m_content);
    m_content->setFocus();
    applyTermsGate();
    if (!m_firstScreenPending) {
        startStartupTasks();
        return;
    }
    // A page that never reports its load must not keep the backup from running.
    QTimer::singleShot(m_deps.firstScreenWait, this, &AppShell::startStartupTasks);
}

TermsAcceptanceModal* AppShell::termsPrompt() const
{
    return m_termsPrompt;
}

// Both values loaded and the acceptance missing or of another version: until either loads (or
// when either failed) the shell shows its content.
bool AppShell::termsNeedPrompt()
{
    if (!m_deps.terms)
        return false;
    CachedFuture<CurrentTerms>& current = *m_deps.terms->currentTerms;
    CachedFuture<std::optional<TermsAcceptance>>& accepted = *m_deps.terms->localAcceptance;
    // Asked for with the start-up tasks: the request to the maker loads the TLS libraries and the
    // certificate store, which would hold up the first page's rows.
    if (m_startupStarted && current.state() == CachedFutureBase::State::empty)
        startTermsLoad(current, QStringLiteral("AppShell.currentTerms"));
    if (m_startupStarted && accepted.state() == CachedFutureBase::State::empty)
        startTermsLoad(accepted, QStringLiteral("AppShell.localTermsAcceptance"));
    const std::optional<CurrentTerms> terms = current.peek();
    const std::optional<std::optional<TermsAcceptance>> acceptance = accepted.peek();
    return terms && acceptance && termsNeedAcceptance(*terms, *acceptance);
}

void AppShell::applyTermsGate()
{
    if (!m_ready)
        return;
    if (termsNeedPrompt()) {
        if (!m_termsPrompt) {
            TermsScreenSources sources = *m_deps.terms;
            m_termsPrompt = new TermsAcceptanceModal(
                sources,
                [sources] {
                    // Compared again once both are read anew.
                    sources.currentTerms->invalidate();
                    sources.localAcceptance->invalidate();
                },
                this);
            m_stack->addWidget(m_termsPrompt);
        }
        if (m_palette)
            m_palette->reject();
        // Update dialogs opened before the prompt wait behind it like those arriving later.
        if (m_updateModal) {
            m_updateModal->finish(QDialog::Rejected);
            m_updateModal.clear();
            m_updateModalHeld = true;
        }
        if (m_progressDialog) {
            m_progressDialog->finish(QDialog::Accepted);
            m_progressDialog.clear();
            m_progressHeld = true;
        }
        m_stack->setCurrentWidget(m_termsPrompt);
        return;
    }
    if (!m_termsPrompt)
        return;
    m_stack->removeWidget(m_termsPrompt);
    m_termsPrompt->hide();
    m_termsPrompt->deleteLater();
    m_termsPrompt.clear();
    m_stack->setCurrentWidget(m_content);
    m_content->setFocus();
    // What arrived meanwhile shows now, in the order it would have.
    if (std::exchange(m_updateModalHeld, false))
        QTimer::singleShot(0, this, &AppShell::openUpdateModal);
    if (std::exchange(m_progressHeld, false))
        QTimer::singleShot(0, this, &AppShell::openProgressDialog);
}

void AppShell::followUpdateInfo()
{
    if (m_termsPrompt) {
        m_updateModalHeld = true;
        return;
    }
    QTimer::singleShot(0, this, &AppShell::openUpdateModal);
}

void AppShell::followUpdateState(UpdateState previous, UpdateState current)
{
    const bool wasQuiet = previous == UpdateState::idle || previous == UpdateState::available;
    const bool isRunning = current != UpdateState::idle && current != UpdateState::available;
    if (!wasQuiet || !isRunning)
        return;
    if (m_termsPrompt) {
        m_progressHeld = true;
        return;
    }
    QTimer::singleShot(0, this, &AppShell::openProgressDialog);
}

void AppShell::openUpdateModal()
{
    const std::optional<UpdateInfo>& info = m_deps.updates->status->info();
    if (!info || !isVisible() || windowClosing(this))
        return;
    if (m_termsPrompt) {
        m_updateModalHeld = true;
        return;
    }
    // A newer announcement replaces the one shown.
    if (m_updateModal)
        m_updateModal->finish(QDialog::Rejected);
    m_updateModal = showUpdateModal(this, *info, *m_deps.updates);
    // A mandatory run starts with its announcement: its progress lies on top.
    if (m_progressDialog)
        m_progressDialog->raise();
}

void AppShell::openProgressDialog()
{
    const UpdateState state = m_deps.updates->status->state();
    if (m_progressDialog || !isVisible() || windowClosing(this) || state == UpdateState::idle
        || state == UpdateState::available)
        return;
    if (m_termsPrompt) {
        m_progressHeld = true;
        return;
    }
    m_progressDialog = showUpdateProgressDialog(this, *m_deps.updates);
}

void AppShell::firstScreenLoaded()
{
    m_firstScreenPending = false;
    if (m_ready)
        startStartupTasks();
}

void AppShell::startStartupTasks()
{
    if (m_startupStarted)
        return;
    noteStartupPhaseOnce("start-up tasks");
    m_startupStarted = true;
    if (m_vaultObserver)
        m_vaultObserver->watchScreenLocker();
    // The requests to the maker (terms, update feed) wait until now, like the tasks.
    applyTermsGate();
    if (m_deps.wireUpdates)
        m_deps.wireUpdates();
    Q_EMIT startupTasksStarted();
    fireAndForget(runStartup(this, m_deps.startup));
}

QCoro::Task<void> AppShell::runStartup(QPointer<AppShell> shell, StartupTaskPorts ports)
{
    auto tasks = runStartupTasks(QPointer<QObject>(shell.data()), std::move(ports));
    co_await std::move(tasks);
    if (shell)
        Q_EMIT shell->startupTasksFinished();
}

void AppShell::followLocation()
{
    m_sidebar->setSelectedId(railSelectionFor(m_deps.router->location()));
}

void AppShell::applyCollapsed()
{
    // False while loading or after a failed load.
    const bool collapsed = m_deps.sidebarCollapsed->value().value_or(false);
    if (!m_collapseShown && m_deps.sidebarCollapsed->value()) {
        // The stored state shows from the first frame after it loaded, without animating.
        m_collapseShown = true;
        m_sidebar->setAnimationDuration(0);
        m_sidebar->setCollapsed(collapsed);
        m_sidebar->setAnimationDuration(200);
        return;
    }
    m_sidebar->setCollapsed(collapsed);
}

void AppShell::recoverFocus()
{
    if (QApplication::focusWidget() || QApplication::activeWindow() != window() || QApplication::activeModalWidget()
        || QApplication::activePopupWidget() || !m_content->isVisible())
        return;
    if (m_page && m_page->isVisible())
        m_page->setFocus(Qt::OtherFocusReason);
    if (!QApplication::focusWidget())
        m_content->setFocus(Qt::OtherFocusReason);
}

void AppShell::setPage(QWidget* page)
{
    // Focus inside the leaving page would vanish with it, and with it Ctrl+K and Escape.
    if (m_page && m_page->isAncestorOf(QApplication::focusWidget()))
        m_content->setFocus();
    if (m_page) {
        m_pageHost->removeWidget(m_page);
        m_page->deleteLater();
    }
    m_page = page;
    // The automatic backup holds the one database worker for seconds on a large file: the
    // first page's reads go first. A page that reports its load (loadFinished()) is waited for.
    if (page && !m_startupStarted && !m_firstScreenPending &&
        page->metaObject()->indexOfSignal("loadFinished()") >= 0) {
        m_firstScreenPending = true;
        connect(page, SIGNAL(loadFinished()), this, SLOT(firstScreenLoaded()), Qt::SingleShotConnection);
    }
    if (page) {
        page->setParent(m_content);
        m_pageHost->addWidget(page);
        page->show();
    }
}

void AppShell::openCommandPalette()
{
    // One palette at a time, and none over the terms prompt.
    if (m_palette || m_termsPrompt || !m_deps.router)
        return;
    // Open at once with what is prepared (the screens, and the clients as last read); clients
    // still being read join the open palette when they are ready.
    showPalette();
    if (!m_clients || m_clientsStale)
        prepareClients();
}

void AppShell::prepareClients()
{
    if (m_clientsPreparing)
        return;
    m_clientsPreparing = true;
    m_clientsStale = false;
    fireAndForget(readAndPrepareClients(this, m_deps.loadClients));
}

QCoro::Task<void> AppShell::readAndPrepareClients(QPointer<AppShell> shell,
                                                  std::function<QCoro::Task<QList<ClientIdentity>>()> loadClients)
{
    auto load = clientsOrNone(std::move(loadClients));
    std::optional<QList<ClientIdentity>> clients = co_await std::move(load);
    const bool read = clients.has_value();
    // Folding every name takes a while on a large register: not on the window's thread.
    QFuture<std::shared_ptr<const ClientSearchList>> preparing =
        runOnWorkPool([clients = std::move(clients).value_or(QList<ClientIdentity>{})] {
            return std::make_shared<const ClientSearchList>(clients);
        });
    std::shared_ptr<const ClientSearchList> prepared = co_await std::move(preparing);
    if (shell)
        shell->clientsPrepared(std::move(prepared), read);
}

void AppShell::clientsPrepared(std::shared_ptr<const ClientSearchList> clients, bool read)
{
    m_clientsPreparing = false;
    m_clients = std::move(clients);
    // Without change notices, or after a failed read, the next opening reads again.
    if (!read || !m_deps.watchClients)
        m_clientsStale = true;
    if (m_palette && m_deps.router)
        m_palette->setFilter(shellPaletteFilter(m_clients, *m_deps.router));
    // A change committed during the read is prepared now, for the next opening.
    if (read && m_deps.watchClients && m_clientsStale)
        prepareClients();
}

void AppShell::followClientChanges()
{
    m_clientsStale = true;
    // Once the palette has been used, the list is kept ready for its next opening.
    if (m_clients)
        prepareClients();
}

void AppShell::showPalette()
{
    m_palette = new CommandPalette(shellPaletteFilter(m_clients, *m_deps.router), window());
    connect(m_palette, &QDialog::finished, m_palette, &QObject::deleteLater);
    connect(m_palette, &QDialog::finished, this, [this] {
        if (m_ready)
            m_content->setFocus();
    });
    m_palette->open();
    Q_EMIT paletteOpened();
}

} // namespace tallyra
