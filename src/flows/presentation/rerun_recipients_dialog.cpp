/*
 * Asks whom a new run should message when an earlier one already reached clients. The outbox
 * counts become a Spanish summary, two radio buttons offer the choice, and the coroutine waits for
 * the dialog to close. It gives the chosen recipients, or none when the dialog was not accepted or
 * no longer exists.
 */
#include "flows/presentation/rerun_recipients_dialog.h"

#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/theme/styling.h"
#include "shared/domain/number_text.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

QString clientsText(qint64 count)
{
    return count == 1 ? QStringLiteral("1 cliente") : QStringLiteral("%1 clientes").arg(formatCount(count));
}

} // namespace

QCoro::Task<std::optional<RunRecipients>> askRerunRecipients(QWidget* over, OutboxCounts counts, QString period,
                                                             RunRecipientsWording wording)
{
    auto* dialog = new QDialog(over);
    // The dialog is a child of `over` and may be destroyed with it during the wait; the guard then
    // turns null.
    QPointer<QDialog> guard = dialog;
    dialog->setObjectName(QStringLiteral("rerunDialog"));
    dialog->setWindowTitle(wording.title);
    dialog->setMaximumWidth(520);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* heading = new QLabel(wording.title, dialog);
    heading->setObjectName(QStringLiteral("confirmTitle"));
    setTextRole(heading, TextRole::titleMedium);
    column->addWidget(heading);
    // With 2 to send, 1 sending, 5 sent, 1 failed and 1 unknown, the total is 10: the text says 5
    // of "10 clientes", and further down "3 clientes" still to send.
    const qint64 total = counts.toSend + counts.sending + counts.sent + counts.failed + counts.unknown;
    QString text = QStringLiteral("%1 ya le envió el mensaje a %2 de %3.")
                       .arg(wording.sender)
                       .arg(formatCount(counts.sent))
                       .arg(clientsText(total));
    // Singular and plural are separate sentences because the Spanish verbs and pronouns change
    // too; a count of zero adds nothing.
    if (counts.unknown == 1)
        text += QStringLiteral(" De 1 cliente no se sabe si le llegó: puede que ya lo tenga.");
    else if (counts.unknown > 1)
        text += QStringLiteral(" De %1 clientes no se sabe si les llegó: puede que ya lo tengan.")
                    .arg(formatCount(counts.unknown));
    if (counts.failed == 1)
        text += QStringLiteral(" A 1 cliente no le llegó.");
    else if (counts.failed > 1)
        text += QStringLiteral(" A %1 clientes no les llegó.").arg(formatCount(counts.failed));
    if (counts.toSend + counts.sending > 0)
        text += QStringLiteral(" %1 todavía por enviar.").arg(clientsText(counts.toSend + counts.sending));
    text += QStringLiteral("\n\nLa nueva ejecución no repite los devengamientos ya hechos. ¿A quiénes le enviás el "
                           "mensaje?");
    auto* body = new QLabel(text, dialog);
    body->setObjectName(QStringLiteral("rerunText"));
    body->setWordWrap(true);
    // A set width lets the wrapped text claim its full height in the dialog.
    body->setFixedWidth(470);
    column->addWidget(body);
    auto* onlyMissing = new QRadioButton(
        QStringLiteral("Solo a quienes todavía no lo recibieron en %1").arg(period), dialog);
    onlyMissing->setObjectName(QStringLiteral("rerunOnlyMissing"));
    // The preselected answer is the one that avoids repeating messages, so accepting without
    // reading sends no second copy to those recorded as sent.
    onlyMissing->setChecked(true);
    column->addWidget(onlyMissing);
    auto* everyone = new QRadioButton(
        QStringLiteral("A todos otra vez: quienes ya lo recibieron lo reciben de nuevo"), dialog);
    everyone->setObjectName(QStringLiteral("rerunEveryone"));
    column->addWidget(everyone);
    const FormDialogActions actions = addFormDialogActions(dialog, column, wording.accept,
                                                           QStringLiteral("confirmCancel"),
                                                           QStringLiteral("confirmAccept"));
    QObject::connect(actions.confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    auto waiting = openAndWait(dialog);
    const int answer = co_await std::move(waiting);
    std::optional<RunRecipients> chosen;
    // The guard is tested before the button is looked up, since the dialog's children go with it.
    // One button is enough to decide: the two share a parent, so Qt keeps them exclusive, and
    // anything but "everyone" means not yet sent.
    if (guard && answer == QDialog::Accepted)
        chosen = guard->findChild<QRadioButton*>(QStringLiteral("rerunEveryone"))->isChecked()
            ? RunRecipients::everyone
            : RunRecipients::notYetSent;
    // Deleted only after the choice has been read from its buttons.
    if (guard)
        guard->deleteLater();
    co_return chosen;
}

} // namespace tallyra
