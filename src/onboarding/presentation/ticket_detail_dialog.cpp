/*
 * Shows one sent ticket and deletes it on request. Both delete buttons start detached coroutines
 * that end in remove(): "Eliminar ticket" goes through confirmDelete, "Reintentar" through
 * retryDelete. They share m_outcomeUnknown, which, once a failed delete may have reached the desk,
 * sends both buttons to the same "delete again" question. Each coroutine holds the dialog in a
 * QPointer and checks it after an awaited question or request, because the dialog can be destroyed
 * meanwhile. A successful delete closes the dialog, tells the parent and reloads the list.
 */
#include "onboarding/presentation/ticket_detail_dialog.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "onboarding/application/support_use_cases.h"
#include "onboarding/presentation/support_screen_parts.h"
#include "shared/logging/fire_and_forget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

TicketDetailDialog::TicketDetailDialog(TicketListSources sources, MyTicketSummary ticket, QWidget* parent)
    : QDialog(parent), m_sources(std::move(sources)), m_ticket(std::move(ticket))
{
    setObjectName(QStringLiteral("ticketDetailDialog"));
    setWindowTitle(m_ticket.subject);
    setMinimumWidth(420);
    setMaximumWidth(560);
    const ColorScheme& scheme = Theme::current().scheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(supportGlyphLabel(ticketCategoryGlyph(m_ticket.category), 24, scheme.primary, this), 0, Qt::AlignTop);
    auto* title = new QLabel(m_ticket.subject, this);
    title->setObjectName(QStringLiteral("ticketDetailTitle"));
    title->setWordWrap(true);
    setTextRole(title, TextRole::titleMedium);
    header->addWidget(title, 1);
    column->addLayout(header);

    auto* rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("ticketDetailRows"));
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    // The bold tag makes the line rich text, so label and value are escaped: "a<b" in a value
    // becomes "a&lt;b" and is displayed as typed. Passing both to one arg() call fills the places
    // in a single pass, so a "%2" inside a label is left alone.
    const auto addRow = [rows, rowsLayout](const QString& label, const QString& value) {
        auto* line = new QLabel(QStringLiteral("<b>%1:</b> %2").arg(label.toHtmlEscaped(), value.toHtmlEscaped()), rows);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->setWordWrap(true);
        rowsLayout->addWidget(line);
    };
    addRow(QStringLiteral("ID"), m_ticket.id);
    addRow(QStringLiteral("Categoría"), ticketCategoryLabel(m_ticket.category));
    addRow(QStringLiteral("Fecha"), ticketTime(m_ticket.createdAt));
    addRow(QStringLiteral("Estado"), ticketStatusLabel(m_ticket.status));
    // Needs both the flag and a size; logs of unknown size get no row, and the optional is not
    // dereferenced.
    if (m_ticket.hasLogs && m_ticket.logsSizeBytes)
        addRow(QStringLiteral("Logs adjuntos"), formatTicketBytes(*m_ticket.logsSizeBytes));
    column->addWidget(rows);
    column->addWidget(ticketStatusChip(m_ticket.status, this), 0, Qt::AlignLeft);
    if (m_ticket.status == TicketStatus::awaitingUser) {
        auto* waiting = new QLabel(QStringLiteral("Te respondimos por mail/WhatsApp. Esperamos tu respuesta."), this);
        waiting->setWordWrap(true);
        setTextTone(waiting, TextTone::primary);
        column->addWidget(waiting);
    }

    // A delete the desk did not take: its reason, and the same delete again.
    m_deleteError = new QWidget(this);
    m_deleteError->setObjectName(QStringLiteral("deleteTicketError"));
    auto* errorLine = new QHBoxLayout(m_deleteError);
    errorLine->setContentsMargins(0, 0, 0, 0);
    m_deleteErrorText = new QLabel(m_deleteError);
    m_deleteErrorText->setObjectName(QStringLiteral("deleteTicketErrorText"));
    m_deleteErrorText->setWordWrap(true);
    setTextTone(m_deleteErrorText, TextTone::error);
    errorLine->addWidget(m_deleteErrorText, 1);
    auto* retry = new QPushButton(QStringLiteral("Reintentar"), m_deleteError);
    retry->setObjectName(QStringLiteral("deleteTicketRetry"));
    retry->setIcon(glyphIcon(Glyph::refresh, scheme.primary));
    setButtonVariant(retry, ButtonVariant::text);
    // Buttons in a QDialog are auto-default unless told otherwise, which would let Enter send a
    // delete. The delete button below opts out as well.
    retry->setAutoDefault(false);
    connect(retry, &QPushButton::clicked, this, [this] { fireAndForget(retryDelete(this)); });
    errorLine->addWidget(retry, 0, Qt::AlignTop);
    // Stays hidden until remove() reports a failure that can be tried again.
    m_deleteError->hide();
    column->addWidget(m_deleteError);

    auto* actions = new QHBoxLayout;
    m_delete = new QPushButton(QStringLiteral("Eliminar ticket"), this);
    m_delete->setObjectName(QStringLiteral("delete_ticket_button"));
    m_delete->setIcon(glyphIcon(Glyph::deleteOutline, scheme.error));
    setButtonVariant(m_delete, ButtonVariant::text);
    setTextTone(m_delete, TextTone::error);
    m_delete->setAutoDefault(false);
    connect(m_delete, &QPushButton::clicked, this, [this] { fireAndForget(confirmDelete(this)); });
    // The one button here left auto-default, so Enter closes the dialog.
    auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
    close->setObjectName(QStringLiteral("ticketDetailClose"));
    setButtonVariant(close, ButtonVariant::text);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(m_delete);
    actions->addStretch(1);
    actions->addWidget(close);
    column->addLayout(actions);
}

QCoro::Task<void> TicketDetailDialog::confirmDelete(QPointer<TicketDetailDialog> self)
{
    // After a delete that may have arrived, the button asks what "Reintentar" asks.
    if (self->m_outcomeUnknown) {
        auto retrying = retryDelete(self);
        co_await std::move(retrying);
        co_return;
    }
    // A first delete, or one after failures that surely did not arrive, asks the ordinary
    // question.
    Confirmation question;
    question.objectName = QStringLiteral("deleteTicketConfirm");
    question.title = QStringLiteral("Eliminar ticket");
    question.text = QStringLiteral("El ticket y sus logs adjuntos serán eliminados. Esta acción no se puede deshacer.");
    question.confirmLabel = QStringLiteral("Eliminar");
    question.confirmVariant = ButtonVariant::danger;
    auto ask = askConfirmation(self.data(), question);
    const bool confirmed = co_await std::move(ask);
    // The dialog may have been destroyed while the question was open, so the pointer is tested
    // before anything else is done with it.
    if (!self || !confirmed)
        co_return;
    auto removing = remove(self);
    co_await std::move(removing);
}

QCoro::Task<void> TicketDetailDialog::retryDelete(QPointer<TicketDetailDialog> self)
{
    // A failure known not to have arrived is sent again without a question; pressing "Reintentar"
    // is consent enough.
    if (self->m_outcomeUnknown) {
        auto ask = confirmTicketDeleteAgain(self.data());
        const bool again = co_await std::move(ask);
        if (!self || !again)
            co_return;
    }
    auto removing = remove(self);
    co_await std::move(removing);
}

QCoro::Task<void> TicketDetailDialog::remove(QPointer<TicketDetailDialog> self)
{
    // Copied into the coroutine because they are needed after accept(), when the dialog may be on
    // its way out. The copy also keeps the delete use case alive during the request.
    TicketListSources sources = self->m_sources;
    QPointer<QWidget> host = self->parentWidget();
    // Shared between the write and its error handler. It starts as askFirst, so a failure that
    // leaves it untouched counts as one that may have arrived.
    auto retry = std::make_shared<ChangeRetry>(ChangeRetry::askFirst);
    ScreenWrite write = supportWrite(QStringLiteral("TicketDetailDialog.delete"),
                                     QStringLiteral("Error al eliminar el ticket. Intentá de nuevo."), retry);
    write.onError = [self, retry](const QString& text) {
        showErrorSnackBar(self.data(), text);
        // One that may have arrived may be done already: every later attempt asks first,
        // whatever stopped the last.
        self->m_outcomeUnknown = self->m_outcomeUnknown || *retry == ChangeRetry::askFirst;
        // With ChangeRetry::none the snack bar is the only message and the error row stays hidden.
        // Example: a first attempt ends in askFirst and sets m_outcomeUnknown; a second ends in
        // none, shows no row, and the flag is still true, so "Eliminar ticket" asks the "again"
        // question.
        if (*retry != ChangeRetry::none) {
            self->m_deleteErrorText->setText(text);
            self->m_deleteError->show();
        }
    };
    // Both buttons that can start a delete are handed to the write. The retry button is not a
    // member, so it is looked up by the object name given in the constructor; renaming it there
    // drops it from this list without an error.
    write.buttons = {self->m_delete};
    if (auto* again = self->m_deleteError->findChild<QPushButton*>(QStringLiteral("deleteTicketRetry")))
        write.buttons.append(again);
    // The reason of the previous attempt goes away before the new one starts.
    self->m_deleteError->hide();
    QCoro::Task<void> removing = sources.remove->execute(self->m_ticket.id);
    auto run = runScreenWrite(self.data(), std::move(write), std::move(removing));
    const bool removed = co_await std::move(run);
    if (!self)
        co_return;
    if (!removed) {
        // The failure itself was handled by onError; this signal just says that the attempt is
        // over and the dialog is still open.
        Q_EMIT self->deleteFinished();
        co_return;
    }
    self->m_outcomeUnknown = false;
    self->accept();
    // The message goes to the parent because the dialog has just closed; without a parent it is
    // skipped, but the list is still reloaded.
    if (host)
        showSuccessSnackBar(host.data(), QStringLiteral("Ticket eliminado."));
    reloadMyTickets(sources.tickets);
}

} // namespace tallyra
