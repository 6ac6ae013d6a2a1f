/*
 * Offers to report a crash and sends the report as a bug ticket. offerCrashReport opens the dialog
 * only while the flag is pending and waits until it closes. Inside, a click goes through submit,
 * which asks first when an earlier send may have arrived; startSend then builds the draft and send
 * performs the write. The coroutines are static and hold the dialog through a QPointer, because it
 * can be destroyed while they are suspended.
 */
#include "onboarding/presentation/crash_prompt_dialog.h"

#include "design_system/components/form_dialog_parts.h"
#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "onboarding/application/support_state.h"
#include "onboarding/application/support_use_cases.h"
#include "onboarding/presentation/support_screen_parts.h"
#include "platform/clock.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

const QColor kAmber(0xFF, 0x8F, 0x00);

} // namespace

CrashPromptDialog::CrashPromptDialog(CrashReportSources sources, QWidget* parent)
    : QDialog(parent), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("crashPromptDialog"));
    setWindowTitle(QStringLiteral("Detectamos un crash anterior"));
    setFixedWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* sign = new GlyphLabel(Glyph::warning, 24, kAmber, this);
    header->addWidget(sign);
    auto* title = new QLabel(QStringLiteral("Detectamos un crash anterior"), this);
    setTextRole(title, TextRole::titleLarge);
    header->addWidget(title, 1);
    column->addLayout(header);
    auto* text = new QLabel(
        QStringLiteral("La aplicación se cerró inesperadamente. Nos ayudaría mucho saber qué pasó para arreglarlo."), this);
    text->setWordWrap(true);
    column->addWidget(text);

    // No log is attached by this version, so the dialog offers none.
    m_consent = new QCheckBox(QStringLiteral("Acepto el envío de estos datos (Ley 25.326)"), this);
    m_consent->setObjectName(QStringLiteral("crash_consent_checkbox"));
    column->addWidget(m_consent);
    column->addWidget(new QLabel(QStringLiteral("Si recordás qué estabas haciendo, escribilo acá (opcional)"), this));
    m_note = new QPlainTextEdit(this);
    m_note->setObjectName(QStringLiteral("crashNote"));
    m_note->setTabChangesFocus(true);
    m_note->setPlaceholderText(QStringLiteral("Ej: Estaba exportando el extracto del cliente X..."));
    // The height follows the font: three lines plus 16 pixels, so a line spacing of 17 gives 67.
    m_note->setFixedHeight(m_note->fontMetrics().lineSpacing() * 3 + 16);
    column->addWidget(m_note);

    // Enter never sends a report: the note is free text and the button is the only way.
    const FormDialogActions actions =
        addFormDialogActions(this, column, QStringLiteral("Reportar el crash"), QStringLiteral("crash_ignore_button"),
                             QStringLiteral("crash_report_button"));
    m_ignore = actions.cancel;
    m_ignore->setText(QStringLiteral("Ignorar"));
    m_report = actions.confirm;
    // Push buttons in a QDialog are auto-default from the start, so clearing the default flag
    // alone would still let Enter reach this one.
    m_report->setDefault(false);
    m_report->setAutoDefault(false);
    m_report->setIcon(glyphIcon(Glyph::bugReport, Theme::current().scheme().onPrimary));
    m_report->setMinimumWidth(170);
    m_spinner = addButtonSpinner(m_report);
    connect(m_report, &QPushButton::clicked, this, [this] { submit(); });

    // The toggle passes the current state back in, so in effect only the report button's enabled
    // state is worked out anew.
    connect(m_consent, &QCheckBox::toggled, this, [this] { setSubmitting(m_submitting); });
    setSubmitting(false);
}

// A blank note yields a fixed sentence. Otherwise the note is trimmed and followed by a blank
// line, a separator and the origin, so the user's words come first in the ticket.
QString CrashPromptDialog::describe(const QString& note)
{
    const QString trimmed = note.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Detectado por el sistema de marker file. Sin descripción adicional del usuario.");
    return trimmed + QStringLiteral("\n\n---\nDetectado por el sistema de marker file.");
}

// Consent is read again on each call, so after a failed send the report button comes back only if
// the box is still ticked. The box and the note stay editable during a send; the draft already
// holds its own copy of the text.
void CrashPromptDialog::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    m_ignore->setEnabled(!submitting);
    m_report->setEnabled(m_consent->isChecked() && !submitting);
    m_report->setText(submitting ? QString() : QStringLiteral("Reportar el crash"));
    m_report->setIcon(submitting ? QIcon() : glyphIcon(Glyph::bugReport, Theme::current().scheme().onPrimary));
    m_spinner->setVisible(submitting);
}

// The retry action of the snack bar enters here too, so the checks cannot rely on the button being
// enabled.
void CrashPromptDialog::submit()
{
    if (!m_consent->isChecked() || m_submitting)
        return;
    if (m_outcomeUnknown) {
        // The earlier attempt may already have created a ticket, and sending again unasked could
        // leave two.
        fireAndForget(confirmAndSubmit(this));
        return;
    }
    startSend();
}

// The dialog may be gone once the question is answered, so self is tested before use. A refusal
// changes nothing, and the next submit asks again.
QCoro::Task<void> CrashPromptDialog::confirmAndSubmit(QPointer<CrashPromptDialog> self)
{
    auto ask = confirmTicketResend(self.data());
    const bool again = co_await std::move(ask);
    if (self && again)
        self->startSend();
}

// The conditions are tested again because confirmAndSubmit arrives here after a suspension, when
// consent may have been withdrawn or another send begun.
void CrashPromptDialog::startSend()
{
    if (!m_consent->isChecked() || m_submitting)
        return;
    SupportTicketDraft draft;
    draft.description = describe(m_note->toPlainText());
    // The time is local and on a 24-hour clock: five past nine in the evening ends the subject
    // with 21:05.
    draft.subject = QStringLiteral("Crash automático ") + m_sources.clock->nowLocal().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    draft.category = TicketCategory::bug;
    draft.attachLogs = false;
    // Raised before send runs, so a further submit is turned away by the guard.
    setSubmitting(true);
    fireAndForget(send(this, std::move(draft)));
}

QCoro::Task<void> CrashPromptDialog::send(QPointer<CrashPromptDialog> self, SupportTicketDraft draft)
{
    // Copied before the first suspension, so the services and the parent can still be reached once
    // the dialog has closed.
    CrashReportSources sources = self->m_sources;
    QPointer<QWidget> host = self->parentWidget();
    // Shared with supportWrite and read in the error handler. It starts as askFirst, so a failure
    // that leaves it unchanged counts as possibly delivered.
    auto retry = std::make_shared<ChangeRetry>(ChangeRetry::askFirst);
    ScreenWrite write = supportWrite(QStringLiteral("CrashPromptDialog.submit"),
                                     QStringLiteral("Error inesperado al enviar el reporte. Intentá de nuevo."), retry);
    write.onError = [self, retry](const QString& text) {
        // Once an attempt may have arrived, every later one asks, whatever stopped the last.
        self->m_outcomeUnknown = self->m_outcomeUnknown || *retry == ChangeRetry::askFirst;
        // With none, the message is shown without a retry action.
        if (*retry == ChangeRetry::none) {
            showErrorSnackBar(self.data(), text);
            return;
        }
        // The snack bar's action may run after the dialog is gone, hence the test. It goes through
        // submit, so consent and the resend question apply again.
        showRetrySnackBar(self.data(), text, [self] {
            if (self)
                self->submit();
        });
    };
    write.onBusy = [self](bool busy) { self->setSubmitting(busy); };
    QCoro::Task<QString> sending = sources.submit->execute(draft);
    auto run = runScreenWriteFor(self.data(), std::move(write), std::move(sending));
    const std::optional<QString> ticketId = co_await std::move(run);
    if (!self)
        co_return;
    // No id means the write did not succeed. The dialog stays open with the note intact, and the
    // signal marks the end of the attempt.
    if (!ticketId) {
        Q_EMIT self->submitFinished();
        co_return;
    }
    self->m_outcomeUnknown = false;
    self->accept();
    // The dialog has just been accepted, so the thanks appear over its parent, provided that still
    // exists.
    if (host) {
        showSuccessSnackBar(host.data(), QStringLiteral("Reporte #") + shortTicketId(*ticketId)
                                             + QStringLiteral(" enviado. Gracias por avisarnos."));
    }
    reloadMyTickets(sources.tickets);
}

QCoro::Task<void> offerCrashReport(QPointer<QWidget> parent, CrashReportSources sources)
{
    // Taken out first because sources is moved into the dialog below, while the flag is still
    // needed for the connection.
    CrashReportFlag* crash = sources.crash;
    if (!parent || !crash || !crash->isPending())
        co_return;
    Logger::get(QStringLiteral("tallyra.onboarding.support"))
        .info(QStringLiteral("The previous run ended uncleanly: the crash report is offered"));
    auto* dialog = new CrashPromptDialog(std::move(sources), parent);
    // Closing deletes the dialog, which is why its coroutines test their QPointer after waiting.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // However it closes, the offer is over for this run.
    QObject::connect(dialog, &QDialog::finished, crash, &CrashReportFlag::dismiss);
    auto closing = openAndWait(dialog);
    co_await std::move(closing);
}

} // namespace tallyra
