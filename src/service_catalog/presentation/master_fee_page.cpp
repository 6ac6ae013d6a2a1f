/*
 * Shows the service catalogue as a list with a detail pane, and runs the creating, editing,
 * deleting and deactivating of services. Two independent reads feed it, one for the services and
 * one for the price rows of the selected service; each has its own state and generation number,
 * and they may finish in either order. Data flows from refreshAll() or selectService() through the
 * loads into showServices(), showDetail() and showPrices(), which rebuild widgets from the stored
 * members. The actions are coroutines that wait for a dialog or a write, check that the page still
 * exists, and then reload instead of patching the lists.
 */
#include "service_catalog/presentation/master_fee_page.h"

#include "design_system/components/empty_state.h"
#include "design_system/components/glyphs.h"
#include "design_system/components/retire_widget.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/error_state.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "service_catalog/application/service_catalog_service.h"
#include "service_catalog/domain/service_catalog_exceptions.h"
#include "service_catalog/presentation/service_form_dialog.h"
#include "service_catalog/presentation/service_list_model.h"
#include "service_catalog/presentation/service_price_view.h"
#include "shared/logging/fire_and_forget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// A fixed width for the list; the detail beside it has the stretch and takes all the remaining
// space.
constexpr int kListWidth = 320;

// Replaces what a stack shows by `next`.
void replaceIn(QStackedWidget* stack, QWidget*& current, QWidget* next)
{
    // The new page is added and made current before the old one goes. Removing the current page
    // first would make the stack switch to one of its other pages for a moment.
    stack->addWidget(next);
    stack->setCurrentWidget(next);
    if (current)
        stack->removeWidget(current);
    // `current` is null the first time, when there is nothing to take out of the stack. It is a
    // reference, so a member passed here, such as m_error, ends up pointing at the new page.
    retireWidget(current);
    current = next;
}

QPushButton* plusButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(glyphIcon(Glyph::add, Theme::current().scheme().onPrimary), text, parent);
    button->setObjectName(objectName);
    setButtonVariant(button, ButtonVariant::filled);
    return button;
}

// The removal, with a service still in use as an answer (true) instead of a failure.
QCoro::Task<bool> deleteUnlessInUse(std::shared_ptr<ServiceCatalogService> catalogue, qint64 serviceId)
{
    // An exception thrown inside a task surfaces at its co_await, so the await has to stay within
    // the try. Other exceptions pass through to the caller's write runner as real failures. The
    // catalogue is taken by value so that the shared pointer in the coroutine frame keeps the
    // service alive during the wait.
    try {
        auto removal = catalogue->deleteService(serviceId);
        co_await std::move(removal);
    } catch (const ServiceHasReferencesException&) {
        co_return true;
    }
    co_return false;
}

} // namespace

MasterFeePage::MasterFeePage(MasterFeePageDeps deps, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("masterFeePage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(24, 16, 24, 16);
    auto* title = new QLabel(QStringLiteral("Configuración de servicios"), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    setTextRole(title, TextRole::titleLarge);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bar->addWidget(title);
    bar->addStretch(1);
    QPushButton* create = plusButton(QStringLiteral("Nuevo servicio"), QStringLiteral("newServiceButton"), this);
    connect(create, &QPushButton::clicked, this, [this] { fireAndForget(createService()); });
    bar->addWidget(create);
    outer->addLayout(bar);
    outer->addWidget(makeDivider(Qt::Horizontal, this));
    outer->addWidget(buildBody(), 1);

    // Comes last because the load switches m_body to m_loading, and both are made by buildBody().
    // Nothing is selected yet, so only the service list is read here.
    refreshAll();
}

MasterFeePage::~MasterFeePage() = default;

// Builds the pages that live as long as the screen: spinner, empty catalogue and content. The
// error page is not among them; loadServices() makes a new one for each failure and swaps it in
// with replaceIn().
QWidget* MasterFeePage::buildBody()
{
    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("masterFeeBody"));
    m_loading = centredSpinner(QStringLiteral("servicesLoading"), m_body);
    m_body->addWidget(m_loading);

    QPushButton* first = plusButton(QStringLiteral("Crear primer servicio"), QStringLiteral("createFirstServiceButton"), nullptr);
    connect(first, &QPushButton::clicked, this, [this] { fireAndForget(createService()); });
    EmptyStateOptions empty;
    empty.title = QStringLiteral("No hay servicios cargados todavía.");
    empty.action = first;
    empty.icon = glyphIcon(Glyph::sell, Theme::current().tokens().textMuted);
    m_empty = new EmptyState(std::move(empty), m_body);
    m_empty->setObjectName(QStringLiteral("emptyCatalogue"));
    m_body->addWidget(m_empty);

    m_content = new QWidget(m_body);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_model = new ServiceListModel(this);
    m_list = new QListView(m_content);
    m_list->setObjectName(QStringLiteral("serviceList"));
    m_list->setModel(m_model);
    // A view does not take ownership of its delegate, so the list is given as its parent to have
    // it deleted along with the list. The model has the page as parent for the same reason.
    m_list->setItemDelegate(new ServiceListDelegate(m_list));
    m_list->setFixedWidth(kListWidth);
    m_list->setFrameShape(QFrame::NoFrame);
    // Long names are cut with an ellipsis; the list never scrolls sideways.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the view take one item's size for all of them, which holds only as long as the delegate
    // gives every row the same height.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const auto choose = [this](const QModelIndex& index) {
        if (index.isValid())
            selectService(index.data(ServiceListModel::idRole).toLongLong());
    };
    // One user action can raise both signals, for instance a double click. selectService() then
    // runs more than once, and the rows generation discards all but the latest read.
    connect(m_list, &QListView::clicked, this, choose);
    connect(m_list, &QListView::activated, this, choose);
    row->addWidget(m_list);
    row->addWidget(makeDivider(Qt::Vertical, m_content));
    m_detailHolder = new QVBoxLayout;
    m_detailHolder->setContentsMargins(0, 0, 0, 0);
    row->addLayout(m_detailHolder, 1);
    m_body->addWidget(m_content);
    return m_body;
}

// A failed load counts as settled too. The rows matter only when a service is selected and the
// list has loaded with something in it; otherwise no price area is waiting for them.
bool MasterFeePage::isSettled() const
{
    if (m_servicesState == Load::loading)
        return false;
    return !m_selected || m_servicesState != Load::data || m_services.isEmpty() || m_rowsState != Load::loading;
}

// The pointer leads into m_services and is valid only until the next load replaces that list, so
// it must not be kept across a co_await. Null means that nothing is selected or that the selected
// id is no longer in the list.
const Service* MasterFeePage::shownService() const
{
    for (const Service& service : m_services)
        if (m_selected && service.id() == *m_selected)
            return &service;
    return nullptr;
}

// Both reads start together, and the selection is kept across the reload. If the selected service
// turns out to be gone, showServices() moves to another one and starts a new rows read.
void MasterFeePage::refreshAll()
{
    startServicesLoad();
    if (m_selected)
        startRowsLoad();
}

void MasterFeePage::selectService(qint64 id)
{
    m_selected = id;
    startRowsLoad();
    // While the list is still loading or has failed there is no detail to draw; the id is only
    // remembered, and showServices() picks it up once the list arrives.
    if (m_servicesState == Load::data)
        showDetail();
}

void MasterFeePage::startServicesLoad()
{
    m_servicesState = Load::loading;
    m_body->setCurrentWidget(m_loading);
    fireAndForget(loadServices(++m_servicesGeneration));
}

// m_selected must hold a value, as it is dereferenced unchecked. The old rows are dropped at once
// and m_rowsServiceId records whose rows are on their way, so showPrices() can't put one service's
// prices under another's name.
void MasterFeePage::startRowsLoad()
{
    m_rowsState = Load::loading;
    m_rows.clear();
    m_rowsServiceId = *m_selected;
    fireAndForget(loadRows(++m_rowsGeneration, *m_selected));
}

QCoro::Task<void> MasterFeePage::loadServices(quint64 generation)
{
    QPointer<MasterFeePage> self(this);
    auto read = m_deps.catalogue->listServices();
    auto reading = runScreenRead(QStringLiteral("MasterFeePage.loadServices"), std::move(read), LogLevel::fine);
    ScreenRead<QList<Service>> services = co_await std::move(reading);
    // `self` is tested first because the generation is a member of the page. With reads 4 and 5
    // under way, the counter stands at 5, so the answer to 4 is dropped whenever it arrives and
    // can't overwrite newer data.
    if (!self || generation != m_servicesGeneration)
        co_return;
    if (services.failure) {
        m_servicesState = Load::error;
        auto* error = new ErrorState(QStringLiteral("No se pudieron cargar los servicios."), [this] { refreshAll(); }, m_body);
        error->setObjectName(QStringLiteral("servicesError"));
        replaceIn(m_body, m_error, error);
        co_return;
    }
    m_servicesState = Load::data;
    // The value is dereferenced only here, after the failure branch has returned.
    m_services = std::move(*services.value);
    showServices();
}

QCoro::Task<void> MasterFeePage::loadRows(quint64 generation, qint64 serviceId)
{
    QPointer<MasterFeePage> self(this);
    auto read = m_deps.catalogue->listFeeEntries(serviceId);
    auto reading = runScreenRead(QStringLiteral("MasterFeePage.loadRows"), std::move(read), LogLevel::fine);
    ScreenRead<QList<FeeEntry>> rows = co_await std::move(reading);
    if (!self || generation != m_rowsGeneration)
        co_return;
    m_rowsState = rows.failure ? Load::error : Load::data;
    m_rows = std::move(rows.value).value_or(QList<FeeEntry>());
    // If the rows arrive before the services, they are only stored; showServices() draws them
    // later by way of showDetail(). If they arrive after, the detail already stands with a
    // spinner, which showPrices() replaces.
    if (m_servicesState == Load::data && m_detail)
        showPrices();
}

void MasterFeePage::showServices()
{
    // The model is filled first because showDetail() asks it for the row of the selected service.
    m_model->setServices(m_services);
    if (m_services.isEmpty()) {
        // Without a selection, the next refreshAll() reads no rows for a service that doesn't
        // exist.
        m_selected.reset();
        m_body->setCurrentWidget(m_empty);
        return;
    }
    // The selected service is gone (deleted) or there was none: the first one, and its own rows.
    if (!shownService()) {
        // With services 3, 7 and 9 in that order and 7 just deleted, m_selected still says 7, so
        // it becomes 3. startRowsLoad() raises the generation, and the read still running for 7 is
        // ignored.
        m_selected = m_services.first().id();
        startRowsLoad();
    }
    m_body->setCurrentWidget(m_content);
    showDetail();
}

void MasterFeePage::showDetail()
{
    const Service* service = shownService();
    if (!service)
        return;
    // Marks the row after a selection made in code, such as a newly created service. This raises
    // neither clicked nor activated, so it doesn't lead back into selectService().
    m_list->setCurrentIndex(m_model->index(m_model->rowOf(service->id())));

    auto* detail = new QWidget(m_content);
    detail->setObjectName(QStringLiteral("serviceDetail"));
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 16, 24, 24);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_name = new QLabel(service->name(), detail);
    m_name->setObjectName(QStringLiteral("serviceName"));
    setTextRole(m_name, TextRole::headlineSmall);
    m_name->setWordWrap(true);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titles->addWidget(m_name);
    m_periodicity = new QLabel(labelOf(service->periodicity()), detail);
    m_periodicity->setObjectName(QStringLiteral("servicePeriodicity"));
    setTextTone(m_periodicity, TextTone::muted);
    m_periodicity->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titles->addWidget(m_periodicity);
    header->addLayout(titles, 1);
    auto* edit = new QPushButton(QStringLiteral("Editar"), detail);
    edit->setObjectName(QStringLiteral("editServiceButton"));
    setButtonVariant(edit, ButtonVariant::text);
    connect(edit, &QPushButton::clicked, this, [this] { fireAndForget(editService()); });
    header->addWidget(edit, 0, Qt::AlignTop);
    auto* remove = new QPushButton(glyphIcon(Glyph::deleteOutline, Theme::current().scheme().error),
                                   QStringLiteral("Eliminar"), detail);
    remove->setObjectName(QStringLiteral("deleteServiceButton"));
    setButtonVariant(remove, ButtonVariant::text);
    setTextTone(remove, TextTone::error);
    connect(remove, &QPushButton::clicked, this, [this] { fireAndForget(deleteService()); });
    header->addWidget(remove, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(makeDivider(Qt::Horizontal, detail));
    // Each detail gets a new, empty price stack. m_prices must point to it before showPrices()
    // runs below, or the prices would go into the stack of the detail being retired.
    m_prices = new QStackedWidget(detail);
    m_prices->setObjectName(QStringLiteral("priceArea"));
    column->addWidget(m_prices, 1);

    if (m_detail)
        m_detailHolder->removeWidget(m_detail);
    retireWidget(m_detail);
    m_detail = detail;
    m_detailHolder->addWidget(detail);
    showPrices();
}

void MasterFeePage::showPrices()
{
    const Service* service = shownService();
    if (!service || !m_prices)
        return;
    QWidget* current = m_prices->currentWidget();
    QWidget* next = nullptr;
    // The id is compared as well as the state, so loaded rows that belong to another service give
    // a spinner and not wrong prices.
    if (m_rowsState == Load::loading || m_rowsServiceId != service->id()) {
        next = centredSpinner(QStringLiteral("pricesLoading"), m_prices);
    } else if (m_rowsState == Load::error) {
        next = new ErrorState(QStringLiteral("No se pudieron cargar las tarifas."), {}, m_prices);
        next->setObjectName(QStringLiteral("pricesError"));
    } else {
        // The price view calls back after a change, possibly when the page is already gone, hence
        // the guarded pointer instead of a plain `this`.
        QPointer<MasterFeePage> self(this);
        next = new ServicePriceView(*service, m_rows, {m_deps.catalogue, m_deps.categorias, m_deps.clock},
                                    [self] {
                                        if (self)
                                            self->refreshAll();
                                    },
                                    m_prices);
    }
    replaceIn(m_prices, current, next);
}

QCoro::Task<void> MasterFeePage::createService()
{
    QPointer<MasterFeePage> self(this);
    // The page is the dialog's parent and would delete it if it went away during the wait, so the
    // dialog is held by a QPointer too and tested before use. The new id is read before
    // deleteLater().
    QPointer<ServiceFormDialog> dialog = new ServiceFormDialog(m_deps.catalogue, m_deps.categorias, std::nullopt, this);
    auto waiting = openAndWait(dialog.data());
    const int answer = co_await std::move(waiting);
    std::optional<qint64> created = dialog ? dialog->createdId() : std::nullopt;
    if (dialog)
        dialog->deleteLater();
    if (!self || answer != QDialog::Accepted || !created)
        co_return;
    // Selecting the new service before the reload makes refreshAll() read its rows and
    // showServices() open it.
    m_selected = created;
    refreshAll();
}

QCoro::Task<void> MasterFeePage::editService()
{
    QPointer<MasterFeePage> self(this);
    const Service* service = shownService();
    if (!service)
        co_return;
    // The service is handed to the dialog before the first wait; `service` is not used after it,
    // since a reload in the meantime may have replaced m_services.
    QPointer<ServiceFormDialog> dialog = new ServiceFormDialog(m_deps.catalogue, m_deps.categorias, *service, this);
    auto waiting = openAndWait(dialog.data());
    const int answer = co_await std::move(waiting);
    if (dialog)
        dialog->deleteLater();
    if (self && answer == QDialog::Accepted)
        refreshAll();
}

QCoro::Task<void> MasterFeePage::deleteService()
{
    QPointer<MasterFeePage> self(this);
    const Service* shown = shownService();
    if (!shown)
        co_return;
    // A copy, because the name and id are needed after the confirmation, when a reload may have
    // left `shown` dangling.
    const Service service = *shown;
    Confirmation question{QStringLiteral("deleteServiceDialog"), QStringLiteral("Eliminar servicio"),
                          QStringLiteral("¿Eliminar el servicio \"%1\"? Esta acción es irreversible.").arg(service.name()),
                          QStringLiteral("Eliminar")};
    auto asking = askConfirmation(this, std::move(question));
    const bool yes = co_await std::move(asking);
    if (!yes || !self)
        co_return;
    ScreenWrite write;
    write.context = QStringLiteral("MasterFeePage.deleteService");
    write.errorText = QStringLiteral("No se puede eliminar: el servicio tiene asignaciones o entradas.");
    auto removal = deleteUnlessInUse(m_deps.catalogue, service.id());
    auto running = runScreenWriteFor(this, std::move(write), std::move(removal));
    const std::optional<bool> inUse = co_await std::move(running);
    // Three outcomes are told apart: no value ends the action here, true means the service is
    // still in use and leads to the offer to deactivate it, and false means it was removed and the
    // page reloads.
    if (!inUse || !self)
        co_return;
    if (*inUse) {
        auto offer = offerDeactivation(service);
        co_await std::move(offer);
        co_return;
    }
    refreshAll();
}

// Takes the service by value so that its id survives any reload while the question is open.
// Declining leaves the service as it was, and the page reloads only after a successful write.
QCoro::Task<void> MasterFeePage::offerDeactivation(Service service)
{
    QPointer<MasterFeePage> self(this);
    Confirmation question{QStringLiteral("deactivateServiceDialog"), QStringLiteral("No se puede eliminar"),
                          QStringLiteral("El servicio tiene asignaciones o movimientos asociados. Podés darlo de baja "
                                         "en su lugar - quedará inactivo y no aparecerá para nuevas asignaciones."),
                          QStringLiteral("Dar de baja")};
    auto asking = askConfirmation(this, std::move(question));
    const bool yes = co_await std::move(asking);
    if (!yes || !self)
        co_return;
    ScreenWrite write;
    write.context = QStringLiteral("MasterFeePage.deactivateService");
    write.errorText = QStringLiteral("No se pudo desactivar el servicio.");
    auto task = m_deps.catalogue->deactivateService(service.id());
    auto running = runScreenWrite(this, std::move(write), std::move(task));
    const bool done = co_await std::move(running);
    if (done)
        refreshAll();
}

} // namespace tallyra
