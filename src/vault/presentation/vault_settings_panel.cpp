/*
 * Builds the settings page of the credential vault as a column of cards chosen by the vault's
 * state, and runs the master password change and the auto-lock choice. A stateChanged signal leads
 * to follow, which rebuilds the cards when the kind of state differs from the one shown; the setup
 * and unlock cards just open a dialog and leave the rest to that signal. The slow work is done in
 * static coroutines that hold a QPointer to their widget and test it before touching the widget
 * after a wait, because a rebuild or a closed page can delete it meanwhile.
 */
#include "vault/presentation/vault_settings_panel.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/window_closing.h"
#include "design_system/feedback/user_error_text.h"
#include "core/error.h"
#include "design_system/feedback/refusal_in_view.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "shared/application/cached_future.h"
#include "shared/logging/fire_and_forget.h"
#include "vault/application/vault_state_notifier.h"
#include "vault/application/credential_service.h"
#include "vault/domain/vault_errors.h"
#include "vault/presentation/vault_error_message.h"
#include "vault/presentation/vault_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Names the damaged rows that a key change left as they were, by what they are and their ids; empty when none.
QString unresealedText(const QList<UnresealedCredential>& skipped)
{
    if (skipped.isEmpty())
        return {};
    QStringList names;
    for (const UnresealedCredential& row : skipped) {
        QString name;
        // The known systems get a fixed wording, and only the first of these names a client. For
        // that one, client 7 and row id 12 give "la clave fiscal de ARCA del cliente n.º 7
        // (credencial n.º 12)".
        if (row.system == QLatin1String(kTaxAgencyPortalPasswordSystem))
            name = QStringLiteral("la clave fiscal de ARCA del cliente n.º %1").arg(row.clientId);
        else if (row.system == QLatin1String(kTaxAgencyStudioKeySystem))
            name = QStringLiteral("la clave privada del certificado ARCA del estudio");
        else if (row.system == QLatin1String(kTaxAgencyPendingKeySystem))
            name = QStringLiteral("la clave privada pendiente de ARCA del estudio");
        else
            name = QStringLiteral("«%1» del cliente n.º %2")
                       .arg(row.label ? row.system + QStringLiteral(" (") + *row.label + QStringLiteral(")")
                                      : row.system,
                            row.clientId);
        names << name + QStringLiteral(" (credencial n.º %1)").arg(row.id);
    }
    // The opening and the closing advice each choose singular or plural by the number of rows, so
    // both conditions must stay the same.
    return (skipped.size() == 1 ? QStringLiteral("Esta credencial está dañada y no se pudo volver a cifrar: ")
                                : QStringLiteral("Estas credenciales están dañadas y no se pudieron volver a cifrar: "))
        + names.join(QStringLiteral("; ")) + QStringLiteral(". Las demás quedaron con la nueva contraseña. ")
        + (skipped.size() == 1 ? QStringLiteral("Eliminala y volvé a cargarla.")
                               : QStringLiteral("Eliminalas y volvé a cargarlas."));
}

// In seconds: the entry loadDelay shows when the stored delay is not in autoLockChoices. It has to
// equal one of the entries there, otherwise the first one, 60 seconds, is shown instead.
constexpr int kDefaultDelay = 600;

// Builds the common frame of a card: the title row with an optional glyph, then the wrapped text.
// The frame's layout must remain a QVBoxLayout, because cardButton and loadDelay cast
// card->layout() to that type to append to it. The danger flag changes colours only.
QFrame* makeCard(const QString& name, const QString& title, const QString& text, QWidget* parent,
                 std::optional<Glyph> icon = std::nullopt, bool danger = false)
{
    auto* card = new QFrame(parent);
    card->setObjectName(name);
    setCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    const ColorScheme& scheme = Theme::current().scheme();
    if (icon) {
        auto* glyph = new GlyphLabel(*icon, 22, danger ? scheme.error : scheme.onSurface, card);
        titleRow->addWidget(glyph);
    }
    auto* heading = new QLabel(title, card);
    heading->setObjectName(QStringLiteral("cardTitle"));
    setTextRole(heading, TextRole::titleMedium);
    if (danger)
        setTextTone(heading, TextTone::error);
    titleRow->addWidget(heading, 1);
    column->addLayout(titleRow);
    auto* body = new QLabel(text, card);
    body->setObjectName(QStringLiteral("cardText"));
    body->setWordWrap(true);
    setTextTone(body, TextTone::variant);
    column->addWidget(body);
    return card;
}

// Appends a row with the button at the bottom of a card from makeCard. The icon is painted in a
// fixed colour taken from the current scheme, so it has to match the variant: error on the
// outlined button, onPrimary on the filled one.
QPushButton* cardButton(QFrame* card, const QString& text, const QString& name, Glyph icon, bool danger)
{
    auto* button = new QPushButton(text, card);
    button->setObjectName(name);
    const ColorScheme& scheme = Theme::current().scheme();
    if (danger) {
        setButtonVariant(button, ButtonVariant::outlined);
        setTextTone(button, TextTone::error);
        button->setIcon(glyphIcon(icon, scheme.error));
    } else {
        setButtonVariant(button, ButtonVariant::filled);
        button->setIcon(glyphIcon(icon, scheme.onPrimary));
    }
    auto* row = new QHBoxLayout;
    // The stretch after the button keeps it at its own width on the leading side.
    row->addWidget(button);
    row->addStretch(1);
    static_cast<QVBoxLayout*>(card->layout())->addLayout(row);
    return button;
}

} // namespace

const std::vector<AutoLockChoice>& autoLockChoices()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The order here is the order in the combo box, and the number is what gets
    // stored when an entry is picked.
    static const std::vector<AutoLockChoice> choices = {{60, "1 minuto"},    {120, "2 minutos"},
                                                        {300, "5 minutos"},  {600, "10 minutos"},
                                                        {1800, "30 minutos"}, {3600, "1 hora"}};
    return choices;
}

// --- change password -----------------------------------------------------------------------

ChangeMasterPasswordCard::ChangeMasterPasswordCard(const VaultPanelDeps& deps, QWidget* parent)
    : QFrame(parent), m_deps(deps)
{
    setObjectName(QStringLiteral("changePasswordCard"));
    setCard(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    auto* heading = new QLabel(QStringLiteral("Cambiar contraseña maestra"), this);
    setTextRole(heading, TextRole::titleMedium);
    column->addWidget(heading);
    auto* text = new QLabel(QStringLiteral("Todas las credenciales se re-encriptan automáticamente."), this);
    text->setWordWrap(true);
    setTextTone(text, TextTone::variant);
    column->addWidget(text);
    // The card decides its form once, here. On a locked vault it ends with the notice and creates
    // no fields, so submit and setBusy, which use the fields and the button without a test, need a
    // card built while unlocked. When the vault is unlocked the panel makes a new card.
    if (!m_deps.dialogs.vault->state().isUnlocked()) {
        auto* locked = new QLabel(
            QStringLiteral("La bóveda está bloqueada. Para cambiar la contraseña, primero desbloqueala desde la "
                           "sección Credenciales del detalle de cualquier cliente."),
            this);
        locked->setObjectName(QStringLiteral("changeLockedText"));
        locked->setWordWrap(true);
        column->addWidget(locked);
        return;
    }
    m_current = secretField(QStringLiteral("currentPassword"), this);
    m_new = secretField(QStringLiteral("newPassword"), this);
    m_confirm = secretField(QStringLiteral("confirmPassword"), this);
    auto* currentReveal = new RevealButton({m_current}, this);
    currentReveal->setObjectName(QStringLiteral("currentReveal"));
    // One button reveals both new fields, which is why the confirmation row below gets no button
    // of its own.
    auto* newReveal = new RevealButton({m_new, m_confirm}, this);
    newReveal->setObjectName(QStringLiteral("newReveal"));
    column->addWidget(fieldCaption(QStringLiteral("Contraseña actual"), this));
    column->addWidget(fieldRow(m_current, currentReveal, this));
    column->addWidget(fieldCaption(QStringLiteral("Nueva contraseña (mín. 8 caracteres)"), this));
    column->addWidget(fieldRow(m_new, newReveal, this));
    column->addWidget(fieldCaption(QStringLiteral("Confirmar nueva contraseña"), this));
    column->addWidget(fieldRow(m_confirm, nullptr, this));
    m_error = errorLine(QStringLiteral("changeError"), this);
    column->addWidget(m_error);
    m_success = new QLabel(QStringLiteral("Contraseña cambiada exitosamente."), this);
    m_success->setObjectName(QStringLiteral("changeSuccess"));
    setTextTone(m_success, TextTone::primary);
    // Hidden until run reports success.
    m_success->hide();
    column->addWidget(m_success);
    m_skipped = errorLine(QStringLiteral("changeSkipped"), this);
    m_skipped->setWordWrap(true);
    column->addWidget(m_skipped);
    m_change = new QPushButton(QStringLiteral("Cambiar contraseña"), this);
    m_change->setObjectName(QStringLiteral("changeButton"));
    setButtonVariant(m_change, ButtonVariant::filled);
    m_change->setIcon(glyphIcon(Glyph::lockReset, Theme::current().scheme().onPrimary));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_change);
    column->addLayout(row);
    connect(m_change, &QPushButton::clicked, this, &ChangeMasterPasswordCard::submit);
    // The first keystroke after a change takes the success line away. textEdited is sent for the
    // user's typing and not for text set by code.
    for (QLineEdit* field : {m_current, m_new, m_confirm})
        connect(field, &QLineEdit::textEdited, m_success, &QWidget::hide);
}

ChangeMasterPasswordCard::~ChangeMasterPasswordCard()
{
    // The card goes with a lock (the panel rebuilds) and with the page.
    for (QLineEdit* field : {m_current, m_new, m_confirm}) {
        // Null on a card that was built while the vault was locked.
        if (field)
            wipeField(field);
    }
}

// The flag and the disabled button work together: the button stops a second click, the flag stops
// submit when it is called directly. Every path that sets busy must clear it again, or the card
// stays unusable.
void ChangeMasterPasswordCard::setBusy(bool busy)
{
    m_busy = busy;
    m_change->setEnabled(!busy);
    setButtonBusy(m_change, busy);
}

// Checks the fields in order (empty, mismatch, length) and stops at the first refusal, showing its
// text and bringing the field concerned into view. These checks come before setBusy, so a refusal
// leaves the card ready for another try. Only when all pass does the work go to run.
void ChangeMasterPasswordCard::submit()
{
    if (m_busy)
        return;
    // Used as typed: a blank is part of a password.
    const QString current = m_current->text();
    const QString next = m_new->text();
    if (current.isEmpty() || next.isEmpty()) {
        showErrorLine(m_error, QStringLiteral("Completá todos los campos."));
        bringRefusalIntoView(current.isEmpty() ? m_current : m_new, m_error);
        return;
    }
    // An empty confirmation is also caught here, as a mismatch, since the test above looks at the
    // other two fields only.
    if (next != m_confirm->text()) {
        showErrorLine(m_error, QStringLiteral("Las contraseñas nuevas no coinciden."));
        bringRefusalIntoView(m_confirm, m_error);
        return;
    }
    // QString::size counts UTF-16 units, not visible characters: "abcdefg" has 7 and is refused,
    // while four emoji of two units each make 8 and pass.
    if (next.size() < 8) {
        showErrorLine(m_error, QStringLiteral("La nueva contraseña debe tener al menos 8 caracteres."));
        bringRefusalIntoView(m_new, m_error);
        return;
    }
    setBusy(true);
    showErrorLine(m_error, {});
    showErrorLine(m_skipped, {});
    m_success->hide();
    // The state is read afresh because the card can outlast the one it was built for: follow
    // leaves the cards standing while windowClosing holds.
    if (!m_deps.dialogs.vault->state().isUnlocked()) {
        showErrorLine(m_error, QStringLiteral("La bóveda debe estar desbloqueada para cambiar la contraseña."));
        setBusy(false);
        return;
    }
    // The passwords are taken from the fields before run starts, so it does not need the card
    // again until the change has ended.
    fireAndForget(run(this, m_deps, secretText(m_current), secretText(m_new)));
}

// Performs the change and reports it on the card if that still exists. The dependencies and both
// secrets are the coroutine's own parameters, so they last through the wait even when a lock makes
// the panel delete the card.
QCoro::Task<void> ChangeMasterPasswordCard::run(QPointer<ChangeMasterPasswordCard> self, VaultPanelDeps deps,
                                                SecretText current, SecretText next)
{
    std::exception_ptr failure;
    QList<UnresealedCredential> skipped;
    try {
        auto change = deps.credentials->changeMasterPassword(std::move(current), std::move(next));
        skipped = co_await std::move(change);
    } catch (...) {
        // Only kept here; logging and display follow below, so that success and failure go through
        // the same test of the card.
        failure = std::current_exception();
    }
    // Logged before the card is tested, so a failure is recorded even when the card has gone. A
    // mistyped password is not logged.
    if (failure && !isWrongMasterPassword(failure))
        logScreenFailure(QStringLiteral("ChangeMasterPasswordCard.change"), failure);
    if (!self)
        co_return;
    // The change counts as done even when damaged rows were skipped: the success line and the list
    // of those rows can then stand together. With none skipped the text is empty.
    if (!failure) {
        for (QLineEdit* field : {self->m_current, self->m_new, self->m_confirm})
            wipeField(field);
        self->setBusy(false);
        self->m_success->show();
        showErrorLine(self->m_skipped, unresealedText(skipped));
        co_return;
    }
    // The fields are not wiped on failure, so the user can correct one of them and submit again.
    showErrorLine(self->m_error, vaultErrorMessage(failure));
    self->setBusy(false);
}

// --- panel ---------------------------------------------------------------------------------

VaultSettingsPanel::VaultSettingsPanel(VaultPanelDeps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("vaultSettingsPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(16);
    auto* heading = new QLabel(QStringLiteral("Bóveda de credenciales"), content);
    heading->setObjectName(QStringLiteral("vaultPanelHeading"));
    setTextRole(heading, TextRole::headlineSmall);
    column->addWidget(heading);
    // The cards have a layout of their own, so rebuild can empty it without touching the heading
    // or the stretch. It must be in the column before follow runs, because rebuild asks it for the
    // parent widget of the new cards.
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(16);
    column->addLayout(m_cards);
    column->addStretch(1);
    content->setMaximumWidth(760);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    connect(m_deps.dialogs.vault, &VaultStateNotifier::stateChanged, this, &VaultSettingsPanel::follow);
    // The first call builds the cards for the present state; later ones come from the signal.
    follow();
}

void VaultSettingsPanel::follow()
{
    // A card keeps what the user typed while the vault's kind stays the same (a new key after a
    // password change is no reason to drop the success line).
    const VaultStateKind kind = m_deps.dialogs.vault->state().kind();
    // A closing window keeps its cards as well, so a lock at that moment does not rebuild the
    // page. Returning here leaves m_shownKind alone, so the next signal is still compared with
    // what is really on screen.
    if (m_built && (kind == m_shownKind || windowClosing(this)))
        return;
    m_shownKind = kind;
    m_built = true;
    rebuild();
}

void VaultSettingsPanel::rebuild()
{
    // takeAt only detaches an item and gives null once the layout is empty, so both the widget and
    // its item are deleted by hand, the widget first because the item is what leads to it. The
    // deletion is immediate: the password card wipes its fields now, and the QPointers held by
    // running coroutines turn null.
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* host = m_cards->parentWidget();
    // Without a vault there is nothing to change or empty, so the setup card stands alone. The
    // other states put their own card first and share the two below: a locked vault shows unlock,
    // change password and empty, in that order.
    switch (m_shownKind) {
    case VaultStateKind::notInitialized:
        m_cards->addWidget(setupCard());
        return;
    case VaultStateKind::locked:
        m_cards->addWidget(unlockCard());
        break;
    case VaultStateKind::unlocked:
        m_cards->addWidget(autoLockCard());
        break;
    }
    m_cards->addWidget(new ChangeMasterPasswordCard(m_deps, host));
    m_cards->addWidget(destroyCard());
}

QWidget* VaultSettingsPanel::setupCard()
{
    QFrame* card = makeCard(QStringLiteral("setupVaultCard"), QStringLiteral("Configurar bóveda de credenciales"),
                            QStringLiteral("La bóveda no está configurada. Configurarla te permite guardar claves "
                                           "fiscales y contraseñas de forma cifrada y segura."),
                            m_cards->parentWidget());
    QPushButton* button =
        cardButton(card, QStringLiteral("Configurar bóveda"), QStringLiteral("setupVaultButton"), Glyph::lock, false);
    connect(button, &QPushButton::clicked, this, [this] {
        // The panel follows the vault's state; the dialog's answer is not needed.
        fireAndForget(showVaultSetupDialog(this, m_deps.dialogs));
    });
    return card;
}

QWidget* VaultSettingsPanel::unlockCard()
{
    QFrame* card = makeCard(QStringLiteral("unlockVaultCard"), QStringLiteral("Bóveda bloqueada"),
                            QStringLiteral("La bóveda está bloqueada. Desbloqueala para acceder a tus credenciales o "
                                           "cambiar la contraseña maestra."),
                            m_cards->parentWidget(), Glyph::lock);
    QPushButton* button = cardButton(card, QStringLiteral("Desbloquear bóveda"), QStringLiteral("unlockVaultButton"),
                                     Glyph::lockOpen, false);
    // The dialog gets the panel as its context, not the card or the button, since those are
    // deleted as soon as the unlocking changes the state.
    connect(button, &QPushButton::clicked, this,
            [this] { fireAndForget(showUnlockDialog(this, m_deps.dialogs, UnlockPurpose::vault)); });
    return card;
}

QWidget* VaultSettingsPanel::autoLockCard()
{
    QFrame* card = makeCard(QStringLiteral("autoLockCard"), QStringLiteral("Bloqueo automático"),
                            QStringLiteral("La bóveda se bloquea automáticamente después de un período de inactividad."),
                            m_cards->parentWidget());
    auto* progress = new QProgressBar(card);
    progress->setObjectName(QStringLiteral("autoLockLoading"));
    // A range of 0 to 0 makes QProgressBar show a moving busy indicator without a value.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(120, 4);
    static_cast<QVBoxLayout*>(card->layout())->addWidget(progress, 0, Qt::AlignHCenter);
    // Called last because a QCoro task starts at once: if the value is ready, loadDelay may fill
    // the card before this call returns, and it expects to find the bar there.
    fireAndForget(loadDelay(this, card));
    return card;
}

// Reads the stored delay, then replaces the card's progress bar with the combo box or an error
// line. It takes the card as well as the panel, because a rebuild deletes the card while the panel
// lives on.
QCoro::Task<void> VaultSettingsPanel::loadDelay(QPointer<VaultSettingsPanel> self, QPointer<QWidget> card)
{
    // Taken before the wait, while the caller's panel surely exists; afterwards self may be null.
    CachedFuture<int>* stored = self->m_deps.autoLockSeconds;
    std::optional<int> seconds;
    std::exception_ptr failure;
    try {
        auto read = stored->get();
        seconds = co_await std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logScreenFailure(QStringLiteral("VaultSettingsPanel.autoLock"), failure, LogLevel::fine);
    if (!self || !card)
        co_return;
    auto* column = static_cast<QVBoxLayout*>(card->layout());
    delete card->findChild<QProgressBar*>(QStringLiteral("autoLockLoading"));
    // A read that threw leaves this empty, and failure then holds the reason for the text.
    if (!seconds) {
        auto* error = errorLine(QStringLiteral("autoLockError"), card);
        showErrorLine(error, QStringLiteral("Error cargando configuración: ") + userErrorText(failure));
        column->addWidget(error);
        co_return;
    }
    column->addWidget(fieldCaption(QStringLiteral("Tiempo de inactividad hasta bloqueo"), card));
    auto* combo = new QComboBox(card);
    combo->setObjectName(QStringLiteral("autoLockCombo"));
    // -1 means that no entry matches. A stored 300 selects index 2; a stored 900 matches nothing,
    // so fallback, index 3 with its 600 seconds, is shown.
    int selected = -1;
    int fallback = 0;
    const std::vector<AutoLockChoice>& choices = autoLockChoices();
    for (int i = 0; i < int(choices.size()); ++i) {
        combo->addItem(QString::fromUtf8(choices[std::size_t(i)].label), choices[std::size_t(i)].seconds);
        if (choices[std::size_t(i)].seconds == *seconds)
            selected = i;
        if (choices[std::size_t(i)].seconds == kDefaultDelay)
            fallback = i;
    }
    // Showing a delay the list lacks writes nothing: it stays stored until the user picks one.
    combo->setCurrentIndex(selected >= 0 ? selected : fallback);
    column->addWidget(combo, 0, Qt::AlignLeft);
    QPointer<VaultSettingsPanel> panel = self;
    // activated comes from the user's choice and not from setCurrentIndex. It is also sent when
    // the entry already shown is picked again, so a stored 900 shown as 10 minutes can be replaced
    // by choosing 10 minutes.
    connect(combo, &QComboBox::activated, self.data(), [panel, combo](int index) {
        if (panel)
            fireAndForget(chooseDelay(panel, combo->itemData(index).toInt()));
    });
}

// Saves the delay first, and only then drops the cached value and tells the vault, so a failed
// save changes neither.
QCoro::Task<void> VaultSettingsPanel::chooseDelay(QPointer<VaultSettingsPanel> self, int seconds)
{
    // Copied before the wait: the rest works from this copy, so the delay is still applied when
    // the panel is closed during the save.
    VaultPanelDeps deps = self->m_deps;
    try {
        auto save = deps.saveAutoLockSeconds(seconds);
        co_await std::move(save);
    } catch (...) {
        // Not shown: the vault and the stored value keep the previous delay.
        logScreenFailure(QStringLiteral("VaultSettingsPanel.saveAutoLock"), std::current_exception());
        co_return;
    }
    // Without this the next auto-lock card would read the old delay from the cache.
    deps.autoLockSeconds->invalidate();
    deps.dialogs.vault->updateAutoLockSeconds(seconds);
}

QWidget* VaultSettingsPanel::destroyCard()
{
    QFrame* card = makeCard(QStringLiteral("destroyVaultCard"), QStringLiteral("Vaciar bóveda"),
                            QStringLiteral("Elimina de forma permanente e irreversible todas las credenciales "
                                           "almacenadas en la bóveda. Esta acción no se puede deshacer."),
                            m_cards->parentWidget(), std::nullopt, true);
    QPushButton* button = cardButton(card, QStringLiteral("Vaciar bóveda"), QStringLiteral("destroyVaultButton"),
                                     Glyph::deleteForever, true);
    connect(button, &QPushButton::clicked, this, [this] { fireAndForget(openReset(this)); });
    return card;
}

// Runs the reset dialog and confirms a completed reset with a snack bar. The cards are not touched
// here, as they follow the vault's state.
QCoro::Task<void> VaultSettingsPanel::openReset(QPointer<VaultSettingsPanel> self)
{
    auto reset = showResetVaultDialog(self, self->m_deps.dialogs);
    const bool emptied = co_await std::move(reset);
    // The panel may have been deleted while the dialog was open, and the snack bar needs it as its
    // context.
    if (emptied && self)
        showSuccessSnackBar(self, QStringLiteral("Bóveda vaciada correctamente."));
}

} // namespace tallyra
