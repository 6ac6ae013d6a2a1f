/*
 * Builds a yes or no question as a dialog and wraps it in a coroutine that yields the answer.
 * makeConfirmDialog() only lays out and connects the widgets; askConfirmation() opens the result,
 * suspends until it closes and reduces the result code to a bool, so every code but Accepted reads
 * as no.
 */
#include "design_system/feedback/confirm_dialog.h"

#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/dialog_await.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

QDialog* makeConfirmDialog(QWidget* parent, const Confirmation& confirmation)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(confirmation.objectName);
    dialog->setWindowTitle(confirmation.title);
    dialog->setMaximumWidth(480);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* heading = new QLabel(confirmation.title, dialog);
    heading->setObjectName(QStringLiteral("confirmTitle"));
    setTextRole(heading, TextRole::titleMedium);
    column->addWidget(heading);
    auto* body = new QLabel(confirmation.text, dialog);
    body->setObjectName(QStringLiteral("confirmText"));
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(body);
    const FormDialogActions actions = addFormDialogActions(dialog, column, confirmation.confirmLabel,
                                                           QStringLiteral("confirmCancel"), QStringLiteral("confirmAccept"));
    setButtonVariant(actions.confirm, confirmation.confirmVariant);
    // An Enter typed by habit must not confirm a deletion.
    actions.confirm->setDefault(false);
    actions.confirm->setAutoDefault(false);
    QObject::connect(actions.confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

QCoro::Task<bool> askConfirmation(QWidget* parent, Confirmation confirmation)
{
    // The guard turns null if the dialog is destroyed with its parent while the question is open.
    // The wait then gives 0, which is QDialog::Rejected, so the answer is false.
    QPointer<QDialog> dialog = makeConfirmDialog(parent, confirmation);
    auto waiting = openAndWait(dialog.data());
    const int answer = co_await std::move(waiting);
    if (dialog)
        dialog->deleteLater();
    co_return answer == QDialog::Accepted;
}

} // namespace tallyra
