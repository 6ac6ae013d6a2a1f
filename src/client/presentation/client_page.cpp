/*
 * Shows one client under tabs and keeps them in step with the stored data. refresh() starts a
 * numbered load, which reads the client, its group, assignments, services and ledger one after
 * another; the first result for a client builds the view, and later ones are passed to the
 * existing tabs. m_view tells the two cases apart, and also decides whether a failure fills the
 * page or appears as a band above the tabs. m_tabIndex outlives the view, so a tab chosen before
 * or during a load is the one that opens. Changing the client drops the view and starts again.
 */
#include "client/presentation/client_page.h"

#include "client/application/client_group_service.h"
#include "client/application/client_service.h"
#include "client/presentation/datos_tab.h"
#include "client/presentation/services_tab.h"
#include "design_system/components/glyphs.h"
#include "design_system/components/retire_widget.h"
#include "design_system/feedback/error_state.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "documents/presentation/documents_home_page.h"
#include "ledger/application/ledger_service.h"
#include "service_catalog/application/service_catalog_service.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/domain/number_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

QWidget* placeholderTab(const QString& title, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("tabPlaceholder"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* heading = new QLabel(title, page);
    heading->setObjectName(QStringLiteral("tabPlaceholderTitle"));
    setTextRole(heading, TextRole::titleLarge);
    layout->addWidget(heading);
    auto* line = new QLabel(QStringLiteral("Esta sección todavía no está disponible en esta versión de Tallyra."), page);
    setTextTone(line, TextTone::muted);
    line->setWordWrap(true);
    layout->addWidget(line);
    layout->addStretch(1);
    return page;
}

// The content arrives as a child of another widget; it is moved under the scroll area, which owns
// it from then on.
QWidget* scrolled(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The tabs follow the window's width; long texts are cut, never scrolled sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content->setParent(scroll);
    scroll->setWidget(content);
    return scroll;
}

// The client's principal, or its secondaries. A failure is the group card's alone.
QCoro::Task<ClientGroupRead> readGroup(std::shared_ptr<ClientGroupService> groups, Client client)
{
    ClientGroupRead group;
    // No group service counts as an empty group, not as a failure.
    if (!groups)
        co_return group;
    // A client with a principal is not asked for secondaries, so at most one of parent and
    // children is filled.
    if (client.parentId()) {
        auto task = groups->getParentOf(client.id());
        // Without its principal's name the chip is left out.
        auto reading = runScreenRead(QStringLiteral("GroupSection.loadParent"), std::move(task));
        ScreenRead<std::optional<Client>> parent = co_await std::move(reading);
        // The value is an optional inside an optional: the outer one is empty when the read
        // failed, the inner one when no principal was found. Both end as no parent.
        group.parent = parent.value.value_or(std::nullopt);
    } else {
        auto task = groups->getChildrenOf(client.id());
        auto reading = runScreenRead(QStringLiteral("GroupSection.load"), std::move(task));
        ScreenRead<QList<Client>> children = co_await std::move(reading);
        group.children = children.value.value_or(QList<Client>());
        // The failure travels with the list, so that an empty list after a failed read can be told
        // from a client with no secondaries.
        group.failure = children.failure;
    }
    co_return group;
}

// Everything the page shows, read in turn.
QCoro::Task<ClientPageData> readPageData(std::shared_ptr<ClientService> clients,
                                         std::shared_ptr<ClientGroupService> groups,
                                         std::shared_ptr<ServiceCatalogService> catalogue,
                                         std::shared_ptr<LedgerService> ledger, qint64 clientId)
{
    // The services come in as shared_ptr copies held by the coroutine, so they stay alive across
    // each co_await even if the page is destroyed meanwhile. An exception from a read awaited here
    // ends the whole load: no half-filled page data is returned.
    ClientPageData loaded;
    auto clientTask = clients->getClient(clientId);
    loaded.client = co_await std::move(clientTask);
    auto groupTask = readGroup(std::move(groups), loaded.client);
    loaded.group = co_await std::move(groupTask);
    auto assignmentsTask = clients->listAssignments(clientId);
    loaded.assignments = co_await std::move(assignmentsTask);
    auto servicesTask = catalogue->listServices();
    loaded.services = co_await std::move(servicesTask);
    auto ledgerTask = ledger->getClientLedger(clientId);
    loaded.ledger = co_await std::move(ledgerTask);
    co_return loaded;
}

} // namespace

// m_tabIndex is computed from m_tab after the argument was moved into it, which relies on m_tab
// being declared first in the class. The stack has to exist before refresh(), since the spinner is
// added to it.
ClientPage::ClientPage(ClientPageDeps deps, qint64 clientId, std::optional<QString> tab, TabFactories factories,
                       QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_factories(std::move(factories)), m_clientId(clientId),
      m_tab(std::move(tab)), m_tabIndex(tabIndexFor(m_tab))
{
    setObjectName(QStringLiteral("ClientDetailPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    refresh();
}

ClientPage::~ClientPage() = default;

int ClientPage::tabIndexFor(const std::optional<QString>& tab)
{
    if (!tab)
        return datos;
    if (*tab == QStringLiteral("servicios"))
        return servicios;
    if (*tab == QStringLiteral("cuenta-corriente"))
        return cuentaCorriente;
    if (*tab == QStringLiteral("credenciales"))
        return credenciales;
    if (*tab == QStringLiteral("documentos"))
        return documentos;
    return datos;
}

void ClientPage::setRoute(qint64 clientId, std::optional<QString> tab)
{
    // Both comparisons come before the members are overwritten. The tab is compared with the last
    // address, not with the tab on screen: the user may have clicked another one since, and the
    // same address again leaves that choice alone.
    const bool newId = clientId != m_clientId;
    const bool newTab = tab != m_tab;
    m_clientId = clientId;
    m_tab = std::move(tab);
    if (newTab)
        selectTab(tabIndexFor(m_tab));
    if (newId) {
        // Another client gets tabs of its own: nothing typed for one client reaches another's.
        dropView();
        // With the view gone, refresh() shows the spinner and the load that follows builds new
        // tabs. In the other order the old client's tabs would count as a view to be kept.
        refresh();
    }
}

void ClientPage::refresh()
{
    m_data.reset();
    if (!m_view)
        showLoading();
    // Each load carries its own number. If load 2 starts while load 1 is still reading, load 1
    // comes back, finds 1 against 2, and ends without touching the page or emitting loaded.
    fireAndForget(load(++m_generation, m_clientId));
}

QCoro::Task<void> ClientPage::load(quint64 generation, qint64 clientId)
{
    // The page can be closed while the reads run. After the co_await, self has to be tested before
    // any member is used, m_generation included.
    QPointer<ClientPage> self = this;
    // The page shows its error state with a retry; the cause stays in the debug log.
    QCoro::Task<ClientPageData> reading = readPageData(m_deps.clients, m_deps.groups, m_deps.catalogue, m_deps.ledger, clientId);
    auto running = runScreenRead(QStringLiteral("ClientPage.load"), std::move(reading), LogLevel::fine);
    ScreenRead<ClientPageData> data = co_await std::move(running);
    // A later load replaces this one; its result is dropped.
    if (!self || generation != m_generation)
        co_return;
    // The value is empty when the read failed, so m_data alone decides between view and error from
    // here on.
    m_data = std::move(data.value);
    if (m_data && m_view)
        updateView();
    else if (m_data)
        buildView();
    else
        showError();
    // Emitted last, when the tabs or the error are already in place, so a receiver finds the page
    // in its final state for this load.
    Q_EMIT loaded(m_data.has_value());
}

void ClientPage::showLoading()
{
    retireWidget(m_error);
    m_error = nullptr;
    // A second refresh before the first load has finished reuses the spinner already there.
    if (m_loading) {
        m_stack->setCurrentWidget(m_loading);
        return;
    }
    m_loading = new QWidget(m_stack);
    auto* layout = new QVBoxLayout(m_loading);
    auto* spinner = new QProgressBar(m_loading);
    spinner->setObjectName(QStringLiteral("clientPageLoading"));
    // An equal minimum and maximum make the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    layout->addStretch(1);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    layout->addStretch(1);
    m_stack->addWidget(m_loading);
    m_stack->setCurrentWidget(m_loading);
}

void ClientPage::showError()
{
    if (m_view) {
        // The tabs stay as they were, with what the user typed; the band offers the retry.
        m_reloadError->show();
        return;
    }
    // Without a view the error takes the spinner's place. Its retry goes through refresh(), which
    // retires the error and shows a spinner again.
    retireWidget(m_loading);
    m_loading = nullptr;
    if (!m_error) {
        m_error = new ErrorState(
            QStringLiteral("No se pudo cargar el cliente."), [this] { refresh(); }, m_stack);
        m_error->setObjectName(QStringLiteral("clientPageError"));
        m_stack->addWidget(m_error);
    }
    m_stack->setCurrentWidget(m_error);
}

void ClientPage::dropView()
{
    // The keyboard stays on the page (Ctrl+K, Escape) when the focused widget goes with the tabs.
    const QWidget* focused = window()->focusWidget();
    if (m_view && focused && m_view->isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    // These point to widgets inside the view and would dangle once it is gone; the null tab bar
    // and contents also tell selectTab that there is nothing to move. The overlay is left out
    // because it is a child of the page: it survives and receives the next client's context.
    m_pageTabs.clear();
    m_tabBar = nullptr;
    m_tabContents = nullptr;
    m_reloadError = nullptr;
    // A view that goes may still be on the call stack (a tab's action led here).
    retireWidget(m_view);
    m_view = nullptr;
}

ClientTabContext ClientPage::tabContext()
{
    ClientTabContext context;
    // Points into m_data, so a load must have succeeded before this is called, and the pointer is
    // good only until the next refresh() resets it. Later data reaches the tabs through
    // setPageData.
    context.data = &*m_data;
    // The callbacks may be kept by a tab or the overlay and called late; with the page gone they
    // do nothing.
    QPointer<ClientPage> self = this;
    context.refresh = [self] {
        if (self)
            self->refresh();
    };
    context.openDocuments = [self] {
        if (self)
            self->selectTab(documentos);
    };
    return context;
}

void ClientPage::buildView()
{
    retireWidget(m_loading);
    retireWidget(m_error);
    m_loading = nullptr;
    m_error = nullptr;
    auto* view = new QWidget(m_stack);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 16, 0);
    auto* back = new QToolButton(view);
    back->setObjectName(QStringLiteral("clientPageBack"));
    back->setToolTip(QStringLiteral("Volver"));
    back->setAccessibleName(QStringLiteral("Volver"));
    back->setIcon(glyphIcon(Glyph::arrowBack, Theme::current().scheme().onSurface));
    back->setIconSize(QSize(20, 20));
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_deps.navigate)
            m_deps.navigate(QStringLiteral("/clients"));
    });
    bar->addWidget(back);
    m_tabBar = new QTabBar(view);
    m_tabBar->setObjectName(QStringLiteral("clientPageTabs"));
    m_tabBar->setExpanding(false);
    // The position of a tab here, its page in m_tabContents and its value in the Tab enum must be
    // the same number, since one index drives them all. A new tab has to be added in all three
    // places.
    m_tabBar->addTab(QStringLiteral("Datos"));
    m_tabBar->addTab(QStringLiteral("Servicios (%1)").arg(formatCount(m_data->assignments.size())));
    m_tabBar->addTab(QStringLiteral("Cuenta corriente"));
    m_tabBar->addTab(QStringLiteral("Credenciales"));
    m_tabBar->addTab(QStringLiteral("Documentos"));
    bar->addWidget(m_tabBar, 1);
    layout->addLayout(bar);
    layout->addWidget(makeDivider(Qt::Horizontal, view));

    m_reloadError = new QWidget(view);
    m_reloadError->setObjectName(QStringLiteral("clientPageReloadError"));
    auto* band = new QHBoxLayout(m_reloadError);
    band->setContentsMargins(16, 8, 16, 8);
    auto* message = new QLabel(QStringLiteral("No se pudo cargar el cliente."), m_reloadError);
    setTextTone(message, TextTone::error);
    band->addWidget(message, 1);
    auto* retry = new QPushButton(QStringLiteral("Reintentar"), m_reloadError);
    retry->setObjectName(QStringLiteral("clientPageReloadRetry"));
    setButtonVariant(retry, ButtonVariant::text);
    connect(retry, &QPushButton::clicked, this, [this] { refresh(); });
    band->addWidget(retry);
    m_reloadError->hide();
    layout->addWidget(m_reloadError);

    m_tabContents = new QStackedWidget(view);
    m_tabContents->setObjectName(QStringLiteral("clientPageTabContents"));
    const ClientTabContext context = tabContext();
    // Tabs that go through keep are offered each later load. Placeholders are not, nor is the
    // documents section, which is built from the client's id alone.
    const auto keep = [this](QWidget* tab) {
        m_pageTabs.append(tab);
        return tab;
    };
    // A tab from a factory is added as it is, without the scroll area that the Datos and Servicios
    // tabs are wrapped in.
    auto build = [&](const ClientTabFactory& factory, const QString& title) -> QWidget* {
        return factory ? keep(factory(context, m_tabContents)) : placeholderTab(title, m_tabContents);
    };
    QWidget* datosTab =
        m_factories.datos ? m_factories.datos(context, m_tabContents) : new DatosTab(context, m_deps, m_tabContents);
    m_tabContents->addWidget(scrolled(keep(datosTab), m_tabContents));
    m_tabContents->addWidget(
        scrolled(keep(new ServicesTab(context, m_deps.clients, m_deps.clock, m_tabContents)), m_tabContents));
    m_tabContents->addWidget(build(m_factories.cuentaCorriente, QStringLiteral("Cuenta corriente")));
    m_tabContents->addWidget(build(m_factories.credenciales, QStringLiteral("Credenciales")));
    m_tabContents->addWidget(m_deps.documents
                                 ? new ClientDocumentsSection(*m_deps.documents, m_data->client.id(), m_tabContents)
                                 : placeholderTab(QStringLiteral("Documentos"), m_tabContents));
    layout->addWidget(m_tabContents, 1);
    // The overlay's corner is a band of its own below every tab: whatever row is at the bottom of
    // the view, at any scroll position, its actions are never under the closed launcher.
    if (m_factories.overlay && m_factories.overlay.clearance > 0)
        layout->addSpacing(m_factories.overlay.clearance);

    // The signal is connected only after the tabs are added and the index set. Adding the first
    // tab already makes the bar emit currentChanged(0); connected earlier, that would reset
    // m_tabIndex, and an address asking for documentos (4) would open on Datos.
    m_tabBar->setCurrentIndex(m_tabIndex);
    m_tabContents->setCurrentIndex(m_tabIndex);
    connect(m_tabBar, &QTabBar::currentChanged, this, &ClientPage::selectTab);
    m_view = view;
    m_stack->addWidget(view);
    m_stack->setCurrentWidget(view);
    updateOverlay(context);
}

void ClientPage::updateView()
{
    // Clears the band that an earlier failed reload may have left.
    m_reloadError->hide();
    m_tabBar->setTabText(servicios, QStringLiteral("Servicios (%1)").arg(formatCount(m_data->assignments.size())));
    // An entry turns null if its widget was deleted, and the cast then gives null as it does for a
    // tab that is no ClientPageTab; both are passed over.
    for (const QPointer<QWidget>& tab : std::as_const(m_pageTabs)) {
        if (auto* pageTab = dynamic_cast<ClientPageTab*>(tab.data()))
            pageTab->setPageData(*m_data);
    }
    updateOverlay(tabContext());
}

void ClientPage::updateOverlay(const ClientTabContext& context)
{
    if (!m_factories.overlay)
        return;
    // Built once, as a child of the page so that it floats over the stack. Later loads raise it
    // above its siblings and hand it the new context, but only when the factory has an update
    // function.
    if (!m_overlay) {
        m_overlay = m_factories.overlay.build(context, this);
    } else if (m_factories.overlay.update) {
        m_overlay->raise();
        m_factories.overlay.update(m_overlay, context);
    }
}

void ClientPage::selectTab(int index)
{
    // Serves the tab bar's signal as well as calls from code. Moving the bar emits currentChanged
    // and enters here a second time, where the index already matches, so it stops there. Before
    // the view exists only the number is stored, and buildView applies it.
    m_tabIndex = index;
    if (m_tabBar && m_tabBar->currentIndex() != index)
        m_tabBar->setCurrentIndex(index);
    if (m_tabContents)
        m_tabContents->setCurrentIndex(index);
}

} // namespace tallyra
