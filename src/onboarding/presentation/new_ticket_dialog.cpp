/*
 * Collects the subject, category, description, contact details and consent for a support ticket,
 * then sends it. Edits run refreshFooter(), which updates the counters, the list of what is
 * missing and the send button. Send and retry both enter submit(), which validates and goes on to
 * startSend(), by way of confirmAndSubmit() when an earlier attempt may have arrived. startSend()
 * builds the draft and send() waits for the outcome. m_submitting keeps two sends from
 * overlapping, and m_outcomeUnknown remembers a doubtful attempt. The coroutines hold the dialog
 * in a QPointer because it can be destroyed while they wait.
 */
#include "onboarding/presentation/new_ticket_dialog.h"

#include "design_system/components/form_dialog_parts.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/refusal_in_view.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "onboarding/application/support_use_cases.h"
#include "onboarding/presentation/support_screen_parts.h"
#include "shared/logging/fire_and_forget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

namespace {

// Shortens the subject for the snack bar. One of 50 characters stays whole, while one of 60
// becomes its first 47 plus the ellipsis, 48 in all.
QString snackSubject(const QString& subject)
{
    return subject.size() > 50 ? subject.left(47) + QStringLiteral("…") : subject;
}

QLabel* counterLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    setTextRole(label, TextRole::bodySmall);
    setTextTone(label, TextTone::muted);
    label->setAlignment(Qt::AlignRight);
    return label;
}

// Starts hidden; submit() shows it when its field has an error and hides it again once the field
// is valid.
QLabel* fieldErrorLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    setTextRole(label, TextRole::bodySmall);
    setTextTone(label, TextTone::error);
    label->hide();
    return label;
}

// Under a field: its error on the left, its character count on the right.
void addFieldFoot(QVBoxLayout* column, QWidget* parent, QLabel*& error, QLabel*& counter)
{
    error = fieldErrorLabel(parent);
    counter = counterLabel(parent);
    auto* foot = new QHBoxLayout;
    foot->addWidget(error, 1);
    foot->addWidget(counter);
    column->addLayout(foot);
}

} // namespace

NewTicketDialog::NewTicketDialog(NewTicketSources sources, QWidget* parent)
    : QDialog(parent), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("newTicketDialog"));
    setWindowTitle(QStringLiteral("Abrir nuevo ticket"));
    setMaximumWidth(560);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenHeight = screen ? screen->availableGeometry().height() : 800;
    // Nine tenths of the available height, held between 420 and 720. A height of 1080 gives 972
    // and so 720, 768 gives 691, and 400 gives 360 and so 420. Without a primary screen, 800 is
    // assumed, which also ends at 720.
    setMaximumHeight(std::clamp(screenHeight * 9 / 10, 420, 720));
    const ColorScheme& scheme = Theme::current().scheme();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 12);
    auto* header = new QHBoxLayout;
    header->addWidget(supportGlyphLabel(Glyph::mail, 24, scheme.primary, this));
    auto* title = new QLabel(QStringLiteral("Abrir nuevo ticket"), this);
    setTextRole(title, TextRole::titleLarge);
    header->addWidget(title, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("ticketClose"));
    close->setIcon(glyphIcon(Glyph::close, scheme.onSurfaceVariant));
    close->setToolTip(QStringLiteral("Cerrar"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    outer->addLayout(header);

    // Only the fields scroll. The header, the missing list, the send error and the buttons are
    // laid out outside this area, so they stay visible on a short screen.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget(scroll);
    auto* column = new QVBoxLayout(form);
    column->setSpacing(6);

    column->addWidget(new QLabel(QStringLiteral("Asunto *"), form));
    m_subject = new QLineEdit(form);
    m_subject->setObjectName(QStringLiteral("ticketSubject"));
    m_subject->setPlaceholderText(QStringLiteral("Ej: El flujo de cobro no envió el mensaje"));
    // The line edit itself refuses longer input, so no trimming handler like the description's is
    // needed here.
    m_subject->setMaxLength(kTicketSubjectMax);
    column->addWidget(m_subject);
    addFieldFoot(column, form, m_subjectError, m_subjectCounter);

    column->addWidget(new QLabel(QStringLiteral("Tipo de consulta"), form));
    m_category = new QComboBox(form);
    m_category->setObjectName(QStringLiteral("ticketCategory"));
    // The enum value travels as item data, and startSend() casts it back. The order of the items
    // can change without affecting what is sent.
    for (const TicketCategory category : allTicketCategories())
        m_category->addItem(ticketCategoryLabel(category), int(category));
    column->addWidget(m_category);

    column->addWidget(new QLabel(QStringLiteral("Descripción *"), form));
    m_description = new QPlainTextEdit(form);
    m_description->setObjectName(QStringLiteral("ticketDescription"));
    // Tab moves on to the next field instead of entering a tab character, so the form can be
    // filled in from the keyboard.
    m_description->setTabChangesFocus(true);
    m_description->setPlaceholderText(QStringLiteral("Contá qué pasó, en qué sección estabas, qué esperabas que pasara."));
    // Room for four lines of text plus 16 for the margins: a line spacing of 17 gives 84 pixels.
    // Longer text scrolls inside the field.
    m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 4 + 16);
    column->addWidget(m_description);
    addFieldFoot(column, form, m_descriptionError, m_descriptionCounter);

    auto* reporter = new QHBoxLayout;
    reporter->setSpacing(12);
    auto* emailColumn = new QVBoxLayout;
    emailColumn->addWidget(new QLabel(QStringLiteral("Tu email"), form));
    m_email = new QLineEdit(form);
    m_email->setObjectName(QStringLiteral("ticketEmail"));
    m_email->setPlaceholderText(QStringLiteral("nombre@estudio.com.ar"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    emailColumn->addWidget(m_email);
    auto* nameColumn = new QVBoxLayout;
    nameColumn->addWidget(new QLabel(QStringLiteral("Tu nombre / estudio"), form));
    m_name = new QLineEdit(form);
    m_name->setObjectName(QStringLiteral("ticketName"));
    m_name->setPlaceholderText(QStringLiteral("Estudio Contable Trelluz"));
    nameColumn->addWidget(m_name);
    reporter->addLayout(emailColumn, 1);
    reporter->addLayout(nameColumn, 1);
    column->addLayout(reporter);

    // No log is attached by this version, so the form offers none.
    m_consent = new QCheckBox(QStringLiteral("Acepto el envío de estos datos (Ley 25.326)"), form);
    m_consent->setObjectName(QStringLiteral("consent_checkbox"));
    column->addSpacing(6);
    column->addWidget(m_consent);
    auto* consentHint = new QLabel(QStringLiteral("Tus datos solo se usan para responder tu consulta."), form);
    setTextRole(consentHint, TextRole::bodySmall);
    setTextTone(consentHint, TextTone::muted);
    consentHint->setContentsMargins(24, 0, 0, 0);
    column->addWidget(consentHint);
    column->addStretch(1);
    scroll->setWidget(form);
    keepFocusedFieldInView(scroll);
    outer->addWidget(scroll, 1);

    outer->addWidget(makeDivider(Qt::Horizontal, this));
    m_missing = new QLabel(this);
    m_missing->setObjectName(QStringLiteral("ticketMissing"));
    m_missing->setAlignment(Qt::AlignRight);
    m_missing->setWordWrap(true);
    setTextTone(m_missing, TextTone::error);
    QFont italic = m_missing->font();
    italic.setItalic(true);
    m_missing->setFont(italic);
    outer->addWidget(m_missing);
    auto* sendErrorRow = new QHBoxLayout;
    m_sendError = new QLabel(this);
    m_sendError->setObjectName(QStringLiteral("ticketSendError"));
    m_sendError->setWordWrap(true);
    setTextTone(m_sendError, TextTone::error);
    m_sendError->hide();
    sendErrorRow->addWidget(m_sendError, 1);
    m_sendRetry = new QPushButton(QStringLiteral("Reintentar"), this);
    m_sendRetry->setObjectName(QStringLiteral("ticketSendRetry"));
    m_sendRetry->setIcon(glyphIcon(Glyph::refresh, scheme.primary));
    setButtonVariant(m_sendRetry, ButtonVariant::text);
    // Buttons in a dialog are auto-default unless told otherwise, and Enter could then press this
    // one and send again.
    m_sendRetry->setAutoDefault(false);
    m_sendRetry->hide();
    // Retry takes the same path as the send button, so the fields are checked again and their
    // current contents are sent, not those of the failed attempt.
    connect(m_sendRetry, &QPushButton::clicked, this, [this] { submit(); });
    sendErrorRow->addWidget(m_sendRetry, 0, Qt::AlignTop);
    outer->addLayout(sendErrorRow);
    const FormDialogActions actions = addFormDialogActions(
        this, outer, QStringLiteral("Enviar ticket"), QStringLiteral("ticketCancel"), QStringLiteral("submit_button"));
    m_cancel = actions.cancel;
    // addFormDialogActions() supplies the button, and the settings below adjust it for this form.
    m_submit = actions.confirm;
    // Enter in the subject must not send a half-written ticket.
    m_submit->setDefault(false);
    m_submit->setAutoDefault(false);
    m_submit->setIcon(glyphIcon(Glyph::send, scheme.onPrimary));
    m_submit->setMinimumWidth(150);
    m_spinner = addButtonSpinner(m_submit);
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });

    connect(m_subject, &QLineEdit::textChanged, this, [this] { refreshFooter(); });
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        // The field's own limit: what is pasted beyond 5000 characters is dropped.
        if (m_description->toPlainText().size() > kTicketDescriptionMax) {
            // setPlainText() emits textChanged again, which re-enters this handler once; the text
            // is then within the limit, so it goes no further. Replacing the text also resets the
            // caret, so it is put at the end, and it clears the field's undo history.
            QTextCursor cursor = m_description->textCursor();
            m_description->setPlainText(m_description->toPlainText().left(kTicketDescriptionMax));
            cursor.movePosition(QTextCursor::End);
            m_description->setTextCursor(cursor);
        }
        refreshFooter();
    });
    connect(m_consent, &QCheckBox::toggled, this, [this] { refreshFooter(); });
    connect(m_category, &QComboBox::currentIndexChanged, this, [this] { refreshFooter(); });
    // No signal has fired yet, so this first call sets the counters, the missing list and the
    // disabled send button.
    refreshFooter();
    resize(560, std::min(maximumHeight(), 640));
    // Started last because it fills m_email and m_name, which must exist by then. The form is
    // usable while the settings load.
    fireAndForget(hydrate(this));
}

// Prefills the email and name from the studio settings. Without a loader, or when loading fails,
// the fields stay as they are and the user can still send.
QCoro::Task<void> NewTicketDialog::hydrate(QPointer<NewTicketDialog> self)
{
    if (!self->m_sources.studioSettings)
        co_return;
    // The function is copied into the coroutine's frame because the dialog, and m_sources with it,
    // may be gone before the load ends. If it holds a coroutine lambda, the captures live in this
    // copy and must last through the wait.
    std::function<QCoro::Task<StudioSettings>()> load = self->m_sources.studioSettings;
    std::optional<StudioSettings> settings;
    try {
        auto read = load();
        settings = co_await std::move(read);
    } catch (...) {
        logScreenFailure(QStringLiteral("NewTicketDialog.hydrate"), std::current_exception(), LogLevel::fine);
    }
    // The dialog may have been destroyed during the wait, so self is tested before it is used
    // again.
    if (!self || !settings)
        co_return;
    // What the user already typed is never overwritten.
    if (self->m_email->text().isEmpty() && settings->email && !settings->email->address().isEmpty())
        self->m_email->setText(settings->email->address());
    // Checked separately from the email, so a user who typed only one of the two still gets the
    // other filled in.
    if (self->m_name->text().isEmpty() && !settings->name.isEmpty())
        self->m_name->setText(settings->name);
}

// Names what still blocks sending, in the order of the form. Email and name are optional and do
// not appear.
QStringList NewTicketDialog::missingFields() const
{
    QStringList missing;
    if (m_subject->text().trimmed().isEmpty())
        missing.append(QStringLiteral("asunto"));
    // Counted after trimming, unlike the counter under the field: "hola" with three spaces on each
    // side shows as 10 there but counts as 4 here.
    if (m_description->toPlainText().trimmed().size() < kTicketDescriptionMin)
        missing.append(QStringLiteral("descripción (mín. 10 caracteres)"));
    if (!m_consent->isChecked())
        missing.append(QStringLiteral("aceptar el envío de datos"));
    return missing;
}

bool NewTicketDialog::canSubmit() const
{
    return !m_submitting && missingFields().isEmpty();
}

// The limits in these sentences are plain text, as are those in descriptionError() and
// missingFields(). Changing a constant does not change the wording.
QString NewTicketDialog::subjectError() const
{
    const QString subject = m_subject->text().trimmed();
    if (subject.isEmpty())
        return QStringLiteral("El asunto es requerido.");
    if (subject.size() > kTicketSubjectMax)
        return QStringLiteral("Máximo 200 caracteres.");
    return {};
}

// Empty is tested before too short, so a blank description is reported as required and not as
// shorter than the minimum.
QString NewTicketDialog::descriptionError() const
{
    const QString description = m_description->toPlainText().trimmed();
    if (description.isEmpty())
        return QStringLiteral("La descripción es requerida.");
    if (description.size() < kTicketDescriptionMin)
        return QStringLiteral("Mínimo 10 caracteres.");
    if (description.size() > kTicketDescriptionMax)
        return QStringLiteral("Máximo 5000 caracteres.");
    return {};
}

void NewTicketDialog::refreshFooter()
{
    m_subjectCounter->setText(QStringLiteral("%1/%2").arg(m_subject->text().size()).arg(kTicketSubjectMax));
    m_descriptionCounter->setText(
        QStringLiteral("%1/%2").arg(m_description->toPlainText().size()).arg(kTicketDescriptionMax));
    // While a send is running nothing is listed as missing, although canSubmit() is false then
    // too; the button is disabled because of the send, not the fields.
    const QStringList missing = m_submitting ? QStringList() : missingFields();
    const bool able = canSubmit();
    m_missing->setVisible(!able && !m_submitting && !missing.isEmpty());
    m_missing->setText(QStringLiteral("Falta: ") + missing.join(QStringLiteral(" · ")) + QStringLiteral("."));
    m_submit->setEnabled(able);
    m_submit->setToolTip(able ? QString() : QStringLiteral("Falta: ") + missing.join(QStringLiteral(", ")));
}

// Switches the whole dialog between idle and sending. The button's text and icon make way for the
// spinner, and refreshFooter() runs last because it reads the new m_submitting to enable or
// disable the button.
void NewTicketDialog::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    m_cancel->setEnabled(!submitting);
    m_submit->setText(submitting ? QString() : QStringLiteral("Enviar ticket"));
    m_submit->setIcon(submitting ? QIcon() : glyphIcon(Glyph::send, Theme::current().scheme().onPrimary));
    m_spinner->setVisible(submitting);
    refreshFooter();
}

void NewTicketDialog::submit()
{
    // Both errors are worked out and shown before any return, so the user sees them together and
    // old ones disappear. The checks matter even though the send button is disabled for an
    // incomplete form, since the retry button is not and leads here as well.
    const QString subjectMessage = subjectError();
    const QString descriptionMessage = descriptionError();
    m_subjectError->setText(subjectMessage);
    m_subjectError->setVisible(!subjectMessage.isEmpty());
    m_descriptionError->setText(descriptionMessage);
    m_descriptionError->setVisible(!descriptionMessage.isEmpty());
    if (m_submitting || !subjectMessage.isEmpty() || !descriptionMessage.isEmpty() || !m_consent->isChecked())
        return;
    // An earlier attempt may already have created the ticket, so the user is asked before a second
    // one is sent.
    if (m_outcomeUnknown) {
        fireAndForget(confirmAndSubmit(this));
        return;
    }
    startSend();
}

// Sends only if the user agrees and the dialog still exists when the answer comes.
QCoro::Task<void> NewTicketDialog::confirmAndSubmit(QPointer<NewTicketDialog> self)
{
    auto ask = confirmTicketResend(self.data());
    const bool again = co_await std::move(ask);
    if (self && again)
        self->startSend();
}

void NewTicketDialog::startSend()
{
    // Tested again because submit() made its check before the question was asked, and another send
    // could have begun while it was open.
    if (m_submitting)
        return;
    SupportTicketDraft draft;
    // Trimmed just as the validation trims, so what was measured is what is sent.
    draft.subject = m_subject->text().trimmed();
    draft.description = m_description->toPlainText().trimmed();
    draft.category = TicketCategory(m_category->currentData().toInt());
    const QString name = m_name->text().trimmed();
    const QString email = m_email->text().trimmed();
    // A blank name or email is sent as absent, not as an empty string.
    draft.reporterName = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    draft.reporterEmail = email.isEmpty() ? std::nullopt : std::optional<QString>(email);
    draft.attachLogs = false;
    m_sendError->hide();
    m_sendRetry->hide();
    // Set before the coroutine starts, so a second click finds the button disabled and
    // m_submitting already true.
    setSubmitting(true);
    fireAndForget(send(this, std::move(draft)));
}

// Puts the sentence in the dialog, with the retry button only when another attempt makes sense.
// startSend() hides both again.
void NewTicketDialog::showSendError(const QString& text, bool retryable)
{
    m_sendError->setText(text);
    m_sendError->show();
    m_sendRetry->setVisible(retryable);
}

QCoro::Task<void> NewTicketDialog::send(QPointer<NewTicketDialog> self, SupportTicketDraft draft)
{
    // Copied so that the use case and the notifier can still be reached after accept(), without
    // going through the dialog.
    NewTicketSources sources = self->m_sources;
    // The snack bar goes on the dialog's parent, which outlives the dialog.
    QPointer<QWidget> host = self->parentWidget();
    // Shared between supportWrite() and the error handler below, which reads it once a failure is
    // known. It starts at askFirst, so a failure that leaves it untouched counts as one that may
    // have arrived.
    auto retry = std::make_shared<ChangeRetry>(ChangeRetry::askFirst);
    ScreenWrite write = supportWrite(QStringLiteral("NewTicketDialog.submit"),
                                     QStringLiteral("Error inesperado al enviar el ticket. Intentá de nuevo."), retry);
    write.onError = [self, host, retry](const QString& text) {
        // On the page, as the success's: on the dialog it would float over its own buttons. The
        // sentence stays in the dialog after the snack bar is gone.
        showErrorSnackBar(host ? host.data() : self.data(), text);
        // Once an attempt may have arrived, every later one asks, whatever stopped the last.
        self->m_outcomeUnknown = self->m_outcomeUnknown || *retry == ChangeRetry::askFirst;
        self->showSendError(text, *retry != ChangeRetry::none);
    };
    write.onBusy = [self](bool busy) { self->setSubmitting(busy); };
    QCoro::Task<QString> sending = sources.submit->execute(draft);
    auto run = runScreenWriteFor(self.data(), std::move(write), std::move(sending));
    const std::optional<QString> sent = co_await std::move(run);
    // Nothing below may run on a destroyed dialog, so neither the snack bar nor the reload happens
    // in that case.
    if (!self)
        co_return;
    // An empty result means the send did not succeed. The dialog stays open with its fields
    // intact, and submitFinished marks the end of the attempt.
    if (!sent) {
        Q_EMIT self->submitFinished();
        co_return;
    }
    self->m_outcomeUnknown = false;
    // Closed before the snack bar appears on the parent, so the message is not shown behind the
    // dialog. From here on only locals are used.
    self->accept();
    if (host) {
        showSuccessSnackBar(host.data(), QStringLiteral("Ticket «") + snackSubject(draft.subject)
                                             + QStringLiteral("» enviado. Te respondemos por mail."));
    }
    // Refreshes the notifier's tickets after the send, whether or not there was a parent to show
    // the snack bar on.
    reloadMyTickets(sources.tickets);
}

} // namespace tallyra
