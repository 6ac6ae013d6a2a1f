/*
 * Builds the vault's three modal dialogs (create, unlock, empty) and the functions that open them
 * and report the outcome as a bool. Each constructor fills the body and action row of the shared
 * VaultDialog frame, then submit() checks the input, marks the dialog busy and starts a static
 * run() coroutine. That coroutine awaits the vault operation and touches the dialog again only
 * through a QPointer, since the dialog may be destroyed meanwhile. Success finishes the dialog as
 * accepted; failure shows an error line and makes it usable again. The unlock dialog can also end
 * by asking for the reset dialog, which showUnlockDialog then opens.
 */
#include "vault/presentation/vault_dialogs.h"

#include "design_system/feedback/user_error_text.h"
#include "core/error.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "shared/logging/fire_and_forget.h"
#include "vault/application/vault_reset_service.h"
#include "vault/application/vault_state_notifier.h"
#include "vault/domain/vault_errors.h"
#include "vault/presentation/vault_error_message.h"
#include "vault/presentation/vault_widgets.h"
#include "shared/domain/number_text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Failed unlocks from which the unlock dialog shows its banner with the reset button.
constexpr int kManyAttempts = 10;
// Failed unlocks from which the error text itself starts to mention emptying the vault.
constexpr int kSeveralAttempts = 3;
// Compared exactly with the typed text, so case and blanks count.
const QString kResetPhrase = QStringLiteral("VACIAR");

// Adapts a task that yields a number to a Task<void>, so resetVault() can go through
// captureFailure like the setup and unlock calls. An exception from the inner task still comes out
// of the co_await.
QCoro::Task<void> discardCount(QCoro::Task<int> task)
{
    co_await std::move(task);
}

} // namespace

// With 1 or 2 failures the text only asks to try again; from the third on it also tells where the
// vault can be emptied. The caller must pass the count as it stands after the failed attempt.
QString wrongPasswordMessage(int failedAttempts)
{
    if (failedAttempts >= kSeveralAttempts)
        return QStringLiteral("Contraseña incorrecta. Si no recordás la contraseña, podés vaciar la bóveda desde "
                              "Ajustes → Credenciales → Vaciar bóveda.");
    return QStringLiteral("Contraseña incorrecta. Intentá de nuevo.");
}

// Lays out heading, body and actions in that order, leaving the last two empty. Subclass
// constructors fill them through body() and addAction(), so both layouts must exist before this
// constructor returns.
VaultDialog::VaultDialog(QWidget* context, bool dismissible, const QString& title, const QString& name)
    : ModalOverlay(context, dismissible, 40, 24, 12, false)
{
    setObjectName(name);
    setAccessibleName(title);
    OverlayCard* box = card();
    box->setMinimumWidth(440);
    box->setMaximumWidth(520);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);
    auto* heading = headingLabel(title, box);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(heading);
    m_body = new QVBoxLayout;
    m_body->setSpacing(10);
    column->addLayout(m_body);
    m_actions = new QWidget(box);
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 6, 0, 0);
    // The stretch comes first, so buttons added later gather at the right, in the order of the
    // addAction() calls.
    actions->addStretch(1);
    column->addWidget(m_actions);
}

QPushButton* VaultDialog::addAction(const QString& text, const QString& name, bool filled)
{
    auto* button = new QPushButton(text, m_actions);
    button->setObjectName(name);
    // Enter must not press a button by itself; the unlock and reset dialogs connect their field's
    // returnPressed to submit() instead.
    button->setAutoDefault(false);
    setButtonVariant(button, filled ? ButtonVariant::filled : ButtonVariant::text);
    m_actions->layout()->addWidget(button);
    return button;
}

// The flag is set before refresh(), because the dialogs' refresh() reads it back through isBusy()
// to enable or disable their buttons.
void VaultDialog::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

// Common ending of the setup and reset coroutines. A null failure accepts and leaves the dialog
// busy, so its buttons stay disabled while it closes. Otherwise `lead` goes in front of the error
// text and the busy state is lifted for another try.
void VaultDialog::conclude(const std::exception_ptr& failure, QLabel* error, const QString& lead)
{
    if (!failure) {
        finish(QDialog::Accepted);
        return;
    }
    showErrorLine(error, lead + userErrorText(failure));
    setBusy(false);
}

// --- setup ---------------------------------------------------------------------------------

VaultSetupDialog::VaultSetupDialog(QWidget* context, VaultStateNotifier* vault)
    : VaultDialog(context, false, QStringLiteral("Crear bóveda de credenciales"), QStringLiteral("vaultSetupDialog")),
      m_vault(vault)
{
    QWidget* box = card();
    body()->addWidget(warningBox(QStringLiteral("Si perdés la contraseña maestra, no hay recuperación posible. Tus "
                                                "credenciales se perderán permanentemente."),
                                 box));
    m_password = secretField(QStringLiteral("setupPassword"), box);
    m_confirm = secretField(QStringLiteral("setupConfirm"), box);
    auto* reveal = new RevealButton({m_password, m_confirm}, box);
    reveal->setObjectName(QStringLiteral("setupReveal"));
    // One grid, so the confirmation is as wide as the password beside its reveal button.
    auto* fields = new QGridLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setHorizontalSpacing(4);
    fields->setVerticalSpacing(body()->spacing());
    fields->addWidget(fieldCaption(QStringLiteral("Contraseña maestra (mín. 8 caracteres)"), box), 0, 0, 1, 2);
    fields->addWidget(m_password, 1, 0);
    fields->addWidget(reveal, 1, 1);
    m_error = errorLine(QStringLiteral("setupError"), box);
    // Sits between the password and its confirmation, and spans both columns so the message can
    // also use the width under the reveal button.
    fields->addWidget(m_error, 2, 0, 1, 2);
    fields->addWidget(fieldCaption(QStringLiteral("Confirmar contraseña"), box), 3, 0, 1, 2);
    fields->addWidget(m_confirm, 4, 0);
    fields->setColumnStretch(0, 1);
    body()->addLayout(fields);
    QWidget* acknowledge = wrappedCheckBox(
        QStringLiteral("setupAcknowledge"),
        QStringLiteral("Entiendo que no hay recuperación posible si olvido la contraseña maestra."), box);
    // The helper returns a container, so the check box inside is looked up by object name. The
    // name must match the one passed above: otherwise the pointer is null and the connect and
    // refresh() calls below would fail.
    m_acknowledge = acknowledge->findChild<QCheckBox*>(QStringLiteral("setupAcknowledge"));
    body()->addWidget(acknowledge);
    m_cancel = addAction(QStringLiteral("Cancelar"), QStringLiteral("cancelButton"), false);
    m_create = addAction(QStringLiteral("Crear bóveda"), QStringLiteral("createButton"), true);
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(QDialog::Rejected); });
    connect(m_create, &QPushButton::clicked, this, &VaultSetupDialog::submit);
    connect(m_password, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_confirm, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_acknowledge, &QCheckBox::toggled, this, [this] { refresh(); });
    // Sets the initial button states. It dereferences the buttons, the password field and the
    // check box, so it has to come after all of them are created.
    refresh();
    m_password->setFocus();
}

// Runs however the dialog ended, accepted, cancelled or destroyed with its parent. The fields are
// still valid here, because child widgets are deleted later, in the QWidget base destructor.
VaultSetupDialog::~VaultSetupDialog()
{
    wipeField(m_password);
    wipeField(m_confirm);
}

void VaultSetupDialog::refresh()
{
    m_cancel->setEnabled(!isBusy());
    // Only an empty password or a missing acknowledgement disables the button. A short or
    // mismatched password leaves it enabled, so that submit() can explain the problem.
    m_create->setEnabled(m_acknowledge->isChecked() && !m_password->text().isEmpty() && !isBusy());
    setButtonBusy(m_create, isBusy());
}

void VaultSetupDialog::submit()
{
    if (!m_acknowledge->isChecked() || m_password->text().isEmpty() || isBusy())
        return;
    // Used as typed: a blank is part of a password.
    const QString password = m_password->text();
    // Checked before the length: "abc" with "abd" reports the mismatch, while "abc" typed twice
    // reaches the next check and reports the length.
    if (password != m_confirm->text()) {
        showErrorLine(m_error, QStringLiteral("Las contraseñas no coinciden."));
        return;
    }
    // size() counts UTF-16 units, so seven plain letters are refused and eight pass, while a
    // character outside the basic plane counts as two.
    if (password.size() < 8) {
        showErrorLine(m_error, QStringLiteral("La contraseña debe tener al menos 8 caracteres."));
        return;
    }
    showErrorLine(m_error, {});
    // Busy before the coroutine starts, so a second click returns at the top of submit() and
    // cannot start another setup.
    setBusy(true);
    fireAndForget(run(this, m_vault, secretText(m_password)));
}

// Static, with everything it needs passed in, so it can go on after the dialog is destroyed.
// `vault` is a plain pointer and has to stay alive until the awaited setup ends.
QCoro::Task<void> VaultSetupDialog::run(QPointer<VaultSetupDialog> self, VaultStateNotifier* vault, SecretText password)
{
    auto attempt = captureFailure(vault->setup(std::move(password)));
    // The failure arrives as a value instead of an exception, so the lines below run in both
    // cases. It is logged even if the dialog has gone; only the on-screen part needs `self`.
    const std::exception_ptr failure = (co_await std::move(attempt)).failure;
    if (failure)
        logScreenFailure(QStringLiteral("VaultSetupDialog.setup"), failure);
    if (self)
        self->conclude(failure, self->m_error, QStringLiteral("Error al crear la bóveda: "));
}

// --- unlock --------------------------------------------------------------------------------

UnlockDialog::UnlockDialog(QWidget* context, VaultStateNotifier* vault, UnlockPurpose purpose)
    : VaultDialog(context, true, QStringLiteral("Ingresá tu contraseña maestra"), QStringLiteral("unlockDialog"))
    , m_vault(vault)
{
    QWidget* box = card();
    // The purpose changes this sentence alone; unlocking works the same for both.
    auto* intro =
        new QLabel(purpose == UnlockPurpose::clientCredentials
                       ? QStringLiteral("Ingresá tu contraseña maestra para ver las credenciales de este cliente.")
                       : QStringLiteral("Ingresá tu contraseña maestra para desbloquear la bóveda."),
                   box);
    intro->setObjectName(QStringLiteral("unlockIntro"));
    intro->setWordWrap(true);
    body()->addWidget(intro);

    const ColorScheme& scheme = Theme::current().scheme();
    m_banner = new QFrame(box);
    m_banner->setObjectName(QStringLiteral("unlockBanner"));
    // The selectors limit the colours to the banner and its labels, so the reset button inside
    // keeps the tone set for it below.
    m_banner->setStyleSheet(QStringLiteral("#unlockBanner { background: %1; border-radius: 8px; } "
                                           "#unlockBanner QLabel { color: %2; }")
                                .arg(cssColor(scheme.errorContainer), cssColor(scheme.onErrorContainer)));
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(12, 6, 6, 6);
    auto* bannerText = new QLabel(QStringLiteral("Muchos intentos fallidos. ¿Olvidaste tu contraseña?"), m_banner);
    bannerText->setWordWrap(true);
    bannerRow->addWidget(bannerText, 1);
    auto* bannerReset = new QPushButton(QStringLiteral("Vaciar bóveda"), m_banner);
    bannerReset->setObjectName(QStringLiteral("bannerResetButton"));
    setButtonVariant(bannerReset, ButtonVariant::text);
    setTextTone(bannerReset, TextTone::error);
    bannerRow->addWidget(bannerReset);
    body()->addWidget(m_banner);
    // Leaves by the same result as a cancel; the flag is what tells the two apart. It is set
    // before finish() so that showUnlockDialog finds it when its wait ends.
    connect(bannerReset, &QPushButton::clicked, this, [this] {
        m_resetRequested = true;
        finish(QDialog::Rejected);
    });

    m_password = secretField(QStringLiteral("unlockPassword"), box);
    auto* reveal = new RevealButton({m_password}, box);
    reveal->setObjectName(QStringLiteral("unlockReveal"));
    body()->addWidget(fieldCaption(QStringLiteral("Contraseña maestra"), box));
    body()->addWidget(fieldRow(m_password, reveal, box));
    m_error = errorLine(QStringLiteral("unlockError"), box);
    body()->addWidget(m_error);
    m_cancel = addAction(QStringLiteral("Cancelar"), QStringLiteral("cancelButton"), false);
    m_unlock = addAction(QStringLiteral("Desbloquear"), QStringLiteral("unlockButton"), true);
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(QDialog::Rejected); });
    connect(m_unlock, &QPushButton::clicked, this, &UnlockDialog::submit);
    connect(m_password, &QLineEdit::returnPressed, this, &UnlockDialog::submit);
    refresh();
    m_password->setFocus();
}

UnlockDialog::~UnlockDialog()
{
    wipeField(m_password);
}

void UnlockDialog::refresh()
{
    // The count belongs to the vault, not to this dialog: a dialog opened when it is already 10
    // shows the banner at once, and one that reaches 10 while open shows it at the next refresh().
    m_banner->setVisible(m_vault->failedAttempts() >= kManyAttempts);
    m_cancel->setEnabled(!isBusy());
    m_unlock->setEnabled(!isBusy());
    setButtonBusy(m_unlock, isBusy());
}

void UnlockDialog::submit()
{
    // Enter in the field gets here even while the button is disabled, so the busy check is needed.
    // An empty password is ignored without a message.
    if (isBusy() || m_password->text().isEmpty())
        return;
    showErrorLine(m_error, {});
    setBusy(true);
    fireAndForget(run(this, m_vault, secretText(m_password)));
}

QCoro::Task<void> UnlockDialog::run(QPointer<UnlockDialog> self, VaultStateNotifier* vault, SecretText password)
{
    auto attempt = captureFailure(vault->unlock(std::move(password)));
    const std::exception_ptr failure = (co_await std::move(attempt)).failure;
    // Nothing is logged or shown once the dialog is gone. This also guards the uses of `self`
    // below.
    if (!self)
        co_return;
    if (!failure) {
        self->finish(QDialog::Accepted);
        co_return;
    }
    QString message;
    // A wrong password is an expected outcome and is not logged. The count is read after the
    // attempt, so the wording fits the latest total.
    if (isWrongMasterPassword(failure)) {
        message = wrongPasswordMessage(vault->failedAttempts());
    } else {
        logScreenFailure(QStringLiteral("UnlockDialog.unlock"), failure);
        message = vaultErrorMessage(failure);
    }
    showErrorLine(self->m_error, message);
    // Last, because it runs refresh(), which enables the buttons and decides again whether the
    // banner is due.
    self->setBusy(false);
}

// --- reset ---------------------------------------------------------------------------------

ResetVaultDialog::ResetVaultDialog(QWidget* context, VaultDialogDeps deps)
    : VaultDialog(context, false, QStringLiteral("Vaciar bóveda"), QStringLiteral("resetVaultDialog")),
      m_deps(std::move(deps))
{
    QWidget* box = card();
    const ColorScheme& scheme = Theme::current().scheme();
    m_countProgress = new QProgressBar(box);
    m_countProgress->setObjectName(QStringLiteral("resetCountProgress"));
    // An equal minimum and maximum makes Qt show a moving indicator without a percentage, as the
    // duration of the count is unknown.
    m_countProgress->setRange(0, 0);
    m_countProgress->setTextVisible(false);
    m_countProgress->setFixedHeight(3);
    body()->addWidget(m_countProgress);
    m_count = new QLabel(box);
    m_count->setObjectName(QStringLiteral("resetCount"));
    m_count->setWordWrap(true);
    // The texts set in loadCount() use HTML tags for colour and weight.
    m_count->setTextFormat(Qt::RichText);
    m_count->hide();
    body()->addWidget(m_count);
    auto* permanent = new QLabel(QStringLiteral("Esta acción es permanente e irreversible. No hay forma de recuperar "
                                                "las credenciales una vez vaciada la bóveda."),
                                 box);
    permanent->setWordWrap(true);
    body()->addWidget(permanent);
    body()->addWidget(new QLabel(QStringLiteral("Para confirmar, escribí exactamente:"), box));
    auto* phrase = new QLabel(kResetPhrase, box);
    phrase->setObjectName(QStringLiteral("resetPhrase"));
    phrase->setStyleSheet(QStringLiteral("#resetPhrase { background: %1; color: %2; font-family: monospace; "
                                         "font-weight: bold; letter-spacing: 2px; padding: 4px 10px; "
                                         "border-radius: 4px; }")
                              .arg(cssColor(scheme.errorContainer), cssColor(scheme.onErrorContainer)));
    body()->addWidget(phrase, 0, Qt::AlignLeft);
    m_confirm = new QLineEdit(box);
    m_confirm->setObjectName(QStringLiteral("resetConfirm"));
    m_confirm->setPlaceholderText(QStringLiteral("Escribí VACIAR para confirmar"));
    // Asks input methods not to predict words or capitalise on their own, since the phrase has to
    // be typed exactly.
    m_confirm->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    body()->addWidget(m_confirm);
    m_error = errorLine(QStringLiteral("resetError"), box);
    body()->addWidget(m_error);
    m_cancel = addAction(QStringLiteral("Cancelar"), QStringLiteral("cancelButton"), false);
    m_reset = addAction(QStringLiteral("Vaciar bóveda"), QStringLiteral("resetButton"), false);
    setTextTone(m_reset, TextTone::error);
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(QDialog::Rejected); });
    connect(m_reset, &QPushButton::clicked, this, &ResetVaultDialog::submit);
    connect(m_confirm, &QLineEdit::returnPressed, this, &ResetVaultDialog::submit);
    // Refreshes only when the match flips: "VACIA" changes nothing, "VACIAR" enables the button,
    // and one more character disables it again.
    connect(m_confirm, &QLineEdit::textChanged, this, [this](const QString& text) {
        const bool matches = text == kResetPhrase;
        if (matches == m_matches)
            return;
        m_matches = matches;
        refresh();
    });
    refresh();
    m_confirm->setFocus();
    // Started last, because it updates the progress bar and the count label. The buttons don't
    // wait for it: a slow or failed count does not hold back the reset.
    fireAndForget(loadCount(this, m_deps.reset));
}

QCoro::Task<void> ResetVaultDialog::loadCount(QPointer<ResetVaultDialog> self, VaultResetService* reset)
{
    // Stays empty only on failure, so a count of 0 is still shown as a count and not as an error.
    std::optional<int> count;
    std::exception_ptr failure;
    try {
        auto counting = reset->countCredentials();
        count = co_await std::move(counting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logScreenFailure(QStringLiteral("ResetVaultDialog.count"), failure);
    if (!self)
        co_return;
    self->m_countProgress->hide();
    const QString error = cssColor(Theme::current().scheme().error);
    if (count) {
        self->m_count->setText(QStringLiteral("<b style=\"color:%1\">%2</b> credenciales serán eliminadas "
                                              "permanentemente")
                                   .arg(error, formatCount(*count)));
    } else {
        self->m_count->setText(
            QStringLiteral("<span style=\"color:%1\">No se pudo obtener la cantidad de credenciales.</span>").arg(error));
    }
    self->m_count->show();
}

void ResetVaultDialog::refresh()
{
    m_cancel->setEnabled(!isBusy());
    m_reset->setEnabled(m_matches && !isBusy());
    setButtonBusy(m_reset, isBusy());
}

void ResetVaultDialog::submit()
{
    // Enter in the field calls this even while the button is disabled, so the phrase has to be
    // checked here too.
    if (!m_matches || isBusy())
        return;
    showErrorLine(m_error, {});
    setBusy(true);
    fireAndForget(run(this, m_deps));
}

// `deps` is the coroutine's own copy, so afterReset can still be called if the dialog is destroyed
// during the reset. It runs only on success, and before the dialog is accepted, so whoever awaits
// the dialog resumes after it.
QCoro::Task<void> ResetVaultDialog::run(QPointer<ResetVaultDialog> self, VaultDialogDeps deps)
{
    auto attempt = captureFailure(discardCount(deps.reset->resetVault()));
    const std::exception_ptr failure = (co_await std::move(attempt)).failure;
    if (failure) {
        logScreenFailure(QStringLiteral("ResetVaultDialog.reset"), failure);
    } else if (deps.afterReset) {
        deps.afterReset();
    }
    if (self)
        self->conclude(failure, self->m_error, QStringLiteral("Error al vaciar la bóveda: "));
}

// --- opening -------------------------------------------------------------------------------

QCoro::Task<bool> showVaultSetupDialog(QWidget* context, VaultDialogDeps deps)
{
    // No co_await here: this is a plain function that creates the dialog at once and hands back
    // the task from acceptedBy.
    return acceptedBy(new VaultSetupDialog(context, deps.vault));
}

// Yields true only when the dialog was accepted, that is, after a successful unlock. Cancelling
// gives false, and so does the way through the reset dialog, whatever its outcome.
QCoro::Task<bool> showUnlockDialog(QWidget* context, VaultDialogDeps deps, UnlockPurpose purpose)
{
    // Both the screen and the dialog can be destroyed during the wait, so each is followed by a
    // QPointer and checked afterwards.
    QPointer<QWidget> screen = context;
    auto* dialog = new UnlockDialog(context, deps.vault, purpose);
    QPointer<UnlockDialog> guard = dialog;
    auto waiting = openAndWait(dialog);
    const int result = co_await std::move(waiting);
    const bool resetRequested = guard && guard->resetRequested();
    // Deferred to the event loop, since this code may be resumed from within one of the dialog's
    // own signals.
    if (guard)
        guard->deleteLater();
    // Without the screen there is nothing to open the reset dialog over, and the request is
    // dropped. `deps` can be moved here because it is not used again.
    if (resetRequested && screen) {
        auto reset = showResetVaultDialog(screen, std::move(deps));
        co_await std::move(reset);
        co_return false;
    }
    co_return result == QDialog::Accepted;
}

QCoro::Task<bool> showResetVaultDialog(QWidget* context, VaultDialogDeps deps)
{
    return acceptedBy(new ResetVaultDialog(context, std::move(deps)));
}

} // namespace tallyra
