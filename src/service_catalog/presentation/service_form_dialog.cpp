/*
 * Builds a modal form that creates or edits a service and writes it through the catalogue service.
 * The constructor builds the widgets and then starts up to two separate reads, the active
 * categorías and, when editing, the stored eligibility. They may finish in either order, so both
 * draw through refreshChips(), which works from m_eligible and the state flags. submit() validates
 * and decides what to send as eligibility, save() runs the write, and a success records the new id
 * and accepts the dialog. The coroutines hold a QPointer and test it after waiting, since the
 * dialog may be destroyed meanwhile.
 */
#include "service_catalog/presentation/service_form_dialog.h"

#include "design_system/feedback/refusal_in_view.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/user_error_text.h"
#include "categories/application/categoria_providers.h"
#include "core/error.h"
#include "design_system/components/field_length.h"
#include "design_system/components/form_dialog_parts.h"
#include "design_system/theme/styling.h"
#include "service_catalog/application/service_catalog_service.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "shared/presentation/flow_layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

namespace {

constexpr int kContentWidth = 480;

// The save's two shapes as one: an update gives no id, a creation the new service's.
QCoro::Task<std::optional<qint64>> withoutId(QCoro::Task<void> update)
{
    // The task is moved because it has a single owner. An exception from the update leaves through
    // this co_await and reaches whoever awaits the wrapper.
    co_await std::move(update);
    co_return std::nullopt;
}

QCoro::Task<std::optional<qint64>> withId(QCoro::Task<qint64> create)
{
    // A finished creation gives a filled optional, so in save() an empty inner value can only mean
    // an update.
    const qint64 id = co_await std::move(create);
    co_return id;
}

// The buddy ties the caption to its field for assistive tools, and an "&" in the text would become
// a shortcut that focuses the field.
QLabel* caption(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextRole(label, TextRole::labelLarge);
    label->setBuddy(buddy);
    return label;
}

QLabel* smallMuted(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextRole(label, TextRole::bodySmall);
    setTextTone(label, TextTone::muted);
    // Wrapping lets a long help text grow downwards and not widen the form.
    label->setWordWrap(true);
    return label;
}

// A caption over its field.
QVBoxLayout* fieldBlock(const QString& label, QWidget* field, QWidget* parent)
{
    // The layout starts without a parent and is adopted by the caller's addLayout(); `parent` is
    // needed only to own the caption.
    auto* block = new QVBoxLayout;
    block->setSpacing(4);
    block->addWidget(caption(label, field, parent));
    block->addWidget(field);
    return block;
}

// The variant is computed from the checked state at the time of the call, so it has to run again
// after each change of that state.
void styleChip(QPushButton* chip)
{
    setButtonVariant(chip, chip->isChecked() ? ButtonVariant::tonal : ButtonVariant::outlined);
}

} // namespace

// Uppercase letters are dropped, not lowered: "Asesoria Mensual-2" gives "sesoriaensual-2". What
// is kept stays in its order, which lets the code field apply the function to the part before the
// cursor as well as to the whole text.
QString serviceCodeCharacters(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')
            kept.append(ch);
    }
    return kept;
}

// m_eligibilityLoaded starts true for a creation, which has nothing stored to wait for, and false
// for an edit. Its initialiser reads m_editing, so m_editing must stay declared before it in the
// class; the parameter `editing` has already been moved from by then.
ServiceFormDialog::ServiceFormDialog(std::shared_ptr<ServiceCatalogService> catalogue, CategoriaProviders* categorias,
                                     std::optional<Service> editing, QWidget* parent)
    : QDialog(parent)
    , m_catalogue(std::move(catalogue))
    , m_categorias(categorias)
    , m_editing(std::move(editing))
    , m_eligibilityLoaded(!m_editing)
{
    setObjectName(QStringLiteral("serviceFormDialog"));
    const QString title = m_editing ? QStringLiteral("Editar servicio") : QStringLiteral("Nuevo servicio");
    // Blocks the windows this dialog hangs from, not the rest of the application.
    setWindowModality(Qt::WindowModal);
    const FormDialogFrame frame = addFormDialogFrame(this, title, kContentWidth);
    frame.content->setMaximumWidth(kContentWidth);
    // Has to come before the focus call and the two reads below: they use m_name,
    // m_eligibilityStatus and m_chipsBox, which are created here.
    buildForm(frame.content);
    // Under the form, above the buttons: a refusal is in sight however far the form is scrolled.
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("formError"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextTone(m_error, TextTone::error);
    m_error->hide();
    frame.outer->addWidget(m_error);
    const FormDialogActions actions = addFormDialogActions(this, frame.outer);
    m_cancel = actions.cancel;
    m_save = actions.confirm;
    connect(m_save, &QPushButton::clicked, this, &ServiceFormDialog::submit);

    // At most three quarters of the window's height (of the screen without one); the form scrolls
    // inside. It opens tall enough for the whole form when there is room.
    int maxHeight = 720;
    // A parent window 800 high gives a limit of 600. The 720 remains only when there is neither a
    // parent window with a height nor a screen.
    if (parent && parent->window()->height() > 0)
        maxHeight = int(parent->window()->height() * 0.75);
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        maxHeight = int(screen->availableGeometry().height() * 0.75);
    setMaximumHeight(maxHeight);
    // With a limit of 600, a form that asks for 300 opens at 500, and one that asks for 500 opens
    // at 600 and scrolls.
    resize(sizeHint().width(), std::min(maxHeight, frame.content->sizeHint().height() + 200));

    // Needs m_save and m_cancel, set just above. In edit mode it leaves "Guardar" disabled until
    // loadEligibility() has ended, one way or the other.
    refreshSaveButton();
    m_name->setFocus();
    // Without providers the chips section stays hidden; an edit still loads the stored ids and
    // sends them back unchanged.
    if (m_categorias)
        fireAndForget(loadCategorias(this, m_categorias));
    // The coroutine receives its own shared pointer to the catalogue, so the read can end after
    // the dialog has gone.
    if (m_editing)
        fireAndForget(loadEligibility(this, m_catalogue, m_editing->id()));
}

ServiceFormDialog::~ServiceFormDialog() = default;

// Creates each input already holding the edited service's value or the creation default: monthly,
// recurring, price depending on the categoría. Only the eligibility needs a later read.
void ServiceFormDialog::buildForm(QWidget* content)
{
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);

    m_name = new QLineEdit(m_editing ? m_editing->name() : QString(), content);
    m_name->setObjectName(QStringLiteral("nameField"));
    limitFieldLength(m_name, kLineTextMaxLength);
    form->addLayout(fieldBlock(QStringLiteral("Nombre *"), m_name, content));

    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(12);
    m_code = new QLineEdit(m_editing ? m_editing->code() : QString(), content);
    m_code->setObjectName(QStringLiteral("codeField"));
    limitFieldLength(m_code, kLineTextMaxLength);
    // Typed and pasted text alike: whatever is not a-z, 0-9 or "-" is dropped where it lands.
    connect(m_code, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited is emitted for the user's edits and not for setText(), so the rewrite below
        // does not call this handler again.
        const QString kept = serviceCodeCharacters(text);
        if (kept == text)
            return;
        // setText() moves the cursor to the end, so the new position is worked out as the number
        // of kept characters before it. In "ab Cd" with the cursor at 4, "ab C" keeps 2, and the
        // cursor lands after "ab" in "abd".
        const int cursor = m_code->cursorPosition();
        const int keptBeforeCursor = int(serviceCodeCharacters(text.left(cursor)).size());
        m_code->setText(kept);
        m_code->setCursorPosition(keptBeforeCursor);
    });
    codeRow->addLayout(fieldBlock(QStringLiteral("Código *"), m_code, content), 1);
    m_periodicity = new QComboBox(content);
    m_periodicity->setObjectName(QStringLiteral("periodicityBox"));
    // The enum value travels as item data and save() casts it back, so neither the order nor the
    // wording of the items matters.
    for (const Periodicity value : enumValues<Periodicity>())
        m_periodicity->addItem(labelOf(value), static_cast<int>(value));
    const Periodicity periodicity = m_editing ? m_editing->periodicity() : Periodicity::monthly;
    m_periodicity->setCurrentIndex(m_periodicity->findData(static_cast<int>(periodicity)));
    codeRow->addLayout(fieldBlock(QStringLiteral("Periodicidad"), m_periodicity, content), 1);
    form->addLayout(codeRow);

    // m_active stays null in a creation; save() touches it only in its edit branch.
    if (m_editing) {
        m_active = new QCheckBox(QStringLiteral("Activo"), content);
        m_active->setObjectName(QStringLiteral("activeCheck"));
        m_active->setChecked(m_editing->active());
        form->addWidget(m_active);
        auto* activeHelp = smallMuted(QStringLiteral("Los servicios inactivos no aparecen al asignar a un cliente."), content);
        activeHelp->setContentsMargins(24, 0, 0, 0);
        form->addWidget(activeHelp);
    }

    form->addWidget(makeDivider(Qt::Horizontal, content));
    auto* advanced = new QLabel(QStringLiteral("Configuración avanzada"), content);
    setTextRole(advanced, TextRole::titleSmall);
    form->addWidget(advanced);

    m_tipo = new QComboBox(content);
    m_tipo->setObjectName(QStringLiteral("tipoBox"));
    for (const ServiceTipo value : enumValues<ServiceTipo>())
        m_tipo->addItem(labelOf(value), static_cast<int>(value));
    const ServiceTipo tipo = m_editing ? m_editing->tipo() : ServiceTipo::recurring;
    m_tipo->setCurrentIndex(m_tipo->findData(static_cast<int>(tipo)));
    QVBoxLayout* tipoBlock = fieldBlock(QStringLiteral("Tipo"), m_tipo, content);
    auto* tipoHelp = smallMuted(serviceTipoHelpText(), content);
    tipoHelp->setObjectName(QStringLiteral("tipoHelp"));
    tipoBlock->addWidget(tipoHelp);
    form->addLayout(tipoBlock);

    m_depende = new QCheckBox(QStringLiteral("El precio depende de la categoría"), content);
    m_depende->setObjectName(QStringLiteral("dependeSwitch"));
    m_depende->setChecked(m_editing ? m_editing->dependeDeCategoria() : true);
    form->addWidget(m_depende);
    m_dependeHelp = smallMuted(QString(), content);
    m_dependeHelp->setObjectName(QStringLiteral("dependeHelp"));
    m_dependeHelp->setContentsMargins(24, 0, 0, 0);
    form->addWidget(m_dependeHelp);
    connect(m_depende, &QCheckBox::toggled, this, &ServiceFormDialog::refreshDependeHelp);
    // Called once by hand: the box got its state before the connection existed, so no signal has
    // filled the help text yet.
    refreshDependeHelp();

    auto* note = smallMuted(QStringLiteral("Nota: 'Categorías elegibles' controla a qué categorías se PUEDE asignar el "
                                           "servicio. El switch 'precio depende de categoría' controla si el precio "
                                           "varía según la categoría asignada."),
                            content);
    note->setObjectName(QStringLiteral("eligibilityNote"));
    form->addWidget(note);

    // Shown once the active categorías are known and there is at least one.
    m_eligibilitySection = new QWidget(content);
    m_eligibilitySection->setObjectName(QStringLiteral("eligibilitySection"));
    auto* section = new QVBoxLayout(m_eligibilitySection);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(6);
    auto* eligibilityTitle = new QLabel(QStringLiteral("Categorías elegibles"), m_eligibilitySection);
    setTextRole(eligibilityTitle, TextRole::titleSmall);
    section->addWidget(eligibilityTitle);
    m_eligibilityStatus = smallMuted(QString(), m_eligibilitySection);
    m_eligibilityStatus->setObjectName(QStringLiteral("eligibilityStatus"));
    section->addWidget(m_eligibilityStatus);
    m_chipsBox = new QWidget(m_eligibilitySection);
    // Made with m_chipsBox as its parent, which is how showChips() reaches it later through
    // layout().
    new FlowLayout(6, 6, m_chipsBox);
    section->addWidget(m_chipsBox);
    // If the eligibility arrives before the categorías, refreshChips() updates this section while
    // it is still hidden, and showChips() reveals it later.
    m_eligibilitySection->hide();
    form->addWidget(m_eligibilitySection);
    // Takes the spare height, so the fields stay together at the top.
    form->addStretch(1);
}

// Being static it has no `this` to fall back on after the wait; `self` is null once the dialog has
// gone. `categorias` is used only before the co_await.
QCoro::Task<void> ServiceFormDialog::loadCategorias(QPointer<ServiceFormDialog> self, CategoriaProviders* categorias)
{
    auto read = categorias->categoriasProvider().get();
    // A failed read leaves the section absent; the list's failure is the provider's to show elsewhere.
    auto reading = runScreenRead(QStringLiteral("ServiceFormDialog.eligibilityCategorias"), std::move(read));
    const ScreenRead<QList<Categoria>> active = co_await std::move(reading);
    // An empty list is still a value: it reaches showChips(), which hides the section.
    if (active.value && self)
        self->showChips(*active.value);
}

// Fills m_eligible from the store. Success sets m_eligibilityLoaded, which unlocks both the chips
// and "Guardar"; failure sets m_eligibilityFailed, which unlocks "Guardar" alone.
QCoro::Task<void> ServiceFormDialog::loadEligibility(QPointer<ServiceFormDialog> self,
                                                     std::shared_ptr<ServiceCatalogService> catalogue, qint64 serviceId)
{
    QList<qint64> stored;
    // The exception is carried out of the catch block, so the dialog is brought up to date first
    // and the same exception then goes on to whoever runs this task.
    std::exception_ptr failure;
    try {
        auto read = catalogue->listEligibilityForService(serviceId);
        stored = co_await std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The chips stay locked and a save leaves the stored eligibility as it is.
        if (self) {
            self->m_eligibilityFailed = true;
            self->refreshSaveButton();
        }
        std::rethrow_exception(failure);
    }
    if (!self)
        co_return;
    // Replaces the whole set. No tick of the user's can be lost, because the chips are disabled
    // until the flag on the next line is set.
    self->m_eligible = QSet<qint64>(stored.cbegin(), stored.cend());
    self->m_eligibilityLoaded = true;
    // When the categorías are not in yet, m_chips is empty and only the status text changes;
    // showChips() calls this again once the chips exist.
    self->refreshChips();
    self->refreshSaveButton();
}

void ServiceFormDialog::showChips(const QList<Categoria>& active)
{
    // The ticks live in m_eligible and not in the buttons, so the old chips can be deleted and the
    // new ones take their state from the set.
    qDeleteAll(m_chips);
    m_chips.clear();
    if (active.isEmpty()) {
        m_eligibilitySection->hide();
        return;
    }
    // An eligible id whose categoría is not in `active` gets no chip but stays in m_eligible, so a
    // save in edit mode sends it back.
    for (const Categoria& categoria : active) {
        auto* chip = new QPushButton(categoria.nombre(), m_chipsBox);
        chip->setObjectName(QStringLiteral("chip_%1").arg(categoria.id()));
        chip->setCheckable(true);
        // Copied for the handler below, which runs long after the loop's reference has gone.
        const qint64 id = categoria.id();
        connect(chip, &QPushButton::toggled, this, [this, chip, id](bool on) {
            if (on)
                m_eligible.insert(id);
            else
                m_eligible.remove(id);
            styleChip(chip);
        });
        m_chipsBox->layout()->addWidget(chip);
        m_chips.insert(id, chip);
    }
    m_eligibilitySection->show();
    // The new chips start unticked and enabled; this gives them their ticks, their lock and their
    // style.
    refreshChips();
}

// Draws from m_eligible, m_eligibilityLoaded and m_saving alone, so it can be repeated at will
// once buildForm() has run.
void ServiceFormDialog::refreshChips()
{
    m_eligibilityStatus->setText(m_eligibilityLoaded ? QStringLiteral("Solo estas categorías pueden asignar el servicio")
                                                     : QStringLiteral("Cargando…"));
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it) {
        QPushButton* chip = it.value();
        // Without the blocker setChecked() would emit toggled and run the handler that edits
        // m_eligible. As that handler also styles the chip, the style is applied by hand below.
        const QSignalBlocker block(chip);
        chip->setChecked(m_eligible.contains(it.key()));
        // Locked during the load, whose result would overwrite a tick, and during a save, whose
        // ids have already been taken from the set.
        chip->setEnabled(m_eligibilityLoaded && !m_saving);
        styleChip(chip);
    }
}

void ServiceFormDialog::refreshDependeHelp()
{
    m_dependeHelp->setText(m_depende->isChecked()
                               ? QStringLiteral("Cada categoría tiene su propio precio en el maestro.")
                               : QStringLiteral("Precio único: el servicio cobra lo mismo a todos los clientes."));
}

void ServiceFormDialog::refreshSaveButton()
{
    // Until the stored eligibility is in, a save would replace it with what the chips show.
    m_save->setEnabled(!m_saving && (m_eligibilityLoaded || m_eligibilityFailed));
    // The eligibility read does not lock "Cancelar", so the form can be left before it has ended.
    m_cancel->setEnabled(!m_saving);
    m_save->setText(m_saving ? QStringLiteral("Guardando…") : QStringLiteral("Guardar"));
}

// Reached through the onBusy callback of the write in save(). The flag comes first because both
// refreshes read it.
void ServiceFormDialog::setSaving(bool saving)
{
    m_saving = saving;
    refreshSaveButton();
    refreshChips();
}

// An empty message also hides the label, which is how save() clears an earlier refusal.
void ServiceFormDialog::setError(const QString& message)
{
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
}

void ServiceFormDialog::refuse(QWidget* field, const QString& message)
{
    // Set first, so the label is already showing when the helper brings it and the field into
    // view.
    setError(message);
    bringRefusalIntoView(field, m_error);
}

QString ServiceFormDialog::errorText() const
{
    // isHidden() asks about the label alone; isVisible() would also be false while the dialog
    // itself is not on screen, and the message would read as empty.
    return m_error->isHidden() ? QString() : m_error->text();
}

QList<qint64> ServiceFormDialog::eligibility() const
{
    // A QSet has no dependable order, so the ids are sorted: 7, 2 and 5 give 2, 5, 7.
    QList<qint64> ids(m_eligible.cbegin(), m_eligible.cend());
    std::sort(ids.begin(), ids.end());
    return ids;
}

void ServiceFormDialog::submit()
{
    // submit() is public and can be called without the button, so the button's lock is checked
    // here too: no second save while one runs, and none before the eligibility read has ended.
    if (m_saving || !m_save->isEnabled())
        return;
    // The field's filter sees only typed or pasted text, so a code loaded from the service may
    // hold other characters: " ABC-1 " becomes "abc-1" here and passes the pattern below.
    const QString code = m_code->text().trimmed().toLower();
    const QString name = m_name->text().trimmed();
    // The first check that fails ends the attempt, so one message shows at a time, the name's
    // before the code's.
    if (name.isEmpty()) {
        refuse(m_name, QStringLiteral("El nombre es obligatorio."));
        return;
    }
    if (code.isEmpty()) {
        refuse(m_code, QStringLiteral("El código es obligatorio."));
        return;
    }
    // Catches what trimming and lowering cannot mend, such as the underscore in a loaded "plan_a".
    // Static, so the expression is built once.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9-]+$"));
    if (!pattern.match(code).hasMatch()) {
        refuse(m_code,
               QStringLiteral("Código inválido. Usá solo minúsculas, números y guiones (ej. \"asesoria-mensual\")."));
        return;
    }
    // No value and an empty list are different answers. With nothing ticked, an edit sends an
    // empty list and a creation sends no value.
    std::optional<QList<qint64>> eligibility;
    if (m_editing) {
        // Edit: the chips' set, even empty; left as stored when it could not be read.
        if (m_eligibilityLoaded)
            eligibility = this->eligibility();
    } else if (!m_eligible.isEmpty()) {
        // Create: none ticked keeps the store's default (every base categoría).
        eligibility = this->eligibility();
    }
    fireAndForget(save(std::move(eligibility)));
}

QCoro::Task<void> ServiceFormDialog::save(std::optional<QList<qint64>> eligibility)
{
    // Taken before the wait: afterwards `this` may be dangling, and `self` is the only way to find
    // out.
    QPointer<ServiceFormDialog> self(this);
    setError(QString());
    // The inputs are read before the first wait, so the write carries the form as it stood when
    // submitted.
    const auto periodicity = static_cast<Periodicity>(m_periodicity->currentData().toInt());
    const auto tipo = static_cast<ServiceTipo>(m_tipo->currentData().toInt());
    // Normalised exactly as in submit(). The two must stay in step, or the stored code would
    // differ from the one that was checked.
    const QString code = m_code->text().trimmed().toLower();
    const QString name = m_name->text().trimmed();
    const bool depende = m_depende->isChecked();
    // Either branch puts its task here, wrapped to the same type, so a single write call below
    // serves both.
    std::optional<QCoro::Task<std::optional<qint64>>> saving;
    if (m_editing) {
        ServiceCatalogService::ServiceChange change;
        change.active = m_active->isChecked();
        change.code = code;
        change.dependeDeCategoria = depende;
        change.eligibleCategoriaIds = std::move(eligibility);
        change.id = m_editing->id();
        change.name = name;
        change.periodicity = periodicity;
        change.tipo = tipo;
        saving.emplace(withoutId(m_catalogue->updateService(std::move(change))));
    } else {
        ServiceCatalogService::NewService service;
        service.code = code;
        service.dependeDeCategoria = depende;
        service.eligibleCategoriaIds = std::move(eligibility);
        service.name = name;
        service.periodicity = periodicity;
        service.tipo = tipo;
        saving.emplace(withId(m_catalogue->createService(std::move(service))));
    }
    ScreenWrite write;
    write.context = QStringLiteral("ServiceFormDialog.save");
    write.errorTextFor = userErrorText;
    // A failure's text goes to onError and so to the label under the form, the same place as the
    // refusals of submit().
    write.display = WriteErrorDisplay::callback;
    write.onError = [this](const QString& text) { setError(text); };
    write.onBusy = [this](bool busy) { setSaving(busy); };
    auto running = runScreenWriteFor(this, std::move(write), std::move(*saving));
    // The outer optional tells whether the write succeeded, the inner one holds the new id. A
    // creation with id 42 gives 42 inside both, an edit gives a filled outer with an empty inner,
    // a failure an empty outer.
    const std::optional<std::optional<qint64>> created = co_await std::move(running);
    // After a failure the dialog stays open with its fields as they were, ready for another try.
    if (!created || !self)
        co_return;
    // Set before accept(), whose signals may lead the opener to read createdId() at once.
    m_createdId = *created;
    accept();
}

} // namespace tallyra
