/*
 * Edits one flow: its name, schedule, audience, recipient mode and ordered actions. A new flow
 * gets its form at once; an existing one shows a spinner until hydrate has read it, filled the
 * fields and called buildForm, which starts its controls from those fields. Changes to the action
 * list go through m_drafts and then rebuildActions, which brings the cards in line. save
 * validates, packs everything into a Flow with its actions and starts store. Both coroutines hold
 * the page by QPointer and their own copy of the dependencies, because the page may be closed
 * while they wait.
 */
#include "flows/presentation/flow_edit_page.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/user_error_text.h"
#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/modal_overlay.h"
#include "design_system/feedback/refusal_in_view.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bar.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "flows/application/flow_service.h"
#include "flows/presentation/audience_panel.h"
#include "flows/presentation/flow_screen_parts.h"
#include "flows/presentation/test_mode_badge.h"
#include "flows/presentation/whatsapp_action_editor.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "settings/application/feature_switch_notifier.h"
#include "shared/logging/fire_and_forget.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

namespace {

// Marks a drag as an action card of this editor, so that the actions box ignores other drags. The
// data under it is the card's index as decimal text.
const QString kActionMime = QStringLiteral("application/x-tallyra-flow-action");

QString actionTitle(FlowActionKind kind)
{
    return kind == FlowActionKind::sendWhatsAppMessage ? QStringLiteral("Enviar mensaje de WhatsApp")
                                                       : QStringLiteral("Devengar honorarios recurrentes");
}

QLabel* sectionHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextRole(label, TextRole::titleMedium);
    return label;
}

} // namespace

// The date on which the trigger falls in the month of today, whether or not that day has passed.
// For a fixed day the date is put together directly: day 10 gives the 10th of this month. The
// choices offered stop at 28, a day found in every month; QDate would be invalid for a day the
// month lacks.
QDate resolvedForCurrentMonth(const TriggerSchedule& trigger, const QDate& today)
{
    if (trigger.kind() == TriggerSchedule::Kind::monthlyOnDay)
        return QDate(today.year(), today.month(), trigger.day());
    return trigger.resolveDateForMonth(today);
}

// Day and month with two digits each: day 5 of month 3 gives "05/03".
QString dayMonthText(const QDate& date)
{
    return QStringLiteral("%1/%2").arg(date.day(), 2, 10, QLatin1Char('0')).arg(date.month(), 2, 10, QLatin1Char('0'));
}

// The schedules on offer, in a fixed order: positions 0 to 27 are days 1 to 28, and 28 to 30 are
// the three counted from the month's end. The combo stores these positions as item data and
// buildForm puts its separator before position 28, so a change of order or length has to be
// matched there.
QList<std::pair<QString, TriggerSchedule>> triggerChoices()
{
    QList<std::pair<QString, TriggerSchedule>> choices;
    for (int day = 1; day <= 28; ++day)
        choices.append({QStringLiteral("Día %1 de cada mes").arg(day), TriggerSchedule::monthlyOnDay(day)});
    choices.append({QStringLiteral("Último día del mes"), TriggerSchedule::monthlyLastDay()});
    choices.append({QStringLiteral("Anteúltimo día del mes"), TriggerSchedule::monthlyEndMinus1Day()});
    choices.append({QStringLiteral("Antepenúltimo día del mes"), TriggerSchedule::monthlyEndMinus2Day()});
    return choices;
}

FlowEditPage::FlowEditPage(FlowScreensDeps deps, std::optional<qint64> flowId, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_flowId(flowId)
{
    setObjectName(QStringLiteral("flowEditPage"));
    // Counts shown by an earlier editor may be out of date: this one counts afresh.
    if (m_deps.state)
        m_deps.state->dropCounts();
    // A new flow starts with active clients only. For an existing flow hydrate replaces this with
    // the stored filter.
    m_filter = ClientsListFilter::defaults().copyWith({.statuses = QSet<ClientStatus>{ClientStatus::active}});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 24, 16);
    layout->setSpacing(8);
    layout->addLayout(flowPageHeader(this, flowId ? QStringLiteral("Editar flujo") : QStringLiteral("Nuevo flujo"),
                                     QStringLiteral("Volver a Flujos"),
                                     [navigate = m_deps.navigate] { navigate(QStringLiteral("/settings/flows")); }));
    m_states = new QStackedWidget(this);
    // The first widget added to the stack is the one shown, so the spinner stays up until
    // buildForm or a load error switches to its own page.
    m_states->addWidget(centredSpinner(QStringLiteral("editorSpinner"), m_states));
    layout->addWidget(m_states, 1);
    if (flowId) {
        fireAndForget(hydrate(this, m_deps, *flowId));
    } else {
        buildForm();
        m_loaded = true;
    }
}

// Reads the flow, then its actions, and fills the page only when both have arrived, so a failure
// of either read leaves no half-filled form. It takes the page as a QPointer and checks it after
// the waits, because the user may have left by then. loadFinished is emitted after a failure too,
// provided the page still exists.
QCoro::Task<void> FlowEditPage::hydrate(QPointer<FlowEditPage> self, FlowScreensDeps deps, qint64 flowId)
{
    try {
        QCoro::Task<Flow> readFlow = deps.service->flow(flowId);
        const Flow flow = co_await std::move(readFlow);
        QCoro::Task<QList<FlowAction>> readActions = deps.service->actionsOf(flowId);
        const QList<FlowAction> actions = co_await std::move(readActions);
        if (!self)
            co_return;
        // These fields come before buildForm, which sets the combo, the audience panel, the mode
        // selector and the cards from them. The name is the exception: its line edit does not
        // exist until the form is built, so it is filled afterwards.
        self->m_trigger = flow.trigger();
        // Kept apart from m_trigger, which follows the combo, so that save can tell whether the
        // kind of schedule has changed.
        self->m_loadedTrigger = flow.trigger();
        self->m_filter = flow.audience().filter();
        self->m_balance = flow.audience().balance();
        self->m_mode = flow.audience().recipientMode();
        for (const FlowAction& action : actions)
            self->m_drafts.append(std::make_shared<ActionDraft>(ActionDraft::fromAction(action, flow)));
        self->buildForm();
        self->m_name->setText(flow.nombre());
        // Set last: save does nothing until the form stands and holds the stored values.
        self->m_loaded = true;
    } catch (...) {
        // A flow that cannot be read: the page says so in place of the form.
        logScreenFailure(QStringLiteral("FlowEditPage.load"), std::current_exception());
        if (!self)
            co_return;
        auto* error = new QLabel(
            QStringLiteral("No se pudo cargar el flujo: ") + userErrorText(std::current_exception()), self->m_states);
        error->setObjectName(QStringLiteral("loadError"));
        error->setWordWrap(true);
        error->setAlignment(Qt::AlignCenter);
        setTextTone(error, TextTone::error);
        self->m_states->addWidget(error);
        self->m_states->setCurrentWidget(error);
    }
    if (self)
        Q_EMIT self->loadFinished();
}

Audience FlowEditPage::audience() const
{
    return Audience(m_filter, m_balance, m_mode);
}

// Asks isHidden rather than isVisible, since a label inside a page that is not on screen is not
// visible even when its error is set. Empty when there is no error or no form yet.
QString FlowEditPage::pageError() const
{
    return m_pageError && !m_pageError->isHidden() ? m_pageError->text() : QString();
}

QString FlowEditPage::nameError() const
{
    return m_nameError && !m_nameError->isHidden() ? m_nameError->text() : QString();
}

// Builds the whole form from the current fields and makes it the shown page of the stack. The
// order matters in places: the message heading and the mode selector have to exist before
// rebuildActions, which ends by deciding whether they show, and the drafts have to be filled in by
// then.
void FlowEditPage::buildForm()
{
    auto* scroll = new QScrollArea(m_states);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget(scroll);
    form->setObjectName(QStringLiteral("flowForm"));
    form->setMaximumWidth(880);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(8, 8, 16, 16);
    column->setSpacing(10);

    if (m_deps.isTestMode && m_deps.isTestMode()) {
        column->addWidget(new TestModeBadge(TestModeBadge::defaultLabel, form), 0, Qt::AlignLeft);
        column->addSpacing(8);
    }

    column->addWidget(fieldCaption(QStringLiteral("Nombre del flujo"), form));
    m_name = new QLineEdit(form);
    m_name->setObjectName(QStringLiteral("flowName"));
    m_name->setPlaceholderText(QStringLiteral("Ej: Devengamiento mensual"));
    m_name->setMaxLength(80);
    column->addWidget(m_name);
    m_nameError = new QLabel(QStringLiteral("Requerido"), form);
    m_nameError->setObjectName(QStringLiteral("nameError"));
    setTextRole(m_nameError, TextRole::bodySmall);
    setTextTone(m_nameError, TextTone::error);
    m_nameError->hide();
    column->addWidget(m_nameError);

    column->addWidget(fieldCaption(QStringLiteral("Cuándo se ejecuta"), form));
    m_triggerCombo = new QComboBox(form);
    m_triggerCombo->setObjectName(QStringLiteral("triggerCombo"));
    const QList<std::pair<QString, TriggerSchedule>> choices = triggerChoices();
    for (int i = 0; i < choices.size(); ++i) {
        // The separator takes a row of its own, so from here on combo rows and choices differ by
        // one: choice 28 sits in row 29. This is why each item carries its choice as data and the
        // row number is not used for lookup.
        if (i == 28)
            m_triggerCombo->insertSeparator(m_triggerCombo->count());
        m_triggerCombo->addItem(choices.at(i).first, i);
    }
    setTrigger(m_trigger);
    connect(m_triggerCombo, &QComboBox::activated, this, [this](int index) {
        const QVariant choice = m_triggerCombo->itemData(index);
        // A separator has no data and is skipped. The activated signal comes from user action
        // only, so setTrigger can move the combo without coming back through here.
        if (choice.isValid())
            m_trigger = triggerChoices().at(choice.toInt()).second;
    });
    column->addWidget(m_triggerCombo, 0, Qt::AlignLeft);

    column->addSpacing(8);
    column->addWidget(sectionHeading(QStringLiteral("A quién aplica"), form));
    m_audiencePanel = new GuidedAudienceFiltersPanel(
        audience(),
        [this](const Audience& changed) {
            m_filter = changed.filter();
            m_balance = changed.balance();
            m_mode = changed.recipientMode();
        },
        m_deps.audience, m_deps.state, form);
    column->addWidget(m_audiencePanel);

    column->addSpacing(8);
    m_messageHeading = sectionHeading(QStringLiteral("¿Cómo enviamos el mensaje?"), form);
    m_messageHeading->setObjectName(QStringLiteral("messageHeading"));
    column->addWidget(m_messageHeading);
    // A new mode is also passed to the audience panel. The panel's callback above copies the mode
    // out of the audience it receives, so a panel still holding the old mode could undo this
    // choice with its next filter change.
    m_modeSelector = new RecipientModeSelector(
        m_mode,
        [this](RecipientMode mode) {
            m_mode = mode;
            m_audiencePanel->setAudience(audience());
        },
        m_deps.audience.clientGroupsSwitch, form);
    column->addWidget(m_modeSelector);
    // The heading depends on whether the selector shows anything, and that changes with this
    // switch while the page is open.
    if (FeatureSwitchNotifier* groups = m_deps.audience.clientGroupsSwitch)
        connect(groups, &FeatureSwitchNotifier::changed, this, &FlowEditPage::updateMessageSection);

    column->addSpacing(8);
    auto* actionsHeader = new QHBoxLayout;
    actionsHeader->addWidget(sectionHeading(QStringLiteral("Acciones"), form));
    auto* add = new QToolButton(form);
    add->setObjectName(QStringLiteral("addActionButton"));
    add->setAutoRaise(true);
    add->setIcon(glyphIcon(Glyph::add, Theme::current().scheme().primary));
    add->setIconSize(QSize(22, 22));
    add->setToolTip(QStringLiteral("Agregar acción"));
    add->setAccessibleName(QStringLiteral("Agregar acción"));
    connect(add, &QToolButton::clicked, this, &FlowEditPage::openAddActionDialog);
    m_addAction = add;
    actionsHeader->addWidget(add);
    actionsHeader->addStretch(1);
    column->addLayout(actionsHeader);
    m_actionsBox = new QWidget(form);
    m_actionsBox->setObjectName(QStringLiteral("actionsBox"));
    m_actionsBox->setAcceptDrops(true);
    // Drops on the box are handled in eventFilter, as are presses and moves on the handles of the
    // cards.
    m_actionsBox->installEventFilter(this);
    m_actionsLayout = new QVBoxLayout(m_actionsBox);
    m_actionsLayout->setContentsMargins(0, 0, 0, 0);
    m_actionsLayout->setSpacing(8);
    column->addWidget(m_actionsBox);
    rebuildActions();

    m_pageError = new QLabel(form);
    m_pageError->setObjectName(QStringLiteral("pageError"));
    m_pageError->setWordWrap(true);
    setTextTone(m_pageError, TextTone::error);
    m_pageError->hide();
    column->addWidget(m_pageError);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), form);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    setButtonVariant(m_cancel, ButtonVariant::text);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_deps.navigate(QStringLiteral("/settings/flows")); });
    buttons->addWidget(m_cancel);
    m_save = new QPushButton(QStringLiteral("Guardar"), form);
    m_save->setObjectName(QStringLiteral("saveButton"));
    setButtonVariant(m_save, ButtonVariant::filled);
    // Keeps the button from shrinking when setSaving takes its text away to make room for the
    // spinner.
    m_save->setMinimumWidth(110);
    auto* spinnerLayout = new QHBoxLayout(m_save);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    m_saveSpinner = new Spinner(16, 2.0, m_save);
    m_saveSpinner->hide();
    spinnerLayout->addWidget(m_saveSpinner, 0, Qt::AlignCenter);
    connect(m_save, &QPushButton::clicked, this, &FlowEditPage::save);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    column->addStretch(1);

    scroll->setWidget(form);
    m_states->addWidget(scroll);
    m_states->setCurrentWidget(scroll);
}

// Sets the schedule and, once the form exists, moves the combo to it. Rows are compared by the
// trigger they stand for, not by number, because the separator shifts the later ones.
void FlowEditPage::setTrigger(const TriggerSchedule& trigger)
{
    m_trigger = trigger;
    if (!m_triggerCombo)
        return;
    const QList<std::pair<QString, TriggerSchedule>> choices = triggerChoices();
    for (int i = 0; i < m_triggerCombo->count(); ++i) {
        const QVariant choice = m_triggerCombo->itemData(i);
        if (choice.isValid() && choices.at(choice.toInt()).second == trigger)
            m_triggerCombo->setCurrentIndex(i);
    }
}

// Finds the editor by the card's object name, which rebuildActions renumbers to match the position
// in m_drafts. Null before the form is built, for an index without a card, and for an action that
// has no WhatsApp editor.
WhatsAppActionEditor* FlowEditPage::whatsAppEditor(int index) const
{
    if (!m_actionsBox)
        return nullptr;
    QWidget* card = m_actionsBox->findChild<QWidget*>(QStringLiteral("actionCard_%1").arg(index));
    return card ? card->findChild<WhatsAppActionEditor*>() : nullptr;
}

// Brings the cards in line with m_drafts. All cards are first taken out of the layout, then put
// back in draft order; one is built only for a draft that has none, and those left over belong to
// removed drafts. Reusing cards keeps their editors as they are, and lets a drag handle survive
// the reorder that its own drop sets off.
void FlowEditPage::rebuildActions()
{
    if (!m_actionsLayout)
        return;
    // Cards are keyed by their draft: a card of a draft still listed is kept with its state.
    QHash<ActionDraft*, QWidget*> kept;
    while (QLayoutItem* item = m_actionsLayout->takeAt(0)) {
        if (QWidget* card = item->widget()) {
            // The draft's address serves only as a key and is not followed here, since the draft
            // of a removed card may already be gone.
            auto* draft = static_cast<ActionDraft*>(card->property("draft").value<void*>());
            kept.insert(draft, card);
        }
        // Frees the layout item only; the card widget belongs to the actions box.
        delete item;
    }
    const QColor ink = Theme::current().scheme().onSurface;
    const QColor muted = Theme::current().tokens().textMuted;
    for (int i = 0; i < m_drafts.size(); ++i) {
        const std::shared_ptr<ActionDraft>& draft = m_drafts.at(i);
        QWidget* card = kept.take(draft.get());
        if (!card) {
            auto* frame = new QFrame(m_actionsBox);
            setCard(frame);
            frame->setProperty("draft", QVariant::fromValue(static_cast<void*>(draft.get())));
            auto* cardColumn = new QVBoxLayout(frame);
            auto* titleRow = new QHBoxLayout;
            auto* icon = new QLabel(frame);
            icon->setPixmap(draft->kind == FlowActionKind::sendWhatsAppMessage
                                ? glyphPixmap(Glyph::chat, 22, ink, devicePixelRatioF())
                                : glyphPixmap(Glyph::receiptLong, 22, ink, devicePixelRatioF()));
            titleRow->addWidget(icon);
            auto* title = new QLabel(actionTitle(draft->kind), frame);
            title->setObjectName(QStringLiteral("actionTitle"));
            setTextRole(title, TextRole::titleSmall);
            titleRow->addWidget(title, 1);
            auto* remove = new QToolButton(frame);
            remove->setObjectName(QStringLiteral("deleteAction"));
            remove->setAutoRaise(true);
            remove->setIcon(glyphIcon(Glyph::deleteOutline, ink));
            remove->setAccessibleName(QStringLiteral("Eliminar acción"));
            ActionDraft* key = draft.get();
            // The handler looks up the draft when clicked instead of keeping an index, because
            // moves and removals shift positions while the card lives on. It returns straight
            // after the removal, as the list it was walking has changed.
            connect(remove, &QToolButton::clicked, this, [this, key] {
                for (int at = 0; at < m_drafts.size(); ++at) {
                    if (m_drafts.at(at).get() == key) {
                        removeAction(at);
                        return;
                    }
                }
            });
            titleRow->addWidget(remove);
            auto* handle = new GlyphLabel(Glyph::dragIndicator, 22, muted, frame);
            handle->setObjectName(QStringLiteral("dragHandle"));
            handle->setCursor(Qt::OpenHandCursor);
            handle->installEventFilter(this);
            titleRow->addWidget(handle);
            cardColumn->addLayout(titleRow);
            if (draft->kind == FlowActionKind::sendWhatsAppMessage)
                cardColumn->addWidget(new WhatsAppActionEditor(draft, [] {}, m_deps, frame));
            card = frame;
        }
        // Reused cards are renamed too: whatsAppEditor and the drag handles read the position from
        // this name.
        card->setObjectName(QStringLiteral("actionCard_%1").arg(i));
        m_actionsLayout->addWidget(card);
    }
    // Out of the tree at once; freed once the click that removed them has returned.
    for (QWidget* gone : std::as_const(kept)) {
        gone->hide();
        // Needed at once, not only with deleteLater. With the first of two cards removed, the
        // second is now "actionCard_0", the name the old one still bears; left in the box, the old
        // card could be the one whatsAppEditor finds.
        gone->setParent(nullptr);
        gone->deleteLater();
    }
    updateMessageSection();
}

// Runs after each rebuild of the cards and whenever the account groups switch changes.
void FlowEditPage::updateMessageSection()
{
    if (!m_modeSelector || !m_messageHeading)
        return;
    // How messages go out means nothing to a flow that sends none; a heading over a selector that
    // shows nothing (account groups off) would stand alone.
    const bool sendsMessages = std::any_of(m_drafts.cbegin(), m_drafts.cend(), [](const auto& draft) {
        return draft->kind == FlowActionKind::sendWhatsAppMessage;
    });
    m_modeSelector->setVisible(sendsMessages);
    m_messageHeading->setVisible(sendsMessages && m_modeSelector->isShown());
}

void FlowEditPage::addAction(FlowActionKind kind)
{
    auto draft = std::make_shared<ActionDraft>();
    draft->kind = kind;
    m_drafts.append(draft);
    rebuildActions();
}

void FlowEditPage::removeAction(int index)
{
    if (index < 0 || index >= m_drafts.size())
        return;
    m_drafts.removeAt(index);
    rebuildActions();
}

// Moves an action to an insertion slot counted before the move, from 0 to the number of actions.
// Taking the card out shifts the later slots down by one, hence the decrement: with A, B, C,
// moving 0 to slot 2 becomes 1 and gives B, A, C. Dropping a card in the slot just before or just
// after itself changes nothing.
void FlowEditPage::moveAction(int from, int to)
{
    if (from < 0 || from >= m_drafts.size())
        return;
    if (from < to)
        --to;
    to = std::clamp(to, 0, int(m_drafts.size()) - 1);
    if (to == from)
        return;
    const std::shared_ptr<ActionDraft> moved = m_drafts.takeAt(from);
    m_drafts.insert(to, moved);
    rebuildActions();
}

// Carries reordering by drag. A press on a handle notes the card's index, the first move after it
// starts a drag with that index as data, and the drop on the actions box works out the slot and
// calls moveAction. Whatever is not part of this goes on to the usual handling.
bool FlowEditPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_actionsBox) {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (drag->mimeData()->hasFormat(kActionMime)) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!drop->mimeData()->hasFormat(kActionMime))
                return false;
            const int from = drop->mimeData()->data(kActionMime).toInt();
            const int y = drop->position().toPoint().y();
            // The slot is the first card whose middle lies below the pointer; under the last
            // middle it stays at the end. With middles at 50, 150 and 250, a drop at 120 gives
            // slot 1 and one at 300 gives slot 3. Layout positions equal draft indexes because
            // rebuildActions adds the cards in order.
            int to = int(m_drafts.size());
            for (int i = 0; i < m_actionsLayout->count(); ++i) {
                const QWidget* card = m_actionsLayout->itemAt(i)->widget();
                if (card && y < card->geometry().center().y()) {
                    to = i;
                    break;
                }
            }
            drop->acceptProposedAction();
            moveAction(from, to);
            return true;
        }
        return false;
    }
    auto* handle = qobject_cast<QLabel*>(watched);
    if (handle && handle->objectName() == QStringLiteral("dragHandle")) {
        if (event->type() == QEvent::MouseButtonPress) {
            const QString name = handle->parentWidget()->objectName();
            // The handle's parent is the card, so "actionCard_2" gives 2.
            m_dragFrom = name.section(QLatin1Char('_'), 1).toInt();
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_dragFrom >= 0) {
            auto* drag = new QDrag(handle);
            auto* mime = new QMimeData;
            mime->setData(kActionMime, QByteArray::number(m_dragFrom));
            drag->setMimeData(mime);
            drag->setPixmap(handle->parentWidget()->grab().scaledToWidth(320, Qt::SmoothTransformation));
            // Cleared before exec, which runs its own event loop until the drop: further moves
            // must not start a second drag.
            m_dragFrom = -1;
            drag->exec(Qt::MoveAction);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Offers the two kinds of action. Each button closes the dialog and adds the action itself, so
// nothing waits for the dialog's result, and closing it without a choice leaves the list as it
// was.
void FlowEditPage::openAddActionDialog()
{
    auto* dialog = new ModalOverlay(this, true, 40, 24, 12, true);
    dialog->setObjectName(QStringLiteral("addActionDialog"));
    dialog->setAccessibleName(QStringLiteral("Agregar acción"));
    auto* column = new QVBoxLayout(dialog->card());
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Agregar acción"), dialog->card());
    setTextRole(title, TextRole::titleLarge);
    column->addWidget(title);
    const QColor ink = Theme::current().scheme().onSurface;
    auto option = [&](FlowActionKind kind, const QIcon& icon, const QString& name) {
        auto* button = new QPushButton(icon, actionTitle(kind), dialog->card());
        button->setObjectName(name);
        setButtonVariant(button, ButtonVariant::text);
        button->setMinimumWidth(320);
        button->setStyleSheet(QStringLiteral("text-align: left;"));
        // The handler belongs to the page, not to the dialog, so the dialog is held by a guarded
        // pointer.
        QPointer<ModalOverlay> guarded = dialog;
        connect(button, &QPushButton::clicked, this, [this, guarded, kind] {
            if (guarded)
                guarded->finish();
            addAction(kind);
        });
        column->addWidget(button);
    };
    option(FlowActionKind::accrueRecurringFees, glyphIcon(Glyph::receiptLong, ink), QStringLiteral("addAccrualOption"));
    option(FlowActionKind::sendWhatsAppMessage, glyphIcon(Glyph::chat, ink),
           QStringLiteral("addWhatsAppOption"));
    fireAndForget(openAndWait(dialog));
}

// Shows the text under the actions, or clears and hides it when given none.
void FlowEditPage::setPageError(const std::optional<QString>& text)
{
    if (!m_pageError)
        return;
    m_pageError->setText(text.value_or(QString()));
    m_pageError->setVisible(text.has_value());
}

// Checks the name, then that there is an action, then each action in order, and stops at the first
// refusal, which it marks and scrolls into view. The page error is cleared first, so a message
// from an earlier attempt does not outlive its cause.
bool FlowEditPage::validate()
{
    setPageError(std::nullopt);
    const bool named = !m_name->text().trimmed().isEmpty();
    m_nameError->setVisible(!named);
    setFieldError(m_name, !named);
    if (!named) {
        bringRefusalIntoView(m_name, m_nameError);
        return false;
    }
    if (m_drafts.isEmpty()) {
        setPageError(QStringLiteral("Agregá al menos una acción"));
        bringRefusalIntoView(m_addAction, m_pageError);
        return false;
    }
    for (int i = 0; i < m_drafts.size(); ++i) {
        ActionDraft& draft = *m_drafts.at(i);
        draft.errorText.reset();
        std::optional<QString> failure;
        if (draft.kind == FlowActionKind::sendWhatsAppMessage) {
            // A message needs a template or a payload in the legacy form. The mappings are checked
            // only when there is both a template id and a loaded chosenTemplate.
            if (!draft.templateId && !draft.legacyPayloadJson)
                failure = QStringLiteral("Seleccioná un template aprobado para este flow");
            else if (draft.templateId && draft.chosenTemplate && !draft.mappingComplete())
                failure = QStringLiteral("Mapeá todas las variables del template antes de guardar");
        }
        if (WhatsAppActionEditor* editor = whatsAppEditor(i))
            editor->refresh();
        if (failure) {
            draft.errorText = failure;
            if (WhatsAppActionEditor* editor = whatsAppEditor(i)) {
                editor->refresh();
                QComboBox* chooser = editor->findChild<QComboBox*>(QStringLiteral("templateCombo"));
                // The editor has one chooser or the other, so the second name is tried when the
                // first is not found.
                if (!chooser)
                    chooser = editor->findChild<QComboBox*>(QStringLiteral("legacyTemplateCombo"));
                bringRefusalIntoView(chooser, editor->findChild<QLabel*>(QStringLiteral("draftError")));
            }
            return false;
        }
    }
    return true;
}

// Locks both buttons while a save is under way; save also tests m_saving. Needs the form, as it
// touches the buttons without checking for them.
void FlowEditPage::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setEnabled(!saving);
    m_cancel->setEnabled(!saving);
    m_save->setText(saving ? QString() : QStringLiteral("Guardar"));
    m_saveSpinner->setVisible(saving);
}

// Takes a snapshot of the form and hands it to store, which works on that and not on the page.
// Ignored during a save, before loading is done, or when validate refuses.
void FlowEditPage::save()
{
    if (m_saving || !m_loaded || !validate())
        return;
    setSaving(true);
    const QDateTime now = m_deps.clock->nowUtc();
    std::optional<QString> templateId;
    std::optional<QString> mappings;
    std::optional<QString> legacy;
    // The flow itself carries the template, mappings and legacy payload of the first WhatsApp
    // action in the list. With no such action all three stay empty.
    for (const std::shared_ptr<ActionDraft>& draft : std::as_const(m_drafts)) {
        if (draft->kind == FlowActionKind::sendWhatsAppMessage) {
            templateId = draft->templateId;
            mappings = draft->variableMappingsJsonString();
            legacy = draft->legacyPayloadJson;
            break;
        }
    }
    QList<FlowAction> actions;
    // Actions are numbered from 1 in the order of the cards, so the first draft gets 1.
    for (int i = 0; i < m_drafts.size(); ++i)
        actions.append(m_drafts.at(i)->toAction(i + 1));
    Flow flow(FlowFields{.nombre = m_name->text().trimmed(),
                         .enabled = true,
                         .trigger = m_trigger,
                         .audience = audience(),
                         .createdAt = now,
                         .updatedAt = now,
                         .templateId = templateId,
                         .variableMappingsJson = mappings,
                         .legacyPayloadJson = legacy});
    // True only when a stored fixed day is changed to a day counted from the month's end: from day
    // 10 to the last day, say. A new flow has no loaded trigger and gets no notice, nor does a
    // change between two such end-of-month days.
    const bool warn = m_loadedTrigger && m_loadedTrigger->kind() == TriggerSchedule::Kind::monthlyOnDay
                      && m_trigger.kind() != TriggerSchedule::Kind::monthlyOnDay;
    fireAndForget(store(this, m_deps, m_flowId, std::move(flow), std::move(actions), warn));
}

namespace {

// The flow stored, then the flows list read again (whether the editor is still shown or not).
QCoro::Task<void> saveFlow(FlowScreensDeps deps, std::optional<qint64> flowId, Flow flow, QList<FlowAction> actions)
{
    if (!flowId) {
        QCoro::Task<qint64> create = deps.service->createFlow(std::move(flow), std::move(actions));
        co_await std::move(create);
    } else {
        QCoro::Task<void> update = deps.service->updateFlow(*flowId, std::move(flow), std::move(actions));
        co_await std::move(update);
    }
    if (deps.state)
        deps.state->flowsList().invalidate();
}

} // namespace

// Writes the flow and reports back to the page if it is still there. After a failure the form
// stays open with the error under the actions and the buttons enabled again; after a success the
// page goes back to the flows list.
QCoro::Task<void> FlowEditPage::store(QPointer<FlowEditPage> self, FlowScreensDeps deps, std::optional<qint64> flowId,
                                      Flow flow, QList<FlowAction> actions, bool warnVariableDate)
{
    // Copied now because flow is moved into the write below, and the notice needs the trigger
    // afterwards.
    const TriggerSchedule trigger = flow.trigger();
    ScreenWrite options;
    options.context = QStringLiteral("FlowEditPage.save");
    options.display = WriteErrorDisplay::callback;
    options.errorTextFor = [](const std::exception_ptr& failure) -> QString {
        return QStringLiteral("No se pudo guardar el flujo: ") + userErrorText(failure);
    };
    options.onError = [self](const QString& text) {
        if (self)
            self->setPageError(text);
    };
    QCoro::Task<void> write = saveFlow(deps, flowId, std::move(flow), std::move(actions));
    QCoro::Task<bool> saving = runScreenWrite(self.data(), std::move(options), std::move(write));
    const bool saved = co_await std::move(saving);
    // The page may have been closed during the write; all that follows is for a page still in
    // place.
    if (!self)
        co_return;
    if (saved && warnVariableDate) {
        SnackBarRequest request;
        request.message = QStringLiteral("Este flujo correrá en una fecha que varía según el mes. Hoy corre el ")
                          + dayMonthText(resolvedForCurrentMonth(trigger, studioToday(*deps.clock)))
                          + QStringLiteral(".");
        request.duration = std::chrono::milliseconds(6000);
        // Queued before navigating, while the page is still there to find the host from.
        SnackBarHost::of(self)->enqueue(request);
    }
    self->setSaving(false);
    Q_EMIT self->saveFinished(saved);
    // Comes last and uses only the coroutine's own copies, since a listener to saveFinished or the
    // navigation itself may do away with the page.
    if (saved)
        deps.navigate(QStringLiteral("/settings/flows"));
}

} // namespace tallyra
