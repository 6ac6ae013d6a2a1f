/*
 * Drives the guided audience panel of a flow, then its client counter and its recipient-mode
 * selector, through the widgets a user would touch. The rig plays the host: each audience the
 * panel reports is kept and handed straight back, so a test clicks a control by object name and
 * reads the last reported audience or the text on screen. Clients, services and switches are set
 * up before the panel opens. Counts arrive asynchronously, so they are read only after the counter
 * has stopped counting.
 */
#include "flows_ui_fixture.h"

#include "categories/application/categoria_providers.h"
#include "categories/domain/categoria.h"
#include "flows/presentation/audience_panel.h"
#include "settings/application/feature_switch_notifier.h"
#include "shared/presentation/filter_card.h"
#include "support/run_task.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using test::FlowsUiFixture;
using test::waitUntil;

// The default start of the rig. Only the status differs from the default filter, which is why a
// panel opened on it has the "estado" card open and no other.
const Audience kNewFlow(ClientsListFilter::defaults().copyWith({.statuses = QSet<ClientStatus>{ClientStatus::active}}),
                        BalanceCondition::todos);

// A panel whose host keeps each audience it reports and hands it back, as the editor does.
struct PanelRig {
    // Declared first so that it is destroyed last: the panel, a child of the window, holds
    // pointers into this fixture's state.
    FlowsUiFixture fx;
    QWidget window;
    // Audiences in the order they were reported. Opening the panel adds none, so after one change
    // the size is exactly 1.
    QList<Audience> reported;
    // Owned by the window, and null until open() has run.
    GuidedAudienceFiltersPanel* panel = nullptr;

    // Builds the panel on the given audience and returns once the services have loaded. The
    // callback goes through the `panel` member, which is assigned only after the constructor
    // returns, so it must not be called during construction.
    void open(const Audience& start = kNewFlow)
    {
        panel = new GuidedAudienceFiltersPanel(
            start,
            [this](const Audience& audience) {
                reported << audience;
                panel->setAudience(audience);
            },
            fx.deps().audience, &fx.state(), &window);
        window.resize(800, 900);
        panel->resize(800, 900);
        window.show();
        // click() looks a chip up once, without waiting, so the services must be there before a
        // test opens their card.
        EXPECT_TRUE(waitUntil([&] { return fx.deps().audience.services->state() == CachedFutureBase::State::data; }));
    }
    // Null when the panel has no card with that key, which is how a hidden card is recognised.
    FilterCard* card(const QString& key) const { return panel->findChild<FilterCard*>(QStringLiteral("card_") + key); }
    void click(const QString& name)
    {
        // Looked up as QAbstractButton so that chips and mode buttons are both found. A missing
        // button ends this helper with a failure, but the calling test goes on.
        auto* button = panel->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->click();
    }
    QString count()
    {
        AudienceCounter* counter = panel->counter();
        // The wait ends at once if nothing is being counted. A test that reads the count after a
        // change therefore depends on that change putting the counter back to counting straight
        // away; otherwise the old text would be returned.
        EXPECT_TRUE(waitUntil([&] { return counter->shown() != AudienceCounter::Shown::counting; }));
        return counter->text();
    }
};

TEST(GuidedAudienceFiltersPanel, ANewFlowCountsActiveClients)
{
    PanelRig rig;
    rig.fx.addClient(QStringLiteral("Ana"));
    rig.fx.addClient(QStringLiteral("Bruno"), ClientStatus::suspended);
    rig.open();
    // Bruno is suspended, so the starting filter leaves Ana alone: one status chosen, one client
    // counted.
    EXPECT_EQ(rig.panel->openCards(), QSet<QString>{QStringLiteral("estado")});
    EXPECT_TRUE(rig.card(QStringLiteral("estado"))->controlsShown());
    EXPECT_FALSE(rig.card(QStringLiteral("categoria"))->controlsShown());
    EXPECT_EQ(rig.card(QStringLiteral("estado"))->summary(), QStringLiteral("1 seleccionado"));
    EXPECT_EQ(rig.count(), QStringLiteral("1 cliente coincide con estos filtros"));

    // Unticking the card clears the statuses: every client counts.
    rig.panel->setCardOpen(QStringLiteral("estado"), false);
    // One untick gives one report, with the set of statuses empty. An empty set means no
    // restriction, so Ana and Bruno both count.
    ASSERT_EQ(rig.reported.size(), 1);
    EXPECT_TRUE(rig.reported.last().filter().statuses().isEmpty());
    EXPECT_EQ(rig.count(), QStringLiteral("2 clientes coinciden con estos filtros"));
}

TEST(GuidedAudienceFiltersPanel, ChipsSummariesAndHintsFollowTheChoices)
{
    PanelRig rig;
    const qint64 iva = rig.fx.addService(QStringLiteral("Liquidación IVA"));
    rig.open();
    rig.panel->setCardOpen(QStringLiteral("tipo"), true);
    // The hint is there while the open card has nothing chosen, and is gone once a chip is ticked.
    EXPECT_NE(rig.panel->findChild<QLabel*>(QStringLiteral("hint_tipo")), nullptr);
    rig.click(QStringLiteral("tipo_recurring"));
    rig.click(QStringLiteral("tipo_oneTime"));
    EXPECT_EQ(rig.card(QStringLiteral("tipo"))->summary(), QStringLiteral("2 seleccionados"));
    EXPECT_EQ(rig.panel->findChild<QLabel*>(QStringLiteral("hint_tipo")), nullptr);

    // A service shows its modes with "Todos" chosen; unticking the card keeps the mode chosen before.
    rig.panel->setCardOpen(QStringLiteral("servicio"), true);
    EXPECT_NE(rig.panel->findChild<QLabel*>(QStringLiteral("hint_servicio")), nullptr);
    rig.click(QStringLiteral("servicio_%1").arg(iva));
    // The service's id is part of the chip's object name and is also the value the filter must
    // carry.
    EXPECT_EQ(rig.reported.last().filter().serviceIdHas(), iva);
    EXPECT_TRUE(rig.panel->findChild<QPushButton*>(QStringLiteral("modo_todos"))->isChecked());
    rig.click(QStringLiteral("modo_activos"));
    rig.panel->setCardOpen(QStringLiteral("servicio"), false);
    // Unticking drops the service but leaves the mode at "activos", so the two fields are checked
    // apart.
    EXPECT_EQ(rig.reported.last().filter().serviceIdHas(), std::nullopt);
    EXPECT_EQ(rig.reported.last().filter().serviceMode(), ServiceFilterMode::activos);

    // The balance card names a condition that is not "Todos"; unticking it goes back to todos.
    rig.panel->setCardOpen(QStringLiteral("saldo"), true);
    rig.click(QStringLiteral("saldo_deudores"));
    EXPECT_EQ(rig.reported.last().balance(), BalanceCondition::deudores);
    EXPECT_EQ(rig.card(QStringLiteral("saldo"))->summary(), QStringLiteral("Solo deudores"));
    rig.panel->setCardOpen(QStringLiteral("saldo"), false);
    EXPECT_EQ(rig.reported.last().balance(), BalanceCondition::todos);
    // The recipient mode always passes through.
    for (const Audience& audience : std::as_const(rig.reported))
        EXPECT_EQ(audience.recipientMode(), RecipientMode::all);
}

TEST(GuidedAudienceFiltersPanel, CategoriaSummaryCountsInTheFeminine)
{
    PanelRig rig;
    rig.open();
    // The test adds no categories of its own: it takes the ones the fixture already has and needs
    // at least two for the singular and the plural.
    const QList<Categoria> categorias = test::runTask(rig.fx.categorias().categoriasProvider().get());
    ASSERT_GE(categorias.size(), 2);
    rig.panel->setCardOpen(QStringLiteral("categoria"), true);
    rig.click(QStringLiteral("categoria_%1").arg(categorias.at(0).id()));
    EXPECT_EQ(rig.card(QStringLiteral("categoria"))->summary(), QStringLiteral("1 seleccionada"));
    rig.click(QStringLiteral("categoria_%1").arg(categorias.at(1).id()));
    EXPECT_EQ(rig.card(QStringLiteral("categoria"))->summary(), QStringLiteral("2 seleccionadas"));
}

TEST(GuidedAudienceFiltersPanel, NoClientMatchingSaysSo)
{
    PanelRig rig;
    rig.fx.addClient(QStringLiteral("Ana"));
    // A start that restricts both status and balance opens both cards. Ana is active, so asking
    // for "baja" matches nobody and the counter gives a sentence instead of a zero.
    rig.open(Audience(ClientsListFilter::defaults().copyWith({.statuses = QSet<ClientStatus>{ClientStatus::baja}}),
                      BalanceCondition::deudores));
    EXPECT_EQ(rig.panel->openCards(), (QSet<QString>{QStringLiteral("estado"), QStringLiteral("saldo")}));
    EXPECT_EQ(rig.count(), QStringLiteral("Ningún cliente coincide — revisá los filtros"));
}

TEST(GuidedAudienceFiltersPanel, SubcategoriasOffHideTheirCardAndKeepTheFilter)
{
    PanelRig rig;
    // The switch is turned off before the panel is built, so the card is missing from the start.
    test::runTask(rig.fx.subcategoriasSwitch()->build());
    test::runTask(rig.fx.subcategoriasSwitch()->set(false));
    const Audience start(ClientsListFilter::defaults().copyWith({.subcategoriaIds = QSet<qint64>{4}}), BalanceCondition::todos);
    rig.open(start);
    EXPECT_EQ(rig.card(QStringLiteral("subcategoria")), nullptr);
    rig.panel->setCardOpen(QStringLiteral("tipo"), true);
    rig.click(QStringLiteral("tipo_recurring"));
    // The id came in with the starting audience. A change on another card must carry it along, or
    // editing a flow with the switch off would silently widen its audience.
    EXPECT_EQ(rig.reported.last().filter().subcategoriaIds(), QSet<qint64>{4});
}

TEST(AudienceCounter, AFailedCountSaysItCouldNotCount)
{
    FlowsUiFixture fx;
    // A state made of two functions, the flow list and the count, with the count failing.
    FlowScreensState failing([]() -> QCoro::Task<QList<Flow>> { co_return QList<Flow>{}; },
                             [](Audience) -> QCoro::Task<qint64> {
                                 throw StateError(QStringLiteral("sin base"));
                                 // Makes the lambda a coroutine, so the error is kept in the task
                                 // and rethrown to whoever awaits it, not thrown by the call
                                 // itself.
                                 co_return 0;
                             });
    AudienceCounter counter(&failing, kNewFlow);
    ASSERT_TRUE(waitUntil([&] { return counter.shown() == AudienceCounter::Shown::error; }));
    EXPECT_EQ(counter.text(), QStringLiteral("No se pudo calcular el conteo"));
}

TEST(RecipientModeSelector, ShowsOnlyWithAccountGroupsOn)
{
    FlowsUiFixture fx;
    QList<RecipientMode> chosen;
    RecipientModeSelector selector(RecipientMode::principalsAndUngrouped, [&](RecipientMode mode) { chosen << mode; },
                                   fx.clientGroupsSwitch());
    // Hidden while the switch has not been read yet, and still hidden once it is read as off.
    // Turning it on then shows this same selector without rebuilding it.
    EXPECT_FALSE(selector.isShown());
    test::runTask(fx.clientGroupsSwitch()->build());
    EXPECT_FALSE(selector.isShown());
    test::runTask(fx.clientGroupsSwitch()->set(true));
    ASSERT_TRUE(selector.isShown());
    EXPECT_TRUE(selector.findChild<QRadioButton*>(QStringLiteral("mode_principalsAndUngrouped"))->isChecked());
    selector.findChild<QRadioButton*>(QStringLiteral("mode_all"))->click();
    // Exactly one report: neither the preset mode nor the selector's appearance calls the
    // callback.
    EXPECT_EQ(chosen, QList<RecipientMode>{RecipientMode::all});
}

} // namespace
} // namespace tallyra
