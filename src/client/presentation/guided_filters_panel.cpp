/*
 * Draws the facet filters of the clients list as chips and cards, and turns taps into new filters
 * for the host. What shows depends on m_filter (the chosen values), m_open (the keys of the open
 * cards), the option lists in the cached sources and the subcategory switch. A change in one of
 * them ends in rebuild, which discards the old content and builds it again instead of updating
 * widgets in place. A tap on a value runs through change, which stores the filter, redraws and
 * calls the host last. A filter from the host enters through setFilter, which does not call back.
 */
#include "client/presentation/guided_filters_panel.h"

#include "shared/application/cached_future.h"
#include "categories/domain/categoria.h"
#include "categories/domain/subcategoria.h"
#include "client/presentation/clients_list_page.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "service_catalog/domain/service.h"
#include "settings/application/feature_switch_notifier.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/presentation/filter_card.h"
#include "shared/presentation/flow_layout.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace tallyra {

namespace {

// The fixed texts of one facet. They are UTF-8 with accents, so readers convert them with
// QString::fromUtf8.
struct Facet {
    const char* key;
    const char* toggleLabel;
    const char* cardTitle;
    const char* hint;
};

// The order here is the order of the toggle chips and of the open cards. Each key must equal one
// of the QString constants below: the branches in toggleCard, rebuild and buildCardBody compare
// against those, and a key that matches none of the first four is handled as the service facet.
const std::array<Facet, 5> kFacets = {{
    {"categoria", "Categoría", "Categoría fiscal", "Seleccioná al menos 1 categoría"},
    {"subcategoria", "Subcategoría", "Subcategoría", "Seleccioná al menos 1 subcategoría"},
    {"tipo", "Tipo cliente", "Tipo de cliente", "Seleccioná al menos 1 tipo"},
    {"estado", "Estado", "Estado", "Seleccioná al menos 1 estado"},
    {"servicio", "Servicio", "Servicio contratado", "Seleccioná al menos 1 servicio"},
}};

const QString kCategoria = QStringLiteral("categoria");
const QString kSubcategoria = QStringLiteral("subcategoria");
const QString kTipo = QStringLiteral("tipo");
const QString kEstado = QStringLiteral("estado");
const QString kServicio = QStringLiteral("servicio");

// These arrays fix which values are offered and the order of their chips; a new enum value gets no
// chip until it is added here.
const std::array<ClientTipo, 2> kTipos = {ClientTipo::recurring, ClientTipo::oneTime};
const std::array<ClientStatus, 3> kStatuses = {ClientStatus::active, ClientStatus::suspended, ClientStatus::baja};
const std::array<ServiceFilterMode, 3> kModes = {ServiceFilterMode::todos, ServiceFilterMode::activos,
                                                 ServiceFilterMode::inactivos};

// Names the value inside a chip's object name ("tipo_recurring"); the text the user reads comes
// from labelOf.
QString tipoName(ClientTipo tipo)
{
    return tipo == ClientTipo::recurring ? QStringLiteral("recurring") : QStringLiteral("oneTime");
}

// Like tipoName, for object names such as "estado_baja". There is no default case, so a compiler
// that checks enum switches can point out a status added later; until it has its own case it would
// be named "baja".
QString statusName(ClientStatus status)
{
    switch (status) {
    case ClientStatus::active:
        return QStringLiteral("active");
    case ClientStatus::suspended:
        return QStringLiteral("suspended");
    case ClientStatus::baja:
        break;
    }
    return QStringLiteral("baja");
}

// A list still loading or failed counts as empty.
template <typename T>
QList<T> listOf(CachedFuture<QList<T>>* source)
{
    if (!source)
        return {};
    return source->peek().value_or(QList<T>{});
}

// The failure stays in the source (the panel then shows the list as empty); only the debug log
// keeps its cause.
template <typename T>
QCoro::Task<void> loadQuietly(QPointer<CachedFuture<QList<T>>> source)
{
    // The pointer is checked once, up front: the source is used only to obtain the task, and
    // nothing after the wait reads it.
    if (!source)
        co_return;
    QCoro::Task<QList<T>> task = source->get();
    auto reading = runScreenRead(QStringLiteral("GuidedFiltersPanel.load"), std::move(task), LogLevel::fine);
    co_await std::move(reading);
}

// Starts a load only from the empty state, so calling it again on each change signal does not
// start a second load for a source that is in another state.
template <typename T>
void ensureLoading(CachedFuture<QList<T>>* source)
{
    if (source && source->state() == CachedFutureBase::State::empty)
        fireAndForget(loadQuietly(QPointer<CachedFuture<QList<T>>>(source)));
}

// Works on its own copy of the set, so the filter it came from stays as it was. QSet::remove
// returns false when the value was absent, and then it is inserted: {1, 3} with 3 gives {1}, with
// 2 gives {1, 2, 3}.
template <typename T>
QSet<T> toggled(QSet<T> set, const T& value)
{
    if (!set.remove(value))
        set.insert(value);
    return set;
}

// Qt flips a checkable button by itself on a click. That flip is short-lived here: the handlers
// lead to a rebuild, which makes a new chip whose tick comes from `selected`.
QPushButton* chip(const QString& objectName, const QString& text, bool selected, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCheckable(true);
    button->setChecked(selected);
    // The click decides; the panel is redrawn from the new filter.
    button->setAutoExclusive(false);
    setButtonVariant(button, selected ? ButtonVariant::tonal : ButtonVariant::outlined);
    // Styled now, so the wrapping rows are measured at the chip's final size.
    button->ensurePolished();
    return button;
}

} // namespace

GuidedClientsListFiltersPanel::GuidedClientsListFiltersPanel(const ClientsListFilter& filter,
                                                             ClientsListFilterCallback onChanged,
                                                             GuidedFiltersSources sources, QWidget* parent)
    : QWidget(parent), m_filter(filter), m_onChanged(std::move(onChanged)), m_sources(sources)
{
    setObjectName(QStringLiteral("guidedFiltersPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout must already be set, since rebuild adds the content to it, and the cards must be
    // marked open before rebuild, which draws just those in m_open.
    openCardsWithSelections(m_filter);
    watchSources();
    rebuild();
}

GuidedClientsListFiltersPanel::~GuidedClientsListFiltersPanel() = default;

// The chips wrap, so the height needed depends on the width. With a base height of 40 and wrapped
// rows that need 96 at the current width, the result is 96; a heightForWidth of -1 (no such
// dependency) loses to the base height.
QSize GuidedClientsListFiltersPanel::minimumSizeHint() const
{
    const QSize base = QWidget::minimumSizeHint();
    if (width() <= 0)
        return base;
    return {base.width(), std::max(base.height(), heightForWidth(width()))};
}

// A new width can change the number of wrapped rows and so minimumSizeHint, which the parent
// layout must ask for again. Changes of height alone are left out: the hint does not depend on
// them, and they may be the layout's own answer to this call.
void GuidedClientsListFiltersPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

void GuidedClientsListFiltersPanel::watchSources()
{
    // Connects before the first load starts, so a change signalled by that load already reaches
    // the handler. The panel is the context object, so the connection ends with it.
    auto watch = [this](auto* source) {
        if (!source)
            return;
        connect(source, &CachedFutureBase::changed, this, [this, source] {
            ensureLoading(source); // dropped by an invalidation: load again
            rebuild();
        });
        ensureLoading(source);
    };
    watch(m_sources.categorias);
    watch(m_sources.subcategorias);
    watch(m_sources.services);
    if (m_sources.subcategoriasSwitch)
        connect(m_sources.subcategoriasSwitch, &FeatureSwitchNotifier::changed, this,
                &GuidedClientsListFiltersPanel::rebuild);
}

// Does not call m_onChanged: the filter comes from the host, and reporting it back could send the
// two round in a loop.
void GuidedClientsListFiltersPanel::setFilter(const ClientsListFilter& filter)
{
    m_filter = filter;
    openCardsWithSelections(filter);
    rebuild();
}

// Only adds keys. With the estado card's facet selected in the filter and the tipo card open but
// empty, both end up open.
void GuidedClientsListFiltersPanel::openCardsWithSelections(const ClientsListFilter& filter)
{
    if (!filter.categoriaIds().isEmpty())
        m_open.insert(kCategoria);
    if (!filter.subcategoriaIds().isEmpty())
        m_open.insert(kSubcategoria);
    if (!filter.tipos().isEmpty())
        m_open.insert(kTipo);
    if (!filter.statuses().isEmpty())
        m_open.insert(kEstado);
    // Only a chosen service opens the card; a service mode alone does not.
    if (filter.serviceIdHas())
        m_open.insert(kServicio);
}

// Hides the facet only when the switch has loaded and says false. Hiding touches neither m_open
// nor m_filter, so the facet returns as it was when the switch turns on.
bool GuidedClientsListFiltersPanel::subcategoriasShown() const
{
    const FeatureSwitchNotifier* toggle = m_sources.subcategoriasSwitch;
    if (!toggle || toggle->status() != FeatureSwitchNotifier::Status::data)
        return true;
    return toggle->value().value_or(true);
}

// The way out for each choice made in the panel. Unlike setFilter it leaves m_open alone, which
// lets toggleCard close a card first and then clear its facet here.
void GuidedClientsListFiltersPanel::change(const ClientsListFilter& filter)
{
    // The host keeps what it is handed; holding it here lets the next tap build on it.
    m_filter = filter;
    rebuild();
    // Last: the host may replace this panel while handling the change.
    const ClientsListFilterCallback callback = m_onChanged;
    // Called through the local copy because destroying the panel also destroys m_onChanged, which
    // must not happen to a function while it runs. For the same reason no member is used after
    // this call.
    if (callback)
        callback(filter);
}

// Opening a card only redraws, as the filter is unchanged. Closing one also clears its facet and
// tells the host, even if nothing was chosen in it: closing estado with active and baja chosen
// hands over a filter with no statuses.
void GuidedClientsListFiltersPanel::toggleCard(const QString& key)
{
    if (!m_open.contains(key)) {
        m_open.insert(key);
        rebuild();
        return;
    }
    m_open.remove(key);
    // Only the fields set here change in the copy, so the other facets keep their selections. An
    // empty set is a set field and clears the facet, which differs from leaving the field out.
    ClientsListFilter::Changes cleared;
    if (key == kCategoria)
        cleared.categoriaIds = QSet<qint64>{};
    else if (key == kSubcategoria)
        cleared.subcategoriaIds = QSet<qint64>{};
    else if (key == kTipo)
        cleared.tipos = QSet<ClientTipo>{};
    else if (key == kEstado)
        cleared.statuses = QSet<ClientStatus>{};
    else
        cleared.serviceIdHas = std::optional<qint64>{}; // the mode stays as it was
    change(m_filter.copyWith(cleared));
}

// Builds the toggle row and the open cards from the current state. It also runs when a source or
// the switch changes, so nothing may keep a pointer to a chip or card from one call to the next.
void GuidedClientsListFiltersPanel::rebuild()
{
    if (m_content) {
        // Out of the tree at once (lookups see only the new content); freed once the click that
        // may have led here has returned.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("guidedFiltersContent"));
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    const bool withSubcategorias = subcategoriasShown();
    auto* toggles = new QWidget(m_content);
    auto* togglesLayout = new FlowLayout(8, 4, toggles);
    for (const Facet& facet : kFacets) {
        const QString key = QString::fromUtf8(facet.key);
        if (key == kSubcategoria && !withSubcategorias)
            continue;
        // The number in the chip's label. Two chosen statuses give "Estado (2)", none gives plain
        // "Estado", and the service facet has at most one.
        qsizetype count = 0;
        if (key == kCategoria)
            count = m_filter.categoriaIds().size();
        else if (key == kSubcategoria)
            count = m_filter.subcategoriaIds().size();
        else if (key == kTipo)
            count = m_filter.tipos().size();
        else if (key == kEstado)
            count = m_filter.statuses().size();
        else
            count = m_filter.serviceIdHas() ? 1 : 0;
        QString label = QString::fromUtf8(facet.toggleLabel);
        if (count > 0)
            label += QStringLiteral(" (") + QString::number(count) + QStringLiteral(")");
        auto* toggle = chip(QStringLiteral("toggle_") + key, label, m_open.contains(key), toggles);
        connect(toggle, &QPushButton::clicked, this, [this, key] { toggleCard(key); });
        togglesLayout->addWidget(toggle);
    }
    layout->addWidget(toggles);

    // A second pass, so the cards come below all the toggles and in the order of kFacets; m_open
    // is a hash set and has no order of its own.
    for (const Facet& facet : kFacets) {
        const QString key = QString::fromUtf8(facet.key);
        if (!m_open.contains(key) || (key == kSubcategoria && !withSubcategorias))
            continue;
        // The card takes ownership of its body.
        auto* body = buildCardBody(key, m_content);
        auto* withBody = new FilterCard(QString::fromUtf8(facet.cardTitle), true, body, std::nullopt, m_content);
        withBody->setObjectName(QStringLiteral("card_") + key);
        // Unticking the card is the same as closing it with its chip.
        connect(withBody, &FilterCard::onChanged, this, [this, key](bool on) {
            // A card is built only for a key in m_open, so toggleCard takes its closing path here.
            // A true needs no action, as the card is already open.
            if (!on)
                toggleCard(key);
        });
        layout->addWidget(withBody);
    }
    // Written with this-> because the local `layout` is the one of the new content and hides the
    // member function.
    this->layout()->addWidget(m_content);
    updateGeometry();
}

// Builds the value chips of one facet, with the hint below them while nothing is chosen. The hint
// is held back when a loaded list has no entries, since there would be nothing to select; tipo and
// estado have fixed values and need no such check.
QWidget* GuidedClientsListFiltersPanel::buildCardBody(const QString& key, QWidget* parent)
{
    auto* body = new QWidget(parent);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* chips = new QWidget(body);
    auto* chipsLayout = new FlowLayout(8, 4, chips);
    layout->addWidget(chips);

    bool showHint = false;
    if (key == kCategoria) {
        const QList<Categoria> categorias = listOf(m_sources.categorias);
        for (const Categoria& categoria : categorias) {
            // Copied for the handler, which runs long after the local list is gone. The handler
            // reads m_filter at the click, so it builds on the filter then in force.
            const qint64 id = categoria.id();
            auto* button = chip(QStringLiteral("categoria_") + QString::number(id), categoria.nombre(),
                                m_filter.categoriaIds().contains(id), chips);
            connect(button, &QPushButton::clicked, this, [this, id] {
                change(m_filter.copyWith({.categoriaIds = toggled(m_filter.categoriaIds(), id)}));
            });
            chipsLayout->addWidget(button);
        }
        showHint = m_filter.categoriaIds().isEmpty() && !categorias.isEmpty();
    } else if (key == kSubcategoria) {
        const QList<Subcategoria> subcategorias = listOf(m_sources.subcategorias);
        for (const Subcategoria& subcategoria : subcategorias) {
            const qint64 id = subcategoria.id();
            auto* button = chip(QStringLiteral("subcategoria_") + QString::number(id), subcategoria.nombre(),
                                m_filter.subcategoriaIds().contains(id), chips);
            connect(button, &QPushButton::clicked, this, [this, id] {
                change(m_filter.copyWith({.subcategoriaIds = toggled(m_filter.subcategoriaIds(), id)}));
            });
            chipsLayout->addWidget(button);
        }
        showHint = m_filter.subcategoriaIds().isEmpty() && !subcategorias.isEmpty();
    } else if (key == kTipo) {
        for (ClientTipo tipo : kTipos) {
            auto* button = chip(QStringLiteral("tipo_") + tipoName(tipo), labelOf(tipo), m_filter.tipos().contains(tipo),
                                chips);
            connect(button, &QPushButton::clicked, this,
                    [this, tipo] { change(m_filter.copyWith({.tipos = toggled(m_filter.tipos(), tipo)})); });
            chipsLayout->addWidget(button);
        }
        showHint = m_filter.tipos().isEmpty();
    } else if (key == kEstado) {
        for (ClientStatus status : kStatuses) {
            auto* button = chip(QStringLiteral("estado_") + statusName(status), labelOf(status),
                                m_filter.statuses().contains(status), chips);
            connect(button, &QPushButton::clicked, this, [this, status] {
                change(m_filter.copyWith({.statuses = toggled(m_filter.statuses(), status)}));
            });
            chipsLayout->addWidget(button);
        }
        showHint = m_filter.statuses().isEmpty();
    } else {
        const QList<Service> services = listOf(m_sources.services);
        // listOf also gives an empty list during loading, so this label can show until the source
        // signals a change and rebuild runs.
        if (services.isEmpty()) {
            auto* none = new QLabel(QStringLiteral("No hay servicios cargados."), body);
            none->setObjectName(QStringLiteral("noServices"));
            setTextTone(none, TextTone::muted);
            layout->insertWidget(0, none);
        }
        const std::optional<qint64> chosen = m_filter.serviceIdHas();
        for (const Service& service : services) {
            const qint64 id = service.id();
            // An empty optional equals no id, so without a chosen service no chip is selected. The
            // handler may keep this value because each filter change replaces the chips.
            const bool selected = chosen == id;
            auto* button = chip(QStringLiteral("servicio_") + QString::number(id), service.name(), selected, chips);
            connect(button, &QPushButton::clicked, this, [this, id, selected] {
                // Deselecting the chosen one leaves no service.
                const std::optional<qint64> next = selected ? std::nullopt : std::optional<qint64>(id);
                // The outer optional says that the field changes, the inner one holds the new
                // value. Deselecting service 7 passes a filled outer with an empty inner; an empty
                // outer would leave service 7 chosen.
                change(m_filter.copyWith({.serviceIdHas = std::optional<std::optional<qint64>>(next)}));
            });
            chipsLayout->addWidget(button);
        }
        // The mode only qualifies a chosen service, so its chips appear with one and go when it is
        // deselected.
        if (chosen) {
            auto* modes = new QWidget(body);
            auto* modesLayout = new FlowLayout(8, 4, modes);
            for (ServiceFilterMode mode : kModes) {
                auto* button = chip(QStringLiteral("modo_") + nameOf(mode), labelOf(mode),
                                    m_filter.serviceMode() == mode, modes);
                // Tapping the selected mode sets it again: the mode cannot be deselected.
                connect(button, &QPushButton::clicked, this,
                        [this, mode] { change(m_filter.copyWith({.serviceMode = mode})); });
                modesLayout->addWidget(button);
            }
            layout->addWidget(modes);
        }
        showHint = !chosen && !services.isEmpty();
    }

    if (showHint) {
        // The result is used without a check for the end because `key` comes from kFacets itself,
        // through rebuild.
        const auto* facet = std::find_if(kFacets.begin(), kFacets.end(),
                                         [&key](const Facet& f) { return key == QString::fromUtf8(f.key); });
        auto* hint = new QLabel(QString::fromUtf8(facet->hint), body);
        hint->setObjectName(QStringLiteral("hint_") + key);
        setTextRole(hint, TextRole::bodySmall);
        setTextTone(hint, TextTone::error);
        layout->addWidget(hint);
    }
    return body;
}

// The returned function keeps a copy of the pointers, not of the lists, so the sources must
// outlive it and the panels it builds.
ClientsListFiltersPanelFactory guidedFiltersPanelFactory(GuidedFiltersSources sources)
{
    return [sources](const ClientsListFilter& filter, ClientsListFilterCallback onChanged, QWidget* parent) -> QWidget* {
        auto* panel = new GuidedClientsListFiltersPanel(filter, std::move(onChanged), sources, parent);
        // The page hands its filter only at construction; follow its later changes from outside
        // the panel too (its "Limpiar filtros").
        for (QWidget* ancestor = parent; ancestor; ancestor = ancestor->parentWidget()) {
            if (auto* page = qobject_cast<ClientsListPage*>(ancestor)) {
                QPointer<ClientsListPage> host = page;
                // Compares first, so a load caused by the panel's own choice, whose filter it
                // already holds, does not redraw it. The connection ends with the panel, its
                // context object.
                QObject::connect(page, &ClientsListPage::loadFinished, panel, [panel, host] {
                    if (host && !(host->filter() == panel->filter()))
                        panel->setFilter(host->filter());
                });
                break;
            }
        }
        return panel;
    };
}

} // namespace tallyra
