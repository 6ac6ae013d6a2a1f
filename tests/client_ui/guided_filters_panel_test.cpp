/*
 * Tests the guided filters panel of the clients list through its widgets, found by object name,
 * and through the filters it hands back. Sources supplies lists and a switch from memory, Harness
 * builds a panel on them and records in `sent` what the panel reports, and the tests click chips,
 * then compare the recorded filters, the open cards and the labels. A Sources has to be created
 * before its Harness and outlive it, because the panel is given pointers to the providers. The
 * last test leaves both helpers aside and puts the panel into a ClientsListPage, so that a tap is
 * followed through to the rows of the page's model.
 */
#include "client_ui_fixture.h"

#include "shared/application/cached_future.h"
#include "categories/domain/categoria.h"
#include "categories/domain/subcategoria.h"
#include "client/presentation/clients_list_model.h"
#include "client/presentation/guided_filters_panel.h"
#include "design_system/components/empty_state.h"
#include "service_catalog/domain/service.h"
#include "settings/application/feature_switch_notifier.h"
#include "shared/presentation/filter_card.h"
#include "support/run_task.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using test::ClientUiFixture;
using test::waitLoaded;

// Takes the list by value so that the coroutine frame holds its own copy; a reference could dangle
// once the calling lambda has returned.
template <typename T>
QCoro::Task<QList<T>> give(QList<T> values)
{
    co_return values;
}

QCoro::Task<bool> readSwitch(bool value)
{
    co_return value;
}

// Stands in for saving the switch: it ignores the value and completes normally, so set() meets no
// storage error.
QCoro::Task<void> writeSwitch(bool)
{
    co_return;
}

Categoria categoria(qint64 id, const QString& nombre)
{
    return Categoria({.id = id, .nombre = nombre});
}

// Every subcategoria belongs to categoria 1, which in the default lists of Sources is
// "Monotributista".
Subcategoria subcategoria(qint64 id, const QString& nombre)
{
    return Subcategoria({.id = id, .categoriaId = 1, .nombre = nombre});
}

// Only id and name vary. The code is built from the id, so service 7 gets "S7".
Service service(qint64 id, const QString& name)
{
    return Service(id, QStringLiteral("S%1").arg(id), name, Periodicity::monthly, true, ServiceTipo::recurring, false);
}

// Fixed lists behind the providers the panel watches, and the subcategorías switch (loading
// until `switchSubcategorias` is called).
struct Sources {
    // The lambdas capture copies of the lists because the providers call them after the parameters
    // may be gone. Passing {} for a list gives a provider that loads successfully with nothing in
    // it, which is different from one that is still loading.
    explicit Sources(QList<Categoria> cats = {categoria(1, QStringLiteral("Monotributista")),
                                              categoria(2, QStringLiteral("Responsable inscripto"))},
                     QList<Subcategoria> subs = {subcategoria(11, QStringLiteral("A")),
                                                 subcategoria(12, QStringLiteral("B"))},
                     QList<Service> services = {service(7, QStringLiteral("Liquidación IVA")),
                                                service(8, QStringLiteral("Sueldos"))})
        : categorias([cats] { return give(cats); })
        , subcategorias([subs] { return give(subs); })
        , services([services] { return give(services); })
        , subcategoriasSwitch([] { return readSwitch(true); }, writeSwitch, true)
    {
    }

    // Hands out addresses of the members, so this object must stay in place for as long as a panel
    // uses them.
    GuidedFiltersSources get()
    {
        return {&categorias, &subcategorias, &services, &subcategoriasSwitch};
    }
    // Runs the asynchronous set() through runTask, so a test can check the panel on the next line.
    void switchSubcategorias(bool on) { test::runTask(subcategoriasSwitch.set(on)); }
    // Covers the three lists only. The switch is left out because it stays in its loading state
    // until a test sets it, and waiting for it here would run into the timeout.
    bool loaded() const
    {
        return categorias.state() == CachedFutureBase::State::data
            && subcategorias.state() == CachedFutureBase::State::data && services.state() == CachedFutureBase::State::data;
    }

    CachedFuture<QList<Categoria>> categorias;
    CachedFuture<QList<Subcategoria>> subcategorias;
    CachedFuture<QList<Service>> services;
    FeatureSwitchNotifier subcategoriasSwitch;
};

// A panel whose host keeps every filter it is handed.
struct Harness {
    // The callback captures `this`, so a Harness must not be copied or moved after construction.
    explicit Harness(Sources& sources, const ClientsListFilter& start = ClientsListFilter::defaults())
        : panel(start, [this](const ClientsListFilter& f) { sent << f; }, sources.get())
    {
        // The lists load asynchronously and their chips can't be clicked before that. EXPECT is
        // used because the ASSERT macros return from the function, which a constructor doesn't
        // allow.
        EXPECT_TRUE(QTest::qWaitFor([&] { return sources.loaded(); }, 30000));
    }

    QPushButton* button(const QString& name) const { return panel.findChild<QPushButton*>(name); }
    // A missing button is reported by name instead of crashing on a null pointer. ASSERT_NE leaves
    // only this helper, so the calling test carries on after the failure.
    void click(const QString& name)
    {
        QPushButton* b = button(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        b->click();
    }
    // Looks for a button first and then for a label, as toggles and chips are buttons while hints
    // are labels. The marker for a missing widget keeps it distinct from one with empty text.
    QString text(const QString& name) const
    {
        if (auto* b = button(name))
            return b->text();
        if (auto* l = panel.findChild<QLabel*>(name))
            return l->text();
        return QStringLiteral("<none>");
    }
    bool has(const QString& name) const { return panel.findChild<QWidget*>(name) != nullptr; }
    // False both for an unchecked button and for one that doesn't exist. Where the difference
    // matters, pair it with has() or text().
    bool selected(const QString& name) const { return button(name) && button(name)->isChecked(); }

    // Declared before the panel so that it is built first and destroyed last; the panel's callback
    // writes into it.
    QList<ClientsListFilter> sent;
    GuidedClientsListFiltersPanel panel;
};

const ClientsListFilter& none()
{
    return ClientsListFilter::defaults();
}

// Runs each case on a new panel that starts with a query and a service already set, and compares
// whole filters, so a facet that disturbed another field would fail.
TEST(GuidedFiltersPanelTest, EachFacetsChipsChangeOnlyItsSetAndKeepTheRest)
{
    struct Case {
        const char* name;
        QString toggle;
        QStringList taps;
        // Names just the fields that should differ from the starting filter; copyWith fills in the
        // rest.
        ClientsListFilter::Changes expected;
        QString toggleLabel;
    };
    // Each tap toggles one id in the set. Tapping categoria 1, 2 and 1 again goes through {1}, {1,
    // 2} and {2}, which makes three filters sent but a count of 1 in the label.
    const std::vector<Case> cases = {
        {"categorías A then B", "toggle_categoria", {"categoria_1", "categoria_2"},
         {.categoriaIds = QSet<qint64>{1, 2}}, "Categoría (2)"},
        {"tapping A again leaves B", "toggle_categoria", {"categoria_1", "categoria_2", "categoria_1"},
         {.categoriaIds = QSet<qint64>{2}}, "Categoría (1)"},
        {"subcategoría", "toggle_subcategoria", {"subcategoria_12"}, {.subcategoriaIds = QSet<qint64>{12}},
         "Subcategoría (1)"},
        {"kinds", "toggle_tipo", {"tipo_oneTime", "tipo_recurring"},
         {.tipos = QSet<ClientTipo>{ClientTipo::oneTime, ClientTipo::recurring}}, "Tipo cliente (2)"},
        {"statuses", "toggle_estado", {"estado_baja", "estado_suspended", "estado_baja"},
         {.statuses = QSet<ClientStatus>{ClientStatus::suspended}}, "Estado (1)"},
    };
    // The text query and the service pass through untouched.
    const ClientsListFilter start(QStringLiteral("perez"), {}, {}, {}, {}, 8, ServiceFilterMode::inactivos);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sources sources;
        Harness h(sources, start);
        h.click(c.toggle);
        EXPECT_TRUE(h.sent.isEmpty()); // opening a card changes nothing
        for (const QString& tap : c.taps)
            h.click(tap);
        // One filter per tap, no more and no fewer. It is an ASSERT because last() below needs a
        // non-empty list.
        ASSERT_EQ(h.sent.size(), c.taps.size());
        EXPECT_EQ(h.sent.last(), start.copyWith(c.expected));
        EXPECT_EQ(h.text(c.toggle), c.toggleLabel);
    }
}

TEST(GuidedFiltersPanelTest, ClosingACardClearsItsFacetOnceAndShowsItsHintWhileEmpty)
{
    Sources sources;
    Harness h(sources);
    EXPECT_TRUE(h.panel.openCards().isEmpty());
    const QStringList toggles = {"toggle_categoria", "toggle_subcategoria", "toggle_tipo", "toggle_estado",
                                 "toggle_servicio"};
    const QStringList labels = {"Categoría", "Subcategoría", "Tipo cliente", "Estado", "Servicio"};
    for (int i = 0; i < toggles.size(); ++i)
        EXPECT_EQ(h.text(toggles[i]), labels[i]);

    struct Hint {
        const char* key;
        const char* title;
        const char* text;
    };
    const std::vector<Hint> hints = {
        {"categoria", "Categoría fiscal", "Seleccioná al menos 1 categoría"},
        {"subcategoria", "Subcategoría", "Seleccioná al menos 1 subcategoría"},
        {"tipo", "Tipo de cliente", "Seleccioná al menos 1 tipo"},
        {"estado", "Estado", "Seleccioná al menos 1 estado"},
        {"servicio", "Servicio contratado", "Seleccioná al menos 1 servicio"},
    };
    // The cards are opened one after another and left open; the steps after the loop click chips
    // inside them without opening them again.
    for (const Hint& hint : hints) {
        SCOPED_TRACE(hint.key);
        const QString key = QString::fromUtf8(hint.key);
        h.click(QStringLiteral("toggle_") + key);
        EXPECT_TRUE(h.selected(QStringLiteral("toggle_") + key));
        auto* card = h.panel.findChild<FilterCard*>(QStringLiteral("card_") + key);
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->isOn());
        EXPECT_EQ(card->findChild<QCheckBox*>(QStringLiteral("filterCardCheck"))->accessibleName(),
                  QString::fromUtf8(hint.title));
        EXPECT_EQ(h.text(QStringLiteral("hint_") + key), QString::fromUtf8(hint.text));
    }
    EXPECT_TRUE(h.sent.isEmpty());

    h.click("estado_active");
    h.click("estado_baja");
    EXPECT_FALSE(h.has("hint_estado"));
    EXPECT_EQ(h.text("toggle_estado"), QStringLiteral("Estado (2)"));
    // Two taps came before, so closing must add exactly one filter that drops both statuses
    // together, not one for each status.
    const qsizetype before = h.sent.size();
    h.click("toggle_estado");
    ASSERT_EQ(h.sent.size(), before + 1);
    EXPECT_TRUE(h.sent.last().statuses().isEmpty());
    EXPECT_EQ(h.text("toggle_estado"), QStringLiteral("Estado"));
    EXPECT_FALSE(h.selected("toggle_estado"));
    EXPECT_FALSE(h.has("card_estado"));

    // Unticking a card is closing it too.
    h.click("tipo_oneTime");
    h.panel.findChild<FilterCard*>(QStringLiteral("card_tipo"))
        ->findChild<QAbstractButton*>(QStringLiteral("filterCardCheck"))
        ->click();
    EXPECT_TRUE(h.sent.last().tipos().isEmpty());
    EXPECT_FALSE(h.has("card_tipo"));
    EXPECT_FALSE(h.panel.openCards().contains(QStringLiteral("tipo")));
}

// Unlike the other facets, the service facet holds a single id, and a mode goes with it. The test
// follows both through selecting, replacing, deselecting and closing.
TEST(GuidedFiltersPanelTest, OneServiceAtATimeWithItsModeAndClosingKeepsTheMode)
{
    Sources sources;
    Harness h(sources);
    h.click("toggle_servicio");
    // The mode buttons exist only while a service is selected, so an open card without one has
    // none.
    EXPECT_FALSE(h.has("modo_todos"));
    EXPECT_FALSE(h.has("noServices"));

    h.click("servicio_7");
    EXPECT_EQ(h.sent.last().serviceIdHas(), 7);
    EXPECT_EQ(h.text("toggle_servicio"), QStringLiteral("Servicio (1)"));
    EXPECT_FALSE(h.has("hint_servicio"));
    EXPECT_EQ(h.text("modo_todos"), QStringLiteral("Todos"));
    EXPECT_EQ(h.text("modo_activos"), QStringLiteral("Activos"));
    EXPECT_EQ(h.text("modo_inactivos"), QStringLiteral("Inactivos"));
    EXPECT_TRUE(h.selected("modo_todos"));

    h.click("modo_activos");
    EXPECT_EQ(h.sent.last().serviceMode(), ServiceFilterMode::activos);
    h.click("modo_activos"); // cannot be deselected: sent again as it is
    EXPECT_EQ(h.sent.last().serviceMode(), ServiceFilterMode::activos);
    EXPECT_TRUE(h.selected("modo_activos"));

    // Tapping another service replaces the selected one, 7 by 8, where the other facets would hold
    // both.
    h.click("servicio_8");
    EXPECT_EQ(h.sent.last().serviceIdHas(), 8);
    EXPECT_TRUE(h.selected("servicio_8"));
    EXPECT_FALSE(h.selected("servicio_7"));

    // Tapping the selected service again clears the id, and with it the mode buttons give way to
    // the hint.
    h.click("servicio_8");
    EXPECT_EQ(h.sent.last().serviceIdHas(), std::nullopt);
    EXPECT_FALSE(h.has("modo_todos"));
    EXPECT_EQ(h.text("hint_servicio"), QStringLiteral("Seleccioná al menos 1 servicio"));

    h.click("servicio_7");
    const qsizetype before = h.sent.size();
    h.click("toggle_servicio");
    ASSERT_EQ(h.sent.size(), before + 1);
    // The expected filter is the default one except for the mode: closing removed service 7, but
    // the activos chosen earlier is still there.
    EXPECT_EQ(h.sent.last(), none().copyWith({.serviceMode = ServiceFilterMode::activos}));
}

// A hint asks for at least one choice, which can't be made when the list has no entries, so no
// hint may appear.
TEST(GuidedFiltersPanelTest, EmptyListsShowNoHintAndTheServiceCardSaysSo)
{
    Sources sources({}, {}, {});
    Harness h(sources);
    for (const char* key : {"categoria", "subcategoria", "servicio"})
        h.click(QStringLiteral("toggle_") + QString::fromUtf8(key));
    EXPECT_FALSE(h.has("hint_categoria"));
    EXPECT_FALSE(h.has("hint_subcategoria"));
    EXPECT_FALSE(h.has("hint_servicio"));
    EXPECT_EQ(h.text("noServices"), QStringLiteral("No hay servicios cargados."));
}

TEST(GuidedFiltersPanelTest, SubcategoriaFacetFollowsTheSwitchAndIsShownWhileItLoads)
{
    Sources sources;
    // The filter starts with subcategoria 11 selected, so that the card is open from the beginning
    // and there is a selection to lose when the facet is hidden.
    const ClientsListFilter withSub = none().copyWith({.subcategoriaIds = QSet<qint64>{11}});
    Harness h(sources, withSub);
    // Still loading: shown.
    EXPECT_EQ(h.text("toggle_subcategoria"), QStringLiteral("Subcategoría (1)"));
    EXPECT_TRUE(h.has("card_subcategoria"));

    sources.switchSubcategorias(false);
    EXPECT_FALSE(h.has("toggle_subcategoria"));
    EXPECT_FALSE(h.has("card_subcategoria"));

    // Switching back on brings back the card with 11 still checked, so hiding the facet didn't
    // drop the selection from the panel.
    sources.switchSubcategorias(true);
    EXPECT_TRUE(h.has("card_subcategoria"));
    EXPECT_TRUE(h.selected("subcategoria_11"));
}

TEST(GuidedFiltersPanelTest, CardsOpenForSelectionsAndStayOpenWhenEmptiedFromOutside)
{
    Sources sources;
    const ClientsListFilter start = none().copyWith({.categoriaIds = QSet<qint64>{2}});
    Harness h(sources, start);
    EXPECT_EQ(h.panel.openCards(), QSet<QString>{QStringLiteral("categoria")});
    EXPECT_TRUE(h.selected("categoria_2"));

    // Keeps categoria 2 and adds a status and service 7, so two more cards must open. In the
    // nested optional the outer level says that the field changes and the inner one holds the new
    // value, which may itself be empty.
    h.panel.setFilter(start.copyWith({.statuses = QSet<ClientStatus>{ClientStatus::suspended},
                                      .serviceIdHas = std::optional<std::optional<qint64>>(7)}));
    EXPECT_EQ(h.panel.openCards(),
              (QSet<QString>{QStringLiteral("categoria"), QStringLiteral("estado"), QStringLiteral("servicio")}));

    // Clearing from outside empties the selections but leaves the three cards open with their
    // hints, whereas closing a card by its toggle removes it.
    h.panel.setFilter(none());
    EXPECT_EQ(h.panel.openCards().size(), 3);
    EXPECT_FALSE(h.selected("categoria_2"));
    EXPECT_EQ(h.text("toggle_categoria"), QStringLiteral("Categoría"));
    EXPECT_EQ(h.text("hint_categoria"), QStringLiteral("Seleccioná al menos 1 categoría"));
    EXPECT_EQ(h.text("hint_estado"), QStringLiteral("Seleccioná al menos 1 estado"));
    // setFilter doesn't call the callback, neither when it adds selections nor when it clears
    // them.
    EXPECT_TRUE(h.sent.isEmpty());

    // The next tap builds on the filter last handed, not on an older one.
    h.click("categoria_1");
    // Had the panel kept the starting filter, the set would be {1, 2} here.
    EXPECT_EQ(h.sent.last(), none().copyWith({.categoriaIds = QSet<qint64>{1}}));
}

TEST(GuidedFiltersPanelTest, ThroughTheClientsListThePanelFiltersCountsAndFollowsLimpiarFiltros)
{
    ClientUiFixture fx;
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    const qint64 sociedades = fx.addCategoria(QStringLiteral("Sociedades"));
    fx.addClient(QStringLiteral("Alfa"), mono);
    fx.addClient(QStringLiteral("Beta"), sociedades, ClientStatus::suspended);
    // Declared before the page so that it outlives the panels, which hold a pointer to it.
    CachedFuture<QList<Service>> services([] { return give(QList<Service>{}); });
    ClientsListPageDeps deps = fx.pageDeps();
    deps.filtersPanel = guidedFiltersPanelFactory({&fx.categorias().categoriasProvider(),
                                                   &fx.categorias().subcategoriasProvider(), &services,
                                                   &fx.categorias().enableSubcategoriasProvider()});
    ClientsListPage page(deps);
    ASSERT_TRUE(waitLoaded(page));
    auto* toggle = page.findChild<QPushButton*>(QStringLiteral("filtersToggle"));
    toggle->click();
    // The page frees a closed panel later; drop it so only the shown one is found.
    auto shownPanel = [&] {
        // An object passed to deleteLater() stays a child of the page until its deferred delete
        // event is handled, so findChild could still return the closed panel. Sending those events
        // first removes it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page.findChild<GuidedClientsListFiltersPanel*>();
    };
    auto panelButton = [&](const QString& name) {
        // Gives null while the panel or the button is missing, which lets qWaitFor poll with it.
        auto* panel = shownPanel();
        return panel ? panel->findChild<QPushButton*>(name) : nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelButton(QStringLiteral("toggle_categoria")) != nullptr; }, 30000));
    panelButton(QStringLiteral("toggle_categoria"))->click();
    const QString monoChip = QStringLiteral("categoria_") + QString::number(mono);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelButton(monoChip) != nullptr; }, 30000));
    panelButton(monoChip)->click();
    ASSERT_TRUE(waitLoaded(page));
    // Only Alfa was added with this categoria; Beta has the other one.
    ASSERT_EQ(page.model()->rows().size(), 1);
    EXPECT_EQ(page.model()->rows().first().client.businessName(), QStringLiteral("Alfa"));

    panelButton(QStringLiteral("toggle_estado"))->click();
    // The clear button used further down sits in the empty state, so the test counts on no client
    // matching both this status and the categoria.
    panelButton(QStringLiteral("estado_baja"))->click();
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_EQ(page.activeFilterCount(), 2);
    toggle->click();
    EXPECT_EQ(toggle->text(), QStringLiteral("Filtros (2)"));

    // Opened again: the cards of the facets in use open by themselves.
    toggle->click();
    // This pointer is used up to the end, so the panel must not be toggled again below. The last
    // checks thereby also show that clearing reaches the panel already open.
    auto* panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->openCards(), (QSet<QString>{QStringLiteral("categoria"), QStringLiteral("estado")}));
    EXPECT_TRUE(panelButton(monoChip)->isChecked());

    auto* empty = page.findChild<EmptyState*>(QStringLiteral("clientsListEmpty"));
    ASSERT_NE(empty, nullptr);
    auto* clear = empty->findChild<QPushButton*>(QStringLiteral("clearFiltersButton"));
    ASSERT_NE(clear, nullptr);
    clear->click();
    ASSERT_TRUE(waitLoaded(page));
    // Both clients are listed again, while the two cards stay open without selections, as they do
    // after setFilter in the test above.
    EXPECT_EQ(page.model()->rows().size(), 2);
    EXPECT_EQ(panel->filter(), none());
    EXPECT_EQ(panel->openCards().size(), 2);
    EXPECT_FALSE(panelButton(monoChip)->isChecked());
    EXPECT_NE(panel->findChild<QLabel*>(QStringLiteral("hint_estado")), nullptr);
}

} // namespace
} // namespace tallyra
