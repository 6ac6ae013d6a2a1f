/*
 * Drives the flow editor page against a database and checks both what it shows and what it stores.
 * A test opens a page through EditorRig, changes it through the page's own calls or its widgets,
 * saves, and then reads the flow and its actions back instead of trusting the form. The fixture in
 * the rig holds the data, the clock and the recorded navigations, so pages opened one after
 * another in a test work on the same stored flows. Refused saves, failed stores and the texts on
 * screen are compared with fixed Spanish strings.
 */
#include "flows_ui_fixture.h"

#include "design_system/feedback/snack_bar.h"
#include "flows/domain/errors.h"
#include "flows/presentation/audience_panel.h"
#include "flows/presentation/flow_edit_page.h"
#include "flows/presentation/test_mode_badge.h"
#include "flows/presentation/whatsapp_action_editor.h"
#include "support/run_task.h"
#include "support/wait_until.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using test::FlowsUiFixture;
using test::waitUntil;

// Members are destroyed in reverse order, so the window goes first and takes its pages with it
// while the fixture they were built on still exists. Keep fx declared above window.
struct EditorRig {
    FlowsUiFixture fx;
    QWidget window;

    // Without an id the page starts a new flow, with one it loads that flow. The window owns the
    // page. A load that never ends is recorded as a failure but the page is still returned,
    // because ASSERT cannot be used in a function that returns a value.
    FlowEditPage* open(std::optional<qint64> flowId = std::nullopt)
    {
        auto* page = new FlowEditPage(fx.deps(), flowId, &window);
        window.resize(1000, 800);
        // The page sits in the window without a layout, so resizing the window alone would not
        // give it a size.
        page->resize(1000, 800);
        window.show();
        EXPECT_TRUE(waitUntil([&] { return page->isLoaded(); }));
        return page;
    }
    // Saves and waits for the outcome.
    bool save(FlowEditPage* page)
    {
        // Empty means that no outcome has come yet, which a plain bool could not tell from a store
        // that failed.
        std::optional<bool> stored;
        QObject::connect(page, &FlowEditPage::saveFinished, page, [&stored](bool ok) { stored = ok; });
        page->save();
        // The checks run inside save() itself, so a page that is not saving right after the call
        // has refused. Waiting would then run to the timeout. Callers get false for a refusal and
        // for a failed store alike, and tell them apart by the errors on the page.
        if (!page->isSaving())
            return false; // refused by the checks
        EXPECT_TRUE(waitUntil([&] { return stored.has_value(); }));
        return stored.value_or(false);
    }
    // For tests that expect exactly one stored flow. With none it returns a default Flow, so the
    // test goes on to report its other mismatches instead of calling first() on an empty list.
    Flow onlyFlow()
    {
        const QList<Flow> flows = test::runTask(fx.flows().listAll(fx.database()));
        EXPECT_EQ(flows.size(), 1);
        return flows.isEmpty() ? Flow() : flows.first();
    }
    QList<FlowAction> actionsOf(qint64 flowId)
    {
        return test::runTask(fx.flows().listActionsForFlow(fx.database(), flowId));
    }
};

// Only a name and one action are given, the least that the checks let through. Every other stored
// value therefore comes from the page's defaults.
TEST(FlowEditPage, ANewFlowStoresItsDefaults)
{
    EditorRig rig;
    FlowEditPage* page = rig.open();
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Nuevo flujo"));
    EXPECT_EQ(page->triggerCombo()->currentText(), QStringLiteral("Día 1 de cada mes"));
    EXPECT_EQ(page->nameField()->maxLength(), 80);
    page->nameField()->setText(QStringLiteral("  Devengamiento mensual  "));
    page->addAction(FlowActionKind::accrueRecurringFees);
    ASSERT_TRUE(rig.save(page));
    EXPECT_EQ(rig.fx.navigations(), QStringList{QStringLiteral("/settings/flows")});

    const Flow flow = rig.onlyFlow();
    // The spaces typed around the name are gone in the stored flow.
    EXPECT_EQ(flow.nombre(), QStringLiteral("Devengamiento mensual"));
    EXPECT_TRUE(flow.enabled());
    EXPECT_EQ(flow.trigger(), TriggerSchedule::monthlyOnDay(1));
    EXPECT_EQ(flow.audience().filter().statuses(), QSet<ClientStatus>{ClientStatus::active});
    EXPECT_EQ(flow.audience().balance(), BalanceCondition::todos);
    EXPECT_EQ(flow.audience().recipientMode(), RecipientMode::all);
    // The template, mapping and legacy fields on the flow are copies taken from a WhatsApp action.
    // This flow has only an accrual, so all three stay null.
    EXPECT_EQ(flow.templateId(), std::nullopt);
    EXPECT_EQ(flow.variableMappingsJson(), std::nullopt);
    EXPECT_EQ(flow.legacyPayloadJson(), std::nullopt);
    const QList<FlowAction> actions = rig.actionsOf(flow.id());
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.first().orden(), 1);
    EXPECT_EQ(actions.first().kind(), FlowActionKind::accrueRecurringFees);
}

// One page goes through four refusals: blank name, no action, no template, incomplete mapping.
// Each step mends the previous fault, so it also shows that the old error is cleared before the
// next one appears.
TEST(FlowEditPage, ChecksStopTheSaveBeforeAnythingIsStored)
{
    EditorRig rig;
    rig.fx.setTemplates({test::messageTemplate(QStringLiteral("t1"), QStringLiteral("recordatorio_pago"),
                                               QStringLiteral("Hola {{1}}, vence {{3}}"))});
    FlowEditPage* page = rig.open();
    page->nameField()->setText(QStringLiteral("   "));
    page->addAction(FlowActionKind::accrueRecurringFees);
    EXPECT_FALSE(rig.save(page));
    EXPECT_EQ(page->nameError(), QStringLiteral("Requerido"));
    // Each refusal puts the cursor where the fix goes.
    EXPECT_EQ(page->window()->focusWidget(), page->nameField());

    page->nameField()->setText(QStringLiteral("Recordatorio"));
    page->removeAction(0);
    EXPECT_FALSE(rig.save(page));
    EXPECT_EQ(page->nameError(), QString());
    EXPECT_EQ(page->pageError(), QStringLiteral("Agregá al menos una acción"));
    EXPECT_EQ(page->window()->focusWidget(), page->findChild<QWidget*>(QStringLiteral("addActionButton")));

    page->addAction(FlowActionKind::sendWhatsAppMessage);
    QCoreApplication::processEvents(); // the new card shows
    EXPECT_FALSE(rig.save(page));
    EXPECT_EQ(page->pageError(), QString());
    // A fault in one action is written on its draft, while the page error stays empty. The page
    // error is for faults of the flow as a whole, such as having no action.
    EXPECT_EQ(page->drafts().first()->errorText, QStringLiteral("Seleccioná un template aprobado para este flow"));

    // {{1}} and {{3}}: three variables, two mapped are not enough.
    WhatsAppActionEditor* editor = page->whatsAppEditor(0);
    ASSERT_NE(editor, nullptr);
    // The editor can exist before its template combo does, so the test waits for the combo before
    // it chooses a template.
    ASSERT_TRUE(waitUntil([&] { return editor->findChild<QComboBox*>(QStringLiteral("templateCombo")) != nullptr; }));
    editor->chooseTemplate(QStringLiteral("t1"));
    editor->chooseSource(1, VariableSource::clientField(QStringLiteral("businessName")));
    editor->chooseSource(3, VariableSource::date(QStringLiteral("now")));
    EXPECT_FALSE(rig.save(page));
    EXPECT_EQ(page->drafts().first()->errorText, QStringLiteral("Mapeá todas las variables del template antes de guardar"));
    EXPECT_EQ(page->window()->focusWidget(), editor->findChild<QComboBox*>(QStringLiteral("templateCombo")));
    EXPECT_TRUE(test::runTask(rig.fx.flows().listAll(rig.fx.database())).isEmpty());
    EXPECT_FALSE(page->isSaving());

    // The text never uses {{2}}, yet giving it a source is what lets the save through: with 3 as
    // the highest number, sources are wanted for 1, 2 and 3.
    editor->chooseSource(2, VariableSource::period(QStringLiteral("currentMonth")));
    ASSERT_TRUE(rig.save(page));
    const Flow flow = rig.onlyFlow();
    EXPECT_EQ(flow.templateId(), QStringLiteral("t1"));
    // The comparison is on the exact text, and the keys stand in the order the sources were
    // chosen, 1, 3, 2, not sorted by number.
    EXPECT_EQ(flow.variableMappingsJson(),
              QStringLiteral("{\"1\":{\"type\":\"ClientField\",\"field\":\"businessName\"},"
                             "\"3\":{\"type\":\"DateSource\",\"date\":\"now\"},"
                             "\"2\":{\"type\":\"Period\",\"period\":\"currentMonth\"}}"));
    // The template and mappings are stored twice, on the flow and in the action's own parameters,
    // so both places are checked.
    const FlowAction action = rig.actionsOf(flow.id()).first();
    ASSERT_NE(action.whatsAppParams(), nullptr);
    EXPECT_EQ(action.whatsAppParams()->templateId, QStringLiteral("t1"));
    ASSERT_TRUE(action.whatsAppParams()->variableMappings.has_value());
    EXPECT_EQ(action.whatsAppParams()->variableMappings->size(), 3);
    EXPECT_EQ(action.whatsAppParams()->templateText, QString());
}

TEST(FlowEditPage, ReorderedActionsAreStoredInTheNewOrder)
{
    EditorRig rig;
    FlowEditPage* page = rig.open();
    page->nameField()->setText(QStringLiteral("Tres pasos"));
    page->addAction(FlowActionKind::accrueRecurringFees);
    page->addAction(FlowActionKind::sendWhatsAppMessage);
    page->addAction(FlowActionKind::sendWhatsAppMessage);
    // Drafts are shared pointers, so the order after the move can be compared by identity. Two of
    // the three have the same kind and could not be told apart by it.
    const auto first = page->drafts().at(0);
    const auto second = page->drafts().at(1);
    // Neither WhatsApp draft gets a template, which would normally refuse the save. The legacy
    // payload is what exempts them, and the different texts show later which one was stored where.
    second->legacyPayloadJson = QStringLiteral("{\"mensaje\":\"viejo\"}");
    const auto third = page->drafts().at(2);
    third->legacyPayloadJson = QStringLiteral("{\"mensaje\":\"otro\"}");
    // A drag of the first card below the last one.
    page->moveAction(0, 3);
    // The target 3 is a gap counted in the list before the move. Taking out index 0 shifts the
    // rest up, so the card lands at index 2 and the order 0, 1, 2 becomes 1, 2, 0.
    EXPECT_EQ(page->drafts(), (QList<std::shared_ptr<ActionDraft>>{second, third, first}));
    ASSERT_TRUE(rig.save(page));
    const Flow flow = rig.onlyFlow();
    const QList<FlowAction> actions = rig.actionsOf(flow.id());
    ASSERT_EQ(actions.size(), 3);
    // The stored order is numbered again from 1 by position, whatever order the actions were added
    // in.
    EXPECT_EQ(actions.at(0).orden(), 1);
    EXPECT_EQ(actions.at(2).orden(), 3);
    EXPECT_EQ(actions.at(2).kind(), FlowActionKind::accrueRecurringFees);
    // Legacy drafts pass unchecked; only the first WhatsApp action is copied to the flow.
    EXPECT_EQ(actions.at(0).whatsAppParams()->legacyPayloadJson, QStringLiteral("{\"mensaje\":\"viejo\"}"));
    EXPECT_EQ(flow.legacyPayloadJson(), QStringLiteral("{\"mensaje\":\"viejo\"}"));
    EXPECT_EQ(flow.templateId(), std::nullopt);
}

TEST(FlowEditPage, EditingKeepsWhatTheEditorDoesNotShow)
{
    EditorRig rig;
    rig.fx.setTemplates({test::messageTemplate(QStringLiteral("gone"), QStringLiteral("x"), QStringLiteral("{{1}}"))});
    // The action points at template "borrado" while the catalogue holds only "gone". The last
    // argument stores the flow disabled, a state that saving from the editor must not switch back
    // on.
    const qint64 id = rig.fx.addFlow(QStringLiteral("Recordatorio"), TriggerSchedule::monthlyOnDay(10),
                                     {test::whatsAppAction(1, QStringLiteral("borrado"))}, false);
    const Flow before = test::runTask(rig.fx.flows().getById(rig.fx.database(), id));
    // The clock is set before the save so that the update time can be compared exactly and the
    // date in the notice is known.
    rig.fx.clock().set(QDateTime(QDate(2025, 4, 12), QTime(15, 0), QTimeZone::utc()));
    FlowEditPage* page = rig.open(id);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Editar flujo"));
    EXPECT_EQ(page->nameField()->text(), QStringLiteral("Recordatorio"));
    EXPECT_EQ(page->triggerCombo()->currentText(), QStringLiteral("Día 10 de cada mes"));
    // A template id the catalogue no longer has is kept, without the mapping check.
    page->setTrigger(TriggerSchedule::monthlyLastDay());
    ASSERT_TRUE(rig.save(page));
    // The notice comes because the trigger moves from a fixed day to the end of the month. With
    // the clock at 12 April 2025, the last day of that month gives "30/04".
    EXPECT_EQ(test::takeSnackBars(page),
              QStringList{QStringLiteral("Este flujo correrá en una fecha que varía según el mes. Hoy corre el 30/04.")});
    const Flow after = rig.onlyFlow();
    EXPECT_FALSE(after.enabled());
    EXPECT_EQ(after.createdAt(), before.createdAt());
    EXPECT_EQ(after.updatedAt(), QDateTime(QDate(2025, 4, 12), QTime(15, 0), QTimeZone::utc()));
    EXPECT_EQ(after.trigger(), TriggerSchedule::monthlyLastDay());
    EXPECT_EQ(after.templateId(), QStringLiteral("borrado"));

    // From one end-of-month kind to another: no notice. Removing the WhatsApp action clears the copies.
    FlowEditPage* again = rig.open(id);
    again->setTrigger(TriggerSchedule::monthlyEndMinus1Day());
    again->removeAction(0);
    // Removing the only action would leave the flow with none and the save would be refused, so
    // another kind takes its place.
    again->addAction(FlowActionKind::accrueRecurringFees);
    ASSERT_TRUE(rig.save(again));
    EXPECT_TRUE(test::takeSnackBars(again).isEmpty());
    EXPECT_EQ(rig.onlyFlow().templateId(), std::nullopt);
}

// The page loads a flow whose row is then deleted, so the checks pass and it is the store that
// fails. The typed name must survive, the page must leave its saving state and no navigation may
// happen, so that the user can try again.
TEST(FlowEditPage, AStoreFailureKeepsTheEdits)
{
    EditorRig rig;
    const qint64 id = rig.fx.addFlow(QStringLiteral("Recordatorio"), TriggerSchedule::monthlyOnDay(10),
                                     {test::accrualAction()});
    FlowEditPage* page = rig.open(id);
    // The flow goes away while the page is open.
    test::runTask(rig.fx.database().execute(QStringLiteral("DELETE FROM flows")));
    page->nameField()->setText(QStringLiteral("Nuevo nombre"));
    EXPECT_FALSE(rig.save(page));
    // The page puts its own prefix before the general text for something that no longer exists.
    EXPECT_EQ(page->pageError(),
              QStringLiteral("No se pudo guardar el flujo: ")
                  + QStringLiteral("Lo que querías usar ya no existe: puede que se haya borrado en otra pantalla. "
                                   "Actualizá la pantalla y volvé a intentar."));
    EXPECT_FALSE(page->isSaving());
    EXPECT_EQ(page->nameField()->text(), QStringLiteral("Nuevo nombre"));
    EXPECT_TRUE(rig.fx.navigations().isEmpty());
}

// Goes through the real button and dialog, where the other tests call addAction directly.
TEST(FlowEditPage, TheAddDialogAppendsTheChosenKind)
{
    EditorRig rig;
    FlowEditPage* page = rig.open();
    page->findChild<QToolButton*>(QStringLiteral("addActionButton"))->click();
    QDialog* dialog = nullptr;
    // The lambda keeps the dialog it finds, so the pointer is ready when the wait ends. The search
    // starts at the window and goes down through its children, the page's included.
    ASSERT_TRUE(waitUntil([&] { return (dialog = rig.window.findChild<QDialog*>(QStringLiteral("addActionDialog"))) != nullptr; }));
    dialog->findChild<QPushButton*>(QStringLiteral("addWhatsAppOption"))->click();
    ASSERT_EQ(page->drafts().size(), 1);
    EXPECT_EQ(page->drafts().first()->kind, FlowActionKind::sendWhatsAppMessage);
    EXPECT_EQ(page->drafts().first()->templateId, std::nullopt);
    EXPECT_NE(page->whatsAppEditor(0), nullptr);
}

TEST(FlowEditPage, TestModeShowsTheBadge)
{
    EditorRig rig;
    // Set before open(), which is where the page receives the fixture's dependencies.
    rig.fx.testMode = true;
    auto* badge = rig.open()->findChild<TestModeBadge*>();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->label(), QStringLiteral("Modo prueba - mensajes NO se envían"));
}

// Bruno has status baja and falls outside the default filter of active clients, so the count is 1
// at first and 2 after Carla is added. The two texts also cover the singular and the plural.
TEST(FlowEditPage, AudienceCountsAreTakenAgainWhenAnEditorOpens)
{
    EditorRig rig;
    rig.fx.addClient(QStringLiteral("Ana"));
    rig.fx.addClient(QStringLiteral("Bruno"), ClientStatus::baja);
    FlowEditPage* page = rig.open();
    AudienceCounter* counter = page->audiencePanel()->counter();
    ASSERT_TRUE(waitUntil([&] { return counter->shown() == AudienceCounter::Shown::count; }));
    EXPECT_EQ(counter->text(), QStringLiteral("1 cliente coincide con estos filtros"));

    rig.fx.addClient(QStringLiteral("Carla"));
    // Deleting the page removes it from the window's children, so the window will not delete it a
    // second time. The first counter goes with it and must not be used below.
    delete page;
    FlowEditPage* reopened = rig.open();
    AudienceCounter* fresh = reopened->audiencePanel()->counter();
    ASSERT_TRUE(waitUntil([&] { return fresh->shown() == AudienceCounter::Shown::count; }));
    EXPECT_EQ(fresh->text(), QStringLiteral("2 clientes coinciden con estos filtros"));
}

} // namespace
} // namespace tallyra
