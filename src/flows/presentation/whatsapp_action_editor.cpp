/*
 * Edits the WhatsApp part of a flow action through a draft shared with the owner of the editor.
 * The draft holds the chosen template and its variable mappings, while the editor itself keeps the
 * client list and the preview state. A choice is written to the draft, changed() then calls
 * rebuild(), which replaces the whole content widget, and the owner is told last. Two coroutines
 * load the clients and resolve the preview, and both check that the editor still exists before
 * touching it. The layout must exist before the first rebuild, because the content is added to it.
 */
#include "flows/presentation/whatsapp_action_editor.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/user_error_text.h"
#include "client/domain/client.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "shared/logging/fire_and_forget.h"
#include "whatsapp/application/variable_resolver.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

namespace tallyra {

namespace {

QLabel* heading(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    setTextRole(label, TextRole::titleSmall);
    return label;
}

// Stands in for the template drop-down when nothing can be chosen.
QWidget* emptyTemplatesState(const std::function<void(const QString&)>& navigate, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("emptyTemplates"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 4);
    auto* text = new QLabel(
        QStringLiteral("No hay templates aprobados. Creá uno desde el módulo de Templates antes de armar este flow."), box);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* create = new QPushButton(QStringLiteral("Crear template"), box);
    create->setObjectName(QStringLiteral("createTemplateButton"));
    create->setIcon(glyphIcon(Glyph::add, Theme::current().scheme().primary));
    // The callback is captured by value because the button outlives the reference passed in. With
    // an empty callback the click does nothing.
    QObject::connect(create, &QPushButton::clicked, box, [navigate] {
        if (navigate)
            navigate(QStringLiteral("/settings/whatsapp"));
    });
    column->addWidget(create, 0, Qt::AlignLeft);
    return box;
}

// The callers use the result just to see whether something can be chosen. The drop-downs receive
// the full list, so that their item indexes match it.
QList<MessageTemplate> approvedOf(const QList<MessageTemplate>& templates)
{
    QList<MessageTemplate> approved;
    for (const MessageTemplate& candidate : templates) {
        if (candidate.status().kind() == TemplateStatus::Kind::approved)
            approved.append(candidate);
    }
    return approved;
}

std::optional<MessageTemplate> findTemplate(const QList<MessageTemplate>& templates, const QString& id)
{
    for (const MessageTemplate& candidate : templates) {
        if (candidate.id() == id)
            return candidate;
    }
    return std::nullopt;
}

} // namespace

// ---- Variable row ----

VariableMappingRow::VariableMappingRow(int number, std::optional<VariableSource> source, bool flagged,
                                       std::function<void(const VariableSource&)> onChosen, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("variableRow_%1").arg(number));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("Variable {{%1}}").arg(number), this);
    setTextRole(caption, TextRole::bodySmall);
    caption->setFixedWidth(90);
    row->addWidget(caption);
    auto* field = new QVBoxLayout;
    field->setSpacing(2);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("variableCombo_%1").arg(number));
    const QList<VariableSourceOption>& options = variableSourceOptions();
    for (const VariableSourceOption& option : options)
        m_combo->addItem(option.label);
    // -1 leaves the drop-down blank, both when there is no source yet and when the stored one is
    // not among the options.
    int selected = -1;
    for (int i = 0; i < options.size(); ++i) {
        if (source && options.at(i).source == *source)
            selected = i;
    }
    m_combo->setCurrentIndex(selected);
    if (flagged) {
        m_combo->setStyleSheet(QStringLiteral("QComboBox { border: 1px solid %1; border-radius: 4px; }")
                                   .arg(cssColor(Theme::current().scheme().error)));
    }
    // activated fires on a user's choice and not on setCurrentIndex(), so showing the stored
    // source above does not report it back as a new choice. The index is the position in
    // variableSourceOptions(), since the items were added in that order.
    connect(m_combo, &QComboBox::activated, this, [onChosen = std::move(onChosen)](int index) {
        if (index >= 0 && index < variableSourceOptions().size() && onChosen)
            onChosen(variableSourceOptions().at(index).source);
    });
    field->addWidget(m_combo);
    if (flagged) {
        auto* required = new QLabel(QStringLiteral("Requerido"), this);
        required->setObjectName(QStringLiteral("variableRequired_%1").arg(number));
        setTextRole(required, TextRole::bodySmall);
        setTextTone(required, TextTone::error);
        field->addWidget(required);
    }
    row->addLayout(field, 1);
}

// The caller must pass values that belong to this template's variable numbers; the label is filled
// once and does not follow later changes.
QLabel* makeTemplatePreviewBubble(const MessageTemplate& messageTemplate, const QHash<int, QString>& values,
                                  QWidget* parent)
{
    auto* bubble = new QLabel(fillTemplateVariables(messageTemplate.bodyText(), values), parent);
    bubble->setObjectName(QStringLiteral("previewBubble"));
    bubble->setWordWrap(true);
    // Template text and client data are shown literally; with automatic detection, something like
    // <b> in them could be rendered as markup.
    bubble->setTextFormat(Qt::PlainText);
    bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bubble->setStyleSheet(QStringLiteral("QLabel#previewBubble { background-color: #DCF8C6; color: rgba(0, 0, 0, 222); "
                                         "border-radius: 10px; padding: 10px 12px; }"));
    return bubble;
}

// ---- Editor ----

WhatsAppActionEditor::WhatsAppActionEditor(std::shared_ptr<ActionDraft> draft, std::function<void()> onChanged,
                                           FlowScreensDeps deps, QWidget* parent)
    : QWidget(parent), m_draft(std::move(draft)), m_onChanged(std::move(onChanged)), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("whatsAppActionEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Connecting before the load starts means that a change signalled during the load already
    // reaches rebuild(). Without a template list the editor keeps showing the spinner.
    if (CachedFuture<QList<MessageTemplate>>* templates = m_deps.templates) {
        connect(templates, &CachedFutureBase::changed, this, &WhatsAppActionEditor::rebuild);
        if (templates->state() == CachedFutureBase::State::empty) {
            // The list is passed as a parameter and not captured: parameters are kept in the
            // coroutine frame, while the captures of this temporary lambda are gone once the full
            // expression ends, which can be before the load finishes.
            fireAndForget([](QPointer<CachedFuture<QList<MessageTemplate>>> list) -> QCoro::Task<void> {
                try {
                    QCoro::Task<QList<MessageTemplate>> load = list->get();
                    co_await std::move(load);
                } catch (...) {
                    // The editor shows the failure in place of the controls.
                    logScreenFailure(QStringLiteral("WhatsAppActionEditor.templates"), std::current_exception(),
                                     LogLevel::fine);
                }
            }(templates));
        }
    }
    // Started after the layout is set, because loadClients() ends in a rebuild of its own when the
    // clients arrive.
    fireAndForget(loadClients(this, m_deps));
    rebuild();
}

// Unlike changed(), this does not call the owner back, so the owner can call it after editing the
// draft without setting off a loop.
void WhatsAppActionEditor::refresh()
{
    rebuild();
}

// The draft must be up to date before this is called. The content is rebuilt first, so the owner's
// callback finds widgets that match the draft.
void WhatsAppActionEditor::changed()
{
    rebuild();
    if (m_onChanged)
        m_onChanged();
}

// Gives the widget to show in place of the template controls: the error text, or a spinner while
// there is no data. A null result means that the list exists and holds data, which is why callers
// may use m_deps.templates without a check after it.
QWidget* WhatsAppActionEditor::templateListState(QWidget* parent, const QString& errorPrefix) const
{
    const CachedFuture<QList<MessageTemplate>>* templates = m_deps.templates;
    if (templates && templates->state() == CachedFutureBase::State::error) {
        auto* error = new QLabel(errorPrefix + userErrorText(templates->error()), parent);
        error->setObjectName(QStringLiteral("templatesError"));
        error->setWordWrap(true);
        setTextTone(error, TextTone::error);
        return error;
    }
    if (!templates || templates->state() != CachedFutureBase::State::data) {
        auto* spinner = new Spinner(20, 2.0, parent);
        spinner->setObjectName(QStringLiteral("templatesSpinner"));
        return spinner;
    }
    return nullptr;
}

// Item i stands for templates[i] and carries its id in Qt::UserRole; callers rely on both.
// Templates that are not approved stay visible, greyed and disabled, with their status as the
// tooltip, so the user can see why they cannot be picked.
QComboBox* WhatsAppActionEditor::templateCombo(const QList<MessageTemplate>& templates, const QString& objectName,
                                               QWidget* parent) const
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    auto* model = new QStandardItemModel(combo);
    QColor greyed = Theme::current().scheme().onSurface;
    greyed.setAlphaF(0.38);
    for (const MessageTemplate& candidate : templates) {
        auto* item = new QStandardItem(candidate.name());
        item->setData(candidate.id(), Qt::UserRole);
        const bool approved = candidate.status().kind() == TemplateStatus::Kind::approved;
        item->setEnabled(approved);
        item->setToolTip(templateStatusTooltip(candidate.status()));
        if (!approved)
            item->setForeground(greyed);
        model->appendRow(item);
    }
    combo->setModel(model);
    // A combo box may select an item by itself when it gets a model, and that would look like a
    // choice the draft does not hold. The blank state also lets a placeholder text show.
    combo->setCurrentIndex(-1);
    return combo;
}

// Replaces the whole content from the draft and the current state. The cases are tested in order:
// old payload without a template, list not ready, no approved template, and last the full editor.
void WhatsAppActionEditor::rebuild()
{
    // The call often comes from a signal of a drop-down inside this widget, so deleting it here
    // would destroy the sender while it is still running. Detaching it at once takes it out of the
    // layout and keeps a search by object name from finding the old children.
    if (m_content) {
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    layout()->addWidget(m_content);
    // Shown once built rather than after the current event (as a layout shows a new child), so a
    // refusal the rebuild shows can be brought into sight at once.
    const auto showBuilt = qScopeGuard([this] { m_content->show(); });

    // A draft that has both an old payload and a template id goes to the normal editor.
    if (m_draft->legacyPayloadJson && !m_draft->templateId) {
        buildLegacy(column);
        return;
    }
    if (QWidget* state = templateListState(m_content, QStringLiteral("Error cargando templates: "))) {
        column->addWidget(state, 0, Qt::AlignLeft);
        return;
    }
    const QList<MessageTemplate> templates = m_deps.templates->peek().value_or(QList<MessageTemplate>{});
    // Done before the check for approved templates, so a stored template is also found when its
    // approval is gone.
    lookUpStoredTemplate(templates);
    if (approvedOf(templates).isEmpty()) {
        column->addWidget(emptyTemplatesState(m_deps.navigate, m_content));
        return;
    }
    buildEditor(column, templates);
}

// Turns the template id of a loaded draft into the template itself, once the list is there. The
// mappings are left alone, whereas chooseTemplate() would clear them, so a saved flow opens with
// its variables still assigned.
void WhatsAppActionEditor::lookUpStoredTemplate(const QList<MessageTemplate>& templates)
{
    if (!m_draft->templateId || m_draft->chosenTemplate || m_templateResolved)
        return;
    const std::optional<MessageTemplate> stored = findTemplate(templates, *m_draft->templateId);
    if (!stored)
        return; // kept as it is: no item selected and no mapping rows
    // Set when the lookup is queued, so a rebuild before the timer fires does not queue a second
    // one. It stays false while the id is not found, and a later list can still supply the
    // template.
    m_templateResolved = true;
    // After the current frame, so the choice is not made while the drop-downs are being built.
    QTimer::singleShot(0, this, [this, stored] {
        // The user may have picked a template in the meantime, and that choice wins. The timer is
        // bound to this editor and does not fire once it is destroyed.
        if (m_draft->chosenTemplate)
            return;
        m_draft->chosenTemplate = stored;
        changed();
    });
}

// Adds the controls step by step and stops at the first open question: without a template there
// are no mapping rows, and with a variable still unmapped there is no preview. The layout passed
// in must be a QVBoxLayout, as the cast is not checked.
void WhatsAppActionEditor::buildEditor(QLayout* layout, const QList<MessageTemplate>& templates)
{
    auto* column = static_cast<QVBoxLayout*>(layout);
    auto* caption = new QLabel(QStringLiteral("Template aprobado"), m_content);
    setTextRole(caption, TextRole::labelLarge);
    column->addWidget(caption);
    QComboBox* combo = templateCombo(templates, QStringLiteral("templateCombo"), m_content);
    if (m_draft->chosenTemplate) {
        // The position in the list can serve as the item index because templateCombo() keeps the
        // order.
        for (int i = 0; i < templates.size(); ++i) {
            if (templates.at(i).id() == m_draft->chosenTemplate->id())
                combo->setCurrentIndex(i);
        }
    }
    connect(combo, &QComboBox::activated, this,
            [this, combo](int index) { chooseTemplate(combo->itemData(index, Qt::UserRole).toString()); });
    column->addWidget(combo);
    if (m_draft->errorText) {
        auto* error = new QLabel(*m_draft->errorText, m_content);
        error->setObjectName(QStringLiteral("draftError"));
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("font-size: 12pt;"));
        setTextTone(error, TextTone::error);
        column->addWidget(error);
    }
    if (!m_draft->chosenTemplate)
        return;
    const int count = parseVariableCount(m_draft->chosenTemplate->bodyText());
    // With a count of 2 and one mapping stored, 1 >= 2 is false: the preview is held back and the
    // row without a source is flagged as required. A template without variables is complete at
    // once.
    const bool complete = count == 0 || m_draft->variableMappings.size() >= count;
    if (count > 0) {
        column->addWidget(heading(QStringLiteral("Mapeo de variables"), QStringLiteral("mappingHeading"), m_content));
        for (int number = 1; number <= count; ++number) {
            const std::optional<VariableSource> source = mappingFor(m_draft->variableMappings, number);
            column->addWidget(new VariableMappingRow(
                number, source, !complete && !source,
                [this, number](const VariableSource& chosen) { chooseSource(number, chosen); }, m_content));
        }
    }
    if (!complete)
        return;
    column->addWidget(heading(QStringLiteral("Vista previa con cliente"), QStringLiteral("previewHeading"), m_content));
    // While the clients are loading, after a failed load or with an empty list, the heading stands
    // without a drop-down.
    if (m_clients && !m_clients->isEmpty()) {
        auto* clients = new QComboBox(m_content);
        clients->setObjectName(QStringLiteral("previewClientCombo"));
        clients->setPlaceholderText(QStringLiteral("Seleccioná un cliente"));
        for (const Client& client : std::as_const(*m_clients))
            clients->addItem(client.businessName(), client.id());
        int selected = -1;
        // The selection is looked up again by id, because the drop-down is new after each rebuild.
        // Without a preview client the loop does not run and the placeholder shows.
        for (int i = 0; m_previewClient && i < m_clients->size(); ++i) {
            if (m_clients->at(i).id() == m_previewClient->id())
                selected = i;
        }
        clients->setCurrentIndex(selected);
        // Items follow the order of m_clients, so the index can be used there directly.
        connect(clients, &QComboBox::activated, this, &WhatsAppActionEditor::choosePreviewClient);
        column->addWidget(clients);
    }
    if (m_resolving) {
        auto* spinner = new Spinner(20, 2.0, m_content);
        spinner->setObjectName(QStringLiteral("previewSpinner"));
        column->addWidget(spinner, 0, Qt::AlignLeft);
    }
    // Both are needed: choosing a client clears the old values first, so the bubble stays away
    // until new ones are stored.
    if (m_previewValues && m_previewClient)
        column->addWidget(makeTemplatePreviewBubble(*m_draft->chosenTemplate, *m_previewValues, m_content));
}

// Offers a fresh start for a draft that has just an old payload. The banner and the sentence below
// it are added before the list is checked, so the reason stays readable while templates load or
// after they fail. Like buildEditor(), it needs a QVBoxLayout.
void WhatsAppActionEditor::buildLegacy(QLayout* layout)
{
    const ColorScheme& scheme = Theme::current().scheme();
    auto* column = static_cast<QVBoxLayout*>(layout);
    auto* banner = new QFrame(m_content);
    banner->setObjectName(QStringLiteral("legacyBanner"));
    banner->setStyleSheet(QStringLiteral("QFrame#legacyBanner { background-color: %1; border-radius: 8px; }")
                              .arg(cssColor(orElse(scheme.errorContainer, scheme.error))));
    auto* row = new QHBoxLayout(banner);
    auto* icon = new GlyphLabel(Glyph::warning, 22, orElse(scheme.onErrorContainer, scheme.onError), banner);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel(QStringLiteral("Este flow fue creado con la versión anterior y necesita ser reconfigurado "
                                           "con un template aprobado antes de poder ejecutarse."),
                            banner);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(orElse(scheme.onErrorContainer, scheme.onError))));
    row->addWidget(text, 1);
    column->addWidget(banner);
    column->addWidget(new QLabel(QStringLiteral("Podés reconfigurar el flow seleccionando un template aprobado:"), m_content));
    if (QWidget* state = templateListState(m_content, QStringLiteral("Error: "))) {
        column->addWidget(state, 0, Qt::AlignLeft);
        return;
    }
    const QList<MessageTemplate> templates = m_deps.templates->peek().value_or(QList<MessageTemplate>{});
    if (approvedOf(templates).isEmpty()) {
        column->addWidget(emptyTemplatesState(m_deps.navigate, m_content));
        return;
    }
    // Nothing is preselected here, since the draft has no template id in this case.
    QComboBox* combo = templateCombo(templates, QStringLiteral("legacyTemplateCombo"), m_content);
    combo->setPlaceholderText(QStringLiteral("Seleccioná un nuevo template"));
    connect(combo, &QComboBox::activated, this,
            [this, combo](int index) { chooseLegacyTemplate(combo->itemData(index, Qt::UserRole).toString()); });
    column->addWidget(combo);
}

// Looks the id up in the cached list and leaves the draft untouched if it is empty or not found.
// Approval is not checked here; the drop-down enforces it by disabling the other items.
void WhatsAppActionEditor::chooseTemplate(const QString& id)
{
    if (id.isEmpty() || !m_deps.templates)
        return;
    const std::optional<MessageTemplate> chosen =
        findTemplate(m_deps.templates->peek().value_or(QList<MessageTemplate>{}), id);
    if (!chosen)
        return;
    // Template and id are set together: the id alone would make lookUpStoredTemplate() search for
    // the template again.
    m_draft->chosenTemplate = chosen;
    m_draft->templateId = chosen->id();
    // The mappings of another template never carry over.
    m_draft->variableMappings.clear();
    // The preview was made from the old template's text. Dropping the client also tells a running
    // resolvePreview() to discard its result.
    m_previewClient.reset();
    m_previewValues.reset();
    changed();
}

// The id is verified before the old payload is dropped, because chooseTemplate() returns without a
// change for an unknown id and the draft would be left with neither. The payload goes first, so
// the owner's callback already sees a draft without it.
void WhatsAppActionEditor::chooseLegacyTemplate(const QString& id)
{
    if (id.isEmpty() || !m_deps.templates
        || !findTemplate(m_deps.templates->peek().value_or(QList<MessageTemplate>{}), id))
        return;
    m_draft->legacyPayloadJson.reset();
    chooseTemplate(id);
}

// Stores the source for one variable, counted from 1 as in {{1}}. The preview is dropped because
// its values came from the earlier mapping.
void WhatsAppActionEditor::chooseSource(int number, const VariableSource& source)
{
    setMapping(m_draft->variableMappings, number, source);
    m_previewClient.reset();
    m_previewValues.reset();
    changed();
}

// Starts a preview for the client at this index of m_clients. An index out of range, such as -1,
// is ignored, as is a call before clients or a template are there.
void WhatsAppActionEditor::choosePreviewClient(int index)
{
    if (!m_clients || index < 0 || index >= m_clients->size() || !m_draft->chosenTemplate)
        return;
    m_previewClient = m_clients->at(index);
    // The flag is set and the old values are cleared before the rebuild, so the spinner is already
    // visible when the resolving starts. The coroutine gets copies of client, template and
    // mappings, and later edits of the draft do not alter its input.
    m_resolving = true;
    m_previewValues.reset();
    rebuild();
    fireAndForget(resolvePreview(this, m_deps, *m_previewClient, *m_draft->chosenTemplate, m_draft->variableMappings));
}

// Static, with a guarded pointer instead of this, because the editor can be closed while the read
// is waiting. The dependencies are taken by value so that they live as long as the coroutine.
QCoro::Task<void> WhatsAppActionEditor::loadClients(QPointer<WhatsAppActionEditor> self, FlowScreensDeps deps)
{
    if (!deps.listClients)
        co_return;
    try {
        QCoro::Task<QList<Client>> read = deps.listClients();
        QList<Client> clients = co_await std::move(read);
        // The pointer must be tested again after the wait; it becomes null when the editor is
        // destroyed.
        if (!self)
            co_return;
        self->m_clients = std::move(clients);
        self->rebuild();
    } catch (...) {
        // No client choice is offered then.
        logScreenFailure(QStringLiteral("WhatsAppActionEditor.clients"), std::current_exception(), LogLevel::fine);
    }
}

// Resolves the variables one after another and stores them together at the end, so a failure
// partway shows no half-filled preview. It works on its own copies and touches the editor just
// through the guarded pointer.
QCoro::Task<void> WhatsAppActionEditor::resolvePreview(QPointer<WhatsAppActionEditor> self, FlowScreensDeps deps,
                                                       Client client, MessageTemplate messageTemplate,
                                                       VariableMappingList mappings)
{
    try {
        QHash<int, QString> values;
        const int count = parseVariableCount(messageTemplate.bodyText());
        for (int number = 1; number <= count; ++number) {
            const std::optional<VariableSource> source = mappingFor(mappings, number);
            if (!source) {
                // A variable without a source keeps its placeholder: number 2 appears as {{2}} in
                // the preview.
                values.insert(number, QStringLiteral("{{%1}}").arg(number));
                continue;
            }
            QCoro::Task<QString> resolve = deps.variableResolver->resolve(*source, client);
            values.insert(number, co_await std::move(resolve));
        }
        if (!self)
            co_return;
        if (!self->m_previewClient) {
            // A template or mapping changed meanwhile: that preview is gone.
            self->m_resolving = false;
            self->rebuild();
            co_return;
        }
        self->m_previewValues = values;
        // Cleared before the rebuild, which would otherwise add the spinner beside the finished
        // bubble.
        self->m_resolving = false;
        self->rebuild();
        // Sent after the rebuild, so a listener finds the new content in place. A failed or
        // discarded preview does not send it.
        Q_EMIT self->previewResolved();
    } catch (...) {
        logScreenFailure(QStringLiteral("WhatsAppActionEditor.preview"), std::current_exception(), LogLevel::fine);
        // The flag has to be cleared on failure too, or the spinner would stay. The editor may
        // also have gone by the time the error arrives.
        if (self) {
            self->m_resolving = false;
            self->rebuild();
        }
    }
}

} // namespace tallyra
