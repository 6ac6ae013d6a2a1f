/*
 * Shows a client's contracted services and lets the user assign, edit, end and reactivate them.
 * ServicesTab draws from m_data: setPageData replaces it and refreshes the combo and the tiles,
 * which are kept per assignment id. User actions run as coroutines through runScreenWrite or
 * runScreenWriteFor; those started by the tab itself share m_busy, which turns the write buttons
 * off. After a successful write the tab calls m_refresh and leaves its tiles alone until new page
 * data comes in. EditAssignmentDialog gathers the changes of one assignment and saves through a
 * callback given by the tab.
 */
#include "client/presentation/services_tab.h"

#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/user_error_text.h"
#include "client/application/client_service.h"
#include "client/presentation/dialog_parts.h"
#include "design_system/feedback/refusal_in_view.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/components/field_length.h"
#include "design_system/components/glyphs.h"
#include "design_system/components/retire_widget.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "shared/domain/date_functions.h"
#include "core/error.h"
#include "shared/domain/typed_pesos.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/presentation/date_field.h"
#include "shared/domain/number_text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

// A null clock falls back to the system time, so callers can pass an optional clock straight
// through.
QDateTime todayAsDay(const Clock* clock)
{
    const QDateTime now = clock ? clock->nowUtc() : QDateTime::currentDateTimeUtc();
    // The user's "today" is the local calendar day, not the UTC one.
    return studioDayValueOf(now);
}

namespace {

// Name of the dynamic property that marks a button as one that starts a write. A new write button
// on a tile needs it, or setWritesEnabled passes it by and it stays clickable during a write.
constexpr char kWriteAction[] = "writeAction";

// Takes the calendar day from the UTC fields of the value: 2024-03-05 00:00 UTC gives "2024-03-05"
// on any machine. Reading it in local time would give the 4th anywhere west of Greenwich.
QString dayText(const QDateTime& day)
{
    return day.toUTC().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QLabel* mutedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextTone(label, TextTone::muted);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* titleLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextRole(label, TextRole::titleMedium);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLineEdit* priceField(const QString& placeholder, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    // The pattern filters characters, not amounts: a minus sign or a letter cannot be typed, but
    // "1,2,3" can. Whether the text is an amount is decided later by readCustomPrice.
    edit->setPlaceholderText(placeholder);
    // "," is the decimal mark of the amounts the program shows, so it must reach the reader.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), edit));
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return edit;
}

// Every button that starts a write is off while one runs, so nothing is sent twice.
void setWritesEnabled(QWidget* root, bool enabled)
{
    // The search goes through all descendants, so tiles at any depth are reached. A button without
    // the property reads as false and keeps its state.
    for (auto* button : root->findChildren<QAbstractButton*>())
        if (button->property(kWriteAction).toBool())
            button->setEnabled(enabled);
}

} // namespace

// Has three outcomes: no price and no error (the standard price applies), a price in cents, or no
// price with an error text. Callers must look at error first, since an absent price alone does not
// tell a blank field from an unreadable one.
CustomPriceInput readCustomPrice(const QString& text)
{
    if (text.trimmed().isEmpty())
        return {};
    const TypedPesos typed = parseTypedPesos(text);
    if (!typed.ok())
        return CustomPriceInput{std::nullopt, typed.error};
    // An amount that parses to less than one cent, such as zero, counts as no custom price rather
    // than as an error.
    if (*typed.cents < 1)
        return {};
    return CustomPriceInput{typed.cents, QString()};
}

// --- EditAssignmentDialog -------------------------------------------------------------------

EditAssignmentDialog::EditAssignmentDialog(const ServiceAssignment& assignment, SaveAction save, const Clock* clock,
                                           QWidget* parent)
    : QDialog(parent), m_save(std::move(save)), m_startDate(assignment.startDate()), m_endDate(assignment.endDate())
{
    // The two dates live in m_startDate and m_endDate, kept current by the date fields' signals,
    // while the price and the reason are read from their fields when save() runs.
    setObjectName(QStringLiteral("editAssignmentDialog"));
    setWindowTitle(QStringLiteral("Editar asignación"));
    // Wide enough for the longest label on one line.
    setMinimumWidth(440);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    auto* title = titleLabel(QStringLiteral("Editar asignación"), this);
    layout->addWidget(title);

    auto* start = new DateField(m_startDate, QStringLiteral("Vigente desde"), clock, this);
    start->setObjectName(QStringLiteral("editStartDate"));
    connect(start, &DateField::dateChanged, this, [this](const QDateTime& d) { m_startDate = d; });
    layout->addWidget(start);
    auto* end = new DateField(m_endDate, QStringLiteral("Fecha de baja (vacío = activo)"), clock, this);
    end->setObjectName(QStringLiteral("editEndDate"));
    connect(end, &DateField::dateChanged, this, [this](const QDateTime& d) { m_endDate = d; });
    layout->addWidget(end);

    m_price = priceField(QStringLiteral("Precio personalizado (pesos, vacío = estándar)"), this);
    m_price->setObjectName(QStringLiteral("editPrice"));
    m_price->setAccessibleName(QStringLiteral("Precio personalizado (pesos, vacío = estándar)"));
    // Filled before textChanged is connected further down, because that handler uses m_clearPrice,
    // which does not exist yet at this point.
    if (assignment.overrideAmount())
        m_price->setText(centsToTypedPesos(assignment.overrideAmount()->cents()));
    // The fields keep a label above them once they hold text (a hint alone disappears).
    auto* priceLabel = new QLabel(QStringLiteral("Precio personalizado (pesos, vacío = estándar)"), this);
    priceLabel->setObjectName(QStringLiteral("editPriceLabel"));
    priceLabel->setBuddy(m_price);
    layout->addWidget(priceLabel);
    layout->addWidget(m_price);
    m_reason = new QLineEdit(assignment.overrideReason(), this);
    m_reason->setObjectName(QStringLiteral("editReason"));
    m_reason->setPlaceholderText(QStringLiteral("Motivo"));
    limitFieldLength(m_reason, kAssignmentReasonMaxLength);
    auto* reasonLabel = new QLabel(QStringLiteral("Motivo"), this);
    reasonLabel->setObjectName(QStringLiteral("editReasonLabel"));
    reasonLabel->setBuddy(m_reason);
    layout->addWidget(reasonLabel);
    layout->addWidget(m_reason);

    m_clearPrice = new QPushButton(QStringLiteral("Quitar precio personalizado"), this);
    m_clearPrice->setObjectName(QStringLiteral("clearPrice"));
    setButtonVariant(m_clearPrice, ButtonVariant::text);
    // The stored price was set before the handler below was connected, so the first visibility has
    // to be worked out here.
    m_clearPrice->setVisible(!m_price->text().isEmpty());
    // The reason goes with the price, so both are emptied. Clearing the price also fires
    // textChanged, which hides this button. The assignment itself changes only once the dialog is
    // saved.
    connect(m_clearPrice, &QPushButton::clicked, this, [this] {
        m_price->clear();
        m_reason->clear();
    });
    // Typing takes the error mark off the field at once; the message under it stays until the next
    // save() hides it.
    connect(m_price, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clearPrice->setVisible(!text.isEmpty());
        setFieldError(m_price, false);
    });
    layout->addWidget(m_clearPrice, 0, Qt::AlignLeft);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("editError"));
    m_error->setWordWrap(true);
    setTextTone(m_error, TextTone::error);
    m_error->hide();
    layout->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancel->setObjectName(QStringLiteral("editCancel"));
    setButtonVariant(m_cancel, ButtonVariant::text);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_saveButton = new QPushButton(QStringLiteral("Guardar"), this);
    m_saveButton->setObjectName(QStringLiteral("editSave"));
    setButtonVariant(m_saveButton, ButtonVariant::filled);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { fireAndForget(this->save()); });
    m_saveButton->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_saveButton);
    layout->addLayout(buttons);
    keepEnterForDefaultButton(this);
}

// Called through onBusy at the start and end of a write. The enabled state of the save button is
// also what save() reads to tell whether a write is running, so the two must stay in step.
void EditAssignmentDialog::setSaving(bool saving)
{
    m_saveButton->setText(saving ? QStringLiteral("Guardando…") : QStringLiteral("Guardar"));
    m_saveButton->setEnabled(!saving);
    m_cancel->setEnabled(!saving);
}

// Checks the price, packs the fields into an AssignmentEdit and hands it to m_save. The dialog
// closes only when the write succeeds; otherwise it stays open with what was typed.
QCoro::Task<void> EditAssignmentDialog::save()
{
    // A disabled button means a save is already running, so a second call ends here without
    // sending anything.
    if (!m_saveButton->isEnabled())
        co_return;
    m_error->hide();
    const CustomPriceInput price = readCustomPrice(m_price->text());
    // An unreadable price stops the save before anything is sent, with the field marked and the
    // reason shown below it.
    if (!price.error.isEmpty()) {
        setFieldError(m_price, true);
        m_error->setText(price.error);
        m_error->show();
        co_return;
    }
    AssignmentEdit edit;
    edit.overrideAmountCents = price.cents;
    edit.startDate = m_startDate ? dayText(*m_startDate) : QString();
    // With no end date the field of the edit is left unset, which stands for an assignment that is
    // still active.
    if (m_endDate)
        edit.endDate = dayText(*m_endDate);
    edit.overrideReason = m_reason->text().trimmed();
    ScreenWrite write;
    write.context = QStringLiteral("EditAssignmentDialog.save");
    write.errorText = QStringLiteral("No se pudo guardar la asignación.");
    write.errorTextFor = [](const std::exception_ptr& failure) -> QString { return userErrorText(failure); };
    // Failures go to the label inside the dialog, next to the fields the user has to correct.
    write.display = WriteErrorDisplay::errorLabel;
    write.errorLabel = m_error;
    write.onBusy = [this](bool saving) { setSaving(saving); };
    // QCoro tasks start when they are called, so the write runs up to its first suspension here,
    // before runScreenWrite receives it. The edit has been moved from and must not be read after
    // this line.
    auto task = m_save(std::move(edit));
    auto run = runScreenWrite(this, std::move(write), std::move(task));
    // accept() emits accepted, which is the signal editAssignment uses to refresh the page.
    if (co_await std::move(run))
        accept();
}

// --- ServicesTab ----------------------------------------------------------------------------

ServicesTab::ServicesTab(const ClientTabContext& context, std::shared_ptr<ClientService> clients,
                         std::shared_ptr<const Clock> clock, QWidget* parent)
    : QWidget(parent)
    , m_data(*context.data)
    , m_refresh(context.refresh)
    , m_clients(std::move(clients))
    , m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("servicesTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addWidget(buildAssignCard());
    layout->addWidget(buildAssignmentsCard());
    layout->addStretch(1);
    // Both cards must exist by now: these calls write into the combo, the tab bar and the tile
    // layouts that the build methods create.
    showServices();
    showAssignments();
}

// The data is replaced first because both show methods, and the button handlers through
// assignmentOf, read m_data. The widgets stay, so a half-filled assign form and the chosen sub-tab
// survive a reload.
void ServicesTab::setPageData(const ClientPageData& data)
{
    m_data = data;
    showServices();
    showAssignments();
}

// Builds the form empty; showServices adds the services later. The price error sits on its own row
// below the inputs and stays hidden until assign() refuses a price.
QWidget* ServicesTab::buildAssignCard()
{
    auto* card = new QFrame(this);
    setCard(card);
    auto* layout = new QVBoxLayout(card);
    layout->addWidget(titleLabel(QStringLiteral("Asignar servicio"), card));
    layout->addWidget(mutedLabel(QStringLiteral("Seleccioná un servicio del catálogo y la fecha de inicio del contrato."), card));

    auto* first = new QHBoxLayout;
    m_serviceCombo = new QComboBox(card);
    m_serviceCombo->setObjectName(QStringLiteral("serviceCombo"));
    m_serviceCombo->setPlaceholderText(QStringLiteral("Servicio"));
    m_serviceCombo->setAccessibleName(QStringLiteral("Servicio"));
    // m_selectedServiceId mirrors the combo, with index -1 stored as no selection. The handler
    // reaches m_assignButton, which is created further down; that works because the combo has no
    // items yet and cannot change index before then.
    connect(m_serviceCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_selectedServiceId = index < 0 ? std::nullopt : std::optional<qint64>(m_serviceCombo->itemData(index).toLongLong());
        updateAssignEnabled();
    });
    // Captioned like the date beside it, so both inputs start on the same line.
    auto* serviceColumn = new QVBoxLayout;
    serviceColumn->setContentsMargins(0, 0, 0, 0);
    serviceColumn->setSpacing(4);
    auto* serviceCaption = new QLabel(QStringLiteral("Servicio"), card);
    serviceCaption->setObjectName(QStringLiteral("serviceComboLabel"));
    serviceCaption->setBuddy(m_serviceCombo);
    serviceColumn->addWidget(serviceCaption);
    serviceColumn->addWidget(m_serviceCombo);
    serviceColumn->addStretch(1);
    first->addLayout(serviceColumn, 1);
    m_assignStart = new DateField(todayAsDay(m_clock.get()), QStringLiteral("Vigente desde"), m_clock.get(), card);
    m_assignStart->setObjectName(QStringLiteral("assignStartDate"));
    m_assignStart->followToday();
    first->addWidget(m_assignStart, 1);
    layout->addLayout(first);

    auto* second = new QHBoxLayout;
    m_price = priceField(QStringLiteral("Precio personalizado (opcional, pesos)"), card);
    m_price->setObjectName(QStringLiteral("assignPrice"));
    m_price->setAccessibleName(QStringLiteral("Precio personalizado (opcional, pesos)"));
    second->addWidget(m_price, 1);
    m_reason = new QLineEdit(card);
    m_reason->setObjectName(QStringLiteral("assignReason"));
    m_reason->setPlaceholderText(QStringLiteral("Motivo"));
    second->addWidget(m_reason, 1);
    // Any edit of the price withdraws the refusal shown for the previous text. m_priceError is
    // created below, before the user can type.
    connect(m_price, &QLineEdit::textChanged, this, [this] {
        setFieldError(m_price, false);
        m_priceError->hide();
    });
    m_assignButton = new QPushButton(QStringLiteral("Asignar"), card);
    m_assignButton->setObjectName(QStringLiteral("assignButton"));
    setButtonVariant(m_assignButton, ButtonVariant::filled);
    connect(m_assignButton, &QPushButton::clicked, this, [this] { fireAndForget(assign()); });
    second->addWidget(m_assignButton);
    layout->addLayout(second);
    m_priceError = new QLabel(card);
    m_priceError->setObjectName(QStringLiteral("assignPriceError"));
    m_priceError->setWordWrap(true);
    setTextTone(m_priceError, TextTone::error);
    m_priceError->hide();
    layout->addWidget(m_priceError);
    // Nothing is selected yet, so the button starts disabled.
    updateAssignEnabled();
    return card;
}

// This button depends on the selection as well as on m_busy, so it does not carry the kWriteAction
// mark. With the mark, setWritesEnabled would turn it on after a write even with no service
// chosen.
void ServicesTab::updateAssignEnabled()
{
    m_assignButton->setEnabled(m_selectedServiceId.has_value() && !m_busy);
}

// Offers the active services in the order of the data and rebuilds the combo only if that list
// differs from what it holds.
void ServicesTab::showServices()
{
    QList<std::pair<QString, qint64>> offered;
    for (const Service& service : std::as_const(m_data.services))
        if (service.active())
            offered.append({service.name(), service.id()});
    // Compares count, then name and id position by position, so a rename or a new order also leads
    // to a rebuild. The loop stops at the first difference.
    bool same = offered.size() == m_serviceCombo->count();
    for (int i = 0; same && i < offered.size(); ++i)
        same = m_serviceCombo->itemText(i) == offered.at(i).first
            && m_serviceCombo->itemData(i).toLongLong() == offered.at(i).second;
    // The same services leave the list as it is, open or not.
    if (same)
        return;
    // The service chosen stays chosen while the catalogue still offers it.
    m_serviceCombo->blockSignals(true);
    // Signals are off because clear() moves the index to -1, and the handler would then wipe
    // m_selectedServiceId before it is looked up in the new list.
    m_serviceCombo->clear();
    for (const auto& [name, id] : std::as_const(offered))
        m_serviceCombo->addItem(name, QVariant::fromValue(id));
    // findData returns -1 when the service is gone. With 7 chosen and a new list of 3 and 9, the
    // index becomes -1 and the placeholder shows again; with 3 and 7 it becomes 1.
    m_serviceCombo->setCurrentIndex(
        m_selectedServiceId ? m_serviceCombo->findData(QVariant::fromValue(*m_selectedServiceId)) : -1);
    m_serviceCombo->blockSignals(false);
    // The handler was muted, so the lost selection is dropped by hand and the button brought up to
    // date afterwards.
    if (m_serviceCombo->currentIndex() < 0)
        m_selectedServiceId.reset();
    updateAssignEnabled();
}

// The tile buttons follow the flag directly; the assign button is worked out separately, after
// m_busy is set, because it also needs a selection. The coroutines test m_busy too before they
// start a write.
void ServicesTab::setWriting(bool writing)
{
    m_busy = writing;
    setWritesEnabled(this, !writing);
    updateAssignEnabled();
}

QWidget* ServicesTab::buildAssignmentsCard()
{
    auto* card = new QFrame(this);
    setCard(card);
    auto* layout = new QVBoxLayout(card);
    layout->addWidget(titleLabel(QStringLiteral("Servicios contratados"), card));
    m_assignmentsEmpty = mutedLabel(QStringLiteral("Este cliente todavía no tiene servicios asignados."), card);
    m_assignmentsEmpty->setObjectName(QStringLiteral("assignmentsEmpty"));
    layout->addWidget(m_assignmentsEmpty);
    m_assignmentsBar = new QTabBar(card);
    m_assignmentsBar->setObjectName(QStringLiteral("assignmentsSubTabs"));
    m_assignmentsBar->setExpanding(false);
    m_assignmentsBar->setUsesScrollButtons(true);
    // The two tabs get their texts in showAssignments, where the counts are known.
    m_assignmentsBar->addTab(QString());
    m_assignmentsBar->addTab(QString());
    layout->addWidget(m_assignmentsBar, 0, Qt::AlignLeft);
    auto* bodies = new QStackedWidget(card);
    // The order of the pages must match the order of the tabs, 0 for recurring and 1 for one-time,
    // since the tab index is passed straight to the stack.
    bodies->addWidget(recurringBody());
    bodies->addWidget(oneTimeBody());
    connect(m_assignmentsBar, &QTabBar::currentChanged, bodies, &QStackedWidget::setCurrentIndex);
    m_assignmentsBodies = bodies;
    layout->addWidget(bodies);
    return card;
}

QWidget* ServicesTab::recurringBody()
{
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("recurringBody"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 8, 0, 0);
    m_noOpen = mutedLabel(QStringLiteral("Sin recurrentes activos."), body);
    layout->addWidget(m_noOpen);
    // The tiles have a layout of their own because placeTiles counts positions from 0. Placed in
    // the outer layout, the first tile would land above the "Sin recurrentes activos." label.
    m_openTiles = new QVBoxLayout;
    m_openTiles->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_openTiles);
    m_endedToggle = new QToolButton(body);
    m_endedToggle->setObjectName(QStringLiteral("endedSectionToggle"));
    m_endedToggle->setCheckable(true);
    m_endedToggle->setChecked(false);
    m_endedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_endedToggle->setArrowType(Qt::RightArrow);
    m_endedToggle->setAutoRaise(true);
    m_endedSection = new QWidget(body);
    m_endedSection->setObjectName(QStringLiteral("endedSection"));
    auto* sectionLayout = new QVBoxLayout(m_endedSection);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    // Hidden by hand to match the unchecked toggle: toggled fires only on a change, so the handler
    // below does not run for the initial state.
    m_endedSection->setVisible(false);
    connect(m_endedToggle, &QToolButton::toggled, m_endedSection, [this](bool on) {
        m_endedSection->setVisible(on);
        m_endedToggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    });
    layout->addWidget(m_endedToggle, 0, Qt::AlignLeft);
    layout->addWidget(m_endedSection);
    layout->addStretch(1);
    return body;
}

QWidget* ServicesTab::oneTimeBody()
{
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("oneTimeBody"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 8, 0, 0);
    m_noOneTime = mutedLabel(QStringLiteral("Sin servicios únicos."), body);
    layout->addWidget(m_noOneTime);
    // Holds nothing but tiles, for the same reason as m_openTiles: positions in it equal positions
    // in the list.
    m_oneTimeTiles = new QVBoxLayout;
    m_oneTimeTiles->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_oneTimeTiles);
    layout->addStretch(1);
    return body;
}

// Splits the assignments into three groups and brings tiles, counts and visibility in line with
// them. It can run at any time after the cards are built, also while a write is going on.
void ServicesTab::showAssignments()
{
    QList<ServiceAssignment> open, ended, oneTime;
    for (const auto& a : std::as_const(m_data.assignments)) {
        // The mere presence of an end date puts a recurring assignment in the ended group, even if
        // that date is still to come.
        if (a.mode() == AssignmentMode::recurring)
            (a.endDate() ? ended : open).append(a);
        else
            oneTime.append(a);
    }
    const bool none = m_data.assignments.isEmpty();
    // A client without assignments sees just the empty text; the tabs and their pages are hidden
    // altogether.
    m_assignmentsEmpty->setVisible(none);
    m_assignmentsBar->setVisible(!none);
    m_assignmentsBodies->setVisible(!none);
    // The tab counts both recurring groups: 3 open and 2 ended give "Recurrentes (5)", while the
    // toggle below says 2.
    m_assignmentsBar->setTabText(0, QStringLiteral("Recurrentes (%1)").arg(formatCount(open.size() + ended.size())));
    m_assignmentsBar->setTabText(1, QStringLiteral("Únicos (%1)").arg(formatCount(oneTime.size())));
    placeTiles(m_openTiles, m_openTileById, open, true, m_noOpen->parentWidget());
    placeTiles(static_cast<QBoxLayout*>(m_endedSection->layout()), m_endedTileById, ended, true, m_endedSection);
    placeTiles(m_oneTimeTiles, m_oneTimeTileById, oneTime, false, m_noOneTime->parentWidget());
    // Newly made tiles come with enabled buttons, so the busy state is applied again in case a
    // write is still running.
    setWritesEnabled(this, !m_busy);
    m_noOpen->setVisible(open.isEmpty());
    m_noOneTime->setVisible(oneTime.isEmpty());
    m_endedToggle->setText(QStringLiteral("Recurrentes dados de baja (%1)").arg(formatCount(ended.size())));
    m_endedToggle->setVisible(!ended.isEmpty());
    // The toggle keeps its checked state through reloads, so a section the user had opened stays
    // open as long as it has tiles.
    m_endedSection->setVisible(!ended.isEmpty() && m_endedToggle->isChecked());
}

// Reconciles one group with its new list. If tiles 1, 2, 3 are shown and the list is 3, 1, 4, then
// 3 and 1 are refilled, 4 is created, 2 is retired, and the layout is put in the order 3, 1, 4.
// The group has its own map, so an assignment that moves from open to ended loses its tile here
// and gets a new one there.
void ServicesTab::placeTiles(QBoxLayout* tiles, QHash<qint64, QWidget*>& shown,
                             const QList<ServiceAssignment>& assignments, bool underRecurring, QWidget* parent)
{
    // An assignment that stays keeps its tile (and the keyboard on its buttons); its texts follow
    // the data and the tiles the order read.
    QHash<qint64, QWidget*> kept;
    for (const auto& a : assignments) {
        // take() removes the entry, so whatever is left in shown after the loop is no longer in
        // the list. Ids must be unique within the list: a repeated one would build a second tile
        // and push the first out of the map.
        QWidget* tile = shown.take(a.id());
        if (tile)
            fillTile(tile, a);
        else
            tile = assignmentTile(a, underRecurring, parent);
        kept.insert(a.id(), tile);
    }
    // A tile that goes may be the one whose button led here.
    for (QWidget* gone : std::as_const(shown))
        retireWidget(gone);
    shown = std::move(kept);
    for (int i = 0; i < assignments.size(); ++i) {
        QWidget* tile = shown.value(assignments.at(i).id());
        // Tiles already in place are not touched. A new tile has index -1, so it also passes
        // through here: removing it does nothing and the insert adds it to the layout.
        if (tiles->indexOf(tile) != i) {
            tiles->removeWidget(tile);
            tiles->insertWidget(i, tile);
        }
    }
}

// Returns a copy, or nothing when a reload has dropped the assignment; the button handlers then do
// nothing.
std::optional<ServiceAssignment> ServicesTab::assignmentOf(qint64 assignmentId) const
{
    for (const ServiceAssignment& a : m_data.assignments)
        if (a.id() == assignmentId)
            return a;
    return std::nullopt;
}

// Searches all services, the inactive ones included, so an assignment keeps its service's name
// after the service is no longer offered.
QString ServicesTab::serviceName(qint64 serviceId) const
{
    for (const Service& s : m_data.services)
        if (s.id() == serviceId)
            return s.name();
    return QStringLiteral("Servicio desconocido");
}

// Builds the fixed parts of a tile and leaves the texts to fillTile. The handlers hold the id and
// not the assignment, because the tile outlives reloads and a stored copy would go stale.
QWidget* ServicesTab::assignmentTile(const ServiceAssignment& assignment, bool underRecurring, QWidget* parent)
{
    auto* tile = new QFrame(parent);
    tile->setObjectName(QStringLiteral("assignmentTile"));
    const qint64 id = assignment.id();
    tile->setProperty("assignmentId", id);
    auto* row = new QHBoxLayout(tile);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(tile);
    title->setObjectName(QStringLiteral("tileTitle"));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(title);
    auto* sub = mutedLabel(QString(), tile);
    sub->setObjectName(QStringLiteral("tileSubtitle"));
    texts->addWidget(sub);
    row->addLayout(texts, 1);

    auto* edit = new QToolButton(tile);
    edit->setObjectName(QStringLiteral("editAssignment"));
    edit->setToolTip(QStringLiteral("Editar asignación"));
    edit->setAccessibleName(QStringLiteral("Editar asignación"));
    edit->setIconSize(QSize(20, 20));
    // The icon is drawn in a colour of the current theme, so it has to be drawn again when the
    // theme changes. The button is the context of that connection, which therefore ends when the
    // button is destroyed.
    const auto paintIcon = [edit] { edit->setIcon(glyphIcon(Glyph::edit, Theme::current().scheme().onSurfaceVariant)); };
    paintIcon();
    connect(ThemeSignals::instance(), &ThemeSignals::changed, edit, paintIcon);
    edit->setAutoRaise(true);
    edit->setProperty(kWriteAction, true);
    // The buttons act on the assignment as last read.
    connect(edit, &QToolButton::clicked, this, [this, id] {
        if (const std::optional<ServiceAssignment> now = assignmentOf(id))
            editAssignment(*now);
    });
    row->addWidget(edit);
    if (underRecurring) {
        // The kind of action is fixed when the tile is made and fillTile does not revise it. This
        // holds because open and ended assignments use separate maps in placeTiles, so a change of
        // state leads to a new tile.
        const bool open = !assignment.endDate().has_value();
        auto* action = new QPushButton(open ? QStringLiteral("Dar de baja") : QStringLiteral("Reactivar"), tile);
        action->setObjectName(open ? QStringLiteral("endAssignment") : QStringLiteral("reactivateAssignment"));
        setButtonVariant(action, ButtonVariant::text);
        action->setProperty(kWriteAction, true);
        if (open)
            connect(action, &QPushButton::clicked, this, [this, id] { askEnd(id); });
        else
            connect(action, &QPushButton::clicked, this, [this, id] {
                // Reactivating sends the whole assignment back, so it is looked up here; ending
                // needs no more than the id.
                if (const std::optional<ServiceAssignment> now = assignmentOf(id))
                    askReactivate(*now);
            });
        row->addWidget(action);
    }
    fillTile(tile, assignment);
    return tile;
}

// Used for new and for kept tiles. It finds the labels by object name and uses the result
// unchecked, so the names set in assignmentTile must stay the same as these.
void ServicesTab::fillTile(QWidget* tile, const ServiceAssignment& assignment)
{
    tile->findChild<QLabel*>(QStringLiteral("tileTitle"))->setText(serviceName(assignment.serviceId()));
    // The second line reads start date, then " → " and the end date if there is one, then " · "
    // and the price. A reason, if present, goes on a line below.
    QString subtitle = formatDateForDisplay(assignment.startDate());
    if (assignment.endDate())
        subtitle += QStringLiteral(" → ") + formatDateForDisplay(*assignment.endDate());
    subtitle += QStringLiteral(" · ");
    subtitle += assignment.overrideAmount() ? QStringLiteral("Precio personalizado: ") + formatPesos(*assignment.overrideAmount())
                                            : QStringLiteral("Precio estándar");
    if (!assignment.overrideReason().isEmpty())
        subtitle += QLatin1Char('\n') + assignment.overrideReason();
    tile->findChild<QLabel*>(QStringLiteral("tileSubtitle"))->setText(subtitle);
}

// Validates the form, sends the assignment and, once it is recorded, empties the form for the next
// one.
QCoro::Task<void> ServicesTab::assign()
{
    if (!m_selectedServiceId || m_busy)
        co_return;
    const CustomPriceInput price = readCustomPrice(m_price->text());
    // Mark, text and visibility are set on both paths, so a valid price also clears an earlier
    // refusal.
    setFieldError(m_price, !price.error.isEmpty());
    m_priceError->setText(price.error);
    m_priceError->setVisible(!price.error.isEmpty());
    if (!price.error.isEmpty()) {
        bringRefusalIntoView(m_price, m_priceError);
        co_return;
    }
    const qint64 serviceId = *m_selectedServiceId;
    AssignServiceInput input;
    input.clientId = m_data.client.id();
    input.serviceId = serviceId;
    input.overrideAmountCents = price.cents;
    input.overrideReason = m_reason->text().trimmed();
    // If the date field is empty, the assignment starts today.
    input.startDate = dayText(m_assignStart->date().value_or(todayAsDay(m_clock.get())));
    // The mode follows from the chosen service: recurring unless that service is found in the data
    // as one-time.
    input.mode = AssignmentMode::recurring;
    for (const Service& s : m_data.services)
        if (s.id() == serviceId && s.tipo() == ServiceTipo::oneTime)
            input.mode = AssignmentMode::oneTime;
    // The local copy lives in the coroutine frame and keeps the service alive while the write is
    // suspended, even if the tab is destroyed meanwhile.
    auto clients = m_clients;
    auto task = clients->assignService(std::move(input));
    ScreenWrite write = tabWrite(QStringLiteral("ServicesTab.assign"),
                                 QStringLiteral("No se pudo guardar la asignación. Intentá nuevamente."));
    auto run = runScreenWriteFor(this, std::move(write), std::move(task));
    const std::optional<qint64> assigned = co_await std::move(run);
    // Without an id the form is left as typed, so the user can try again.
    if (!assigned)
        co_return;
    m_price->clear();
    m_reason->clear();
    // The index change runs the combo's handler, which clears m_selectedServiceId and disables the
    // assign button.
    m_serviceCombo->setCurrentIndex(-1);
    // The tab outlives reloads: the next assignment starts on the studio's day again.
    m_assignStart->setDate(std::nullopt);
    m_assignStart->followToday();
    if (m_refresh)
        m_refresh();
}

// Common setup for the writes run by the tab, with setWriting as the busy hook. The way errors are
// displayed is left at the ScreenWrite defaults, unlike in the edit dialog, which names its own
// label.
ScreenWrite ServicesTab::tabWrite(const QString& context, const QString& errorText)
{
    ScreenWrite write;
    write.context = context;
    write.errorText = errorText;
    write.onBusy = [this](bool writing) { setWriting(writing); };
    return write;
}

// open() returns at once, so the write starts from the accepted signal. The dialog is on the heap
// and deletes itself when closed.
void ServicesTab::askEnd(qint64 assignmentId)
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("endAssignmentDialog"));
    dialog->setWindowTitle(QStringLiteral("Fecha de baja"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(titleLabel(QStringLiteral("Fecha de baja"), dialog));
    // Both handlers below run after this method has returned, so the chosen date is held in shared
    // storage: one writes it, the other reads it on acceptance. It starts at today, so confirming
    // without touching the field ends the assignment today.
    auto date = std::make_shared<std::optional<QDateTime>>(todayAsDay(m_clock.get()));
    auto* field = new DateField(*date, QStringLiteral("Fecha de baja"), m_clock.get(), dialog);
    field->setObjectName(QStringLiteral("endDateField"));
    connect(field, &DateField::dateChanged, dialog, [date](const QDateTime& d) { *date = d; });
    layout->addWidget(field);
    const DialogButtons buttons = addDialogButtons(dialog, layout, QStringLiteral("Dar de baja"),
                                                   QStringLiteral("endConfirm"),
                                                   QStringLiteral("endCancel"));
    connect(buttons.confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(dialog, &QDialog::accepted, this, [this, assignmentId, date] {
        if (*date)
            fireAndForget(end(assignmentId, **date));
    });
    dialog->open();
}

// The date is taken by value because the coroutine outlives the dialog's handler; a reference into
// the shared date could dangle after the first suspension.
QCoro::Task<void> ServicesTab::end(qint64 assignmentId, QDateTime date)
{
    // Tested on confirmation, not when the dialog opens. If another write is running, the request
    // is dropped.
    if (m_busy)
        co_return;
    auto clients = m_clients;
    auto task = clients->endAssignment(assignmentId, dayText(date));
    ScreenWrite write = tabWrite(QStringLiteral("ServicesTab.end"), QStringLiteral("No se pudo dar de baja la asignación."));
    auto run = runScreenWrite(this, std::move(write), std::move(task));
    // The page is read again only after a successful write, and only if a refresh callback was
    // given.
    if (co_await std::move(run) && m_refresh)
        m_refresh();
}

// Asks for confirmation before the end date is removed.
void ServicesTab::askReactivate(const ServiceAssignment& assignment)
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("reactivateDialog"));
    dialog->setWindowTitle(QStringLiteral("Reactivar asignación"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(titleLabel(QStringLiteral("Reactivar asignación"), dialog));
    auto* text = new QLabel(QStringLiteral("¿Quitar la fecha de baja y dejar este servicio activo nuevamente?"), dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    const DialogButtons buttons = addDialogButtons(dialog, layout, QStringLiteral("Reactivar"),
                                                   QStringLiteral("reactivateConfirm"),
                                                   QStringLiteral("reactivateCancel"));
    connect(buttons.confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    // The handler keeps its own copy, since m_data may be replaced while the dialog is open.
    connect(dialog, &QDialog::accepted, this, [this, assignment] { fireAndForget(reactivate(assignment)); });
    dialog->open();
}

// Removes the end date by sending the assignment back without one. Start date, price and reason
// are copied over so the update carries their current values.
QCoro::Task<void> ServicesTab::reactivate(ServiceAssignment assignment)
{
    if (m_busy)
        co_return;
    AssignmentUpdateInput input;
    input.assignmentId = assignment.id();
    input.clientId = assignment.clientId();
    input.serviceId = assignment.serviceId();
    input.startDate = dayText(assignment.startDate());
    // The amount stays unset for an assignment at the standard price.
    if (assignment.overrideAmount())
        input.overrideAmountCents = assignment.overrideAmount()->cents();
    input.overrideReason = assignment.overrideReason();
    auto clients = m_clients;
    auto task = clients->updateAssignment(std::move(input));
    ScreenWrite write = tabWrite(QStringLiteral("ServicesTab.reactivate"),
                                 QStringLiteral("No se pudo reactivar la asignación."));
    auto run = runScreenWrite(this, std::move(write), std::move(task));
    if (co_await std::move(run) && m_refresh)
        m_refresh();
}

namespace {

// Joins the identity of the assignment with the edited values and sends the update. All parameters
// are by value, so they live in the coroutine frame and do not depend on the caller's objects.
QCoro::Task<void> saveAssignment(std::shared_ptr<ClientService> clients, ServiceAssignment assignment,
                                 AssignmentEdit edit)
{
    AssignmentUpdateInput input;
    input.assignmentId = assignment.id();
    input.clientId = assignment.clientId();
    input.serviceId = assignment.serviceId();
    input.startDate = edit.startDate;
    input.endDate = edit.endDate;
    input.overrideAmountCents = edit.overrideAmountCents;
    input.overrideReason = edit.overrideReason;
    auto task = clients->updateAssignment(std::move(input));
    // A failure of the update is rethrown here and so reaches the write that
    // EditAssignmentDialog::save() is running.
    co_await std::move(task);
}

} // namespace

void ServicesTab::editAssignment(const ServiceAssignment& assignment)
{
    auto clients = m_clients;
    // A plain lambda that calls a coroutine, not a coroutine itself: the captures of a coroutine
    // lambda live in the lambda object, which goes away with the dialog, perhaps while the write
    // is suspended.
    EditAssignmentDialog::SaveAction save = [clients, assignment](AssignmentEdit edit) {
        return saveAssignment(clients, assignment, std::move(edit));
    };
    auto* dialog = new EditAssignmentDialog(assignment, std::move(save), m_clock.get(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Cancelling emits no accepted signal, so the page is read again only after a save that went
    // through. During that save the dialog disables its own buttons; m_busy is not involved.
    connect(dialog, &QDialog::accepted, this, [this] {
        if (m_refresh)
            m_refresh();
    });
    dialog->open();
}

} // namespace tallyra
