#include "app/shell/app_shell.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/window_closing.h"
#include "app/onboarding_sources.h"
#include "app/providers.h"
#include "app/router/router.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/domain/client.h"
#include "settings/application/preference_notifiers.h"
#include "core/error.h"
#include "onboarding/onboarding_module.h"
#include "onboarding/application/update_status.h"
#include "onboarding/presentation/terms_acceptance_modal.h"
#include "settings/backup/application/backup_service.h"
#include "settings/settings_module.h"
#include "shared/logging/fire_and_forget.h"
#include "design_system/feedback/screen_write.h"
#include "shared/logging/logger.h"
#include "shared/logging/startup_phases.h"
#include "vault/presentation/vault_lifecycle_observer.h"
#include "vault/vault_module.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProgressBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Calls the loader inside the task: a loader that throws before giving its task fails the read
// like any other failure.
QCoro::Task<QList<Client>> listInside(std::function<QCoro::Task<QList<Client>>()> loadClients)
{
    auto load = loadClients();
    QList<Client> clients = co_await std::move(load);
    co_return clients;
}

// Failures give an empty list: the palette then offers its fixed entries only.
QCoro::Task<QList<Client>> clientsOrEmpty(std::function<QCoro::Task<QList<Client>>()> loadClients)
{
    if (!loadClients)
        co_return QList<Client>{};
    auto load = listInside(std::move(loadClients));
    auto reading = runScreenRead(QStringLiteral("CommandPalette.clients"), std::move(load));
    ScreenRead<QList<Client>> clients = co_await std::move(reading);
    co_return std::move(clients.value).value_or(QList<Client>{});
}

} // namespace

ShellDependencies ShellDependencies::from(Providers& providers, Router& router)
{
    ShellDependencies deps;
    deps.router = &router;
    deps.sidebarCollapsed = &providers.settings().navSidebarCollapsed();
    Providers* source = &providers;
    deps.loadClients = [source]() -> QCoro::Task<QList<Client>> { return source->clients().service()->listClients(); };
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

QList<BvCommand> shellCommands(const QList<Client>& clients, Router& router)
{
    QPointer<Router> guarded = &router;
    auto goTo = [guarded](const QString& location) {
        return [guarded, location] {
            if (guarded)
                guarded->go(location);
        };
    };
    const QString screens = QStringLiteral("Pantallas");
    QList<BvCommand> commands = {
        {QStringLiteral("Nuevo cliente"), Glyph::personAdd, goTo(QStringLiteral("/clients")), std::nullopt,
         QStringLiteral("Acciones"), {QStringLiteral("crear"), QStringLiteral("agregar"), QStringLiteral("alta")}},
        {QStringLiteral("Clientes"), Glyph::group, goTo(QStringLiteral("/clients")), std::nullopt, screens, {}},
        {QStringLiteral("Reportes"), Glyph::analytics, goTo(QStringLiteral("/reports")), std::nullopt, screens, {}},
        {QStringLiteral("Servicios"), Glyph::priceChange, goTo(QStringLiteral("/master-fee")), std::nullopt, screens,
         {}},
        {QStringLiteral("Documentos"), Glyph::folder, goTo(QStringLiteral("/documents")), std::nullopt, screens, {}},
        {QStringLiteral("Plantillas"), Glyph::chat, goTo(QStringLiteral("/templates")), std::nullopt, screens, {}},
        {QStringLiteral("Ajustes"), Glyph::settings, goTo(QStringLiteral("/settings")), std::nullopt, screens, {}},
    };
    for (const Client& client : clients) {
        BvCommand command;
        command.title = client.businessName();
        command.icon = Glyph::person;
        command.group = QStringLiteral("Clientes");
        if (client.cuit()) {
            command.subtitle = client.cuit()->toString();
            command.keywords = {client.cuit()->toString()};
        } else {
            command.subtitle = QStringLiteral("sin CUIT");
        }
        command.action = goTo(QStringLiteral("/clients/") + QString::number(client.id()));
        commands.append(std::move(command));
    }
    return commands;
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
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_content);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_deps.router && m_deps.router->canPop())
            m_deps.router->pop();
    });

    // Text fields claim Ctrl+K for themselves (delete to the end of the line); in the shell the
    // palette's binding comes first.
    qApp->installEventFilter(this);
    // A page that rebuilds the widget holding the focus leaves the window without one, and the
    // keys with nowhere to go: the focus comes back to the page.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now || !old || !m_ready || !m_content->isAncestorOf(old))
            return;
        QTimer::singleShot(0, this, &AppShell::recoverFocus);
    });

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

AppShell::~AppShell() = default;

bool AppShell::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() != Qt::Key_K || (modifiers != Qt::ControlModifier && modifiers != Qt::MetaModifier))
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !m_content->isAncestorOf(widget))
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
    if (m_palette || m_paletteLoading || m_termsPrompt)
        return;
    m_paletteLoading = true;
    fireAndForget(loadAndOpenPalette(this, m_deps.loadClients));
}

QCoro::Task<void> AppShell::loadAndOpenPalette(QPointer<AppShell> shell,
                                               std::function<QCoro::Task<QList<Client>>()> loadClients)
{
    auto load = clientsOrEmpty(std::move(loadClients));
    QList<Client> clients = co_await std::move(load);
    if (!shell)
        co_return;
    shell->m_paletteLoading = false;
    if (!shell->m_deps.router || shell->m_termsPrompt)
        co_return;
    shell->showPalette(shellCommands(clients, *shell->m_deps.router));
}

void AppShell::showPalette(QList<BvCommand> commands)
{
    auto filter = [commands = std::move(commands)](const QString& query) { return filterCommands(commands, query); };
    m_palette = new CommandPalette(std::move(filter), window());
    connect(m_palette, &QDialog::finished, m_palette, &QObject::deleteLater);
    connect(m_palette, &QDialog::finished, this, [this] {
        if (m_ready)
            m_content->setFocus();
    });
    m_palette->open();
    Q_EMIT paletteOpened();
}

} // namespace tallyra
