#include "vault/presentation/credential_dialogs.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/user_error_text.h"
#include "core/error.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "shared/logging/fire_and_forget.h"
#include "vault/application/credential_service.h"
#include "vault/presentation/vault_widgets.h"

#include <QCompleter>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

const QString kMask = QStringLiteral("••••••••");

QVBoxLayout* cardColumn(ModalOverlay* dialog, int width)
{
    OverlayCard* box = dialog->card();
    box->setFixedWidth(width + 48);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);
    return column;
}

QPushButton* actionButton(const QString& text, const QString& name, ButtonVariant variant, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    setButtonVariant(button, variant);
    return button;
}

std::optional<QString> trimmedOrNone(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Read where it lies: trimming a QString could copy it.
std::optional<SecretText> trimmedSecretOrNone(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return SecretText::fromString(trimmed);
}

} // namespace

// --- field row -----------------------------------------------------------------------------

SecretFieldRow::SecretFieldRow(const QString& name, const QString& caption, SecretText value, QWidget* parent)
    : QWidget(parent)
    , m_value(std::move(value))
{
    setObjectName(name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* title = new QLabel(caption, this);
    setTextRole(title, TextRole::labelLarge);
    column->addWidget(title);
    const ColorScheme& scheme = Theme::current().scheme();
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("secretBox"));
    box->setStyleSheet(QStringLiteral("#secretBox { background: %1; border-radius: 6px; }")
                           .arg(cssColor(scheme.surfaceContainerHigh)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 4, 4, 4);
    m_shown = new QLabel(box);
    m_shown->setObjectName(name + QStringLiteral("Value"));
    m_shown->setTextInteractionFlags(Qt::NoTextInteraction);
    // Plain text keeps the value in the label alone (rich text would copy it into a document).
    m_shown->setTextFormat(Qt::PlainText);
    row->addWidget(m_shown, 1);
    m_reveal = new QToolButton(box);
    m_reveal->setObjectName(name + QStringLiteral("Reveal"));
    m_reveal->setAutoRaise(true);
    row->addWidget(m_reveal);
    auto* copy = new QToolButton(box);
    copy->setObjectName(name + QStringLiteral("Copy"));
    copy->setAutoRaise(true);
    copy->setToolTip(QStringLiteral("Copiar"));
    copy->setAccessibleName(QStringLiteral("Copiar"));
    copy->setIcon(glyphIcon(Glyph::contentCopy, scheme.onSurfaceVariant));
    row->addWidget(copy);
    column->addWidget(box);
    connect(m_reveal, &QToolButton::clicked, this, [this] {
        m_masked = !m_masked;
        refresh();
    });
    connect(copy, &QToolButton::clicked, this, &SecretFieldRow::copyRequested);
    refresh();
}

SecretFieldRow::~SecretFieldRow()
{
    wipeLabel(m_shown);
}

QString SecretFieldRow::shownText() const
{
    return m_shown->text();
}

void SecretFieldRow::refresh()
{
    const ColorScheme& scheme = Theme::current().scheme();
    if (m_masked) {
        // The value shown until now is overwritten, not only replaced.
        wipeLabel(m_shown, kMask);
        QFont font = this->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        m_shown->setFont(font);
    } else {
        m_shown->setText(m_value.toString());
        m_shown->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
    m_reveal->setToolTip(m_masked ? QStringLiteral("Mostrar") : QStringLiteral("Ocultar"));
    m_reveal->setAccessibleName(m_reveal->toolTip());
    m_reveal->setIcon(glyphIcon(m_masked ? Glyph::visibility : Glyph::visibilityOff, scheme.onSurfaceVariant));
}

// --- credential dialog ---------------------------------------------------------------------

CredentialActionsDialog::CredentialActionsDialog(QWidget* context, const Credential& credential)
    : ModalOverlay(context, true, 40, 24, 12, false)
{
    setObjectName(QStringLiteral("credentialActionsDialog"));
    setAccessibleName(credential.system);
    QVBoxLayout* column = cardColumn(this, 420);
    QWidget* box = card();
    auto* title = headingLabel(credential.system, box);
    title->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(title);
    if (credential.label) {
        auto* label = new QLabel(*credential.label, box);
        label->setObjectName(QStringLiteral("credentialLabel"));
        setTextRole(label, TextRole::bodySmall);
        setTextTone(label, TextTone::variant);
        column->addWidget(label);
    }
    column->addSpacing(6);
    auto* username = new SecretFieldRow(QStringLiteral("usernameRow"), QStringLiteral("Usuario"), credential.username, box);
    auto* password =
        new SecretFieldRow(QStringLiteral("passwordRow"), QStringLiteral("Contraseña"), credential.password, box);
    column->addWidget(username);
    column->addWidget(password);
    const SecretText usernameValue = credential.username;
    const SecretText passwordValue = credential.password;
    connect(username, &SecretFieldRow::copyRequested, this,
            [this, usernameValue] { Q_EMIT copyRequested(usernameValue, QStringLiteral("usuario")); });
    connect(password, &SecretFieldRow::copyRequested, this,
            [this, passwordValue] { Q_EMIT copyRequested(passwordValue, QStringLiteral("contraseña")); });
    if (credential.notes && !credential.notes->isEmpty()) {
        auto* caption = new QLabel(QStringLiteral("Notas"), box);
        setTextRole(caption, TextRole::labelLarge);
        column->addWidget(caption);
        m_notes = new QLabel(box);
        m_notes->setObjectName(QStringLiteral("credentialNotes"));
        m_notes->setTextFormat(Qt::PlainText);
        m_notes->setText(credential.notes->toString());
        m_notes->setWordWrap(true);
        setTextRole(m_notes, TextRole::bodySmall);
        column->addWidget(m_notes);
    }
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 8, 0, 0);
    auto* close = actionButton(QStringLiteral("Cerrar"), QStringLiteral("closeButton"), ButtonVariant::text, box);
    auto* edit = actionButton(QStringLiteral("Editar"), QStringLiteral("editButton"), ButtonVariant::text, box);
    edit->setIcon(glyphIcon(Glyph::edit, Theme::current().scheme().primary));
    auto* remove = actionButton(QStringLiteral("Eliminar"), QStringLiteral("deleteButton"), ButtonVariant::text, box);
    remove->setIcon(glyphIcon(Glyph::deleteOutline, Theme::current().scheme().error));
    setTextTone(remove, TextTone::error);
    actions->addWidget(close);
    actions->addStretch(1);
    actions->addWidget(edit);
    actions->addWidget(remove);
    column->addLayout(actions);
    connect(close, &QPushButton::clicked, this, [this] { finish(closed); });
    connect(edit, &QPushButton::clicked, this, [this] { finish(Choice::edit); });
    connect(remove, &QPushButton::clicked, this, [this] { finish(Choice::remove); });
}

CredentialActionsDialog::~CredentialActionsDialog()
{
    if (m_notes)
        wipeLabel(m_notes);
}

// --- form ----------------------------------------------------------------------------------

QStringList matchingSystems(const QStringList& known, const QString& typed)
{
    if (typed.isEmpty())
        return known;
    const QString needle = typed.toLower();
    QStringList found;
    for (const QString& system : known) {
        if (system.toLower().contains(needle))
            found.append(system);
    }
    return found;
}

CredentialFormDialog::CredentialFormDialog(QWidget* context, QString clientId, std::optional<Credential> editing,
                                           CredentialFormDeps deps, QStringList knownSystems)
    : ModalOverlay(context, true, 40, 24, 12, false), m_clientId(std::move(clientId)), m_editing(std::move(editing)),
      m_deps(std::move(deps)), m_knownSystems(std::move(knownSystems))
{
    setObjectName(QStringLiteral("credentialFormDialog"));
    const bool editMode = m_editing.has_value();
    const QString title = editMode ? QStringLiteral("Editar credencial") : QStringLiteral("Nueva credencial");
    setAccessibleName(title);
    QVBoxLayout* column = cardColumn(this, 400);
    QWidget* box = card();
    auto* heading = headingLabel(title, box);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(heading);

    // Every field in a row with the password's eye button's room, so all stand equally wide.
    auto addField = [&](const QString& key, const QString& caption, QWidget* field, QWidget* shown) {
        field->setObjectName(key + QStringLiteral("Field"));
        column->addWidget(fieldCaption(caption, box));
        column->addWidget(shown ? shown : fieldRow(field, nullptr, box));
        column->addWidget(errorLine(key + QStringLiteral("Error"), box));
    };
    m_system = new QLineEdit(editMode ? m_editing->system : QString(), box);
    m_system->setPlaceholderText(QStringLiteral("Ej: AFIP, ARBA, ANSES"));
    auto* model = new QStringListModel(m_knownSystems, this);
    auto* completer = new QCompleter(model, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    m_system->setCompleter(completer);
    addField(QStringLiteral("system"), QStringLiteral("Sistema *"), m_system, nullptr);
    m_label = new QLineEdit(editMode ? m_editing->label.value_or(QString()) : QString(), box);
    m_label->setPlaceholderText(QStringLiteral("Ej: Cuenta principal"));
    addField(QStringLiteral("label"), QStringLiteral("Etiqueta"), m_label, nullptr);
    m_username = new QLineEdit(editMode ? m_editing->username.toString() : QString(), box);
    m_username->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    addField(QStringLiteral("username"), QStringLiteral("Usuario *"), m_username, nullptr);
    m_password = secretField(QStringLiteral("passwordField"), box);
    if (editMode) {
        // Into the room the field keeps (a hidden field has no undo step to take it back); the
        // copy made for it is overwritten at once.
        QString opened = m_editing->password.toString();
        m_password->insert(opened);
        wipe(opened);
    }
    auto* reveal = new RevealButton({m_password}, box);
    reveal->setObjectName(QStringLiteral("passwordReveal"));
    addField(QStringLiteral("password"), QStringLiteral("Contraseña *"), m_password, fieldRow(m_password, reveal, box));
    if (editMode && m_editing->notes)
        m_notesGiven = m_editing->notes->toString();
    m_notes = new QPlainTextEdit(m_notesGiven, box);
    m_notes->setPlaceholderText(QStringLiteral("Opcional"));
    m_notes->setTabChangesFocus(true);
    m_notes->setFixedHeight(QFontMetrics(m_notes->font()).lineSpacing() * 3 + 16);
    addField(QStringLiteral("notes"), QStringLiteral("Notas"), m_notes, nullptr);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 8, 0, 0);
    actions->addStretch(1);
    m_cancel = actionButton(QStringLiteral("Cancelar"), QStringLiteral("cancelButton"), ButtonVariant::text, box);
    m_save = actionButton(editMode ? QStringLiteral("Guardar") : QStringLiteral("Crear"), QStringLiteral("saveButton"),
                          ButtonVariant::filled, box);
    actions->addWidget(m_cancel);
    actions->addWidget(m_save);
    column->addLayout(actions);
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(QDialog::Rejected); });
    connect(m_save, &QPushButton::clicked, this, &CredentialFormDialog::submit);
    m_system->setFocus();
}

CredentialFormDialog::~CredentialFormDialog()
{
    wipeField(m_username);
    wipeField(m_password);
    // The editor keeps its text in a document of its own, out of reach; the copy it was given
    // (which it may share) is overwritten.
    wipe(m_notesGiven);
}

QStringList CredentialFormDialog::systemSuggestions() const
{
    return matchingSystems(m_knownSystems, m_system->text());
}

QString CredentialFormDialog::fieldError(const QString& field) const
{
    const auto* line = card()->findChild<QLabel*>(field + QStringLiteral("Error"));
    return line && line->isVisibleTo(card()) ? line->text() : QString();
}

void CredentialFormDialog::setSaving(bool saving)
{
    m_saving = saving;
    m_cancel->setEnabled(!saving);
    m_save->setEnabled(!saving);
    setButtonBusy(m_save, saving);
}

void CredentialFormDialog::submit()
{
    if (m_saving)
        return;
    auto check = [this](const QString& key, bool ok, const QString& message) {
        showErrorLine(card()->findChild<QLabel*>(key + QStringLiteral("Error")), ok ? QString() : message);
        return ok;
    };
    bool valid = check(QStringLiteral("system"), !m_system->text().trimmed().isEmpty(),
                       QStringLiteral("El sistema es requerido"));
    valid = check(QStringLiteral("username"), !m_username->text().trimmed().isEmpty(),
                  QStringLiteral("El usuario es requerido"))
            && valid;
    // Blanks count: a password may be made of them.
    valid = check(QStringLiteral("password"), !m_password->text().isEmpty(),
                  QStringLiteral("La contraseña es requerida"))
            && valid;
    if (!valid)
        return;
    setSaving(true);
    QString notes = m_notes->toPlainText();
    CredentialDraft draft{m_clientId,
                          m_system->text().trimmed(),
                          SecretText::fromString(QStringView(m_username->text()).trimmed()),
                          secretText(m_password),
                          trimmedOrNone(m_label->text()),
                          trimmedSecretOrNone(notes)};
    // A copy made for this read alone (the editor's document keeps its own).
    if (notes.isDetached())
        wipe(notes);
    fireAndForget(run(this, m_deps, std::move(draft), m_editing));
}

namespace {

QCoro::Task<void> saveCredential(CredentialFormDeps deps, CredentialDraft draft, std::optional<Credential> editing)
{
    if (!editing) {
        auto create = deps.credentials->create(std::move(draft));
        co_await std::move(create);
        co_return;
    }
    Credential changed = *editing;
    changed.system = draft.system;
    changed.label = draft.label;
    changed.username = draft.username;
    changed.password = draft.password;
    changed.notes = draft.notes;
    auto update = deps.credentials->update(std::move(changed));
    co_await std::move(update);
}

} // namespace

QCoro::Task<void> CredentialFormDialog::run(QPointer<CredentialFormDialog> self, CredentialFormDeps deps,
                                            CredentialDraft draft, std::optional<Credential> editing)
{
    ScreenWrite write;
    write.context = QStringLiteral("CredentialFormDialog.save");
    write.errorTextFor = [](const std::exception_ptr& failure) -> QString {
        return QStringLiteral("Error al guardar: ") + userErrorText(failure);
    };
    QCoro::Task<void> save = saveCredential(std::move(deps), std::move(draft), std::move(editing));
    auto saving = runScreenWrite(self.data(), std::move(write), std::move(save));
    const bool saved = co_await std::move(saving);
    if (!self)
        co_return;
    if (saved) {
        self->finish(QDialog::Accepted);
        co_return;
    }
    self->setSaving(false);
}

// --- delete confirmation -------------------------------------------------------------------

QCoro::Task<bool> confirmCredentialDelete(QWidget* context, const QString& system)
{
    auto* dialog = new ModalOverlay(context, true, 40, 24, 12, false);
    dialog->setObjectName(QStringLiteral("deleteCredentialDialog"));
    QVBoxLayout* column = cardColumn(dialog, 380);
    QWidget* box = dialog->card();
    column->addWidget(headingLabel(QStringLiteral("Eliminar credencial"), box));
    auto* text = new QLabel(QStringLiteral("¿Eliminar la credencial \"%1\"? Esta acción no se puede deshacer.").arg(system),
                            box);
    text->setObjectName(QStringLiteral("deleteCredentialText"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    column->addWidget(text);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = actionButton(QStringLiteral("Cancelar"), QStringLiteral("cancelButton"), ButtonVariant::text, box);
    auto* confirm = actionButton(QStringLiteral("Eliminar"), QStringLiteral("confirmDeleteButton"), ButtonVariant::filled, box);
    const ColorScheme& scheme = Theme::current().scheme();
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }")
                               .arg(cssColor(scheme.error), cssColor(scheme.onError)));
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    column->addLayout(actions);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->finish(QDialog::Rejected); });
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog] { dialog->finish(QDialog::Accepted); });
    auto answer = acceptedBy(dialog);
    const bool confirmed = co_await std::move(answer);
    co_return confirmed;
}

} // namespace tallyra
