/*
 * Builds the widgets with which a user picks a flow's audience: filter cards, a live count of
 * matching clients and a choice of recipient mode. The panel keeps the current audience and the
 * set of open cards, and redraws all cards from those two whenever either changes. A tap on a chip
 * computes a new audience, which passes through emitAudience to the cards, then the counter and
 * last the host's callback. Changes that come from the host enter through setAudience and are not
 * reported back. Lists and counts load in the background, and their change signals trigger the
 * redraw.
 */
#include "flows/presentation/audience_panel.h"

#include "categories/domain/categoria.h"
#include "categories/domain/subcategoria.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "service_catalog/domain/service.h"
#include "settings/application/feature_switch_notifier.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/presentation/filter_card.h"
#include "shared/presentation/flow_layout.h"
#include "shared/domain/number_text.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <array>

namespace tallyra {

namespace {

// The cards in the order they show.
struct CardInfo {
    // The key ties a card to its branches in openCardsWithSelections, setCardOpen and buildCard,
    // and is part of the object names. The last two treat an unlisted key as their final else, so
    // a new card needs a branch in each.
    const char* key;
    const char* title;
    const char* hint; // empty: the card has no hint
};
// Titles and hints contain accents and are read as UTF-8; the keys must stay plain ASCII because
// they are also compared as Latin-1.
const std::array<CardInfo, 6> kCards = {{
    {"categoria", "Filtrar por categoría fiscal", "Seleccioná al menos 1 categoría"},
    {"tipo", "Filtrar por tipo de cliente", "Seleccioná al menos 1 tipo"},
    {"estado", "Filtrar por estado", "Seleccioná al menos 1 estado"},
    {"servicio", "Filtrar por servicio contratado", "Seleccioná al menos 1 servicio"},
    {"subcategoria", "Filtrar por subcategoría", "Seleccioná al menos 1 subcategoría"},
    {"saldo", "Filtrar por saldo", ""},
}};

// One chip of a card: what it shows and the audience a tap on it gives.
struct ChipEntry {
    QString objectName;
    QString label;
    bool selected = false;
    // Evaluated on the tap, not when the chip is built, so it starts from the audience the panel
    // has at that moment.
    std::function<Audience()> next;
};

// "recurring", "active", …: the value's name, as the chips are named.
template <typename T>
QString chipName(T value)
{
    // Takes what follows the first dot, so a text without a dot would give an empty name.
    return toString(value).section(QLatin1Char('.'), 1);
}

QString balanceLabel(BalanceCondition condition)
{
    switch (condition) {
    case BalanceCondition::todos:
        return QStringLiteral("Todos");
    case BalanceCondition::deudores:
        return QStringLiteral("Solo deudores");
    case BalanceCondition::alDia:
        // Leaves the switch for the final return, which also gives the function a result for a
        // value outside the enum.
        break;
    }
    return QStringLiteral("Solo al día");
}

// "1 seleccionada", "2 seleccionadas"; none for 0.
std::optional<QString> countSummary(qsizetype count, const QString& word)
{
    if (count == 0)
        return std::nullopt;
    // The plural just adds an "s", so `word` must be a singular that forms its plural that way.
    return formatCount(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
}

template <typename T>
QList<T> loaded(CachedFuture<QList<T>>* source)
{
    // A missing source and a list without a value yet look the same to the caller: empty.
    return source ? source->peek().value_or(QList<T>{}) : QList<T>{};
}

template <typename T>
QSet<T> toggled(QSet<T> set, const T& value)
{
    // remove() returns false when the value was absent, and only then is it inserted. From {1, 2},
    // toggling 2 gives {1} and toggling 3 gives {1, 2, 3}. The set is a copy, so the caller's
    // filter is untouched.
    if (!set.remove(value))
        set.insert(value);
    return set;
}

// Loads a list the panel shows; a failure leaves it empty on screen and is logged.
template <typename T>
void startLoading(CachedFuture<QList<T>>* source)
{
    // Only an empty source is started. This makes it harmless to call from the source's own
    // changed signal: a list that is loading, loaded or failed is left alone, so a failure does
    // not start an endless retry.
    if (!source || source->state() != CachedFutureBase::State::empty)
        return;
    // The source is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while captures would be gone with the temporary lambda at the first suspension.
    fireAndForget([](QPointer<CachedFuture<QList<T>>> list) -> QCoro::Task<void> {
        try {
            QCoro::Task<QList<T>> load = list->get();
            co_await std::move(load);
        } catch (...) {
            logScreenFailure(QStringLiteral("GuidedAudienceFiltersPanel.load"), std::current_exception(), LogLevel::fine);
        }
    }(source));
}

} // namespace

// ---- Counter ----

AudienceCounter::AudienceCounter(FlowScreensState* state, const Audience& audience, QWidget* parent)
    : QWidget(parent), m_state(state), m_audience(audience)
{
    setObjectName(QStringLiteral("audienceCounter"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    m_spinner = new Spinner(16, 2.0, this);
    m_spinner->setObjectName(QStringLiteral("counterSpinner"));
    row->addWidget(m_spinner);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("counterIcon"));
    row->addWidget(m_icon);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("counterText"));
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
    // Comes last because it renders at once and so needs the spinner, icon and text to exist.
    watch();
}

// The same audience is skipped only while a count is being followed; without one, the call tries
// again to get it.
void AudienceCounter::setAudience(const Audience& audience)
{
    if (audience == m_audience && m_count)
        return;
    m_audience = audience;
    watch();
}

QString AudienceCounter::text() const
{
    return m_text->text();
}

// Moves the counter to the count of the current audience. A count that is already cached is shown
// straight away, and only an empty one is loaded.
void AudienceCounter::watch()
{
    // Drops the previous audience's count first, or its late result would still trigger a redraw
    // here.
    disconnect(m_connection);
    m_count = m_state ? &m_state->countFor(m_audience) : nullptr;
    if (m_count) {
        m_connection = connect(m_count, &CachedFutureBase::changed, this, &AudienceCounter::render);
        if (m_count->state() == CachedFutureBase::State::empty) {
            // As in startLoading, the count is passed as a parameter so that it lives in the
            // coroutine's frame across the wait.
            fireAndForget([](QPointer<CachedFuture<qint64>> count) -> QCoro::Task<void> {
                try {
                    QCoro::Task<qint64> load = count->get();
                    co_await std::move(load);
                } catch (...) {
                    // The counter says it could not count; the audience can still be saved.
                    logScreenFailure(QStringLiteral("AudienceCounter.count"), std::current_exception());
                }
            }(m_count));
        }
    }
    // Needed even after connecting, since a count that is already loaded, or no count at all,
    // sends no signal to draw from.
    render();
}

void AudienceCounter::render()
{
    const Theme& theme = Theme::current();
    // Without a count to follow, the counter shows the error text and does not spin forever.
    const CachedFutureBase::State state = m_count ? m_count->state() : CachedFutureBase::State::error;
    m_spinner->setVisible(state == CachedFutureBase::State::empty || state == CachedFutureBase::State::loading);
    m_icon->hide();
    // isVisibleTo asks whether the spinner would show once the counter does. isVisible would be
    // false while the window is not yet on screen, as during construction, and the code would go
    // on as if the count were ready.
    if (m_spinner->isVisibleTo(this)) {
        m_shown = Shown::counting;
        m_text->setText(QStringLiteral("Calculando…"));
        setTextTone(m_text, TextTone::variant);
        return;
    }
    if (state == CachedFutureBase::State::error) {
        m_shown = Shown::error;
        m_text->setText(QStringLiteral("No se pudo calcular el conteo"));
        setTextTone(m_text, TextTone::muted);
        return;
    }
    m_shown = Shown::count;
    const qint64 count = m_count->peek().value_or(0);
    m_icon->show();
    // An audience that matches nobody is shown as a warning in the error tone, but nothing here
    // blocks it.
    if (count == 0) {
        m_icon->setPixmap(glyphPixmap(Glyph::warning, 20, theme.scheme().error, m_icon->devicePixelRatioF()));
        m_text->setText(QStringLiteral("Ningún cliente coincide — revisá los filtros"));
        setTextTone(m_text, TextTone::error);
        return;
    }
    m_icon->setPixmap(glyphPixmap(Glyph::check, 20, theme.scheme().primary, m_icon->devicePixelRatioF()));
    m_text->setText(formatCount(count) + QLatin1Char(' ')
                    + (count == 1 ? QStringLiteral("cliente coincide") : QStringLiteral("clientes coinciden"))
                    + QStringLiteral(" con estos filtros"));
    setTextTone(m_text, TextTone::variant);
}

// ---- Panel ----

GuidedAudienceFiltersPanel::GuidedAudienceFiltersPanel(const Audience& audience, Callback onChanged,
                                                       AudiencePanelSources sources, FlowScreensState* state,
                                                       QWidget* parent)
    : QWidget(parent), m_audience(audience), m_onChanged(std::move(onChanged)), m_sources(sources)
{
    setObjectName(QStringLiteral("guidedAudienceFiltersPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The counter must exist before the signals are connected and the host can call setAudience,
    // which passes the audience on to it.
    m_counter = new AudienceCounter(state, audience, this);
    layout->addWidget(m_counter);
    // Runs before the first rebuild, so cards with a selection are already open when they are
    // first drawn.
    openCardsWithSelections(audience);
    auto follow = [this](auto* source) {
        if (!source)
            return;
        // A source that was emptied again is reloaded on its own signal, and the cards are redrawn
        // for every change, including a failure.
        connect(source, &CachedFutureBase::changed, this, [this, source] {
            startLoading(source);
            rebuild();
        });
        // Started after connecting, so that a change during the start of the load is not missed.
        startLoading(source);
    };
    follow(m_sources.categorias);
    follow(m_sources.subcategorias);
    follow(m_sources.services);
    if (m_sources.subcategoriasSwitch)
        connect(m_sources.subcategoriasSwitch, &FeatureSwitchNotifier::changed, this, &GuidedAudienceFiltersPanel::rebuild);
    rebuild();
}

// Takes over an audience from the host without calling m_onChanged, which avoids an echo back to
// it. The cards are redrawn only if the audience or the set of open cards changed.
void GuidedAudienceFiltersPanel::setAudience(const Audience& audience)
{
    const bool changed = !(audience == m_audience);
    m_audience = audience;
    // Comparing sizes is enough, because openCardsWithSelections only adds keys: going from 1 to 2
    // means that a card was opened.
    const qsizetype before = m_open.size();
    openCardsWithSelections(audience);
    if (changed || m_open.size() != before)
        rebuild();
    m_counter->setAudience(audience);
}

// Opens the cards that have something selected and closes none, so a card the user opened and left
// empty stays open.
void GuidedAudienceFiltersPanel::openCardsWithSelections(const Audience& audience)
{
    const ClientsListFilter& filter = audience.filter();
    if (!filter.categoriaIds().isEmpty())
        m_open.insert(QStringLiteral("categoria"));
    if (!filter.tipos().isEmpty())
        m_open.insert(QStringLiteral("tipo"));
    if (!filter.statuses().isEmpty())
        m_open.insert(QStringLiteral("estado"));
    if (filter.serviceIdHas())
        m_open.insert(QStringLiteral("servicio"));
    if (!filter.subcategoriaIds().isEmpty())
        m_open.insert(QStringLiteral("subcategoria"));
    if (audience.balance() != BalanceCondition::todos)
        m_open.insert(QStringLiteral("saldo"));
}

// The card is hidden only when the switch has loaded and says no. A missing, loading or failed
// switch leaves it shown, the opposite of the default in RecipientModeSelector.
bool GuidedAudienceFiltersPanel::subcategoriasShown() const
{
    const FeatureSwitchNotifier* toggle = m_sources.subcategoriasSwitch;
    if (!toggle || toggle->status() != FeatureSwitchNotifier::Status::data)
        return true;
    return toggle->value().value_or(true);
}

// The single way out for changes made in the panel. The audience is stored first because rebuild
// and the chips read it from m_audience.
void GuidedAudienceFiltersPanel::emitAudience(const Audience& audience)
{
    m_audience = audience;
    rebuild();
    m_counter->setAudience(audience);
    // Last: the host may replace the panel while it handles the change.
    const Callback callback = m_onChanged;
    // Called through the local copy, so the function object survives even if the host destroys the
    // panel, and m_onChanged with it, during the call.
    if (callback)
        callback(audience);
}

// Changes the client filter and carries the balance condition over, since an audience holds both.
void GuidedAudienceFiltersPanel::emitFilter(const ClientsListFilter& filter)
{
    emitAudience(m_audience.copyWith(filter, m_audience.balance()));
}

// Opening a card only shows it, while closing one also clears its selection and reports the new
// audience. A closed card therefore never keeps a filter the user cannot see.
void GuidedAudienceFiltersPanel::setCardOpen(const QString& key, bool open)
{
    if (open) {
        m_open.insert(key);
        rebuild();
        return;
    }
    m_open.remove(key);
    const ClientsListFilter& filter = m_audience.filter();
    // The balance belongs to the audience and not to the client filter, so it is cleared on its
    // own path.
    if (key == QStringLiteral("saldo")) {
        emitAudience(m_audience.copyWith(filter, BalanceCondition::todos));
        return;
    }
    // A field left unset means no change, while an empty set means a change to nothing. The
    // service needs the typed empty optional for the same reason: a bare nullopt would leave the
    // field unset.
    ClientsListFilter::Changes cleared;
    if (key == QStringLiteral("categoria"))
        cleared.categoriaIds = QSet<qint64>{};
    else if (key == QStringLiteral("tipo"))
        cleared.tipos = QSet<ClientTipo>{};
    else if (key == QStringLiteral("estado"))
        cleared.statuses = QSet<ClientStatus>{};
    else if (key == QStringLiteral("subcategoria"))
        cleared.subcategoriaIds = QSet<qint64>{};
    else
        cleared.serviceIdHas = std::optional<qint64>{}; // the mode stays for the next service
    emitFilter(filter.copyWith(cleared));
}

// Discards all cards and builds them again from m_audience and m_open. Whatever must survive a
// redraw has to be kept in one of those two, not in the widgets.
void GuidedAudienceFiltersPanel::rebuild()
{
    if (m_content) {
        // Out of the tree at once; freed once the click that led here has returned.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("audienceCards"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const bool withSubcategorias = subcategoriasShown();
    for (const CardInfo& info : kCards) {
        const QString key = QString::fromUtf8(info.key);
        // Only the card is left out; a subcategory selection already in the audience stays there.
        if (key == QStringLiteral("subcategoria") && !withSubcategorias)
            continue;
        column->addWidget(buildCard(key, m_content));
    }
    // Index 0 keeps the cards above the counter, which the constructor added first. The cast
    // relies on the constructor having installed a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_content);
    updateGeometry();
}

// Works in two steps: the branch for the key collects chips, summary, hint and any extra widget,
// then the common part below lays them out in a FilterCard. The last else is the balance card, the
// one with radio buttons in place of chips.
QWidget* GuidedAudienceFiltersPanel::buildCard(const QString& key, QWidget* parent)
{
    const ClientsListFilter& filter = m_audience.filter();
    QList<ChipEntry> chips;
    QList<ChipEntry> modeChips;
    std::optional<QString> summary;
    bool showHint = false;
    QWidget* extra = nullptr;

    if (key == QStringLiteral("categoria")) {
        const QList<Categoria> categorias = loaded(m_sources.categorias);
        for (const Categoria& categoria : categorias) {
            const qint64 id = categoria.id();
            chips.append({QStringLiteral("categoria_%1").arg(id), categoria.nombre(), filter.categoriaIds().contains(id),
                          [this, id] {
                              // The filter is read again at the tap. Capturing the local `filter`
                              // would leave a reference that the next change of audience could
                              // make stale.
                              const ClientsListFilter& f = m_audience.filter();
                              return m_audience.copyWith(f.copyWith({.categoriaIds = toggled(f.categoriaIds(), id)}),
                                                         m_audience.balance());
                          }});
        }
        summary = countSummary(filter.categoriaIds().size(), QStringLiteral("seleccionada"));
        // The hint asks for a selection only when there is something to select, so it stays away
        // while the list is empty or still loading.
        showHint = filter.categoriaIds().isEmpty() && !categorias.isEmpty();
    } else if (key == QStringLiteral("tipo")) {
        for (ClientTipo tipo : {ClientTipo::recurring, ClientTipo::oneTime}) {
            chips.append({QStringLiteral("tipo_") + chipName(tipo), labelOf(tipo), filter.tipos().contains(tipo), [this, tipo] {
                              const ClientsListFilter& f = m_audience.filter();
                              return m_audience.copyWith(f.copyWith({.tipos = toggled(f.tipos(), tipo)}), m_audience.balance());
                          }});
        }
        summary = countSummary(filter.tipos().size(), QStringLiteral("seleccionado"));
        // The types are fixed in code and always offered, so an empty selection alone is enough
        // for the hint.
        showHint = filter.tipos().isEmpty();
    } else if (key == QStringLiteral("estado")) {
        for (ClientStatus status : {ClientStatus::active, ClientStatus::suspended, ClientStatus::baja}) {
            chips.append({QStringLiteral("estado_") + chipName(status), labelOf(status), filter.statuses().contains(status),
                          [this, status] {
                              const ClientsListFilter& f = m_audience.filter();
                              return m_audience.copyWith(f.copyWith({.statuses = toggled(f.statuses(), status)}),
                                                         m_audience.balance());
                          }});
        }
        summary = countSummary(filter.statuses().size(), QStringLiteral("seleccionado"));
        showHint = filter.statuses().isEmpty();
    } else if (key == QStringLiteral("servicio")) {
        const QList<Service> services = loaded(m_sources.services);
        const std::optional<qint64> chosen = filter.serviceIdHas();
        for (const Service& service : services) {
            const qint64 id = service.id();
            // An empty optional equals no id, so without a chosen service no chip is selected.
            const bool selected = chosen == id;
            chips.append({QStringLiteral("servicio_%1").arg(id), service.name(), selected, [this, id, selected] {
                              // The chosen chip tapped again leaves no service.
                              const std::optional<qint64> next = selected ? std::nullopt : std::optional<qint64>(id);
                              // Two layers of optional: the outer one says that the service is
                              // being changed, the inner one to what. An empty inner value removes
                              // the service, while an empty outer one would leave it as it was.
                              return m_audience.copyWith(
                                  m_audience.filter().copyWith({.serviceIdHas = std::optional<std::optional<qint64>>(next)}),
                                  m_audience.balance());
                          }});
        }
        // The mode qualifies the chosen service, so its chips appear only when there is one.
        if (chosen) {
            for (ServiceFilterMode mode : {ServiceFilterMode::todos, ServiceFilterMode::activos, ServiceFilterMode::inactivos}) {
                modeChips.append({QStringLiteral("modo_") + nameOf(mode), labelOf(mode), filter.serviceMode() == mode,
                                  [this, mode] {
                                      return m_audience.copyWith(m_audience.filter().copyWith({.serviceMode = mode}),
                                                                 m_audience.balance());
                                  }});
            }
        }
        // Also shown while the list is loading or after it failed, because loaded() gives an empty
        // list in those cases.
        if (services.isEmpty()) {
            auto* none = new QLabel(QStringLiteral("No hay servicios cargados."), parent);
            none->setObjectName(QStringLiteral("noServices"));
            setTextTone(none, TextTone::muted);
            extra = none;
        }
        summary = chosen ? std::optional<QString>(QStringLiteral("1 seleccionado")) : std::nullopt;
        showHint = !chosen && !services.isEmpty();
    } else if (key == QStringLiteral("subcategoria")) {
        const QList<Subcategoria> subcategorias = loaded(m_sources.subcategorias);
        for (const Subcategoria& subcategoria : subcategorias) {
            const qint64 id = subcategoria.id();
            chips.append({QStringLiteral("subcategoria_%1").arg(id), subcategoria.nombre(),
                          filter.subcategoriaIds().contains(id), [this, id] {
                              const ClientsListFilter& f = m_audience.filter();
                              return m_audience.copyWith(f.copyWith({.subcategoriaIds = toggled(f.subcategoriaIds(), id)}),
                                                         m_audience.balance());
                          }});
        }
        summary = countSummary(filter.subcategoriaIds().size(), QStringLiteral("seleccionada"));
        showHint = filter.subcategoriaIds().isEmpty() && !subcategorias.isEmpty();
    } else {
        auto* radios = new QWidget(parent);
        auto* radioColumn = new QVBoxLayout(radios);
        radioColumn->setContentsMargins(0, 0, 0, 0);
        // The group makes the three radios exclusive and is owned by their container, so it goes
        // away with the card.
        auto* group = new QButtonGroup(radios);
        for (BalanceCondition condition : {BalanceCondition::todos, BalanceCondition::deudores, BalanceCondition::alDia}) {
            auto* radio = new QRadioButton(balanceLabel(condition), radios);
            radio->setObjectName(QStringLiteral("saldo_") + nameOf(condition));
            radio->setChecked(m_audience.balance() == condition);
            group->addButton(radio);
            // clicked fires on a user's action and not on setChecked, so setting the initial state
            // reports nothing.
            connect(radio, &QRadioButton::clicked, this, [this, condition] {
                // A click on the condition already in force is ignored, which spares a redraw and
                // a callback to the host.
                if (m_audience.balance() != condition)
                    emitAudience(m_audience.copyWith(m_audience.filter(), condition));
            });
            radioColumn->addWidget(radio);
        }
        extra = radios;
        if (m_audience.balance() != BalanceCondition::todos)
            summary = balanceLabel(m_audience.balance());
    }

    auto* body = new QWidget(parent);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(6);
    // Adding the widget to this layout also moves it from `parent` into the card's body.
    if (extra)
        bodyColumn->addWidget(extra);
    // The mode chips get a row of their own below the services; an empty list adds no row.
    for (const QList<ChipEntry>* row : {&chips, &modeChips}) {
        if (row->isEmpty())
            continue;
        auto* chipRow = new QWidget(body);
        auto* flow = new FlowLayout(8, 4, chipRow);
        for (const ChipEntry& chip : *row) {
            auto* button = new QPushButton(chip.label, chipRow);
            button->setObjectName(chip.objectName);
            button->setCheckable(true);
            button->setChecked(chip.selected);
            setButtonVariant(button, chip.selected ? ButtonVariant::tonal : ButtonVariant::outlined);
            button->ensurePolished();
            // The click toggles the button by itself, but emitAudience then rebuilds the cards, so
            // what the user sees comes from the new audience. The lambda keeps its own copy of
            // `next`, since the chip list ends with this method.
            connect(button, &QPushButton::clicked, this, [this, next = chip.next] { emitAudience(next()); });
            flow->addWidget(button);
        }
        bodyColumn->addWidget(chipRow);
    }
    // rebuild passes only keys taken from kCards, so the search finds an entry and `info` can be
    // dereferenced.
    const auto info = std::find_if(kCards.begin(), kCards.end(), [&key](const CardInfo& c) { return key == QLatin1String(c.key); });
    // The balance card leaves showHint false, so its empty hint text is never drawn.
    if (showHint) {
        auto* hint = new QLabel(QString::fromUtf8(info->hint), body);
        hint->setObjectName(QStringLiteral("hint_") + key);
        setTextRole(hint, TextRole::bodySmall);
        setTextTone(hint, TextTone::error);
        bodyColumn->addWidget(hint);
    }
    auto* card = new FilterCard(QString::fromUtf8(info->title), m_open.contains(key), body, summary, parent);
    card->setObjectName(QStringLiteral("card_") + key);
    // Handling this signal replaces the very card that sent it, which is why rebuild defers the
    // deletion.
    connect(card, &FilterCard::onChanged, this, [this, key](bool on) { setCardOpen(key, on); });
    return card;
}

// ---- Recipient mode ----

RecipientModeSelector::RecipientModeSelector(RecipientMode mode, std::function<void(RecipientMode)> onChanged,
                                             FeatureSwitchNotifier* groupsSwitch, QWidget* parent)
    : QWidget(parent), m_mode(mode), m_onChanged(std::move(onChanged)), m_groupsSwitch(groupsSwitch)
{
    setObjectName(QStringLiteral("recipientModeSelector"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The choices sit in an inner frame that refresh can hide while the selector itself stays in
    // its parent's layout.
    auto* frame = new QFrame(this);
    setCard(frame);
    m_card = frame;
    auto* column = new QVBoxLayout(frame);
    auto* group = new QButtonGroup(frame);
    // Captures by reference only because it is called within this constructor; the click handler
    // inside outlives it and so captures `this` and the value by copy.
    auto addMode = [&](RecipientMode value, const QString& title, const QString& subtitle) {
        auto* radio = new QRadioButton(title, frame);
        radio->setObjectName(QStringLiteral("mode_") + nameOf(value));
        group->addButton(radio);
        column->addWidget(radio);
        auto* explanation = new QLabel(subtitle, frame);
        explanation->setWordWrap(true);
        explanation->setContentsMargins(28, 0, 0, 6);
        setTextRole(explanation, TextRole::bodySmall);
        setTextTone(explanation, TextTone::muted);
        column->addWidget(explanation);
        connect(radio, &QRadioButton::clicked, this, [this, value] {
            // The mode is stored before the callback, so a refresh that the host causes during the
            // call already shows the new choice.
            m_mode = value;
            if (m_onChanged)
                m_onChanged(value);
        });
        return radio;
    };
    m_all = addMode(RecipientMode::all, QStringLiteral("A todas las cuentas"),
                    QStringLiteral("Cada cuenta (principal y secundarias) recibe su propio mensaje con su saldo individual."));
    m_principals = addMode(RecipientMode::principalsAndUngrouped, QStringLiteral("Solo a cuentas principales"),
                           QStringLiteral("La principal recibe el saldo CONSOLIDADO del grupo. Las secundarias no reciben nada."));
    outer->addWidget(frame);
    if (m_groupsSwitch)
        connect(m_groupsSwitch, &FeatureSwitchNotifier::changed, this, &RecipientModeSelector::refresh);
    // Sets the first visibility and checked state, as the switch may have a value already and send
    // no signal.
    refresh();
}

// Takes the host's choice without calling m_onChanged.
void RecipientModeSelector::setMode(RecipientMode mode)
{
    m_mode = mode;
    refresh();
}

// Asks for the frame's own hidden flag, so the answer is right even before the window is on
// screen.
bool RecipientModeSelector::isShown() const
{
    return !m_card->isHidden();
}

void RecipientModeSelector::refresh()
{
    // Off while the switch loads or failed.
    const bool on = m_groupsSwitch && m_groupsSwitch->value().value_or(false);
    // Hiding the frame leaves m_mode as it is; the same choice is back when the switch turns on.
    m_card->setVisible(on);
    // The group is exclusive, so unchecking the current radio has no effect by itself. From all to
    // principals, this line changes nothing, and checking the other radio below unchecks this one.
    m_all->setChecked(m_mode == RecipientMode::all);
    m_principals->setChecked(m_mode == RecipientMode::principalsAndUngrouped);
}

} // namespace tallyra
