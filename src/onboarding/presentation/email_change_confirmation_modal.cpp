/*
 * Asks for the six-digit code sent to a new email address and confirms the change through the
 * profile service. submit checks the code, askAndConfirm puts a question first when an earlier
 * code may have arrived, and confirm makes the call and turns a failure into a message or a
 * closing result. show runs the dialog and reduces its result to true for confirmed, false for an
 * expired code and no value for other endings. The coroutines are static and reach the dialog
 * through a QPointer, which they test after waiting.
 */
#include "onboarding/presentation/email_change_confirmation_modal.h"

#include "design_system/feedback/user_error_text.h"
#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "onboarding/application/change_retry.h"
#include "onboarding/application/profile_update_service.h"
#include "onboarding/presentation/support_screen_parts.h"
#include "shared/logging/fire_and_forget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

namespace tallyra {

EmailChangeConfirmationModal::EmailChangeConfirmationModal(std::shared_ptr<ProfileUpdateService> profile,
                                                           const QString& newEmail, QWidget* parent)
    : QDialog(parent), m_profile(std::move(profile))
{
    setObjectName(QStringLiteral("emailChangeConfirmation"));
    setWindowTitle(QStringLiteral("Confirmá tu nuevo email"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Confirmá tu nuevo email"), this);
    setTextRole(title, TextRole::titleLarge);
    column->addWidget(title);
    auto* content = new QWidget(this);
    content->setMaximumWidth(360);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    auto* intro = new QLabel(QStringLiteral("Te enviamos un código a ") + newEmail
                                 + QStringLiteral(". Ingresalo abajo para confirmar el cambio."),
                             content);
    intro->setObjectName(QStringLiteral("emailCodeIntro"));
    intro->setWordWrap(true);
    contentColumn->addWidget(intro);
    m_code = new QLineEdit(content);
    m_code->setObjectName(QStringLiteral("emailCodeField"));
    m_code->setAlignment(Qt::AlignCenter);
    m_code->setMaxLength(6);
    m_code->setPlaceholderText(QStringLiteral("123456"));
    // This is only a hint to the input method; the validator does the restricting. Its pattern
    // takes zero to six digits, so a short code is acceptable to it and Enter still emits
    // returnPressed, which lets submit answer with its message.
    m_code->setInputMethodHints(Qt::ImhDigitsOnly);
    // Only digits can be typed.
    m_code->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,6}")), m_code));
    contentColumn->addWidget(m_code);
    m_error = new QLabel(content);
    m_error->setObjectName(QStringLiteral("emailCodeError"));
    m_error->setWordWrap(true);
    setTextTone(m_error, TextTone::error);
    setTextRole(m_error, TextRole::bodySmall);
    m_error->hide();
    contentColumn->addWidget(m_error);
    auto* expiry = new QLabel(QStringLiteral("El código vence en 1 hora."), content);
    setTextRole(expiry, TextRole::bodySmall);
    setTextTone(expiry, TextTone::muted);
    contentColumn->addWidget(expiry);
    column->addWidget(content);

    const FormDialogActions actions = addFormDialogActions(
        this, column, QStringLiteral("Confirmar"), QStringLiteral("emailCodeCancel"), QStringLiteral("emailCodeConfirm"));
    m_cancel = actions.cancel;
    m_confirm = actions.confirm;
    // The code field's Enter submits on its own; a default button would submit a second time.
    m_confirm->setDefault(false);
    m_confirm->setAutoDefault(false);
    m_confirm->setMinimumWidth(110);
    m_spinner = addButtonSpinner(m_confirm);

    connect(m_confirm, &QPushButton::clicked, this, [this] { submit(); });
    connect(m_code, &QLineEdit::returnPressed, this, [this] { submit(); });
}

void EmailChangeConfirmationModal::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Focus is requested once control is back in the event loop, after the show event has been
    // handled. m_code is the timer's context object, so the call is dropped if the field is
    // destroyed first.
    QTimer::singleShot(0, m_code, [code = QPointer<QLineEdit>(m_code)] {
        if (code)
            code->setFocus();
    });
}

QString EmailChangeConfirmationModal::errorText() const
{
    // isHidden looks at the label's own state. isVisible would also be false while the dialog
    // itself is not on screen, and a message already set would then read as empty.
    return m_error->isHidden() ? QString() : m_error->text();
}

// An empty text also hides the label, which is how startConfirm removes the message of the
// previous attempt.
void EmailChangeConfirmationModal::setErrorText(const QString& text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

// The field is locked together with both buttons, so the code cannot be edited and neither Enter
// in the field nor the cancel button works during a call. m_submitting is what submit and
// startConfirm test.
void EmailChangeConfirmationModal::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    m_code->setEnabled(!submitting);
    m_cancel->setEnabled(!submitting);
    m_confirm->setEnabled(!submitting);
    m_confirm->setText(submitting ? QString() : QStringLiteral("Confirmar"));
    m_spinner->setVisible(submitting);
}

void EmailChangeConfirmationModal::submit()
{
    if (m_submitting)
        return;
    const QString code = m_code->text().trimmed();
    static const QRegularExpression sixDigits(QStringLiteral("^\\d{6}$"));
    // The validator lets partial input through, so the full length is required here: 12345 gets
    // the message, 123456 goes on.
    if (code.size() != 6 || !sixDigits.match(code).hasMatch()) {
        setErrorText(QStringLiteral("El código son 6 dígitos numéricos."));
        // A refused code counts as a finished attempt, although no call was made and the controls
        // were never locked.
        Q_EMIT submitFinished();
        return;
    }
    if (m_outcomeUnknown) {
        // The earlier code may already have confirmed the change, so the user decides before
        // another one is sent.
        fireAndForget(askAndConfirm(this, code));
        return;
    }
    startConfirm(code);
}

void EmailChangeConfirmationModal::startConfirm(const QString& code)
{
    // Tested again because askAndConfirm gets here after a suspension, when another call may have
    // started.
    if (m_submitting)
        return;
    setSubmitting(true);
    setErrorText({});
    fireAndForget(confirm(this, code));
}

// The code is taken by value, so what is sent is the code that was submitted, even if the field
// changes while the question is open. Declining ends the attempt with the signal and leaves
// m_outcomeUnknown set, so the next submit asks again.
QCoro::Task<void> EmailChangeConfirmationModal::askAndConfirm(QPointer<EmailChangeConfirmationModal> self, QString code)
{
    Confirmation question;
    question.objectName = QStringLiteral("reconfirmEmailCodeConfirm");
    question.title = QStringLiteral("¿Enviar el código de nuevo?");
    question.text =
        QStringLiteral("No se sabe si tu cuenta recibió el código anterior: puede que el cambio de email ya "
                       "esté confirmado.");
    question.confirmLabel = QStringLiteral("Enviar de nuevo");
    auto ask = askConfirmation(self.data(), question);
    const bool again = co_await std::move(ask);
    if (self && again)
        self->startConfirm(code);
    else if (self)
        Q_EMIT self->submitFinished();
}

QCoro::Task<void> EmailChangeConfirmationModal::confirm(QPointer<EmailChangeConfirmationModal> self, QString code)
{
    // This reference keeps the service alive for the call even if the dialog is destroyed
    // meanwhile.
    std::shared_ptr<ProfileUpdateService> profile = self->m_profile;
    auto call = profile->confirmEmailChange(code);
    // The modal tells each failure its own way below.
    auto running = runScreenRead(QStringLiteral("EmailChangeConfirmationModal.confirm"), std::move(call), LogLevel::fine);
    // A failure comes back inside the result instead of being thrown, so the dialog's existence
    // can be tested before the failure is handled.
    const ScreenRead<std::monostate> confirmed = co_await std::move(running);
    if (!self)
        co_return;
    const std::exception_ptr failure = confirmed.failure;
    if (!failure) {
        self->accept();
        co_return;
    }
    // Once a code may have arrived, every later one asks first, whatever stopped the last.
    self->m_outcomeUnknown = self->m_outcomeUnknown || profileRetryOf(failure) == ChangeRetry::askFirst;
    // Rethrowing gives the stored failure its type back. Handlers are tried from top to bottom, so
    // the general ones have to stay last: a broader type placed higher would take the cases meant
    // for those below it.
    try {
        std::rethrow_exception(failure);
    } catch (const OtpInvalidError&) {
        // Only a wrong code is cleared for retyping. The other failures that keep the dialog open
        // leave the digits in place, so the same code can be sent again.
        self->setErrorText(QStringLiteral("Código incorrecto"));
        self->m_code->clear();
    } catch (const OtpExpiredError&) {
        // The dialog has no control for requesting a new code, so it closes with its own result,
        // which show turns into false. The early return skips the unlocking and the signal below.
        self->done(kExpired);
        co_return;
    } catch (const ProfileOfflineError&) {
        self->setErrorText(QStringLiteral("Sin conexión. Intentá de nuevo más tarde."));
    } catch (const ProfileTimeoutError&) {
        self->setErrorText(QStringLiteral("Tu cuenta no respondió a tiempo: no se sabe si recibió el código."));
    } catch (const ProfileNoAnswerError&) {
        self->setErrorText(QStringLiteral("Se cortó la conexión antes de que tu cuenta respondiera: no se sabe si "
                                          "recibió el código."));
    } catch (const ProfileServerError&) {
        self->setErrorText(
            QStringLiteral("El servidor de tu cuenta respondió con un error: no se sabe si recibió el código."));
    } catch (const ProfileFormatError&) {
        self->setErrorText(
            QStringLiteral("La respuesta de tu cuenta no se pudo leer: no se sabe si recibió el código."));
    } catch (const ProfileApiError& error) {
        self->setErrorText(QStringLiteral("Error inesperado: ") + error.message());
    } catch (...) {
        // An answer that could not be read: told the same way, never left submitting.
        self->setErrorText(QStringLiteral("Error inesperado: ") + userErrorText(std::current_exception()));
    }
    // Reached by the failures that keep the dialog open. Unlocking comes before the signal, so a
    // listener finds the dialog ready for another attempt.
    self->setSubmitting(false);
    Q_EMIT self->submitFinished();
}

QCoro::Task<std::optional<bool>> EmailChangeConfirmationModal::show(QWidget* parent,
                                                                    std::shared_ptr<ProfileUpdateService> profile,
                                                                    QString newEmail)
{
    // The parent may delete the dialog during the wait, so it is held through a QPointer and
    // tested afterwards.
    QPointer<EmailChangeConfirmationModal> dialog = new EmailChangeConfirmationModal(std::move(profile), newEmail, parent);
    auto waiting = openAndWait(dialog.data());
    const int result = co_await std::move(waiting);
    // No delete-on-close attribute is set here, so the dialog is released by hand. deleteLater
    // waits for the event loop, which keeps the dialog alive for an accept or done call that may
    // still be on the stack.
    if (dialog)
        dialog->deleteLater();
    if (result == QDialog::Accepted)
        co_return true;
    if (result == kExpired)
        co_return false;
    // Cancelling or closing the window ends here, and the missing value lets the caller tell it
    // from an expired code.
    co_return std::nullopt;
}

} // namespace tallyra
