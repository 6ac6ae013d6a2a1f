/*
 * Lets the user edit a stored client and writes the result back without altering what was left
 * untouched. The constructor fills the fields and remembers both the texts as first shown and the
 * stored values that do not parse; validation and saving compare against these. The drop-down
 * lists arrive later through asynchronous reads, while the chosen ids live in members and not in
 * the combos. A save validates the form, then checks for a duplicate CUIT, asks about cascading
 * changes and a baja, and only then collects the fields and writes them. After each wait the
 * dialog may be gone, so a guarded pointer is tested before its members are used again.
 */
#include "client/presentation/edit_client_dialog.h"

#include "design_system/feedback/user_error_text.h"
#include "categories/application/categoria_providers.h"
#include "client/application/client_edit_service.h"
#include "client/application/client_service.h"
#include "client/domain/errors.h"
#include "client/presentation/cascade_confirm_dialog.h"
#include "client/presentation/client_form.h"
#include "client/presentation/create_client_dialog.h"
#include "client/presentation/dialog_parts.h"
#include "client/presentation/status_actions.h"
#include "core/error.h"
#include "design_system/feedback/refusal_in_view.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/presentation/phone_country_field.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

const QString kSaveText = QStringLiteral("Guardar");

// The text of a stored value that reads as none although the column holds something.
std::optional<QString> unreadableText(bool parsed, const std::optional<QString>& stored)
{
    // Blank stored text counts as no value: "  " gives none, while a stored "abc" that did not
    // parse is returned as it is, spaces included.
    if (parsed || !stored || stored->trimmed().isEmpty())
        return std::nullopt;
    return stored;
}

void selectData(QComboBox* combo, int value)
{
    // findData gives -1 for a value that is not listed, which leaves the combo with no selection.
    combo->setCurrentIndex(combo->findData(value));
}

} // namespace

// The initialisers read m_client and not the client parameter, which has already been moved from.
// Members are initialised in declaration order, so m_client must stay declared before the
// unreadable texts and the two ids.
EditClientDialog::EditClientDialog(ClientPageDeps deps, Client client, QList<Service> services, QWidget* parent)
    : QDialog(parent)
    , m_deps(std::move(deps))
    , m_client(std::move(client))
    , m_services(std::move(services))
    , m_unreadableCuit(unreadableText(m_client.cuit().has_value(), m_client.storedCuitText()))
    , m_unreadablePhone(unreadableText(m_client.phone().has_value(), m_client.storedPhoneText()))
    , m_unreadableEmail(unreadableText(m_client.email().has_value(), m_client.storedEmailText()))
    , m_categoriaId(m_client.categoriaId())
    , m_subcategoriaId(m_client.subcategoriaId())
{
    setObjectName(QStringLiteral("editClientDialog"));
    auto* outer = new QVBoxLayout(this);
    QVBoxLayout* form = beginClientDialog(this, outer, QStringLiteral("Editar cliente"), 540, 760);
    QWidget* content = form->parentWidget();
    addIdentityFields(m_fields, form, QStringLiteral("Razón social"), QStringLiteral("CUIT"),
                      QStringLiteral("Categoría"));
    addSubcategoriaField(m_fields, form);
    addTipoField(m_fields, form, QStringLiteral("Cambiar a Único cierra los servicios recurrentes"));
    addContactFields(m_fields, form, m_client.phone());

    m_fields.businessName->setText(m_client.businessName());
    m_fields.cuit->setText(m_client.cuit() ? m_client.cuit()->toString() : m_unreadableCuit.value_or(QString()));
    selectData(m_fields.tipo, int(m_client.tipo()));
    // The phone field was built from the parsed phone, which is empty in this case, so the raw
    // text has to be put in separately.
    if (m_unreadablePhone)
        m_fields.phone->showUnreadable(*m_unreadablePhone);
    m_fields.email->setText(m_client.email() ? m_client.email()->address() : m_unreadableEmail.value_or(QString()));
    m_fields.address->setText(m_client.address());
    // Long texts show from their start.
    for (QLineEdit* field : {m_fields.businessName, m_fields.email, m_fields.address})
        field->setCursorPosition(0);
    // Taken after the fields are filled and read back from the widgets, so that a later comparison
    // finds a difference only when the text was edited.
    m_shownName = m_fields.businessName->text();
    m_shownEmail = m_fields.email->text();
    m_shownAddress = m_fields.address->text();

    form->addWidget(fieldCaption(QStringLiteral("Estado"), content));
    m_status = new QComboBox(content);
    m_status->setObjectName(QStringLiteral("statusCombo"));
    // Each item carries its enum value as data, and saving casts that back; the order of the rows
    // can change without changing what is stored.
    for (const ClientStatus status : {ClientStatus::active, ClientStatus::suspended, ClientStatus::baja})
        m_status->addItem(labelOf(status), int(status));
    selectData(m_status, int(m_client.status()));
    form->addWidget(m_status);

    addNotesField(m_fields, form);
    m_fields.notes->setPlainText(m_client.notes());
    // A plain text edit turns "\r\n" into "\n", so the shown notes can differ from the stored ones
    // without any edit. Comparing with this copy avoids taking that for a change.
    m_shownNotes = m_fields.notes->toPlainText();

    form->addWidget(fieldCaption(QStringLiteral("Consentimiento de WhatsApp"), content));
    m_consent = new QComboBox(content);
    m_consent->setObjectName(QStringLiteral("consentCombo"));
    for (const WhatsAppConsentState state :
         {WhatsAppConsentState::notAsked, WhatsAppConsentState::optedIn, WhatsAppConsentState::revoked})
        m_consent->addItem(labelOf(state), int(state));
    selectData(m_consent, int(m_client.whatsappConsentState()));
    form->addWidget(m_consent, 0, Qt::AlignLeft);
    form->addStretch(1);

    // Under the scrolling fields, so the message is seen whatever the scroll position.
    m_error = addDialogError(this, outer, QStringLiteral("dialogError"));
    const DialogButtons buttons =
        addDialogButtons(this, outer, kSaveText, QStringLiteral("saveButton"), QStringLiteral("cancelButton"));
    m_cancel = buttons.cancel;
    m_save = buttons.confirm;
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] { fireAndForget(save()); });
    // The activated signal comes from user picks and not from setCurrentIndex, so filling the
    // lists cannot reset the stored ids.
    connect(m_fields.categoria, &QComboBox::activated, this, &EditClientDialog::onCategoriaChosen);
    // Only a pick changes the selection; a stored one that is not listed is kept until then.
    connect(m_fields.subcategoria, &QComboBox::activated, this, [this](int index) {
        const QVariant data = m_fields.subcategoria->itemData(index);
        // Row 0 is the "Sin subcategoría" entry, which has no data and means no id.
        m_subcategoriaId = index > 0 && data.isValid() ? std::optional<qint64>(data.toLongLong()) : std::nullopt;
    });

    // A stored value that no longer parses shows its error from the start.
    if (m_unreadableCuit)
        showFieldMessage(m_fields.cuitError, m_fields.cuit, validateDialogCuit(*m_unreadableCuit));
    if (m_unreadableEmail)
        showFieldMessage(m_fields.emailError, m_fields.email, validateDialogEmail(*m_unreadableEmail));
    // Started once the fields exist, because the task runs at once up to its first wait and fills
    // the combos created above.
    fireAndForget(fillCategorias());
    m_fields.businessName->setFocus();
}

QCoro::Task<void> EditClientDialog::fillCategorias()
{
    if (!m_deps.categorias)
        co_return;
    // The dialog can be closed and deleted while the read is pending; the pointer then turns null
    // and the coroutine ends without touching members.
    QPointer<EditClientDialog> self = this;
    auto read = m_deps.categorias->categoriasProvider().get();
    // A failed read leaves the drop-down empty and the client's categoría is kept.
    auto reading = runScreenRead(QStringLiteral("EditClientDialog.categorias"), std::move(read));
    const ScreenRead<QList<Categoria>> loaded = co_await std::move(reading);
    if (!loaded.value || !self)
        co_return;
    {
        // Blocked only while filling: a pick made while the subcategorías load must reach the save.
        const QSignalBlocker block(m_fields.categoria);
        for (const Categoria& categoria : *loaded.value)
            m_fields.categoria->addItem(categoria.nombre(), categoria.id());
        // Shown only when the list holds it; otherwise no value (and the stored one is kept).
        m_fields.categoria->setCurrentIndex(m_fields.categoria->findData(m_categoriaId));
    }
    // Raising the counter makes this the current request, so an older subcategoría read that ends
    // later is ignored.
    auto subcategorias = fillSubcategorias(++m_subcategoriaRequest);
    co_await std::move(subcategorias);
}

// Empties and hides the drop-down first, then shows it again only if the read succeeds with a
// non-empty list and is still the latest. For example, if request 1 is waiting when a new pick
// starts request 2, the counter is 2; when 1 ends it does not match and adds nothing, in whichever
// order the two finish.
QCoro::Task<void> EditClientDialog::fillSubcategorias(quint64 request)
{
    m_fields.subcategoria->clear();
    m_fields.subcategoriaBox->hide();
    // With the switch off the drop-down is absent; while it loads its fallback (on) shows it.
    if (!m_deps.categorias || !m_deps.categorias->enableSubcategoriasProvider().isEnabled())
        co_return;
    QPointer<EditClientDialog> self = this;
    auto read = m_deps.categorias->subcategoriasByCategoriaProvider(m_categoriaId).get();
    auto reading = runScreenRead(QStringLiteral("EditClientDialog.subcategorias"), std::move(read));
    const ScreenRead<QList<Subcategoria>> loaded = co_await std::move(reading);
    if (!loaded.value || !self || request != m_subcategoriaRequest || loaded.value->isEmpty())
        co_return;
    const QList<Subcategoria>& subcategorias = *loaded.value;
    const QSignalBlocker block(m_fields.subcategoria);
    m_fields.subcategoria->addItem(QStringLiteral("— Sin subcategoría —"));
    for (const Subcategoria& subcategoria : subcategorias)
        m_fields.subcategoria->addItem(subcategoria.nombre(), subcategoria.id());
    // An unlisted stored id shows row 0 but stays in m_subcategoriaId. With id 7 stored and only 3
    // and 5 listed, findData gives -1, the first row is shown, and a save without a pick still
    // writes 7.
    const int shown = m_subcategoriaId ? m_fields.subcategoria->findData(*m_subcategoriaId) : -1;
    m_fields.subcategoria->setCurrentIndex(shown >= 0 ? shown : 0);
    m_fields.subcategoriaBox->show();
}

void EditClientDialog::onCategoriaChosen(int index)
{
    const QVariant data = m_fields.categoria->itemData(index);
    if (!data.isValid())
        return;
    m_categoriaId = data.toLongLong();
    // The old subcategoría belongs to the previous categoría. Both members must be set before the
    // fill starts, as it reads m_categoriaId for its query right away and m_subcategoriaId when
    // the list arrives.
    m_subcategoriaId.reset();
    fireAndForget(fillSubcategorias(++m_subcategoriaRequest));
}

std::optional<qint64> EditClientDialog::chosenSubcategoriaId() const
{
    // Comes from the member and not from the combo, so the id survives a failed read, a hidden
    // drop-down or an unlisted value.
    return m_subcategoriaId;
}

// True only when the stored value did not parse and the field still holds it, apart from
// surrounding spaces. For a value that parsed, unreadable is empty and the answer is false.
bool EditClientDialog::keepsStored(const QString& now, const std::optional<QString>& unreadable) const
{
    return unreadable && now.trimmed() == unreadable->trimmed();
}

// An untouched name is returned exactly as stored, and an edited one is trimmed: a stored "Kiosco
// " left alone stays "Kiosco ", while typing "Kiosco Sur " gives "Kiosco Sur". The address and the
// notes follow the same rule.
QString EditClientDialog::businessNameToSave() const
{
    const QString shown = m_fields.businessName->text();
    return shown == m_shownName ? m_client.businessName() : shown.trimmed();
}

QString EditClientDialog::addressToSave() const
{
    const QString shown = m_fields.address->text();
    return shown == m_shownAddress ? m_client.address() : shown.trimmed();
}

QString EditClientDialog::notesToSave() const
{
    const QString shown = m_fields.notes->toPlainText();
    return shown == m_shownNotes ? m_client.notes() : shown.trimmed();
}

// Matches the refused column to its field and marks it. For a column not listed here no field is
// marked, but the message is still returned so that the dialog's error line can show it. Used both
// by the check before saving and for a refusal that comes from the write itself.
QString EditClientDialog::markTooLong(const ClientTextTooLongException& refusal)
{
    const QString& column = refusal.column();
    const std::pair<QLabel*, QWidget*> field = column == QLatin1String("business_name")
        ? std::pair<QLabel*, QWidget*>{m_fields.businessNameError, m_fields.businessName}
        : column == QLatin1String("address") ? std::pair<QLabel*, QWidget*>{m_fields.addressError, m_fields.address}
        : column == QLatin1String("notes")   ? std::pair<QLabel*, QWidget*>{m_fields.notesError, m_fields.notes}
                                             : std::pair<QLabel*, QWidget*>{nullptr, nullptr};
    if (field.first)
        showFieldMessage(field.first, field.second, refusal.message());
    return refusal.message();
}

// Goes through the checks without stopping at the first error, so one attempt marks or clears the
// fields together. The result is true only when none of them refused.
bool EditClientDialog::validateForm()
{
    // Only what the user changed is checked: an old row's texts are kept as they are.
    const bool nameTouched = m_fields.businessName->text() != m_shownName;
    const std::optional<QString> nameError = nameTouched && m_fields.businessName->text().trimmed().isEmpty()
        ? std::optional<QString>(QStringLiteral("Obligatorio"))
        : std::nullopt;
    showFieldMessage(m_fields.businessNameError, m_fields.businessName, nameError);
    showFieldMessage(m_fields.addressError, m_fields.address, std::nullopt);
    showFieldMessage(m_fields.notesError, m_fields.notes, std::nullopt);
    std::optional<QString> lengthError;
    // The three error lines are cleared above before this check, because markTooLong fills one of
    // them and a later clearing would erase it. The texts checked are the ones that would be
    // written, already trimmed if edited.
    try {
        checkChangedClientTextLengths(businessNameToSave(), addressToSave(), notesToSave(), m_client.businessName(),
                                      m_client.address(), m_client.notes());
    } catch (const ClientTextTooLongException& refusal) {
        lengthError = markTooLong(refusal);
    }
    // Also clears the message of an earlier attempt when no text is too long.
    setErrorText(lengthError);
    // A stored value left as it opened passes: it stays stored until the user changes it.
    const std::optional<QString> cuitError =
        keepsStored(m_fields.cuit->text(), m_unreadableCuit) ? std::nullopt : validateDialogCuit(m_fields.cuit->text());
    showFieldMessage(m_fields.cuitError, m_fields.cuit, cuitError);
    const bool emailKept =
        m_fields.email->text() == m_shownEmail || keepsStored(m_fields.email->text(), m_unreadableEmail);
    const std::optional<QString> emailError = emailKept ? std::nullopt : validateDialogEmail(m_fields.email->text());
    showFieldMessage(m_fields.emailError, m_fields.email, emailError);
    // Evaluated on its own and not inside the return, where && would skip the phone after an
    // earlier error. A kept unreadable number does not go through validate().
    const bool phoneValid = keepsStored(m_fields.phone->numberText(), m_unreadablePhone) || m_fields.phone->validate();
    return !nameError && !lengthError && !cuitError && !emailError && phoneValid;
}

// m_saving is what turns away a second save() while one runs. The phone and the consent are locked
// meanwhile, but the text fields are not, which is why saveSteps reads most of them after its
// questions.
void EditClientDialog::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setEnabled(!saving);
    m_cancel->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("Guardando…") : kSaveText);
    m_fields.phone->setEnabled(!saving);
    m_consent->setEnabled(!saving);
}

void EditClientDialog::setErrorText(const std::optional<QString>& text)
{
    m_error->setText(text.value_or(QString()));
    m_error->setVisible(text.has_value());
}

// Runs one save attempt: validates, hands the steps to the shared write runner with callbacks for
// busy state and error text, then acts on the outcome. The dialog closes only on saved; after
// stopped it stays open as it was, so the user can go on editing.
QCoro::Task<void> EditClientDialog::save()
{
    if (m_saving)
        co_return;
    if (!validateForm()) {
        bringFirstRefusalIntoView(m_fields);
        co_return;
    }
    setErrorText(std::nullopt);
    QPointer<EditClientDialog> self = this;
    ScreenWrite write;
    write.context = QStringLiteral("EditClientDialog.save");
    write.errorText = QStringLiteral("No se pudo guardar el cliente.");
    write.errorTextFor = [self](const std::exception_ptr& failure) -> QString {
        // A text the store refuses is named and its field marked.
        try {
            // An exception_ptr cannot be inspected directly, so it is rethrown here to tell a text
            // that is too long from other failures.
            std::rethrow_exception(failure);
        } catch (const ClientTextTooLongException& refusal) {
            return self ? self->markTooLong(refusal) : refusal.message();
        } catch (...) {
            return userErrorText(failure);
        }
    };
    write.display = WriteErrorDisplay::errorLabel;
    write.errorLabel = m_error;
    write.onBusy = [self](bool saving) {
        if (self)
            self->setSaving(saving);
    };
    // The task starts when it is created, so the steps have already run up to their first wait by
    // the time the runner receives it.
    QCoro::Task<Outcome> steps = saveSteps();
    QCoro::Task<std::optional<Outcome>> run = runScreenWriteFor(this, std::move(write), std::move(steps));
    const std::optional<Outcome> outcome = co_await std::move(run);
    if (!outcome || !self)
        co_return;
    if (*outcome == Outcome::cuitTaken) {
        setErrorText(QStringLiteral("Ese CUIT ya está cargado."));
        bringRefusalIntoView(m_fields.cuit, m_error);
    } else if (*outcome == Outcome::saved)
        done(QDialog::Accepted);
}

// Carries out the save in a fixed order: duplicate CUIT, cascade question, baja question, write. A
// refusal or a closed dialog at any question returns stopped before anything is written here.
QCoro::Task<EditClientDialog::Outcome> EditClientDialog::saveSteps()
{
    QPointer<EditClientDialog> self = this;
    // Copies kept in the coroutine, so they stay usable after a wait even if the dialog has been
    // deleted.
    const ClientPageDeps deps = m_deps;
    const Client client = m_client;
    // Read before the first wait and reused in the write below, so the CUIT that is stored is the
    // one that was checked, even if the field is edited meanwhile.
    const bool keepCuit = keepsStored(m_fields.cuit->text(), m_unreadableCuit);
    const std::optional<Cuit> cuit = keepCuit ? std::nullopt : Cuit::tryParse(m_fields.cuit->text().trimmed());

    CuitHolderLookup findHolder = [clients = deps.clients](Cuit held, std::optional<qint64> excludeId) {
        return clients->findByCuit(std::move(held), excludeId);
    };
    // The client's own id is passed along so that its own CUIT can be left out of the search for
    // another holder.
    QCoro::Task<bool> check = checkCuitDuplicate(self.data(), cuit, std::move(findHolder), deps.navigate, client.id());
    const bool duplicate = co_await std::move(check);
    if (duplicate || !self)
        co_return Outcome::stopped;

    const auto tipo = static_cast<ClientTipo>(m_fields.tipo->currentData().toInt());
    // Holds only what differs from the stored client. If both the tipo and the categoría are
    // unchanged it stays empty and no question is asked.
    ClientCascadeChange change;
    change.clientId = client.id();
    if (tipo != client.tipo())
        change.tipo = tipo;
    if (m_categoriaId != client.categoriaId())
        change.categoriaId = m_categoriaId;
    if (change.tipo || change.categoriaId) {
        QCoro::Task<bool> ask = askClientCascadeChange(this, deps.cascade, m_services, change);
        const bool confirmed = co_await std::move(ask);
        if (!confirmed || !self)
            co_return Outcome::stopped;
    }

    const auto status = static_cast<ClientStatus>(m_status->currentData().toInt());
    bool unlinkSecondaries = false;
    // Asked only on the change to baja; a client already in baja can be edited without the
    // question.
    if (status == ClientStatus::baja && client.status() != ClientStatus::baja) {
        // The same question as "Dar de baja", asked here only when there are links to undo.
        QCoro::Task<std::optional<BajaAnswer>> ask = askBaja(this, deps, client, false);
        const std::optional<BajaAnswer> answer = co_await std::move(ask);
        if (!answer || !self)
            co_return Outcome::stopped;
        unlinkSecondaries = answer->unlinkSecondaries;
    }

    // Read only now: the text fields stay editable while the checks run.
    ClientEdit edit;
    edit.update.id = client.id();
    edit.update.businessName = businessNameToSave();
    edit.update.cuit = cuit;
    // The CUIT is empty both when the field was cleared and when an unreadable text is kept; this
    // flag tells the two cases apart. The phone and email flags below do the same.
    edit.update.keepStoredCuitText = keepCuit;
    edit.update.categoriaId = m_categoriaId;
    edit.update.subcategoriaId = chosenSubcategoriaId();
    edit.update.tipo = tipo;
    edit.update.phone = m_fields.phone->value();
    edit.update.keepStoredPhoneText = keepsStored(m_fields.phone->numberText(), m_unreadablePhone);
    // An untouched email keeps the stored parsed value without parsing the field again.
    edit.update.email =
        m_fields.email->text() == m_shownEmail ? m_client.email() : Email::tryParse(m_fields.email->text().trimmed());
    edit.update.keepStoredEmailText = keepsStored(m_fields.email->text(), m_unreadableEmail);
    edit.update.address = addressToSave();
    // The value read before the baja question, so what is written matches what the user was asked
    // about.
    edit.update.status = status;
    edit.update.notes = notesToSave();
    edit.tipoChanged = change.tipo.has_value();
    edit.categoriaChanged = change.categoriaId.has_value();
    edit.unlinkSecondaries = unlinkSecondaries;
    // Consent is passed on only when it differs from the stored state, so an edit of other fields
    // does not set it.
    const auto consent = static_cast<WhatsAppConsentState>(m_consent->currentData().toInt());
    if (consent != client.whatsappConsentState())
        edit.consent = consent;

    // Kept outside the try because C++ does not allow co_await inside a catch handler, and the
    // duplicate notice below has to be awaited.
    std::optional<CuitAlreadyExistsException> taken;
    try {
        QCoro::Task<void> write = deps.edits->save(edit);
        co_await std::move(write);
    } catch (const CuitAlreadyExistsException& error) {
        // Not a fault: another client took the CUIT since the check; the user is told which.
        taken = error;
    }
    if (!taken)
        co_return Outcome::saved;
    // The notice needs both an open dialog and the id of the other client. Without them it is
    // skipped, and cuitTaken is still returned so that save() can show its message.
    if (self && taken->existingClientId()) {
        QCoro::Task<void> show =
            showStoreDuplicate(self.data(), *taken->existingClientId(), taken->existingBusinessName(), deps.navigate);
        co_await std::move(show);
    }
    co_return Outcome::cuitTaken;
}

} // namespace tallyra
