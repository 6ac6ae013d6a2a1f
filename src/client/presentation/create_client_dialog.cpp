/*
 * Runs the "Nuevo cliente" form from typed fields to a stored client, and holds the duplicate-CUIT
 * question with its lookup as free functions. submit validates, then hands createSteps to a screen
 * write; createSteps looks for a holder of the CUIT, creates the client and records consent, and
 * its outcome decides whether the dialog shows an error, stays open or is accepted. Independent
 * reads fill the categoría and subcategoría lists and look the CUIT up in the registry. The waits
 * are coroutines that can outlive the dialog, so code that resumes checks a QPointer before it
 * touches widgets. Request counters and busy flags keep late answers and repeated clicks from
 * acting twice.
 */
#include "client/presentation/create_client_dialog.h"

#include "design_system/components/form_dialog_parts.h"
#include "shared/domain/own_user_text.h"

#include "client/presentation/arca_client_section.h"

#include "categories/application/categoria_providers.h"
#include "client/application/client_consent_service.h"
#include "client/application/client_service.h"
#include "client/domain/errors.h"
#include "client/presentation/client_form.h"
#include "client/presentation/dialog_parts.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/refusal_in_view.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/presentation/phone_country_field.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Shown by submit when the store refuses the CUIT at creation, although the lookup before it found
// no holder.
const QString cuitTakenText = QStringLiteral("Ese CUIT ya está cargado.");

// Turns a caught exception into one line for the user: the app's own wording first, then what(),
// then a fixed text for anything that is not a std::exception. The pointer must hold an exception,
// because std::rethrow_exception has undefined behaviour on a null one.
QString failureText(std::exception_ptr failure)
{
    // A full disk is told in the user's words, with the folder and what to do.
    if (QString own = ownUserText(failure); !own.isEmpty())
        return own;
    try {
        // Rethrowing is the way to get the type back out of an exception_ptr; the throw does not
        // leave this function.
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Error desconocido");
    }
}

} // namespace

// Returns the message to show, or nothing when the text is acceptable. Blank text passes because
// the CUIT is optional. The parsed value is dropped: only the kind of exception matters here, and
// submit parses again for the value it stores.
std::optional<QString> validateDialogCuit(const QString& text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    try {
        Cuit::parse(text);
    } catch (const InvalidCuitChecksum&) {
        return QStringLiteral("Dígito verificador inválido");
    } catch (const FormatException&) {
        return QStringLiteral("CUIT debe tener 11 dígitos");
    }
    return std::nullopt;
}

// Same contract as validateDialogCuit: nothing means acceptable, and blank text passes because the
// email is optional.
std::optional<QString> validateDialogEmail(const QString& text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    if (!Email::tryParse(text))
        return QStringLiteral("Formato de email inválido");
    return std::nullopt;
}

// Formats as much of a CUIT as has been typed, so it works on partial input: "201" gives "20-1"
// and "20123456789" gives "20-12345678-9". Dashes already in the text are dropped and put back in
// place, and digits after the eleventh are cut.
QString maskCuitText(const QString& text)
{
    const QString digits = Cuit::asciiDigitsOnly(text).left(11);
    QString masked;
    for (int i = 0; i < digits.size(); ++i) {
        // The dash goes in ahead of the third and the eleventh digit, so "20" alone gets no
        // trailing dash.
        if (i == 2 || i == 10)
            masked += QLatin1Char('-');
        masked += digits.at(i);
    }
    return masked;
}

// --- DuplicateCuitDialog ---

DuplicateCuitDialog::DuplicateCuitDialog(const Client& existing, std::function<void()> onOpen,
                                         std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent)
{
    // The object names of this dialog's two buttons matter beyond styling: showDuplicate finds the
    // buttons by name to connect its own handlers.
    setObjectName(QStringLiteral("duplicateCuitDialog"));
    setWindowTitle(QStringLiteral("CUIT ya cargado"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("CUIT ya cargado"), this);
    setTextRole(title, TextRole::titleLarge);
    layout->addWidget(title);
    auto* text = new QLabel(existing.businessName() + QStringLiteral(" (") + labelOf(existing.status())
                                + QStringLiteral(") ya tiene este CUIT cargado."),
                            this);
    text->setObjectName(QStringLiteral("duplicateCuitText"));
    text->setWordWrap(true);
    layout->addWidget(text);
    // A client in baja still holds its CUIT, so the user is pointed to reactivating it rather than
    // loading it again.
    if (existing.status() == ClientStatus::baja) {
        auto* note = new QLabel(QStringLiteral("Está dado de baja. Considerá abrir su ficha para reactivarlo."), this);
        note->setObjectName(QStringLiteral("duplicateCuitBajaNote"));
        note->setWordWrap(true);
        QFont font = note->font();
        font.setItalic(true);
        note->setFont(font);
        layout->addWidget(note);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("duplicateCuitCancel"));
    setButtonVariant(cancel, ButtonVariant::text);
    auto* open = new QPushButton(QStringLiteral("Abrir ficha"), this);
    open->setObjectName(QStringLiteral("duplicateCuitOpen"));
    setButtonVariant(open, ButtonVariant::filled);
    buttons->addWidget(cancel);
    buttons->addWidget(open);
    layout->addLayout(buttons);
    // The buttons only run the callbacks and do not close the dialog; whoever shows it must do
    // that. An empty callback is allowed and does nothing.
    connect(cancel, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] {
        if (onCancel)
            onCancel();
    });
    connect(open, &QPushButton::clicked, this, [onOpen = std::move(onOpen)] {
        if (onOpen)
            onOpen();
    });
    // A question over a form being typed: Enter neither leaves it nor drops it.
    keepEnterForDefaultButton(this);
}

namespace {

// Shows the duplicate dialog over `caller` and waits until it closes. "Abrir ficha" closes the
// duplicate dialog, then the caller without a result, then goes to the existing client.
QCoro::Task<void> showDuplicate(QPointer<QDialog> caller, Client existing,
                                std::function<void(const QString&)> navigate)
{
    // The caller may have been destroyed during the lookup that came before; then there is nothing
    // to ask over.
    if (!caller)
        co_return;
    // Both callbacks stay empty because the handlers need the dialog pointer, which exists only
    // after construction; they are connected below instead.
    auto* dialog = new DuplicateCuitDialog(existing, {}, {}, caller);
    // The dialog is a child of the caller, so it is destroyed along with it. The guard tells after
    // the wait whether it is still there to delete.
    QPointer<DuplicateCuitDialog> guard = dialog;
    const qint64 existingId = existing.id();
    QObject::connect(dialog->findChild<QPushButton*>(QStringLiteral("duplicateCuitCancel")), &QPushButton::clicked,
                     dialog, [dialog] { dialog->done(0); });
    QObject::connect(dialog->findChild<QPushButton*>(QStringLiteral("duplicateCuitOpen")), &QPushButton::clicked,
                     dialog, [dialog, caller, navigate, existingId] {
                         // The order counts: the question closes first, then the form beneath it,
                         // and only then does the app move to the existing client. If the form is
                         // already gone, no navigation happens.
                         dialog->done(1);
                         if (caller) {
                             caller->reject();
                             if (navigate)
                                 navigate(QStringLiteral("/clients/") + QString::number(existingId));
                         }
                     });
    QCoro::Task<int> wait = openAndWait(dialog);
    co_await std::move(wait);
    if (guard)
        guard->deleteLater();
}

} // namespace

QCoro::Task<void> showStoreDuplicate(QPointer<QDialog> caller, qint64 existingId, std::optional<QString> existingName,
                                     std::function<void(const QString&)> navigate)
{
    ClientFields fields;
    fields.id = existingId;
    fields.businessName = existingName.value_or(QStringLiteral("cliente #") + QString::number(existingId));
    fields.categoriaId = 0;
    QCoro::Task<void> show = showDuplicate(caller, Client(fields), navigate);
    co_await std::move(show);
}

// Answers true when another client holds the CUIT, and only after the user has closed the
// question. True is also the answer when the caller disappeared during the lookup, so the creation
// does not go on. Without a CUIT it answers false and reads nothing. excludeId is handed to the
// lookup as it came.
QCoro::Task<bool> checkCuitDuplicate(QPointer<QDialog> caller, std::optional<Cuit> cuit, CuitHolderLookup findHolder,
                                     std::function<void(const QString&)> navigate, std::optional<qint64> excludeId)
{
    if (!cuit)
        co_return false;
    QCoro::Task<std::optional<Client>> find = findHolder(*cuit, excludeId);
    const std::optional<Client> existing = co_await std::move(find);
    if (!existing)
        co_return false;
    if (caller) {
        QCoro::Task<void> show = showDuplicate(caller, *existing, navigate);
        co_await std::move(show);
    }
    co_return true;
}

// --- CreateClientDialog ---

CreateClientDialog::CreateClientDialog(CreateClientDialogDeps deps, QWidget* parent)
    : QDialog(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("createClientDialog"));
    auto* outer = new QVBoxLayout(this);
    QVBoxLayout* form = beginClientDialog(this, outer, QStringLiteral("Nuevo cliente"), 520, 720);
    QWidget* content = form->parentWidget();
    addIdentityFields(m_fields, form, QStringLiteral("Razón social *"), QStringLiteral("CUIT (opcional)"),
                      QStringLiteral("Categoría *"));
    // The combo starts with no selection, so this text shows until the user picks; submit refuses
    // the form while nothing is chosen.
    m_fields.categoria->setPlaceholderText(QStringLiteral("Elegí una categoría"));

    // Registry verification row.
    m_verifyRow = new ArcaVerifyRow(m_fields.cuit, [this] { fireAndForget(verifyEnArca()); }, content);
    form->addWidget(m_verifyRow);

    addSubcategoriaField(m_fields, form);
    addTipoField(m_fields, form, QStringLiteral("Único = solo un servicio puntual; Recurrente = sigue mes a mes"));
    addContactFields(m_fields, form, std::nullopt);
    addNotesField(m_fields, form);

    // Consentimiento.
    auto* consentBox = new QFrame(content);
    setCard(consentBox);
    auto* consentLayout = new QVBoxLayout(consentBox);
    consentLayout->setContentsMargins(12, 8, 12, 8);
    consentLayout->addWidget(fieldCaption(QStringLiteral("Consentimiento de WhatsApp"), consentBox));
    // Each item carries its consent state as an int, which createSteps casts back, so the order
    // and wording of the items can change freely.
    m_consent = new QComboBox(consentBox);
    m_consent->setObjectName(QStringLiteral("consentCombo"));
    m_consent->addItem(QStringLiteral("Consentimiento no registrado"), int(WhatsAppConsentState::notAsked));
    m_consent->addItem(QStringLiteral("Con consentimiento"), int(WhatsAppConsentState::optedIn));
    consentLayout->addWidget(m_consent);
    form->addWidget(consentBox);

    form->addStretch(1);

    // Under the scrolling fields, so the message is seen whatever the scroll position.
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("dialogError"));
    setTextTone(m_error, TextTone::error);
    m_error->setWordWrap(true);
    m_error->hide();
    outer->addWidget(m_error);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    setButtonVariant(m_cancel, ButtonVariant::text);
    m_create = new QPushButton(QStringLiteral("Crear cliente"), this);
    m_create->setObjectName(QStringLiteral("createButton"));
    setButtonVariant(m_create, ButtonVariant::filled);
    m_create->setDefault(true);
    actions->addWidget(m_cancel);
    actions->addWidget(m_create);
    outer->addLayout(actions);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The click starts a coroutine that nobody waits for; its results come back through the
    // dialog's own state and accept().
    connect(m_create, &QPushButton::clicked, this, [this] { fireAndForget(submit()); });
    connect(m_fields.categoria, &QComboBox::currentIndexChanged, this, [this] { onCategoriaChosen(); });

    keepEnterForDefaultButton(this);
    // Puts the row in its idle state: no lookup running, no result and no error.
    refreshVerifyRow();
    loadCategorias();
    m_fields.businessName->setFocus();
}

// Nothing is returned while the list is unread or the user has not picked, since the index is then
// -1.
std::optional<qint64> CreateClientDialog::chosenCategoriaId() const
{
    const QVariant data = m_fields.categoria->currentData();
    if (m_fields.categoria->currentIndex() < 0 || !data.isValid())
        return std::nullopt;
    return data.toLongLong();
}

std::optional<qint64> CreateClientDialog::chosenSubcategoriaId() const
{
    // isHidden rather than isVisible: it tells whether the box itself was hidden, whatever the
    // state of its parents. A hidden box means no subcategoría applies, even if the combo still
    // holds rows.
    if (m_fields.subcategoriaBox->isHidden())
        return std::nullopt;
    const QVariant data = m_fields.subcategoria->currentData();
    // Row 0 is "— Sin subcategoría —" and carries no id, so both it and -1 count as no choice.
    if (m_fields.subcategoria->currentIndex() <= 0 || !data.isValid())
        return std::nullopt;
    return data.toLongLong();
}

namespace {

QCoro::Task<void> fillCategorias(QPointer<QComboBox> combo, CategoriaProviders* providers)
{
    QCoro::Task<QList<Categoria>> read = providers->categoriasProvider().get();
    const QList<Categoria> categorias = co_await std::move(read);
    if (!combo)
        co_return;
    // Filling the list must not look like a choice: with signals on, a change of index would run
    // onCategoriaChosen. Setting -1 at the end leaves the choice to the user.
    const QSignalBlocker block(combo);
    for (const Categoria& categoria : categorias)
        combo->addItem(categoria.nombre(), categoria.id());
    combo->setCurrentIndex(-1);
}

QCoro::Task<void> fillSubcategorias(QPointer<CreateClientDialog> dialog, QPointer<QWidget> box,
                                    QPointer<QComboBox> combo, CategoriaProviders* providers, qint64 categoriaId,
                                    std::function<bool()> stillCurrent)
{
    QCoro::Task<QList<Subcategoria>> read = providers->subcategoriasByCategoriaProvider(categoriaId).get();
    const QList<Subcategoria> subcategorias = co_await std::move(read);
    // The dialog may have closed, or another categoría may have been picked, while the read ran;
    // an outdated list must not replace the newer one.
    if (!dialog || !combo || !box || !stillCurrent())
        co_return;
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItem(QStringLiteral("— Sin subcategoría —"));
    for (const Subcategoria& subcategoria : subcategorias)
        combo->addItem(subcategoria.nombre(), subcategoria.id());
    combo->setCurrentIndex(0);
    // A categoría without subcategorías keeps the box hidden, and chosenSubcategoriaId then
    // returns nothing.
    box->setVisible(!subcategorias.isEmpty());
}

// Records the consent of a client just created.
QCoro::Task<void> grantConsentTo(CreateClientDialogDeps deps, qint64 clientId)
{
    // createClient returns only an id, while grantConsent takes a Client, so the new client is
    // read back first. deps is taken by value, so this coroutine does not depend on the dialog's
    // copy.
    QCoro::Task<Client> read = deps.clientService->getClient(clientId);
    Client created = co_await std::move(read);
    QCoro::Task<void> write = deps.consentService->grantConsent(std::move(created));
    co_await std::move(write);
}

} // namespace

void CreateClientDialog::loadCategorias()
{
    if (!m_deps.categorias)
        return;
    fireAndForget(fillCategorias(m_fields.categoria, m_deps.categorias));
}

void CreateClientDialog::onCategoriaChosen()
{
    // A new categoría clears the subcategoría chosen for the previous one.
    m_fields.subcategoria->clear();
    // Hidden until the new list arrives, so a submit in between stores no subcategoría instead of
    // one from another categoría.
    m_fields.subcategoriaBox->hide();
    refreshSubcategorias();
}

void CreateClientDialog::refreshSubcategorias()
{
    const std::optional<qint64> categoriaId = chosenCategoriaId();
    // Counted up before the early returns, so a read still under way is outdated even when no new
    // one starts. If the user picks A (request 1) and then B (request 2), A's late answer finds 2
    // instead of 1 and is dropped.
    const quint64 request = ++m_subcategoriaRequest;
    if (!categoriaId || !m_deps.categorias)
        return;
    // While the switch is loading or failed its fallback (on) lets the dropdown show.
    if (!m_deps.categorias->enableSubcategoriasProvider().isEnabled())
        return;
    QPointer<CreateClientDialog> self = this;
    auto stillCurrent = [self, request] { return self && self->m_subcategoriaRequest == request; };
    fireAndForget(fillSubcategorias(self, m_fields.subcategoriaBox, m_fields.subcategoria, m_deps.categorias,
                                    *categoriaId, std::move(stillCurrent)));
}

void CreateClientDialog::refreshVerifyRow()
{
    m_verifyRow->setLookup(m_verifying, m_lookupResult, m_lookupError);
}

// Runs all the checks without stopping at the first failure, so each refused field shows its own
// message at once and fields that now pass lose theirs. The categoría is not checked here; submit
// does that next.
bool CreateClientDialog::validateForm()
{
    const std::optional<QString> nameError = m_fields.businessName->text().trimmed().isEmpty()
        ? std::optional<QString>(QStringLiteral("Obligatorio"))
        : std::nullopt;
    showFieldMessage(m_fields.businessNameError, m_fields.businessName, nameError);
    const std::optional<QString> cuitError = validateDialogCuit(m_fields.cuit->text());
    showFieldMessage(m_fields.cuitError, m_fields.cuit, cuitError);
    const std::optional<QString> emailError = validateDialogEmail(m_fields.email->text());
    showFieldMessage(m_fields.emailError, m_fields.email, emailError);
    // Called on its own line rather than inside the && chain, which would skip it, and its
    // message, whenever an earlier field failed.
    const bool phoneValid = m_fields.phone->validate();
    return !nameError && !cuitError && !emailError && phoneValid;
}

// Called through the screen write's onBusy at the start and end of a save. The name, CUIT, email,
// address and notes fields are not disabled here, which is why createSteps reads the texts only
// after the duplicate check.
void CreateClientDialog::setSaving(bool saving)
{
    m_saving = saving;
    m_create->setEnabled(!saving);
    m_cancel->setEnabled(!saving);
    m_create->setText(saving ? QStringLiteral("Creando…") : QStringLiteral("Crear cliente"));
    m_fields.phone->setEnabled(!saving);
    m_consent->setEnabled(!saving);
}

void CreateClientDialog::setErrorText(const std::optional<QString>& text)
{
    m_error->setText(text.value_or(QString()));
    m_error->setVisible(text.has_value());
}

QCoro::Task<void> CreateClientDialog::submit()
{
    // The button is disabled while saving; this also stops a queued second click.
    if (m_saving)
        co_return;
    if (!validateForm()) {
        bringFirstRefusalIntoView(m_fields);
        co_return;
    }
    const std::optional<qint64> categoriaId = chosenCategoriaId();
    if (!categoriaId) {
        setErrorText(QStringLiteral("Seleccioná una categoría."));
        bringRefusalIntoView(m_fields.categoria, m_error);
        co_return;
    }

    QPointer<CreateClientDialog> self = this;
    ScreenWrite write;
    write.context = QStringLiteral("CreateClientDialog.create");
    write.errorText = QStringLiteral("Error desconocido");
    // Failures that createSteps does not handle itself reach the error label in the wording of
    // failureText.
    write.errorTextFor = [](const std::exception_ptr& failure) { return failureText(failure); };
    write.display = WriteErrorDisplay::errorLabel;
    write.errorLabel = m_error;
    // The callback may run after the dialog is gone, so it holds a guarded pointer instead of
    // this.
    write.onBusy = [self](bool saving) {
        if (self)
            self->setSaving(saving);
    };
    const std::optional<Cuit> cuit = Cuit::tryParse(m_fields.cuit->text().trimmed());
    QCoro::Task<CreateOutcome> steps = createSteps(cuit, *categoriaId);
    QCoro::Task<std::optional<CreateOutcome>> run = runScreenWriteFor(this, std::move(write), std::move(steps));
    const std::optional<CreateOutcome> outcome = co_await std::move(run);
    // No outcome means that the write did not complete; there is then nothing to store or accept.
    if (!outcome || !self)
        co_return;
    switch (outcome->kind) {
    case CreateOutcome::Kind::duplicate:
        co_return; // the dialog stays open with its data
    case CreateOutcome::Kind::cuitTaken:
        setErrorText(cuitTakenText);
        bringRefusalIntoView(m_fields.cuit, m_error);
        co_return;
    case CreateOutcome::Kind::created:
        // Both results are stored before accept(), because accept() emits the signals on which the
        // opener may read them.
        m_createdId = outcome->id;
        m_consentFailure = outcome->consentFailure;
        accept();
        co_return;
    }
}

QCoro::Task<CreateClientDialog::CreateOutcome> CreateClientDialog::createSteps(std::optional<Cuit> cuit, qint64 categoriaId)
{
    QPointer<CreateClientDialog> self = this;
    // A copy in the coroutine's frame: after a wait the dialog, and m_deps with it, may be gone,
    // while the creation and the consent still have to finish.
    const CreateClientDialogDeps deps = m_deps;
    CreateOutcome outcome;

    CuitHolderLookup findHolder = [clients = deps.clientService](Cuit held, std::optional<qint64> excludeId) {
        return clients->findByCuit(std::move(held), excludeId);
    };
    QCoro::Task<bool> check = checkCuitDuplicate(self.data(), cuit, std::move(findHolder), deps.navigate);
    const bool duplicate = co_await std::move(check);
    if (duplicate || !self)
        co_return outcome;

    // Read only now: the text fields stay editable while the check runs.
    NewClientInput input;
    input.businessName = m_fields.businessName->text().trimmed();
    // The CUIT that was checked, not the field's present text, which may have been edited during
    // the check.
    input.cuit = cuit;
    input.categoriaId = categoriaId;
    input.subcategoriaId = chosenSubcategoriaId();
    input.tipo = static_cast<ClientTipo>(m_fields.tipo->currentData().toInt());
    input.phone = m_fields.phone->value();
    input.email = Email::tryParse(m_fields.email->text().trimmed());
    input.address = m_fields.address->text().trimmed();
    input.notes = m_fields.notes->toPlainText().trimmed();
    // Read before the creation is awaited, since the combo may no longer exist afterwards.
    const bool grant = static_cast<WhatsAppConsentState>(m_consent->currentData().toInt()) == WhatsAppConsentState::optedIn;

    std::optional<qint64> createdId;
    std::optional<CuitAlreadyExistsException> taken;
    // The conflict is copied out of the handler because C++ does not allow co_await inside a catch
    // block. Other exceptions pass through to the screen write in submit.
    try {
        QCoro::Task<qint64> create = deps.clientService->createClient(input);
        createdId = co_await std::move(create);
    } catch (const CuitAlreadyExistsException& error) {
        // Not a fault: another client holds the CUIT; the user is told which.
        taken = error;
    }
    if (taken) {
        outcome.kind = CreateOutcome::Kind::cuitTaken;
        // The question needs an id to open. When the store gives none, or the dialog is gone, only
        // the outcome is returned and submit shows its text if it still can.
        if (self && taken->existingClientId()) {
            QCoro::Task<void> show = showStoreDuplicate(self.data(), *taken->existingClientId(),
                                                        taken->existingBusinessName(), deps.navigate);
            co_await std::move(show);
        }
        co_return outcome;
    }

    // The client exists from here on. A consent that cannot be recorded must not leave the dialog
    // open, or a second "Crear cliente" would create the client again: close with the id and
    // hand the failure to the caller.
    outcome.kind = CreateOutcome::Kind::created;
    // Set whenever this point is reached: a taken CUIT has returned above, and other failures have
    // left the function as exceptions.
    outcome.id = *createdId;
    if (grant) {
        QCoro::Task<void> granting = grantConsentTo(deps, *createdId);
        // A failed consent comes back here as a value, so the outcome stays created and the dialog
        // still closes with the new id.
        auto running = runScreenRead(QStringLiteral("CreateClientDialog.grantConsent"), std::move(granting));
        const ScreenRead<std::monostate> consent = co_await std::move(running);
        if (consent.failure)
            outcome.consentFailure = failureText(consent.failure);
    }
    co_return outcome;
}

// Looks the typed CUIT up in the registry and offers the result to the form. It does nothing for a
// CUIT that does not parse or while a lookup is running. The old result and error are cleared
// first, so the row never shows them beside a running lookup.
QCoro::Task<void> CreateClientDialog::verifyEnArca()
{
    const std::optional<Cuit> cuit = Cuit::tryParse(m_fields.cuit->text().trimmed());
    if (!cuit || m_verifying)
        co_return;
    m_verifying = true;
    m_lookupError.reset();
    m_lookupResult.reset();
    refreshVerifyRow();

    QPointer<CreateClientDialog> self = this;
    // Held in a local, so the service lives through the wait even if the dialog does not.
    const std::shared_ptr<PadronLookupPort> service = m_deps.padronLookup ? m_deps.padronLookup() : nullptr;
    std::optional<PadronRecord> record;
    std::optional<QString> lookupError;
    // A service that is not ready is thrown inside the try, so it ends as a message in the row
    // like a failed lookup.
    try {
        if (!service)
            throw CertificateError::missing(
                QStringLiteral("PadronLookupService not ready — configure certificate first"));
        QCoro::Task<PadronRecord> lookup = service->getPersona(*cuit);
        record = co_await std::move(lookup);
    } catch (const ArcaError& error) {
        lookupError = error.userMessage();
    } catch (...) {
        logScreenFailure(QStringLiteral("CreateClientDialog.verifyEnArca"), std::current_exception());
        const PadronError error = PadronError::serviceUnavailable(failureText(std::current_exception()));
        lookupError = error.userMessage();
    }
    // From here on members are touched, which needs the dialog; a result that arrives after it
    // closed for good is dropped.
    if (!self)
        co_return;
    m_verifying = false;
    m_lookupError = lookupError;
    m_lookupResult = record;
    // Registry data fills only blank fields, judged after the wait, so what the user typed in the
    // meantime is kept.
    if (record) {
        if (m_fields.businessName->text().trimmed().isEmpty())
            m_fields.businessName->setText(record->razonSocial);
        if (m_fields.address->text().trimmed().isEmpty() && record->domicilio)
            m_fields.address->setText(*record->domicilio);
    }
    refreshVerifyRow();
}

} // namespace tallyra
