/*
 * Drives the WhatsApp action editor in a window and checks both the draft it edits and the widgets
 * it shows. A test first puts templates, and where needed clients or draft fields, in place, then
 * opens the editor and waits for the templates to load. Calls such as chooseTemplate and
 * chooseSource then stand in for the user, and their effect is read from the shared draft and from
 * child widgets found by object name. The last test needs no editor: it converts drafts from and
 * to stored actions.
 */
#include "flows_ui_fixture.h"

#include "flows/presentation/whatsapp_action_editor.h"
#include "support/run_task.h"
#include "support/wait_until.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using test::FlowsUiFixture;
using test::messageTemplate;
using test::waitUntil;

// The window is declared after the fixture, so it is destroyed first and takes the editor, its
// child, with it while the fixture still exists. That is why the editor is a plain pointer that
// nobody deletes here.
struct EditorRig {
    FlowsUiFixture fx;
    QWidget window;
    std::shared_ptr<ActionDraft> draft = std::make_shared<ActionDraft>();
    int changes = 0;
    WhatsAppActionEditor* editor = nullptr;

    EditorRig() { draft->kind = FlowActionKind::sendWhatsAppMessage; }
    // Call this after the templates and the draft are set up, and before child(), which needs the
    // editor.
    void open()
    {
        editor = new WhatsAppActionEditor(draft, [this] { ++changes; }, fx.deps(), &window);
        window.resize(700, 600);
        editor->resize(700, 600);
        window.show();
        // The spinner goes away once loading has ended, and only then are the other widgets worth
        // looking up. A failed wait is reported but does not stop the test.
        EXPECT_TRUE(waitUntil([&] { return editor->findChild<QWidget*>(QStringLiteral("templatesSpinner")) == nullptr; }));
    }
    // Gives nullptr when no such widget exists, which the tests use to check that a part of the
    // editor is not shown.
    template <typename T = QWidget>
    T* child(const QString& name) const
    {
        return editor->findChild<T*>(name);
    }
};

// The order matters: the templates become combo rows 0 to 3, and one test takes index 1 for the
// paused one. The body of t1 skips {{2}} on purpose, and t4 has no variables.
QList<MessageTemplate> catalogue()
{
    return {messageTemplate(QStringLiteral("t1"), QStringLiteral("recordatorio_pago"),
                            QStringLiteral("Hola {{1}}, tu CUIT {{3}}.")),
            messageTemplate(QStringLiteral("t2"), QStringLiteral("aviso_pausado"), QStringLiteral("Aviso {{1}}"),
                            TemplateStatus::paused()),
            messageTemplate(QStringLiteral("t3"), QStringLiteral("rechazado"), QStringLiteral("x"),
                            TemplateStatus::rejected(QStringLiteral("spam"))),
            messageTemplate(QStringLiteral("t4"), QStringLiteral("sin_variables"), QStringLiteral("Gracias por tu pago."))};
}

TEST(WhatsAppActionEditor, OnlyApprovedTemplatesCanBeChosen)
{
    EditorRig rig;
    rig.fx.setTemplates(catalogue());
    rig.open();
    auto* combo = rig.child<QComboBox>(QStringLiteral("templateCombo"));
    ASSERT_NE(combo, nullptr);
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    ASSERT_EQ(model->rowCount(), 4);
    // Row, whether it can be chosen, and its tooltip. Templates that cannot be chosen stay listed,
    // with the reason.
    const std::vector<std::tuple<int, bool, QString>> items = {
        {0, true, QString()},
        {1, false, QStringLiteral("Este template está pausado")},
        {2, false, QStringLiteral("Este template fue rechazado por Meta")},
        {3, true, QString()},
    };
    for (const auto& [row, enabled, tooltip] : items) {
        EXPECT_EQ(model->item(row)->isEnabled(), enabled) << row;
        EXPECT_EQ(model->item(row)->toolTip(), tooltip) << row;
    }
    // Nothing is preselected, not even the first approved template.
    EXPECT_EQ(combo->currentIndex(), -1);
}

TEST(WhatsAppActionEditor, WithoutApprovedTemplatesOnlyTheEmptyStateShows)
{
    EditorRig rig;
    // Index 1 is t2, the paused template. The draft already points to it, yet the empty state
    // still replaces the combo.
    rig.fx.setTemplates({catalogue().at(1)});
    rig.draft->templateId = QStringLiteral("t2");
    rig.open();
    EXPECT_NE(rig.child(QStringLiteral("emptyTemplates")), nullptr);
    EXPECT_EQ(rig.child(QStringLiteral("templateCombo")), nullptr);
    rig.child<QPushButton>(QStringLiteral("createTemplateButton"))->click();
    EXPECT_EQ(rig.fx.navigations(), QStringList{QStringLiteral("/settings/whatsapp")});
}

TEST(WhatsAppActionEditor, EveryVariableUpToTheHighestNeedsASource)
{
    EditorRig rig;
    rig.fx.setTemplates(catalogue());
    rig.open();
    rig.editor->chooseTemplate(QStringLiteral("t1"));
    EXPECT_EQ(rig.draft->templateId, QStringLiteral("t1"));
    // The body of t1 names only 1 and 3, but the highest number is 3, so 2 asks for a source as
    // well.
    for (int number : {1, 2, 3})
        EXPECT_NE(rig.child(QStringLiteral("variableRequired_%1").arg(number)), nullptr) << number;
    EXPECT_EQ(rig.child(QStringLiteral("previewHeading")), nullptr);

    // Sources are chosen out of order, so that 2 is the one left open and still holds the preview
    // back.
    rig.editor->chooseSource(3, VariableSource::clientField(QStringLiteral("cuit")));
    rig.editor->chooseSource(1, VariableSource::clientField(QStringLiteral("businessName")));
    EXPECT_EQ(rig.child(QStringLiteral("variableRequired_3")), nullptr);
    EXPECT_NE(rig.child(QStringLiteral("variableRequired_2")), nullptr);
    rig.editor->chooseSource(2, VariableSource::period(QStringLiteral("currentMonth")));
    for (int number : {1, 2, 3})
        EXPECT_EQ(rig.child(QStringLiteral("variableRequired_%1").arg(number)), nullptr) << number;
    EXPECT_NE(rig.child(QStringLiteral("previewHeading")), nullptr);
    EXPECT_EQ(rig.child<QComboBox>(QStringLiteral("variableCombo_3"))->currentText(), QStringLiteral("CUIT"));

    // Another template never keeps these mappings.
    rig.editor->chooseTemplate(QStringLiteral("t4"));
    EXPECT_TRUE(rig.draft->variableMappings.isEmpty());
    // Without variables there is nothing to map, so the mapping section goes and the preview shows
    // at once.
    EXPECT_EQ(rig.child(QStringLiteral("mappingHeading")), nullptr);
    EXPECT_NE(rig.child(QStringLiteral("previewHeading")), nullptr);
    // A template that cannot be chosen is ignored.
    rig.editor->chooseTemplate(QStringLiteral("no-existe"));
    EXPECT_EQ(rig.draft->templateId, QStringLiteral("t4"));
    // Five effective choices were made: t1, three sources and t4. The bound is a minimum, so
    // further notifications for one choice are allowed.
    EXPECT_GE(rig.changes, 5);
}

TEST(WhatsAppActionEditor, AStoredTemplateIsFoundWhateverItsStatus)
{
    EditorRig rig;
    rig.fx.setTemplates(catalogue());
    rig.draft->templateId = QStringLiteral("t2");
    rig.draft->variableMappings = {{1, VariableSource::date(QStringLiteral("now"))}};
    rig.open();
    // The template is looked up by the id in the draft and may arrive after open() returns. The
    // assertion stops the test before an empty optional is read.
    ASSERT_TRUE(waitUntil([&] { return rig.draft->chosenTemplate.has_value(); }));
    EXPECT_EQ(rig.draft->chosenTemplate->id(), QStringLiteral("t2"));
    // The paused template is shown as current although its row could not be picked by hand.
    EXPECT_EQ(rig.child<QComboBox>(QStringLiteral("templateCombo"))->currentText(), QStringLiteral("aviso_pausado"));
    EXPECT_EQ(rig.child<QComboBox>(QStringLiteral("variableCombo_1"))->currentText(), QStringLiteral("Fecha de hoy"));
}

TEST(WhatsAppActionEditor, PreviewFillsTheBodyForTheChosenClient)
{
    EditorRig rig;
    rig.fx.setTemplates(catalogue());
    // The preview below picks this client by index 0.
    rig.fx.addClient(QStringLiteral("Zoe Sin CUIT"));
    rig.open();
    rig.editor->chooseTemplate(QStringLiteral("t1"));
    rig.editor->chooseSource(1, VariableSource::clientField(QStringLiteral("businessName")));
    // This text appears nowhere in the body of t1, but 2 needs a source before the preview is
    // offered.
    rig.editor->chooseSource(2, VariableSource::literal(QStringLiteral("no se usa")));
    rig.editor->chooseSource(3, VariableSource::clientField(QStringLiteral("cuit")));
    ASSERT_TRUE(waitUntil([&] { return rig.child(QStringLiteral("previewClientCombo")) != nullptr; }));
    EXPECT_EQ(rig.child<QComboBox>(QStringLiteral("previewClientCombo"))->placeholderText(),
              QStringLiteral("Seleccioná un cliente"));
    bool resolved = false;
    // Connected before the client is chosen, so the signal cannot be missed.
    QObject::connect(rig.editor, &WhatsAppActionEditor::previewResolved, [&] { resolved = true; });
    rig.editor->choosePreviewClient(0);
    ASSERT_TRUE(waitUntil([&] { return resolved; }));
    auto* bubble = rig.child<QLabel>(QStringLiteral("previewBubble"));
    ASSERT_NE(bubble, nullptr);
    // A client without CUIT leaves that variable empty.
    EXPECT_EQ(bubble->text(), QStringLiteral("Hola Zoe Sin CUIT, tu CUIT ."));
    // A changed mapping drops the preview.
    rig.editor->chooseSource(1, VariableSource::clientField(QStringLiteral("email")));
    EXPECT_EQ(rig.child(QStringLiteral("previewBubble")), nullptr);
    EXPECT_FALSE(rig.editor->previewValues().has_value());
}

TEST(WhatsAppActionEditor, ALegacyActionAsksForATemplate)
{
    EditorRig rig;
    rig.fx.setTemplates(catalogue());
    // The old payload is what makes the editor show the banner and its own combo instead of the
    // usual one.
    rig.draft->legacyPayloadJson = QStringLiteral("{\"texto\":\"Hola\"}");
    rig.open();
    ASSERT_NE(rig.child(QStringLiteral("legacyBanner")), nullptr);
    auto* combo = rig.child<QComboBox>(QStringLiteral("legacyTemplateCombo"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->placeholderText(), QStringLiteral("Seleccioná un nuevo template"));
    // One choice does three things: it drops the old payload, stores the new template id and
    // brings back the usual combo.
    rig.editor->chooseLegacyTemplate(QStringLiteral("t4"));
    EXPECT_EQ(rig.draft->legacyPayloadJson, std::nullopt);
    EXPECT_EQ(rig.draft->templateId, QStringLiteral("t4"));
    EXPECT_EQ(rig.child(QStringLiteral("legacyBanner")), nullptr);
    EXPECT_NE(rig.child(QStringLiteral("templateCombo")), nullptr);
}

TEST(WhatsAppActionEditor, ACatalogueThatFailsToLoadSaysWhy)
{
    EditorRig rig;
    // The co_return is never reached, but it makes the lambda a coroutine, so the error travels
    // through the task instead of being thrown at the call.
    CachedFuture<QList<MessageTemplate>> failing([]() -> QCoro::Task<QList<MessageTemplate>> {
        throw StateError(QStringLiteral("sin base"));
        co_return QList<MessageTemplate>{};
    });
    FlowScreensDeps deps = rig.fx.deps();
    deps.templates = &failing;
    // Built by hand because open() takes the fixture's own dependencies, not this copy with the
    // failing catalogue.
    auto* editor = new WhatsAppActionEditor(rig.draft, [] {}, deps, &rig.window);
    QLabel* error = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (error = editor->findChild<QLabel*>(QStringLiteral("templatesError"))) != nullptr; }));
    // The user reads a general message; the internal text "sin base" is not part of it.
    EXPECT_EQ(error->text(),
              QStringLiteral("Error cargando templates: No se pudo completar la operación. Volvé a intentar; "
                             "si se repite, escribinos desde Ajustes → Soporte."));
}

TEST(ActionDraft, RoundTripsThroughTheStoredAction)
{
    // The flow carries both a template id and an old payload, so each fallback can be told apart
    // below.
    Flow flow(FlowFields{.nombre = QStringLiteral("F"), .templateId = QStringLiteral("del-flujo"),
                         .legacyPayloadJson = QStringLiteral("{\"viejo\":1}")});
    // A WhatsApp action without its own template id or payload takes the flow's copies.
    const ActionDraft fromFlow = ActionDraft::fromAction(test::whatsAppAction(1, std::nullopt), flow);
    EXPECT_EQ(fromFlow.templateId, QStringLiteral("del-flujo"));
    EXPECT_EQ(fromFlow.legacyPayloadJson, QStringLiteral("{\"viejo\":1}"));
    EXPECT_TRUE(fromFlow.variableMappings.isEmpty());
    // An action of no variables stores no mappings at all, not an empty map.
    ActionDraft plain;
    plain.kind = FlowActionKind::sendWhatsAppMessage;
    plain.templateId = QStringLiteral("t4");
    const FlowAction action = plain.toAction(2);
    EXPECT_EQ(action.orden(), 2);
    EXPECT_EQ(action.id(), 0);
    ASSERT_NE(action.whatsAppParams(), nullptr);
    EXPECT_EQ(action.whatsAppParams()->variableMappings, std::nullopt);
    EXPECT_EQ(plain.variableMappingsJsonString(), std::nullopt);
    // The same flow is passed, but this kind of action does not take over its template id.
    const ActionDraft accrual = ActionDraft::fromAction(test::accrualAction(3), flow);
    EXPECT_EQ(accrual.kind, FlowActionKind::accrueRecurringFees);
    EXPECT_EQ(accrual.templateId, std::nullopt);
}

} // namespace
} // namespace tallyra
