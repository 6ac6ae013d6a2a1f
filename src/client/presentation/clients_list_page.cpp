/*
 * Shows the client register as a filterable table with balances, CSV and PDF export and a dialog
 * for new clients, switching one stacked area between a loading, a content and an error view.
 * load() reads through the services, has rows built on pool threads and hands them to the model;
 * showFilteredOrLoad() picks the rows the filter passes and showRows() puts them on screen. The
 * reads share state on the UI thread: m_generation tells which refresh the data belongs to,
 * m_loadSerial which read is the latest. Coroutines hold a QPointer to the page and test it after
 * waiting, because the page may be destroyed meanwhile.
 */
#include "client/presentation/clients_list_page.h"

#include "categories/application/categoria_providers.h"
#include "client/application/client_group_service.h"
#include "client/application/clients_list_service.h"
#include "client/presentation/clients_list_export.h"
#include "core/error.h"
#include "client/presentation/clients_list_model.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/components/empty_state.h"
#include "design_system/feedback/error_state.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/feedback/user_error_text.h"
#include "design_system/theme/styling.h"
#include "ledger/application/ledger_service.h"
#include "platform/work_pool.h"
#include "settings/application/feature_switch_notifier.h"
#include "design_system/feedback/screen_write.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "shared/logging/startup_phases.h"
#include "shared/domain/number_text.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <cstdio>
#include <map>
#include <numeric>

namespace tallyra {

namespace {

const QString loadFailedText = QStringLiteral("No se pudieron cargar los clientes.");

// "1 cliente", "0 clientes", "5.002 clientes".
QString clientsCount(qsizetype count)
{
    // Exactly one takes the singular; zero takes the plural, as Spanish does.
    return formatCount(count) + (count == 1 ? QStringLiteral(" cliente") : QStringLiteral(" clientes"));
}

// Works for any item type with id() and nombre(); here it serves both categorias and
// subcategorias. If an id came twice, the later name would replace the earlier one.
template <typename T>
QHash<qint64, QString> namesById(const QList<T>& items)
{
    QHash<qint64, QString> names;
    names.reserve(items.size());
    for (const T& item : items)
        names.insert(item.id(), item.nombre());
    return names;
}

// An id missing from the table still gives a readable cell: id 17 without a name becomes "#17".
// The row is kept rather than dropped, so counts stay right.
QString nameOrId(const QHash<qint64, QString>& names, qint64 id)
{
    const auto it = names.constFind(id);
    return it != names.constEnd() ? *it : QStringLiteral("#") + QString::number(id);
}

using SharedRows = std::shared_ptr<QList<ClientListRow>>;

// The rows without their balances, taking the clients over. Runs on a pool thread while the
// worker still sums the balances.
SharedRows rowsWithoutBalances(QList<Client> clients, const QHash<qint64, QString>& categorias,
                               const QHash<qint64, QString>& subcategorias)
{
    auto rows = std::make_shared<QList<ClientListRow>>();
    rows->reserve(clients.size());
    // The list came by value and is walked through non-const references, so a list still shared
    // with the caller (as in showHead) is detached first and the caller's clients are not emptied
    // by the moves below.
    for (Client& client : clients) {
        ClientListRow row;
        row.categoriaName = nameOrId(categorias, client.categoriaId());
        if (client.subcategoriaId())
            row.subcategoriaName = nameOrId(subcategorias, *client.subcategoriaId());
        // Moved last: both names above are looked up through ids read from the client, which must
        // still be intact at that point.
        row.client = std::move(client);
        rows->append(std::move(row));
    }
    return rows;
}

// The same rows with their balances, beside the ones on screen (those are only read there). A
// client without ledger entries owes nothing. Runs on a pool thread too.
SharedRows withBalances(std::shared_ptr<const QList<ClientListRow>> shown, const BalancesByClient& balances)
{
    // The copy shares its data with the shown list until the non-const loop below detaches it. The
    // writes therefore land in a separate list and the UI thread can go on reading the old one
    // without a lock.
    auto rows = std::make_shared<QList<ClientListRow>>(*shown);
    for (ClientListRow& row : *rows) {
        const qint64 id = row.client.id();
        const auto balance = balances.balances.find(id);
        row.balance = balance != balances.balances.end() ? balance->second : Money(0);
        // Kept apart from the amount: an unreadable ledger with no sum also gets Money(0) above,
        // and this flag is what tells it from a client who owes nothing.
        row.balanceUnreadable = balances.unreadable.count(id) > 0;
    }
    return rows;
}

// Awaits a read already under way. A failure is kept in `failure` (the first one wins) and gives
// an empty value, so that every read a load started is awaited before the load ends.
template <typename T>
QCoro::Task<T> settle(QCoro::Task<T> read, std::exception_ptr* failure)
{
    // T needs a default constructor for the failure case. `failure` points into the caller's
    // coroutine frame, so the caller has to await this task before that variable goes away.
    std::optional<T> value;
    try {
        value.emplace(co_await std::move(read));
    } catch (...) {
        // Several reads of one load share the same pointer. If the categorias and then the clients
        // fail, the categorias' exception is the one logged.
        if (!*failure)
            *failure = std::current_exception();
    }
    T result = value ? std::move(*value) : T{};
    co_return result;
}

} // namespace

// Builds every widget before the last three calls, which depend on them: updateHeader() reads the
// model and writes to the labels, and load() runs on this stack until its first suspension.
ClientsListPage::ClientsListPage(ClientsListPageDeps deps, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_filter(ClientsListFilter::defaults())
{
    setObjectName(QStringLiteral("ClientsListPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 16);
    m_area = new QStackedWidget(this);
    layout->addWidget(m_area);

    // Progress only, while nothing of this generation is on screen.
    m_loadingView = new QWidget(m_area);
    auto* loadingLayout = new QVBoxLayout(m_loadingView);
    auto* progress = new QProgressBar(m_loadingView);
    progress->setObjectName(QStringLiteral("clientsListLoading"));
    // An empty range turns the bar into Qt's busy indicator, as the length of the read is not
    // known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    m_area->addWidget(m_loadingView);

    m_content = new QWidget(m_area);
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Clientes"), m_content);
    title->setObjectName(QStringLiteral("clientsListTitle"));
    setTextRole(title, TextRole::headlineSmall);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_subtitle = new QLabel(m_content);
    m_subtitle->setObjectName(QStringLiteral("clientsListSubtitle"));
    setTextTone(m_subtitle, TextTone::muted);
    m_subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titles->addWidget(title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);

    m_filtersToggle = new QPushButton(m_content);
    m_filtersToggle->setObjectName(QStringLiteral("filtersToggle"));
    setButtonVariant(m_filtersToggle, ButtonVariant::outlined);
    // The panel comes from a factory in the dependencies; without one there is nothing to open, so
    // the button is hidden.
    m_filtersToggle->setVisible(bool(m_deps.filtersPanel));
    connect(m_filtersToggle, &QPushButton::clicked, this, &ClientsListPage::toggleFilters);
    header->addWidget(m_filtersToggle, 0, Qt::AlignTop);

    m_exportSpinner = new Spinner(20, 2, m_content);
    m_exportSpinner->setObjectName(QStringLiteral("exportSpinner"));
    m_exportSpinner->hide();
    header->addWidget(m_exportSpinner, 0, Qt::AlignVCenter);
    m_export = new QPushButton(QStringLiteral("Exportar"), m_content);
    m_export->setObjectName(QStringLiteral("exportButton"));
    setButtonVariant(m_export, ButtonVariant::outlined);
    // Stays off until updateExportButton() finds rows with their balances in.
    m_export->setEnabled(false);
    auto* exportMenu = new QMenu(m_export);
    exportMenu->setObjectName(QStringLiteral("exportMenu"));
    exportMenu->addAction(QStringLiteral("Exportar CSV"), this, &ClientsListPage::exportCsv);
    exportMenu->addAction(QStringLiteral("Exportar PDF"), this, &ClientsListPage::exportPdf);
    // popup() returns at once, unlike exec(), so no nested event loop runs while the menu is open
    // and reads can finish behind it.
    connect(m_export, &QPushButton::clicked, this, [this, exportMenu] {
        exportMenu->popup(m_export->mapToGlobal(QPoint(0, m_export->height())));
    });
    header->addWidget(m_export, 0, Qt::AlignTop);

    m_newClient = new QPushButton(QStringLiteral("Nuevo cliente"), m_content);
    m_newClient->setObjectName(QStringLiteral("newClientButton"));
    setButtonVariant(m_newClient, ButtonVariant::filled);
    connect(m_newClient, &QPushButton::clicked, this, &ClientsListPage::openCreateDialog);
    header->addWidget(m_newClient, 0, Qt::AlignTop);
    content->addLayout(header);

    m_panelHost = new QWidget(m_content);
    m_panelHost->setObjectName(QStringLiteral("filtersPanelHost"));
    auto* panelLayout = new QVBoxLayout(m_panelHost);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    m_panelHost->hide();
    content->addWidget(m_panelHost);

    m_countLine = new QLabel(m_content);
    m_countLine->setObjectName(QStringLiteral("clientsCountLine"));
    m_countLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextRole(m_countLine, TextRole::bodySmall);
    setTextTone(m_countLine, TextTone::muted);
    m_countLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content->addWidget(m_countLine);
    m_headerDivider = makeDivider(Qt::Horizontal, m_content);
    content->addWidget(m_headerDivider);

    m_rowsArea = new QStackedWidget(m_content);
    m_model = new ClientsListModel(this);
    m_table = new QTableView(m_rowsArea);
    m_table->setObjectName(QStringLiteral("clientsTable"));
    m_table->setModel(m_model);
    // The view does not take ownership of a delegate, so the table is passed as its parent to have
    // it deleted along with the table.
    m_table->setItemDelegate(new ClientsListDelegate(m_table));
    m_table->setShowGrid(false);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // No scroll bar is needed because updateColumnWidths() makes the columns add up to the width
    // of the viewport.
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setWordWrap(false);
    m_table->setMouseTracking(true);
    m_table->verticalHeader()->hide();
    // Fixed row heights: the view never measures thousands of rows.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The height is asked of a temporary delegate with a default option and an invalid index, so
    // its sizeHint() has to give a height without any row data.
    m_table->verticalHeader()->setDefaultSectionSize(ClientsListDelegate(nullptr).sizeHint(QStyleOptionViewItem(), QModelIndex()).height());
    // Users cannot drag the columns; their widths come from updateColumnWidths(), which runs on
    // every resize of the viewport.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setHighlightSections(false);
    // Two filters, because resize and paint events of the rows go to the viewport while key
    // presses go to the table itself. eventFilter() tells them apart by the watched object.
    m_table->viewport()->installEventFilter(this);
    m_table->installEventFilter(this);
    connect(m_table, &QTableView::clicked, this, &ClientsListPage::openClientAt);
    // With WidgetShortcut the copy key acts only while the table has the focus, so text selected
    // in one of the labels can still be copied in the usual way.
    auto* copy = new QShortcut(QKeySequence::Copy, m_table, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, &ClientsListPage::copySelection);
    m_rowsArea->addWidget(m_table);
    m_emptyHost = new QWidget(m_rowsArea);
    auto* emptyLayout = new QVBoxLayout(m_emptyHost);
    emptyLayout->setContentsMargins(0, 24, 0, 24);
    m_rowsArea->addWidget(m_emptyHost);
    content->addWidget(m_rowsArea, 1);
    m_area->addWidget(m_content);

    m_errorHost = new QWidget(m_area);
    auto* errorLayout = new QVBoxLayout(m_errorHost);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    m_area->addWidget(m_errorHost);

    // Switching account groups on or off shows or hides the rows' role icons. The switch's first
    // load comes while the list is read: the roles (every client again) wait for that read's end,
    // after the first rows are painted.
    if (m_deps.groupsSwitch)
        connect(m_deps.groupsSwitch, &FeatureSwitchNotifier::changed, this, [this] {
            if (!m_groupRolesAfterLoad)
                fireAndForget(loadGroupRoles());
        });

    // The order matters: load() may change the visible view, so the header and the loading view
    // are set first.
    updateHeader();
    showLoading();
    fireAndForget(load());
}

// Nothing is cancelled here. Coroutines still waiting find their QPointer null when they resume
// and leave the page's members alone; the services they use are held by shared pointers of their
// own.
ClientsListPage::~ClientsListPage() = default;

int ClientsListPage::activeFilterCount() const
{
    // Counts the kinds of filter in use, not the values chosen: three categorias and one tipo give
    // 2, and the button reads "Filtros (2)".
    int count = 0;
    count += m_filter.categoriaIds().isEmpty() ? 0 : 1;
    count += m_filter.subcategoriaIds().isEmpty() ? 0 : 1;
    count += m_filter.tipos().isEmpty() ? 0 : 1;
    count += m_filter.statuses().isEmpty() ? 0 : 1;
    count += m_filter.serviceIdHas() ? 1 : 0;
    return count;
}

void ClientsListPage::refresh()
{
    // Raised before load() starts, because load() captures it. From here on the rows in m_loaded
    // count as out of date: with m_loadedGeneration at 3 and m_generation at 4, a filter change
    // waits for the running read instead of filtering the old rows.
    ++m_generation;
    // This refresh covers any change noted while hidden, so showEvent() does not read the list a
    // second time.
    m_staleWhileHidden = false;
    // Rows on screen stay, selected and scrolled as they are, until the new ones take their place.
    if (!rowsOnScreen())
        showLoading();
    m_loading = true;
    fireAndForget(load());
}

// Any number of calls while the page is hidden collapse into one flag, and so into a single read
// when it is next shown.
void ClientsListPage::reloadWhenShown()
{
    if (!isVisible()) {
        m_staleWhileHidden = true;
        return;
    }
    refresh();
}

void ClientsListPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_staleWhileHidden)
        refresh();
}

bool ClientsListPage::rowsOnScreen() const
{
    // True also for the empty state, which lives inside m_content. The first clients do not count,
    // because the whole list has yet to replace them.
    return m_area->currentWidget() == m_content && !m_showingHead;
}

void ClientsListPage::setFilter(const ClientsListFilter& filter)
{
    // The filter is stored before anything else: a read under way looks at m_filter when it ends,
    // and the header shows the new filter count even if the rows have to wait.
    m_filter = filter;
    updateHeader();
    showFilteredOrLoad();
}

void ClientsListPage::openCreateDialog()
{
    fireAndForget(runCreateDialog());
}

// Puts the loaded rows that pass the filter on screen, or sees to it that the missing data is
// being read. Filtering happens in memory, so a new filter needs a read only when the list is out
// of date or the service assignments are absent. Pass inPlace when new data replaces rows already
// on screen.
void ClientsListPage::showFilteredOrLoad(bool inPlace)
{
    if (!m_loaded || m_loadedGeneration != m_generation) {
        // A read under way shows the filter of the moment it ends; the first clients alone
        // cannot show a filter's result.
        if (m_showingHead && !m_filter.isEmpty())
            showLoading();
        m_loading = true;
        // One read at a time: the running one calls back here or shows its rows itself when it
        // ends, with the filter of that moment.
        if (!m_readRunning)
            fireAndForget(load());
        return;
    }
    // Assignments are read only once a filter asks for them. When they arrive, loadServiceIds()
    // calls this method again and gets past this test.
    if (m_filter.serviceIdHas() && !m_serviceIds) {
        m_loading = true;
        if (!m_readRunning)
            fireAndForget(loadServiceIds());
        return;
    }
    // Holds positions in the loaded list, not copies of rows: if only the second and fourth of
    // five clients pass, it is [1, 3]. It must go to the model together with the list it indexes.
    QList<int> shown;
    const QList<ClientListRow>& loaded = *m_loaded;
    if (m_filter.isEmpty()) {
        shown.resize(loaded.size());
        std::iota(shown.begin(), shown.end(), 0);
    } else {
        // Reached without assignments only when the filter does not ask about services, as the
        // test above has returned otherwise; an empty set then does for passes().
        static const ClientServiceIds noServices;
        const ClientServiceIds& ids = m_serviceIds ? *m_serviceIds : noServices;
        for (int i = 0; i < loaded.size(); ++i)
            if (ids.passes(m_filter, loaded.at(i).client))
                shown.append(i);
    }
    if (inPlace)
        m_model->updateRows(m_loaded, std::move(shown));
    else
        m_model->setRows(m_loaded, std::move(shown));
    noteStartupPhaseOnce("whole list in the model");
    // Cleared before showRows(), whose header would otherwise count the whole register instead of
    // the filtered rows.
    m_showingHead = false;
    m_shownGeneration = m_generation;
    // Rows shown before their balances: the load goes on until those are in.
    m_loading = m_model->balancesPending();
    showRows();
    // Rows shown early emit rowsShown alone. Listeners get loadFinished once the balances are in,
    // from load() or from a second pass through here.
    Q_EMIT rowsShown();
    if (!m_loading)
        Q_EMIT loadFinished();
}

// Reads everything the list needs and shows it in up to three steps: the first clients, the whole
// list without balances, then the balances. A failure in any read but the head is kept until the
// end and shown as one error. Before each change to the page it checks that the page still exists
// and that no later read has started.
QCoro::Task<void> ClientsListPage::load()
{
    // Taking a new number makes every earlier read stale; those run to their end but no longer
    // touch the page.
    const quint64 serial = ++m_loadSerial;
    const int generation = m_generation;
    m_loading = true;
    m_readRunning = true;
    // Holds back the switch's handler while this read runs; the roles are loaded once at the end
    // instead.
    m_groupRolesAfterLoad = true;
    if (!rowsOnScreen())
        showLoading();
    QPointer<ClientsListPage> self = this;
    // The services are copied into the coroutine frame because the page, and m_deps with it, may
    // be gone after any of the waits below.
    const std::shared_ptr<ClientsListService> clientsList = m_deps.clientsList;
    const std::shared_ptr<LedgerService> ledger = m_deps.ledger;
    CategoriaProviders* categorias = m_deps.categorias;
    // Decided now, so a service filter chosen later in the read is not covered; the end of this
    // method checks for that case.
    const bool withServices = m_filter.serviceIdHas().has_value();

    // Every read is asked for before the first is awaited: the worker runs them back to back and
    // the UI thread only hands results on. The rows are built on a pool thread, the clients while
    // the balances are still being summed, so the UI thread ends up swapping in a ready model.
    QCoro::Task<QList<Categoria>> categoriasRead = categorias->categoriasProvider().get();
    QCoro::Task<QList<Subcategoria>> subcategoriasRead = categorias->subcategoriasProvider().get();
    // Once per page, before the whole list: a large register shows its first screen at once.
    std::optional<QCoro::Task<ClientsHead>> headRead;
    if (!m_headRead && m_filter.isEmpty() && m_shownGeneration != m_generation) {
        // Set when the read is asked for, not when it succeeds, so a failed first try is not
        // repeated by later loads.
        m_headRead = true;
        headRead.emplace(clientsList->listHead());
    }

    std::exception_ptr failure;
    QCoro::Task<QList<Categoria>> categoriasSettled = settle(std::move(categoriasRead), &failure);
    const QList<Categoria> categoriaList = co_await std::move(categoriasSettled);
    QCoro::Task<QList<Subcategoria>> subcategoriasSettled = settle(std::move(subcategoriasRead), &failure);
    const QList<Subcategoria> subcategoriaList = co_await std::move(subcategoriasSettled);
    if (headRead) {
        // A failure here is the whole list's too, and is reported with it.
        std::exception_ptr headFailure;
        QCoro::Task<ClientsHead> headSettled = settle(std::move(*headRead), &headFailure);
        const ClientsHead head = co_await std::move(headSettled);
        // The filter is tested again because it may have been set during the waits, and the first
        // clients cannot stand for a filtered result.
        if (!failure && !headFailure && self && serial == m_loadSerial && m_shownGeneration != generation
            && m_filter.isEmpty())
            showHead(head, namesById(categoriaList), namesById(subcategoriaList));
        // The whole list and its balances are asked for once those rows are painted: sorting and
        // summing a large register would otherwise take the processor from the first paint.
        if (self && m_showingHead && m_table->isVisible()) {
            auto afterPaint = std::make_unique<QTimer>();
            afterPaint->setSingleShot(true);
            // A window that is never painted (minimized, covered) still gets its list.
            afterPaint->start(kHeadPaintWait);
            // Lets eventFilter() cut the wait short: the first paint with rows restarts this timer
            // at 0 and the coroutine goes on in the next turn of the loop. The timer belongs to
            // this frame, so the pointer is cleared before the frame lets go of it.
            m_afterHeadPaint = afterPaint.get();
            auto painted = qCoro(afterPaint.get(), &QTimer::timeout);
            co_await std::move(painted);
            // Leaving here drops nothing halfway: the earlier reads have been awaited and the big
            // ones not yet started.
            if (!self || serial != m_loadSerial)
                co_return;
            m_afterHeadPaint = nullptr;
        }
    }
    // The whole list is read whatever the page's filter is, since showFilteredOrLoad() applies
    // that filter in memory.
    QCoro::Task<QList<Client>> allRead = clientsList->listFiltered(ClientsListFilter::defaults());
    std::optional<QCoro::Task<QList<ServiceAssignment>>> assignmentsRead;
    if (withServices)
        assignmentsRead.emplace(clientsList->listAllAssignments());
    QCoro::Task<BalancesByClient> balancesRead = ledger->getBalancesByClient();
    QCoro::Task<QList<Client>> allSettled = settle(std::move(allRead), &failure);
    QList<Client> all = co_await std::move(allSettled);
    noteStartupPhaseOnce("clients read");

    // Started without waiting, so the rows are built while the assignments, if any, are still
    // being read. After a failed read it simply gets an empty list.
    QFuture<SharedRows> building =
        runOnWorkPool(&rowsWithoutBalances, std::move(all), namesById(categoriaList), namesById(subcategoriaList));
    std::shared_ptr<ClientServiceIds> serviceIds;
    if (assignmentsRead) {
        QCoro::Task<QList<ServiceAssignment>> assignmentsSettled = settle(std::move(*assignmentsRead), &failure);
        const QList<ServiceAssignment> assignments = co_await std::move(assignmentsSettled);
        QFuture<ClientServiceIds> indexing = runOnWorkPool(&ClientServiceIds::from, assignments);
        ClientServiceIds ids = co_await std::move(indexing);
        serviceIds = std::make_shared<ClientServiceIds>(std::move(ids));
    }
    SharedRows rows = co_await std::move(building);
    // The rows reach the screen while the worker still sums the balances (the longest read of a
    // large list); each balance shows "…" until they are in. Only the latest read is shown.
    std::shared_ptr<const QList<ClientListRow>> early;
    // Rows already on screen wait for the balances and then change in place: no row shows "…" again.
    if (!failure && self && serial == m_loadSerial && !rowsOnScreen()) {
        early = rows;
        m_loaded = early;
        // Filed under the generation of the start of this read. As the serial is still the latest,
        // no refresh has come in between and the rows count as current.
        m_loadedGeneration = generation;
        m_serviceIds = serviceIds;
        m_total = int(early->size());
        // Set before the rows are shown: showFilteredOrLoad() derives m_loading from it, and the
        // zero balances these rows carry must not be taken for real ones.
        m_model->setBalancesPending(true);
        showFilteredOrLoad();
    }
    QCoro::Task<BalancesByClient> balancesSettled = settle(std::move(balancesRead), &failure);
    BalancesByClient balances = co_await std::move(balancesSettled);
    if (!failure) {
        QFuture<SharedRows> filling = runOnWorkPool(&withBalances, std::move(rows), std::move(balances));
        rows = co_await std::move(filling);
    }
    // A stale read leaves the flags below alone, because they now describe the newer one. Clearing
    // m_readRunning here would let a filter change start another read beside it.
    if (!self || serial != m_loadSerial)
        co_return;
    m_readRunning = false;
    m_groupRolesAfterLoad = false;
    if (failure) {
        m_model->setBalancesPending(false);
        // The error state names no cause; a whole list that cannot be read is worth a warning.
        logScreenFailure(QStringLiteral("ClientsListPage.load"), failure);
        // With no list and no valid generation, the next filter change or a retry reads from the
        // start rather than filtering old rows.
        m_loaded.reset();
        m_loadedGeneration = -1;
        m_loading = false;
        showError();
        Q_EMIT loadFinished();
        co_return;
    }
    m_loaded = std::move(rows);
    m_loadedGeneration = generation;
    m_serviceIds = std::move(serviceIds);
    m_total = int(m_loaded->size());
    // Rows already on screen get their balances in place: the rows, the selection and the scroll
    // position stay, and no row ever shows a balance it does not have.
    const bool shownEarly = early && m_model->loadedRows() == early;
    if (shownEarly)
        m_model->replaceLoaded(m_loaded);
    // After replaceLoaded(), so that the early rows are never shown as final while they still hold
    // their zero balances.
    m_model->setBalancesPending(false);
    // True when a service filter was set during a read that began without one. m_readRunning is
    // already false, so the call below can then start loadServiceIds(), and loadFinished waits for
    // that.
    const bool needsServices = m_filter.serviceIdHas() && !m_serviceIds;
    if (shownEarly && m_shownGeneration == generation && !needsServices) {
        m_loading = false;
        updateHeader();
        Q_EMIT loadFinished();
    } else {
        // After a refresh the old rows are still on screen and are updated in place; otherwise the
        // model is filled anew.
        showFilteredOrLoad(rowsOnScreen());
    }
    // Runs after every successful load, which also makes up for a switch change skipped while
    // reading.
    fireAndForget(loadGroupRoles());
}

// Fetches only the assignments a service filter needs, for a list already loaded. It draws from
// the same serial as load(), so a refresh started meanwhile makes this result stale and it is
// dropped.
QCoro::Task<void> ClientsListPage::loadServiceIds()
{
    const quint64 serial = ++m_loadSerial;
    m_readRunning = true;
    QPointer<ClientsListPage> self = this;
    const std::shared_ptr<ClientsListService> clientsList = m_deps.clientsList;
    std::shared_ptr<ClientServiceIds> serviceIds;
    std::exception_ptr failure;
    QCoro::Task<QList<ServiceAssignment>> assignmentsRead = clientsList->listAllAssignments();
    QCoro::Task<QList<ServiceAssignment>> assignmentsSettled = settle(std::move(assignmentsRead), &failure);
    const QList<ServiceAssignment> assignments = co_await std::move(assignmentsSettled);
    // The index is built on the pool from the full list of assignments; after a failure there is
    // nothing to index and the error is handled below.
    if (!failure) {
        QFuture<ClientServiceIds> indexing = runOnWorkPool(&ClientServiceIds::from, assignments);
        ClientServiceIds ids = co_await std::move(indexing);
        serviceIds = std::make_shared<ClientServiceIds>(std::move(ids));
    }
    if (!self || serial != m_loadSerial)
        co_return;
    m_readRunning = false;
    if (failure) {
        logScreenFailure(QStringLiteral("ClientsListPage.loadServiceIds"), failure);
        m_loading = false;
        showError();
        Q_EMIT loadFinished();
        co_return;
    }
    m_serviceIds = std::move(serviceIds);
    // Runs the filter that is set now, which may differ from the one that started this read.
    showFilteredOrLoad();
}

QCoro::Task<void> ClientsListPage::loadGroupRoles()
{
    QPointer<ClientsListPage> self = this;
    // A switch that is not there or has no value yet counts as off, and the model is then told to
    // show no roles.
    const bool groupsOn = m_deps.groupsSwitch && m_deps.groupsSwitch->value().value_or(false);
    if (!groupsOn || !m_deps.groups) {
        m_model->setGroupRoles(false, {});
        co_return;
    }
    const std::shared_ptr<ClientGroupService> groups = m_deps.groups;
    QCoro::Task<QList<LinkedChildEntry>> linksRead = groups->linkedChildrenWithParents();
    // A failed read shows no principal icons; the list itself is unaffected.
    auto running = runScreenRead(QStringLiteral("ClientsListPage.groupRoles"), std::move(linksRead));
    const ScreenRead<QList<LinkedChildEntry>> links = co_await std::move(running);
    if (!self)
        co_return;
    // A set, because a parent comes once for each of its links: three links to client 7 leave a
    // single id 7.
    QSet<qint64> principals;
    for (const LinkedChildEntry& link : links.value.value_or(QList<LinkedChildEntry>()))
        principals.insert(link.parent.id());
    m_model->setGroupRoles(true, std::move(principals));
}

QCoro::Task<void> ClientsListPage::runCreateDialog()
{
    QPointer<ClientsListPage> self = this;
    auto* dialog = new CreateClientDialog(m_deps.createDialog, this);
    QPointer<CreateClientDialog> guard = dialog;
    QCoro::Task<int> wait = openAndWait(dialog);
    co_await std::move(wait);
    // The dialog is a child of the page, so closing the page while it is open deletes both; the
    // guard is then null and there are no results to read.
    if (!guard)
        co_return;
    // Both results are copied out before the dialog is given up for deletion.
    const std::optional<qint64> id = guard->createdClientId();
    const std::optional<QString> consentFailure = guard->consentFailure();
    guard->deleteLater();
    // No id means no client was created, and the list needs no new read.
    if (!self || !id)
        co_return;
    refresh();
    // The client exists even when the consent failed, so the list is refreshed and the client
    // opened all the same; the message tells what is missing.
    if (consentFailure)
        showErrorSnackBar(this, QStringLiteral("El cliente se creó, pero no se pudo registrar el consentimiento de WhatsApp: ")
                                    + *consentFailure);
    if (m_deps.navigate)
        m_deps.navigate(QStringLiteral("/clients/") + QString::number(*id));
}

void ClientsListPage::showLoading()
{
    m_showingHead = false;
    m_area->setCurrentWidget(m_loadingView);
}

void ClientsListPage::showHead(const ClientsHead& head, const QHash<qint64, QString>& categorias,
                               const QHash<qint64, QString>& subcategorias)
{
    // An empty head leaves the loading view up, and the empty state waits for the whole list to
    // confirm it.
    if (head.clients.isEmpty())
        return;
    // Built right here on the UI thread, unlike the whole list, as these are just the first
    // clients. m_loaded is left untouched, so the page still counts as not loaded.
    SharedRows rows = rowsWithoutBalances(head.clients, categorias, subcategorias);
    QList<int> shown(rows->size());
    std::iota(shown.begin(), shown.end(), 0);
    m_model->setBalancesPending(true);
    m_model->setRows(rows, std::move(shown));
    noteStartupPhaseOnce("first clients in the model");
    // The total covers the register, not the rows in the model: with 5002 clients the header says
    // "5.002 clientes" while the table holds the first ones.
    m_total = int(head.total);
    m_showingHead = true;
    showRows();
}

void ClientsListPage::showRows()
{
    updateHeader();
    const bool hasRows = m_model->rowCount() > 0;
    updateExportButton();
    m_headerDivider->setVisible(true);
    // deleteLater() keeps the old empty state alive until control is back in the event loop. The
    // click on its own "Limpiar filtros" button runs setFilter() and can reach this line before
    // that click has been handled.
    if (m_empty) {
        m_empty->deleteLater();
        m_empty = nullptr;
    }
    if (hasRows) {
        m_rowsArea->setCurrentWidget(m_table);
        // Needed here as well as on resize, so the widths are right when the table takes the place
        // of the empty state.
        updateColumnWidths();
    } else {
        EmptyStateOptions options;
        // The same zero rows mean two things: under the default filter the register is empty,
        // under another one nothing matches and a way back is offered.
        if (m_filter == ClientsListFilter::defaults()) {
            options.title = QStringLiteral("No hay clientes cargados todavía");
            options.message = QStringLiteral("Creá el primero desde el botón \"Nuevo cliente\" arriba a la derecha.");
            options.variant = EmptyStateVariant::empty;
        } else {
            options.title = QStringLiteral("Sin coincidencias");
            options.message = QStringLiteral("Ningún cliente matchea con los filtros activos. Probá ajustarlos o limpiarlos.");
            options.variant = EmptyStateVariant::filter;
            auto* clear = new QPushButton(QStringLiteral("Limpiar filtros"));
            clear->setObjectName(QStringLiteral("clearFiltersButton"));
            setButtonVariant(clear, ButtonVariant::text);
            connect(clear, &QPushButton::clicked, this, [this] { setFilter(ClientsListFilter::defaults()); });
            options.action = clear;
        }
        m_empty = new EmptyState(options, m_emptyHost);
        m_empty->setObjectName(QStringLiteral("clientsListEmpty"));
        m_emptyHost->layout()->addWidget(m_empty);
        m_rowsArea->setCurrentWidget(m_emptyHost);
    }
    m_area->setCurrentWidget(m_content);
}

void ClientsListPage::showError()
{
    m_showingHead = false;
    // Direct children only, since each of them deletes its own children. They go later because a
    // retry may have been started from a button inside one of them.
    for (QWidget* old : m_errorHost->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    QPointer<ClientsListPage> self = this;
    auto* error = new ErrorState(loadFailedText, [self] {
        if (self)
            self->refresh();
    }, m_errorHost);
    error->setObjectName(QStringLiteral("clientsListError"));
    m_errorHost->layout()->addWidget(error);
    m_area->setCurrentWidget(m_errorHost);
}

void ClientsListPage::toggleFilters()
{
    m_panelOpen = !m_panelOpen;
    rebuildFiltersPanel();
    updateHeader();
}

void ClientsListPage::rebuildFiltersPanel()
{
    // A new panel each time it opens and on every refresh: its open cards are derived afresh.
    if (m_panel) {
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    if (!m_panelOpen || !m_deps.filtersPanel) {
        m_panelHost->hide();
        return;
    }
    QPointer<ClientsListPage> self = this;
    // The panel reports through this callback and may do so late, so the page is held by a
    // QPointer rather than by `this`.
    auto onChanged = [self](const ClientsListFilter& filter) {
        if (self)
            self->setFilter(filter);
    };
    m_panel = m_deps.filtersPanel(m_filter, onChanged, m_panelHost);
    if (m_panel)
        m_panelHost->layout()->addWidget(m_panel);
    m_panelHost->show();
}

void ClientsListPage::updateHeader()
{
    // The first clients stand for the whole register until it is in.
    const int shown = m_showingHead ? m_total : m_model->rowCount();
    // While the balances are pending the rows hold zeros, and a sum over them would look like a
    // real total; the dots stand in for it.
    m_subtitle->setText(clientsCount(shown) + QStringLiteral(" · saldo deudor cartera: ")
                        + (m_model->balancesPending() ? QStringLiteral("…") : formatPesos(m_model->debtorTotal())));
    if (m_filter == ClientsListFilter::defaults())
        m_countLine->setText(clientsCount(m_total));
    else
        m_countLine->setText(QStringLiteral("Mostrando ") + formatCount(shown) + QStringLiteral(" de ")
                             + clientsCount(m_total));
    if (m_panelOpen) {
        m_filtersToggle->setText(QStringLiteral("Ocultar filtros"));
    } else {
        const int count = activeFilterCount();
        m_filtersToggle->setText(count == 0 ? QStringLiteral("Filtros")
                                            : QStringLiteral("Filtros (") + QString::number(count) + QStringLiteral(")"));
    }
    m_table->horizontalHeader()->setVisible(shown > 0);
    updateExportButton();
}

void ClientsListPage::updateExportButton()
{
    // Rows whose balances are still on their way would be written as zero.
    m_export->setEnabled(m_deps.exportPaths && !m_exporting && m_model->rowCount() > 0
                         && !m_model->balancesPending());
    m_exportSpinner->setVisible(m_exporting);
}

void ClientsListPage::exportCsv()
{
    // Tested again because the menu may have been open since before an export began or the rows
    // went away. exportPdf() does the same.
    if (m_exporting || !m_deps.exportPaths || m_model->rowCount() == 0)
        return;
    fireAndForget(runExport(false));
}

void ClientsListPage::exportPdf()
{
    if (m_exporting || !m_deps.exportPaths || m_model->rowCount() == 0)
        return;
    fireAndForget(runExport(true));
}

QCoro::Task<void> ClientsListPage::runExport(bool pdf)
{
    QPointer<ClientsListPage> self(this);
    // Set before the first wait, so that a second export asked for meanwhile is turned away.
    m_exporting = true;
    updateExportButton();
    const QDateTime generatedAt = QDateTime::currentDateTime();
    // The summary, the time and the rows are copied before any wait: a filter change or refresh
    // during the export does not alter the document being written.
    const QString summary = clientsListFiltersSummary(m_filter);
    QList<ClientListRow> rows = m_model->rows();
    std::shared_ptr<DocumentsPathResolver> paths = m_deps.exportPaths;
    std::exception_ptr failure;
    try {
        if (pdf) {
            // The missing settings are thrown inside the try so that they take the same path as a
            // failed write: logged, then told to the user.
            if (!m_deps.studioSettings)
                throw StateError(QStringLiteral("The studio settings are not available to the clients list"));
            auto loading = m_deps.studioSettings();
            StudioSettings settings = co_await std::move(loading);
            auto writing = exportClientsListPdf(*paths, std::move(settings), summary, generatedAt, std::move(rows));
            co_await std::move(writing);
        } else {
            auto writing = exportClientsListCsv(*paths, summary, generatedAt, std::move(rows));
            co_await std::move(writing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Logged even if the page has gone; everything below needs the page.
    if (failure)
        logScreenFailure(
            pdf ? QStringLiteral("ClientsListPage.exportPdf") : QStringLiteral("ClientsListPage.exportCsv"), failure);
    if (self) {
        m_exporting = false;
        updateExportButton();
        if (failure) {
            // What happened and where (a full disk names the folder), as every export says it.
            showErrorSnackBar(this, QStringLiteral("Error al exportar: ") + userErrorText(failure));
        } else {
            ExportSnackBarOptions options;
            options.duration = std::chrono::seconds(8);
            // Copied out of the dependencies so that the snack bar's button works without reaching
            // into the page.
            std::function<void(const QString&)> navigate = m_deps.navigate;
            options.onView = [navigate] {
                if (navigate)
                    navigate(QStringLiteral("/documents"));
            };
            showExportSnackBar(this, pdf ? QStringLiteral("Lista de clientes exportada a Documentos (PDF).")
                                         : QStringLiteral("Lista de clientes exportada a Documentos (CSV)."),
                               std::move(options));
        }
        Q_EMIT exportFinished();
    }
}

void ClientsListPage::updateColumnWidths()
{
    // Shares 4 : 3 : 2 : 2 and a 32-pixel arrow column.
    const int available = std::max(0, m_table->viewport()->width() - 32);
    // Whole pixels are shared out and the name column takes what the division leaves. A viewport
    // of 800 gives 768 available and units of 69: 285, 207, 138 and 138, plus 32 for the arrow,
    // which is 800 again.
    const int unit = available / 11;
    m_table->setColumnWidth(ClientsListModel::nameColumn, available - unit * 7);
    m_table->setColumnWidth(ClientsListModel::categoriaColumn, unit * 3);
    m_table->setColumnWidth(ClientsListModel::statusColumn, unit * 2);
    m_table->setColumnWidth(ClientsListModel::balanceColumn, unit * 2);
    m_table->setColumnWidth(ClientsListModel::arrowColumn, 32);
}

// Writes one line for each selected row, cells separated by tabs so a spreadsheet splits them into
// columns. The CUIT comes from a role of the name column, as it has no column of its own.
void ClientsListPage::copySelection()
{
    QStringList lines;
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    QList<int> rowNumbers;
    for (const QModelIndex& index : selected)
        rowNumbers.append(index.row());
    // The selection model does not promise rows in screen order; sorting gives the lines the order
    // the user sees, whatever the order of clicking.
    std::sort(rowNumbers.begin(), rowNumbers.end());
    for (int row : rowNumbers) {
        QStringList cells;
        cells << m_model->index(row, ClientsListModel::nameColumn).data().toString()
              << m_model->index(row, ClientsListModel::nameColumn).data(ClientsListModel::cuitTextRole).toString();
        for (int column = ClientsListModel::categoriaColumn; column <= ClientsListModel::balanceColumn; ++column)
            cells << m_model->index(row, column).data().toString();
        lines << cells.join(QLatin1Char('\t'));
    }
    // With nothing selected the clipboard keeps what it had.
    if (!lines.isEmpty())
        QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

// Serves both a click and the Enter key. The id is taken from the model through the index, so it
// stays right when a filter shifts the row numbers.
void ClientsListPage::openClientAt(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const qint64 id = index.data(ClientsListModel::clientIdRole).toLongLong();
    if (m_deps.navigate)
        m_deps.navigate(QStringLiteral("/clients/") + QString::number(id));
}

// Watches the table without taking its resize and paint events away: only an Enter that opens a
// client returns true and stops there.
bool ClientsListPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        updateColumnWidths();
    // An empty table can be painted too, so rows are required before this counts as their first
    // paint.
    if (watched == m_table->viewport() && event->type() == QEvent::Paint && m_model->rowCount() > 0) {
        noteFirstRowsPaint();
        // From the next turn of the loop, once this paint has finished.
        if (m_afterHeadPaint)
            m_afterHeadPaint->start(0);
    }
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad's Enter carries KeypadModifier, which is masked out so both Enter keys work.
        // With Shift, Ctrl or Alt held the key goes on to the table.
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // The current row when it is selected, else the first selected one.
            QModelIndex target = m_table->currentIndex();
            const QModelIndexList selected = m_table->selectionModel()->selectedRows();
            // The current row and the selection can part ways, for instance when Ctrl+click takes
            // the current row out of the selection. Enter then opens a row that is still selected,
            // and does nothing of its own if there is none.
            if (!target.isValid() || !m_table->selectionModel()->isRowSelected(target.row(), {}))
                target = selected.isEmpty() ? QModelIndex() : selected.first();
            if (target.isValid()) {
                openClientAt(target);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// For start-up measurements (TALLYRA_PRINT_FIRST_PAINT set): one line on standard output once
// the first rows of the process have been painted, printed from the next turn of the loop so
// the paint itself has finished.
void ClientsListPage::noteFirstRowsPaint()
{
    // Static, so it is shared by every page of the process; a second page or a repaint adds no
    // further line.
    static bool noted = false;
    if (noted)
        return;
    noted = true;
    // The startup phase is noted whether or not the variable is set; only the printed line depends
    // on it.
    noteStartupPhase("rows painting");
    if (!qEnvironmentVariableIsSet("TALLYRA_PRINT_FIRST_PAINT"))
        return;
    QMetaObject::invokeMethod(
        qApp,
        [] {
            std::fputs("tallyra: first rows painted\n", stdout);
            // Flushed at once, because standard output into a pipe is buffered and a program
            // waiting for the line would get it late.
            std::fflush(stdout);
        },
        Qt::QueuedConnection);
}

} // namespace tallyra
